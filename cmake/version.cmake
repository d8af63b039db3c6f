# The project's version and the commit it is built from, in a generated header.
#
# Included by the top-level CMakeLists.txt, it defines the INTERFACE target vantor_version
# (its header vantor_version.h, brought up to date at every build) and
# vantor_version_resource(TARGET DESCRIPTION), the Win32 VERSIONINFO resource of a program or
# of the DLL. Run as a script (cmake -P) by the build, it writes the header: only when the
# text changes, so a build on the same commit recompiles nothing.
#
# The commit is `git rev-parse --short=7 HEAD`, with "-dirty" after it when tracked files
# differ from it, and "unknown" outside a git checkout. -DVANTOR_COMMIT=TEXT at configure
# time sets it instead (a build from a source archive that knows its commit).

if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: VANTOR_SOURCE_DIR, VANTOR_VERSION, VANTOR_HEADER and optionally VANTOR_COMMIT.
  if(NOT VANTOR_COMMIT)
    set(VANTOR_COMMIT unknown)
    find_program(git_exe git)
    if(git_exe AND EXISTS ${VANTOR_SOURCE_DIR}/.git)
      execute_process(COMMAND ${git_exe} -C ${VANTOR_SOURCE_DIR} rev-parse --short=7 HEAD
                      OUTPUT_VARIABLE head RESULT_VARIABLE rc ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(rc EQUAL 0 AND head)
        set(VANTOR_COMMIT ${head})
        # status compares contents, so a file only touched is no change; it takes no lock
        # on the index, which a git command running at the same time may hold.
        execute_process(COMMAND ${git_exe} --no-optional-locks -C ${VANTOR_SOURCE_DIR} status
                                --porcelain --untracked-files=no
                        OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
        if(rc EQUAL 0 AND NOT changes STREQUAL "")
          string(APPEND VANTOR_COMMIT -dirty)
        endif()
      endif()
    endif()
  endif()
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)\\.([0-9]+)" _ ${VANTOR_VERSION})
  set(VANTOR_VERSION_MAJOR ${CMAKE_MATCH_1})
  set(VANTOR_VERSION_MINOR ${CMAKE_MATCH_2})
  set(VANTOR_VERSION_PATCH ${CMAKE_MATCH_3})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/vantor_version.h.in ${VANTOR_HEADER} @ONLY)
  return()
endif()

set(VANTOR_COMMIT "" CACHE STRING "The commit to report (default: asked of git at every build)")
set(VANTOR_VERSION_DIR ${CMAKE_BINARY_DIR}/version)
set(VANTOR_VERSION_HEADER ${VANTOR_VERSION_DIR}/vantor_version.h)
set(version_script ${CMAKE_CURRENT_LIST_DIR}/version.cmake)
set(version_args -DVANTOR_SOURCE_DIR=${PROJECT_SOURCE_DIR} -DVANTOR_VERSION=${PROJECT_VERSION}
                 -DVANTOR_HEADER=${VANTOR_VERSION_HEADER} -DVANTOR_COMMIT=${VANTOR_COMMIT})
# Once now, so the header is there for the first compile and for editors; then at every build.
execute_process(COMMAND ${CMAKE_COMMAND} ${version_args} -P ${version_script})
add_custom_target(vantor_version_header
                  COMMAND ${CMAKE_COMMAND} ${version_args} -P ${version_script}
                  BYPRODUCTS ${VANTOR_VERSION_HEADER} VERBATIM)

add_library(vantor_version INTERFACE)
target_include_directories(vantor_version INTERFACE ${VANTOR_VERSION_DIR})
add_dependencies(vantor_version vantor_version_header)

if(WIN32)
  enable_language(RC)
endif()

# vantor_version_resource(TARGET DESCRIPTION): on Win32, the VERSIONINFO resource of TARGET
# (an executable or the DLL), so Explorer's Properties → Details show what is installed.
function(vantor_version_resource target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(VANTOR_RC_FILE_TYPE VFT_APP)
    set(VANTOR_RC_FILE_NAME ${target}.exe)
  else()
    set(VANTOR_RC_FILE_TYPE VFT_DLL)
    set(VANTOR_RC_FILE_NAME ${target}.dll)
  endif()
  set(VANTOR_RC_DESCRIPTION ${description})
  set(rc ${VANTOR_VERSION_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/versioninfo.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  target_link_libraries(${target} PRIVATE vantor_version)  # the header the resource includes
endfunction()
