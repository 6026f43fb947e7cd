if(NOT VALIDATOR)
  message("SKIPPED: desktop-file-validate is not installed")
  return()
endif()
execute_process(COMMAND ${VALIDATOR} ${DESKTOP_FILE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
# Hints (two main categories are wanted) are fine; errors fail the check.
if(NOT rc EQUAL 0 OR out MATCHES "error:")
  message(FATAL_ERROR "${DESKTOP_FILE} is not valid:\n${out}")
endif()
