# Builds each probe of tests/boundaries: the allowed one must build, each forbidden one must
# fail on its include. Run as: cmake -DBUILD_DIR=... -P check_boundaries.cmake
set(allowed vantor_probe_realtime_includes_below)
set(forbidden
    "vantor_probe_realtime_includes_plugin|plugin/globals.h"
    "vantor_probe_realtime_includes_reference|reference/deal_hgt.h"
    "vantor_probe_support_includes_realtime|realtime/deal_mktdt.h")
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${allowed}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${allowed} should build:\n${out}")
endif()
foreach(entry ${forbidden})
  string(REPLACE "|" ";" probe "${entry}")
  list(GET probe 0 target)
  list(GET probe 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "${header}: No such file")
    message(FATAL_ERROR "${target} should fail on its include of ${header}:\n${out}")
  endif()
  message(STATUS "${target}: refused, as it must be (${header})")
endforeach()
