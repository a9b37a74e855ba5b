# Run as a test: systemd reads the unit UNIT without a complaint. systemd-analyze
# verify ends with 0 after a directive it could not parse, so any message fails.
# And its exposure, as systemd-analyze security rates it, stays at or under THRESHOLD.
# cmake -DANALYZE=systemd-analyze -DUNIT=zq-hub.service -DTHRESHOLD=1.5 -P verify_unit.cmake
execute_process(COMMAND ${ANALYZE} verify --man=no ${UNIT}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${UNIT}:\n${out}${err}")
endif()
if(DEFINED THRESHOLD)
  execute_process(COMMAND ${ANALYZE} security --offline=yes --man=no ${UNIT}
                  RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX MATCH "Overall exposure level for [^:]*: ([0-9.]+)" level "${out}")
  if(NOT level OR CMAKE_MATCH_1 GREATER THRESHOLD)
    message(FATAL_ERROR "systemd-analyze security ${UNIT}: above ${THRESHOLD}\n${out}${err}")
  endif()
endif()
