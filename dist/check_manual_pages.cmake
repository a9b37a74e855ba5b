# Run as a test: every program the install puts in place has its manual page in
# dist/man/, as PROGRAM.1 in man(7) format.
# cmake -DPROGRAMS=a;b -DMAN_DIR=... -P check_manual_pages.cmake
foreach(program ${PROGRAMS})
  if(NOT EXISTS ${MAN_DIR}/${program}.1)
    message(SEND_ERROR "${program} is installed without a manual page: add "
                       "dist/man/${program}.1 (man(7) format, like the pages beside it)")
  endif()
endforeach()
