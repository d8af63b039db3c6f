# The parts of the Linux install that follow Debian's rules, for the .deb and a plain tree
# alike (included by cmake/install.cmake): the programs' links in bin/, the copyright and the
# changelogs in the documentation's folder, the systemd unit, and, for the prefix
# /usr alone, the configuration in /etc/vantor. The .deb's maintainer scripts and conffiles
# list are in packaging/debian/.

install(FILES README.md DESTINATION ${VANTOR_INSTALL_DOCDIR})
# Debian's changelog of the package: one entry for this version, stamped when configured
# (SOURCE_DATE_EPOCH, when set, gives the stamp), pointing to the project's own changes.
string(TIMESTAMP VANTOR_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog @ONLY)
install(FILES packaging/debian/copyright DESTINATION ${VANTOR_INSTALL_DOCDIR})
install(FILES config/systemd/vantor.service DESTINATION lib/systemd/system)

# At install time, since DESTDIR and the prefix are only known then.
install(CODE "
  set(prefix \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  # changelog.gz (Debian's) and CHANGELOG.md.gz (the project's): gzip -9n (no name, no time
  # stamp), so that a build gives the same bytes.
  file(MAKE_DIRECTORY \"\${prefix}/${VANTOR_INSTALL_DOCDIR}\")
  execute_process(COMMAND gzip -9nc \"${CMAKE_BINARY_DIR}/debian/changelog\"
                  OUTPUT_FILE \"\${prefix}/${VANTOR_INSTALL_DOCDIR}/changelog.gz\"
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND gzip -9nc \"${PROJECT_SOURCE_DIR}/CHANGELOG.md\"
                  OUTPUT_FILE \"\${prefix}/${VANTOR_INSTALL_DOCDIR}/CHANGELOG.md.gz\"
                  COMMAND_ERROR_IS_FATAL ANY)
  # The programs on the PATH: relative links, so that the tree moves as a whole.
  file(MAKE_DIRECTORY \"\${prefix}/bin\")
  foreach(tool ${VANTOR_TOOLS})
    file(REMOVE \"\${prefix}/bin/\${tool}\")
    file(CREATE_LINK \"../${VANTOR_INSTALL_PROGRAMDIR}/\${tool}\" \"\${prefix}/bin/\${tool}\"
         SYMBOLIC)
  endforeach()
  # Installed into the system (the .deb): the configuration the unit names, in /etc. A plain
  # install straight into /usr (no DESTDIR) leaves an operator's edited file as it is.
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\" AND
     (NOT \"\$ENV{DESTDIR}\" STREQUAL \"\" OR NOT EXISTS /etc/vantor/vantor.ini))
    # (file(INSTALL) puts DESTDIR in front of it itself.)
    file(INSTALL \"${PROJECT_SOURCE_DIR}/config/vantor.ini\" DESTINATION /etc/vantor)
  endif()")
