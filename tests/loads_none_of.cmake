# Fails when the program PROGRAM would load, at its start, a library whose name matches
# REFUSED (by default Qt Gui or Qt Widgets), told as WHAT: ldd lists every shared
# library it loads, directly or through another.
if(NOT DEFINED REFUSED)
  set(REFUSED "libQt6(Gui|Widgets)")
  set(WHAT "Qt Gui or Widgets")
endif()
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd ${PROGRAM} failed")
endif()
if(NOT libraries MATCHES "libQt6Core")
  message(FATAL_ERROR "ldd does not list Qt Core for ${PROGRAM}:\n${libraries}")
endif()
if(libraries MATCHES "${REFUSED}")
  message(FATAL_ERROR "${PROGRAM} loads ${WHAT}:\n${libraries}")
endif()
message(STATUS "${PROGRAM} loads no ${WHAT}")
