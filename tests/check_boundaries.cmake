# Builds each probe of the include boundaries (tests/CMakeLists.txt): an allowed one must build,
# a forbidden one must fail on its include of the header it names.
# Run as: cmake -DBUILD_DIR=... -DPROBES=.../boundaries/probes.cmake -P check_boundaries.cmake
include(${PROBES})

# build(TARGET RC_VAR OUT_VAR): builds TARGET alone.
function(build target rc_var out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target vantor_probe_${target}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${rc_var} ${rc} PARENT_SCOPE)
  set(${out_var} "${out}" PARENT_SCOPE)
endfunction()

foreach(target ${allowed})
  build(${target} rc out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${target} should build:\n${out}")
  endif()
  message(STATUS "${target}: builds")
endforeach()

set(failures "")
foreach(entry ${forbidden})
  string(REPLACE "|" ";" probe "${entry}")
  list(GET probe 0 target)
  list(GET probe 1 header)
  build(${target} rc out)
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" pattern "${header}")
  # GCC's words, then Clang's; the error must be in the probe's own source.
  string(REGEX MATCH "${target}\\.cc:[0-9:]+ fatal error: (${pattern}: No such file|'${pattern}' file not found)[^\n]*"
         refusal "${out}")
  if(rc EQUAL 0 OR NOT refusal)
    string(APPEND failures "${target} should fail on its include of ${header}:\n${out}\n")
  else()
    message(STATUS "${target}: refused, as it must be: ${refusal}")
  endif()
endforeach()
foreach(probe ${skipped})
  message(STATUS "not probed in this build: ${probe}")
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
