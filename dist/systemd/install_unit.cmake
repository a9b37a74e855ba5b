# Installs the unit naming the program where this install puts it: the prefix is known
# only now (cpack installs into /usr, `cmake --install --prefix` anywhere).
# Set before: ZQ_UNIT_IN (the .in file), ZQ_UNIT_OUT (a file in the build), ZQ_BINDIR.
if(IS_ABSOLUTE "${ZQ_BINDIR}")
  set(program "${ZQ_BINDIR}/zq-hub")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${ZQ_BINDIR}/zq-hub")
endif()
file(READ "${ZQ_UNIT_IN}" unit)
string(REPLACE "@ZQ_HUB_PROGRAM@" "${program}" unit "${unit}")
file(WRITE "${ZQ_UNIT_OUT}" "${unit}")
file(INSTALL "${ZQ_UNIT_OUT}" DESTINATION "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
