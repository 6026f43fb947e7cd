# Compiles the configured resource script with a cross windres, then decompiles it to check the version record.
if(NOT WINDRES)
  message("SKIPPED: no windres on this machine")
  return()
endif()
find_program(CPP NAMES cpp)
# A MinGW windres preprocesses through the MinGW gcc; the host cpp serves as the script needs no SDK header.
set(preprocessor)
if(CPP)
  set(preprocessor "--preprocessor=${CPP}" "--preprocessor-arg=-P")
endif()
execute_process(COMMAND ${WINDRES} ${preprocessor} -i ${RC_FILE} -O coff -o ${WORK_DIR}/pravelo_res.o
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres failed on ${RC_FILE}: ${err}")
endif()
execute_process(COMMAND ${WINDRES} -i ${WORK_DIR}/pravelo_res.o -O rc -o ${WORK_DIR}/pravelo_roundtrip.rc
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "windres could not read back ${WORK_DIR}/pravelo_res.o: ${err}")
endif()
file(READ ${WORK_DIR}/pravelo_roundtrip.rc dump)
# windres writes the numbers back separated by ", "
string(REPLACE "," ", " version "${VERSION_COMMAS}")
foreach(expected "FILEVERSION ${version}" "PRODUCTVERSION ${version}" "VALUE \"ProductName\", \"Pravelo\""
        "VALUE \"FileDescription\", \"Pravelo\"" "RT_GROUP_ICON" "RT_MANIFEST" "PerMonitorV2")
  string(FIND "${dump}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "compiled resources lack '${expected}':\n${dump}")
  endif()
endforeach()
