# Shared build settings: warnings, sanitizers, GBK literals, GoogleTest, host-side headers.

add_library(vantor_warnings INTERFACE)
target_compile_options(vantor_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                       -Wnon-virtual-dtor -Wcast-align -Wformat=2)
if(VANTOR_WERROR)
  target_compile_options(vantor_warnings INTERFACE -Werror)
endif()

if(VANTOR_SANITIZE)
  add_compile_options(-fsanitize=${VANTOR_SANITIZE} -fno-omit-frame-pointer
                      -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${VANTOR_SANITIZE})
endif()
# Boost.Asio (the metrics server) orders with atomic_thread_fence, which ThreadSanitizer does not
# model; GCC says so for every use. Its locks and atomics are what the sanitizer watches.
if(VANTOR_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-tsan)
endif()

# Message texts of the plug-in are readable UTF-8 in the source and GBK in the binary.
add_library(vantor_gbk INTERFACE)
target_compile_options(vantor_gbk INTERFACE -finput-charset=UTF-8 -fexec-charset=GBK)

if(WIN32)
  # A self-contained 32-bit build: no MinGW runtime DLLs to ship beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# Header-only libraries from the build machine's /usr/include, exposed one directory at a
# time so a cross build never sees the host's C library headers.
set(VANTOR_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${VANTOR_HOST_HEADERS})
foreach(dir boost nlohmann CLI spdlog fmt)
  if(EXISTS /usr/include/${dir} AND NOT EXISTS ${VANTOR_HOST_HEADERS}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${VANTOR_HOST_HEADERS}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(vantor_host_headers INTERFACE)
target_include_directories(vantor_host_headers SYSTEM INTERFACE ${VANTOR_HOST_HEADERS})

# Each library sees only the folders of what it links: a folder is reached from the tree's
# root ("support/log.h", "platform/host/core/host.h") through an include root that holds it
# alone, and a library hands its root to those that link it. An include of a folder a library
# does not link fails to build (tests/CMakeLists.txt probes every wrong way). Tests, benchmarks
# and fuzzers see the whole tree: see the top-level CMakeLists.txt.
set(VANTOR_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)
# vantor_folder_root(TARGET VISIBILITY FOLDER): TARGET (and, when PUBLIC or INTERFACE, those
# that link it) may include the headers of FOLDER, a path from the tree's root such as
# platform/host/core. Its root is named after the whole path, so that no root holds another.
function(vantor_folder_root target visibility folder)
  string(REPLACE "/" "-" name ${folder})
  set(root ${VANTOR_INCLUDE_ROOTS}/${name})
  if(NOT EXISTS ${root}/${folder})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${visibility} ${root})
endfunction()

# The interfaces of the SDK, the analyzers, the OS layer and the host configuration.
add_library(vantor_external INTERFACE)
vantor_folder_root(vantor_external INTERFACE external)

if(VANTOR_TESTS)
  if(CMAKE_CROSSCOMPILING)
    set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    foreach(target gtest gtest_main)
      target_compile_options(${target} PRIVATE -g1)  # as the tests (tests/CMakeLists.txt)
    endforeach()
    # googletest defines the GTest:: aliases itself.
  else()
    find_package(GTest REQUIRED)
  endif()
endif()

# Every CTest test has a timeout, so a hang fails in minutes with the test's name: its
# seconds on a plain build (60 unless given) times how much slower this build runs.
if(VANTOR_SANITIZE MATCHES "thread")
  set(VANTOR_TEST_TIME_SCALE 4)
elseif(VANTOR_SANITIZE)
  set(VANTOR_TEST_TIME_SCALE 3)
elseif(CMAKE_CROSSCOMPILING AND WIN32)
  set(VANTOR_TEST_TIME_SCALE 4)  # under Wine
else()
  set(VANTOR_TEST_TIME_SCALE 1)
endif()

# vantor_timeout(TEST SECONDS): the test's timeout, scaled for this build.
function(vantor_timeout test seconds)
  math(EXPR scaled "${seconds} * ${VANTOR_TEST_TIME_SCALE}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${scaled})
endfunction()

# How CTest runs a test program's cases: "case", each case a process and a test of its own
# (NAME.Suite.Case); "suite", a suite's cases in one process, a test named NAME.Suite. Starting
# a process costs most under Wine, so that build runs suites.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(vantor_test_run_default suite)
else()
  set(vantor_test_run_default case)
endif()
set(VANTOR_TEST_RUN ${vantor_test_run_default} CACHE STRING
    "How CTest runs the test programs' cases: case (a process each) or suite")
set_property(CACHE VANTOR_TEST_RUN PROPERTY STRINGS case suite)

# vantor_test(NAME SOURCES... LIBS ... [TIMEOUT S] [COST S] [PROCESSORS N] [STAMPS_TOO] [CASES]):
# one test executable whose cases CTest runs one by one, each a test of its own named
# NAME.Suite.Case (ctest -R Case runs one; ctest -R NAME runs the executable's), or suite by
# suite (VANTOR_TEST_RUN; never with CASES, for programs whose cases are long and mostly wait,
# better side by side). The cases are listed when the tests run, so a cross build lists them
# through its emulator. TIMEOUT bounds each case (in a suite's process as well). COST, about
# the seconds of the program's slowest case on a plain build, lets CTest start the long ones
# first (a fresh build folder has no times of its own yet). PROCESSORS: the slots of CTest's -j
# a case takes, for cases that keep a processor busy and count what they got done in their
# time (scripts/test.sh runs four tests a core: 4 is a core of their own).
# The analyzers' change watches run settled (tests/watch_settle.cc sets VANTOR_WATCH=settle: a
# file a test writes is seen by its next call at once); STAMPS_TOO runs every case a second
# time, as NAME.stamps.Suite.Case, with the watches off (the stamps alone).
# A program's sources compile as one or a few files (a unity build), over GoogleTest and JSON
# precompiled (tests/CMakeLists.txt): most of their time went to those headers.
include(GoogleTest)
function(vantor_test name)
  cmake_parse_arguments(ARG "STAMPS_TOO;CASES" "TIMEOUT;COST;PROCESSORS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantor_test_main vantor_warnings GTest::gtest
                        GTest::gtest_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  if(vantor_gbk IN_LIST ARG_LIBS)
    target_precompile_headers(${name} REUSE_FROM vantor_test_precompiled_gbk)
  else()
    target_precompile_headers(${name} REUSE_FROM vantor_test_main)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  if(NOT ARG_COST)
    set(ARG_COST 0)
  endif()
  if(NOT ARG_PROCESSORS)
    set(ARG_PROCESSORS 1)
  endif()
  math(EXPR scaled "${ARG_TIMEOUT} * ${VANTOR_TEST_TIME_SCALE}")
  set(environment "")
  if(VANTOR_SANITIZE MATCHES "thread")
    set(environment "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  math(EXPR listing "60 * ${VANTOR_TEST_TIME_SCALE}")
  # The stamps-only copies need their own variable: not in the ThreadSanitizer build, whose
  # cases need its suppressions.
  set(runs "${name}." "${environment}")
  if(ARG_STAMPS_TOO AND NOT VANTOR_SANITIZE MATCHES "thread")
    list(APPEND runs "${name}.stamps." "VANTOR_WATCH=off")
  endif()
  while(runs)
    list(POP_FRONT runs prefix run_environment)
    if(VANTOR_TEST_RUN STREQUAL "suite" AND NOT ARG_CASES)
      vantor_test_suites(${name} "${prefix}" "${run_environment}" ${scaled} ${listing} ${ARG_COST}
                         ${ARG_PROCESSORS})
    else()
      # One variable each: a list would not reach the discovered tests whole. (An empty
      # value would be lost, and the next property with it: the environment goes last.)
      gtest_discover_tests(${name} TEST_PREFIX "${prefix}" DISCOVERY_MODE PRE_TEST
                           DISCOVERY_TIMEOUT ${listing}
                           PROPERTIES TIMEOUT ${scaled} COST ${ARG_COST}
                                      PROCESSORS ${ARG_PROCESSORS}
                                      ENVIRONMENT "${run_environment}")
    endif()
  endwhile()
endfunction()

# vantor_test_suites(TARGET PREFIX ENVIRONMENT CASE_TIMEOUT LIST_TIMEOUT COST PROCESSORS): the
# program's suites as CTest tests, listed (cmake/test_suites.cmake) when CTest starts and the
# program or these settings are newer than the last list.
function(vantor_test_suites target prefix environment case_timeout list_timeout cost processors)
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${prefix}suites")
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  file(GENERATE OUTPUT "${base}_include.cmake" CONTENT
"if(NOT EXISTS [==[${base}.cmake]==] OR
   [==[$<TARGET_FILE:${target}>]==] IS_NEWER_THAN [==[${base}.cmake]==] OR
   [==[${base}_include.cmake]==] IS_NEWER_THAN [==[${base}.cmake]==])
  set(EXE [==[$<TARGET_FILE:${target}>]==])
  set(EMULATOR [==[${emulator}]==])
  set(PREFIX [==[${prefix}]==])
  set(CASE_TIMEOUT ${case_timeout})
  set(LIST_TIMEOUT ${list_timeout})
  set(COST ${cost})
  set(PROCESSORS ${processors})
  set(ENVIRONMENT [==[${environment}]==])
  set(WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==])
  set(OUT [==[${base}.cmake]==])
  include([==[${PROJECT_SOURCE_DIR}/cmake/test_suites.cmake]==])
endif()
include([==[${base}.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}_include.cmake")
endfunction()
