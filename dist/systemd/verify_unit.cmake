# Run as a test: systemd reads the unit UNIT without a complaint. systemd-analyze
# verify ends with 0 after a directive it could not parse, so any message fails.
# cmake -DANALYZE=systemd-analyze -DUNIT=zq-hub.service -P verify_unit.cmake
execute_process(COMMAND ${ANALYZE} verify --man=no ${UNIT}
                RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(failed OR NOT "${out}${err}" STREQUAL "")
  message(FATAL_ERROR "systemd-analyze verify ${UNIT}:\n${out}${err}")
endif()
