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

# The plug-in's folders include one another from the tree's root ("support/log.h"), but each
# sees only the folders it may use: a folder is reached through an include root that holds
# it alone, and a library hands its root to those that link it. An include of a folder a
# library does not link fails to build. (The stand-ins, tests and benchmarks see the whole
# tree: see the top-level CMakeLists.txt.)
set(VANTOR_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include-roots)
# vantor_folder_root(TARGET VISIBILITY FOLDER): TARGET (and, when PUBLIC or INTERFACE, those
# that link it) may include FOLDER's headers.
function(vantor_folder_root target visibility folder)
  set(root ${VANTOR_INCLUDE_ROOTS}/${folder})
  if(NOT EXISTS ${root}/${folder})
    file(MAKE_DIRECTORY ${root})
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

# vantor_test(NAME SOURCES... LIBS ... [TIMEOUT SECONDS] [STAMPS_TOO]): one test executable
# whose cases CTest runs one by one, each a test of its own named NAME.Suite.Case (ctest -R
# Case runs one; ctest -R NAME runs the executable's). The cases are listed when the tests
# run, so a cross build lists them through its emulator. TIMEOUT bounds each case.
# The analyzers' change watches run settled (tests/watch_settle.cc sets VANTOR_WATCH=settle: a
# file a test writes is seen by its next call at once); STAMPS_TOO runs every case a second
# time, as NAME.stamps.Suite.Case, with the watches off (the stamps alone).
# A program's sources compile as one or a few files (a unity build): most of their time goes to
# the same GoogleTest, JSON and standard headers.
include(GoogleTest)
function(vantor_test name)
  cmake_parse_arguments(ARG "STAMPS_TOO" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vantor_test_main vantor_warnings GTest::gtest
                        GTest::gtest_main)
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 60)
  endif()
  math(EXPR scaled "${ARG_TIMEOUT} * ${VANTOR_TEST_TIME_SCALE}")
  # One variable each: a list would not reach the discovered tests whole.
  set(environment "")
  if(VANTOR_SANITIZE MATCHES "thread")
    set(environment "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
  endif()
  math(EXPR listing "60 * ${VANTOR_TEST_TIME_SCALE}")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
                       DISCOVERY_TIMEOUT ${listing}
                       PROPERTIES TIMEOUT ${scaled} ENVIRONMENT "${environment}")
  # The stamps-only copies need their own variable: not in the ThreadSanitizer build, whose
  # cases need its suppressions.
  if(ARG_STAMPS_TOO AND NOT VANTOR_SANITIZE MATCHES "thread")
    gtest_discover_tests(${name} TEST_PREFIX "${name}.stamps." DISCOVERY_MODE PRE_TEST
                         DISCOVERY_TIMEOUT ${listing}
                         PROPERTIES TIMEOUT ${scaled} ENVIRONMENT "VANTOR_WATCH=off")
  endif()
endfunction()
