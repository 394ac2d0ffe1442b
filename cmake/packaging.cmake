# What `cmake --install` puts where. On Windows `cpack` makes one zip of it
# for people who unzip and run; on Linux the Debian packages are made from
# debian/ with dpkg-buildpackage, whose debhelper runs this install and
# compresses the man pages.

if(WIN32)
  # Windows readers get CR LF line ends in the text files beside the program.
  foreach(text LICENSE:LICENSE.txt packaging/windows-readme.txt:README.txt)
    string(REPLACE ":" ";" text "${text}")
    list(GET text 0 source)
    list(GET text 1 target)
    file(READ ${PROJECT_SOURCE_DIR}/${source} content)
    string(REPLACE "\r\n" "\n" content "${content}")
    string(REPLACE "\n" "\r\n" content "${content}")
    file(WRITE ${PROJECT_BINARY_DIR}/zip/${target} "${content}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  endforeach()
  # The zip's program without its symbols. strip writes a fresh timestamp
  # into a PE header unless SOURCE_DATE_EPOCH names one: with 0 it keeps the
  # header as the linker left it, so two builds of one commit zip the same
  # program, byte for byte.
  set(ZIPPED_PROGRAM ${PROJECT_BINARY_DIR}/zip/korvantbus.exe)
  add_custom_command(TARGET korvantbus POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0
            ${CMAKE_STRIP} -o ${ZIPPED_PROGRAM} $<TARGET_FILE:korvantbus>
    VERBATIM)
  install(PROGRAMS ${ZIPPED_PROGRAM} DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/zip/LICENSE.txt ${PROJECT_BINARY_DIR}/zip/README.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME korvantbus)
  set(CPACK_PACKAGE_VENDOR "the korvantbus developers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  include(CPack)
  return()
endif()

# A cross build for ARM64 packs the static program for any ARM64 Linux in a
# tarball: korvantbus-VERSION-linux-arm64.tar.gz with the program, its man
# page, the licence and the README. Built on an ARM64 machine, the program
# gets the Debian packages below, as on x86-64.
if(KORVANTBUS_ARM64 AND CMAKE_CROSSCOMPILING)
  configure_file(man/korvantbus.1 ${PROJECT_BINARY_DIR}/man/korvantbus.1 @ONLY)
  install(TARGETS korvantbus RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/man/korvantbus.1 LICENSE README.md DESTINATION .)
  set(CPACK_GENERATOR TGZ)
  set(CPACK_PACKAGE_FILE_NAME korvantbus-${PROJECT_VERSION}-linux-arm64)
  # The program without its symbols, as in the Windows zips: about a third
  # of its size, and nothing a user of the tarball needs.
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

# The sweep beside the program in the build folder, where it finds the
# program by default, with the project's version filled in.
configure_file(tools/sweep/korvantbus-sweep ${PROJECT_BINARY_DIR}/korvantbus-sweep @ONLY)
configure_file(tools/check/korvantbus-check ${PROJECT_BINARY_DIR}/korvantbus-check @ONLY)
# The man pages with the version filled in.
foreach(page man/korvantbus.1 tools/sweep/korvantbus-sweep.1 tools/check/korvantbus-check.1)
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
endforeach()

install(TARGETS korvantbus RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/korvantbus.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(PROGRAMS ${PROJECT_BINARY_DIR}/korvantbus-sweep DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/korvantbus-sweep.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(PROGRAMS ${PROJECT_BINARY_DIR}/korvantbus-check DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/korvantbus-check.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Slurm's health check, an example a site copies and adapts.
install(PROGRAMS tools/check/korvantbus-healthcheck
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvantbus-check/examples)
