# What `cmake --install` puts under its prefix, and the packages CPack makes of that tree: a
# .deb on Linux, a .zip and an NSIS installer for the 32-bit Windows build
# (scripts/package.sh makes them all).
#
#   what                          Linux, under the prefix (/usr)   Windows, in the package's folder
#   host, plug-in, its replay     lib/vantor/                      bin\
#     build, tools, HGTTemplate.xml
#   the programs on the PATH      bin/ (links into lib/vantor/)    -
#   README, docs/                 share/doc/vantor/                . and docs\
#   the licence, the changes      share/doc/vantor/copyright,      LICENSE, CHANGELOG.md
#                                   changelog.gz
#   the example configuration     share/vantor/vantor.ini          config\vantor.ini
#   the systemd unit              lib/systemd/system/              -
#   the configuration             /etc/vantor/vantor.ini (prefix /usr only: the .deb's conffile)
#
# The plug-in takes the template from the host executable's folder, and the host loads the
# plug-in from there too (by its full path: no RPATH is involved). The links in bin/ do not
# move that folder: the host finds its own through /proc/self/exe, which names the link's
# target. Installed binaries are stripped; their debug information goes to VANTOR_DEBUG_DIR,
# one FILE.debug each, which the stripped file names in its .gnu_debuglink.

if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT AND NOT WIN32)
  set(CMAKE_INSTALL_PREFIX /usr CACHE PATH "Install prefix" FORCE)
endif()
if(WIN32)
  set(VANTOR_INSTALL_PROGRAMDIR bin)
  set(VANTOR_INSTALL_DOCDIR .)
  set(VANTOR_INSTALL_EXAMPLEDIR config)
else()
  set(VANTOR_INSTALL_PROGRAMDIR lib/vantor)
  set(VANTOR_INSTALL_DOCDIR share/doc/vantor)
  set(VANTOR_INSTALL_EXAMPLEDIR share/vantor)
endif()

set(VANTOR_SHIPPED vantor vantor-host vantor-gen vantor-sim vantor-decode)
# The replay build ships beside the plug-in, for `vantor-host replay --step`; `run` never
# loads it.
if(VANTOR_REPLAY)
  list(APPEND VANTOR_SHIPPED vantor_replay)
endif()
set(VANTOR_TOOLS vantor-host vantor-gen vantor-sim vantor-decode)
# Installing builds nothing (CPack neither): build this first. Not every target, since the
# tests and benchmarks are not shipped.
add_custom_target(shipped DEPENDS ${VANTOR_SHIPPED})
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS ${VANTOR_SHIPPED}
        RUNTIME DESTINATION ${VANTOR_INSTALL_PROGRAMDIR}
        LIBRARY DESTINATION ${VANTOR_INSTALL_PROGRAMDIR}
        # The DLL's import library: no one links the plug-in.
        ARCHIVE DESTINATION lib COMPONENT devel EXCLUDE_FROM_ALL)
install(FILES templates/HGTTemplate.xml DESTINATION ${VANTOR_INSTALL_PROGRAMDIR})
install(DIRECTORY docs DESTINATION ${VANTOR_INSTALL_DOCDIR})
install(FILES config/vantor.ini DESTINATION ${VANTOR_INSTALL_EXAMPLEDIR} OPTIONAL)
install(FILES config/prometheus/vantor-rules.yml config/prometheus/vantor-rules.test.yml
        DESTINATION ${VANTOR_INSTALL_EXAMPLEDIR}/prometheus)
install(FILES config/grafana/vantor.json DESTINATION ${VANTOR_INSTALL_EXAMPLEDIR}/grafana)
if(WIN32)
  install(FILES README.md CHANGELOG.md LICENSE DESTINATION ${VANTOR_INSTALL_DOCDIR})
else()
  include(${CMAKE_CURRENT_LIST_DIR}/install_debian.cmake)
endif()

if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(split_default OFF)
else()
  set(split_default ON)
endif()
option(VANTOR_SPLIT_DEBUG "Strip installed binaries, their debug information kept apart"
       ${split_default})
set(VANTOR_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug CACHE PATH
    "Where installing puts the binaries' debug information (FILE.debug)")
if(VANTOR_SPLIT_DEBUG AND NOT (CMAKE_OBJCOPY AND CMAKE_STRIP))
  message(WARNING "no objcopy or strip: installed binaries keep their debug information")
elseif(VANTOR_SPLIT_DEBUG)
  foreach(target ${VANTOR_SHIPPED})
    # The debug information is taken from the build's own file, so installing again over a
    # stripped copy loses nothing.
    install(CODE "
      set(built \"$<TARGET_FILE:${target}>\")
      set(installed \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VANTOR_INSTALL_PROGRAMDIR}/$<TARGET_FILE_NAME:${target}>\")
      set(debug \"${VANTOR_DEBUG_DIR}/$<TARGET_FILE_NAME:${target}>.debug\")
      file(MAKE_DIRECTORY \"${VANTOR_DEBUG_DIR}\")
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --only-keep-debug \"\${built}\" \"\${debug}\"
                      COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                              --remove-section=.gnu_debuglink \"\${installed}\"
                      COMMAND_ERROR_IS_FATAL ANY)
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" \"--add-gnu-debuglink=\${debug}\"
                              \"\${installed}\"
                      COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
endif()

# Packages.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME vantor)
set(CPACK_PACKAGE_VENDOR vantor)
set(CPACK_PACKAGE_CONTACT "vantor team <vantor-team@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Market-data scan plug-in for a quote-distribution host, with its host and tools")
# Lines of at most 72 characters, as dpkg and lintian want them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "The vantor plug-in publishes the southbound Shanghai-Hong Kong Stock"
       "Connect market from the exchange's text files to a quote-distribution"
       "host. The package holds the plug-in and its replay build, vantor-host"
       "(which loads and drives it as a production host does, and runs it as"
       "a systemd service), the exchange simulator and file tools, the"
       "analyzers' template, a configuration and the documentation.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES OFF)  # done above, keeping the debug information
# One package of what a plain install puts (NSIS would otherwise offer the import library).
set(CPACK_MONOLITHIC_INSTALL ON)
if(WIN32)
  set(CPACK_GENERATOR ZIP NSIS)
  set(CPACK_SYSTEM_NAME win32)
  set(CPACK_PACKAGE_FILE_NAME vantor-${PROJECT_VERSION}-win32)
  # A folder per version, so the previous one stays for a roll-back.
  set(CPACK_PACKAGE_INSTALL_DIRECTORY vantor-${PROJECT_VERSION})
  set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY vantor-${PROJECT_VERSION})
  set(CPACK_NSIS_PACKAGE_NAME "vantor ${PROJECT_VERSION}")
  set(CPACK_NSIS_DISPLAY_NAME "vantor ${PROJECT_VERSION}")
  set(CPACK_NSIS_CONTACT ${CPACK_PACKAGE_CONTACT})
  set(CPACK_NSIS_MODIFY_PATH OFF)
else()
  set(CPACK_GENERATOR DEB)
  # A system package: under /usr whatever the build's own prefix.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # vantor_0.2.0_amd64.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION misc)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The dependencies dpkg-shlibdeps finds in the binaries (the C and C++ runtimes,
  # libsystemd), and adduser for the system user the postinst makes.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
  # The maintainer scripts (the user, its folders, the unit) and the conffile.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
      ${PROJECT_SOURCE_DIR}/packaging/debian/conffiles
      ${PROJECT_SOURCE_DIR}/packaging/debian/postinst
      ${PROJECT_SOURCE_DIR}/packaging/debian/prerm
      ${PROJECT_SOURCE_DIR}/packaging/debian/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()
include(CPack)
