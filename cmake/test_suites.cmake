# Run by CTest before the tests (cmake/vantor.cmake vantor_test, SUITE mode): lists a test
# program's cases and writes one CTest test per suite, NAME.Suite, that runs the suite's
# cases in one process. Its timeout is the cases' timeout times their count; the program
# itself fails a case that outlives its own bound (VANTOR_CASE_TIMEOUT, tests/case_timeout.cc),
# naming it.
# Expects: EXE, EMULATOR (may be empty), PREFIX, CASE_TIMEOUT, LIST_TIMEOUT, COST, PROCESSORS,
# ENVIRONMENT (a list of NAME=VALUE), WORKING_DIRECTORY and OUT (the CTest script written).

execute_process(COMMAND ${EMULATOR} "${EXE}" --gtest_list_tests
                WORKING_DIRECTORY "${WORKING_DIRECTORY}"
                TIMEOUT ${LIST_TIMEOUT}
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot list the cases of ${EXE} (${rc}):\n${listing}${listing_error}")
endif()

# "Suite." lines, each followed by its cases, indented ("  Case" or "  Case/0  # GetParam() ...").
string(REPLACE "\r" "" listing "${listing}")
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( |$)")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(count_${suite} 0)
  elseif(suite AND line MATCHES "^  [^ ]")
    math(EXPR count_${suite} "${count_${suite}} + 1")
  endif()
endforeach()

set(environment "VANTOR_CASE_TIMEOUT=${CASE_TIMEOUT}" ${ENVIRONMENT})
set(script "")
foreach(suite IN LISTS suites)
  if(count_${suite} EQUAL 0)
    continue()
  endif()
  math(EXPR timeout "${CASE_TIMEOUT} * ${count_${suite}}")
  set(name "${PREFIX}${suite}")
  set(command "")
  foreach(word IN LISTS EMULATOR)
    string(APPEND command " [==[${word}]==]")
  endforeach()
  string(APPEND script
         "add_test([==[${name}]==]${command} [==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES TIMEOUT ${timeout} COST ${COST}\n"
         "  PROCESSORS ${PROCESSORS}\n"
         "  WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]\n"
         "  ENVIRONMENT [==[${environment}]==])\n")
endforeach()
file(WRITE "${OUT}" "${script}")
