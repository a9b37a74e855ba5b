# Fails when the program PROGRAM would load Qt Gui or Qt Widgets: ldd lists every
# shared library it loads, directly or through another.
execute_process(COMMAND ldd ${PROGRAM} OUTPUT_VARIABLE libraries RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "ldd ${PROGRAM} failed")
endif()
if(NOT libraries MATCHES "libQt6Core")
  message(FATAL_ERROR "ldd does not list Qt Core for ${PROGRAM}:\n${libraries}")
endif()
if(libraries MATCHES "libQt6(Gui|Widgets)")
  message(FATAL_ERROR "${PROGRAM} loads Qt Gui or Widgets:\n${libraries}")
endif()
message(STATUS "${PROGRAM} loads neither Qt Gui nor Qt Widgets")
