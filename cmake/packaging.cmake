# What `cmake --install` puts where, and the packages `cpack` makes of it:
# on Linux two Debian packages (the program; the sweep, which needs Debian's
# python3-matplotlib), on Windows one zip for people who unzip and run.

set(CPACK_PACKAGE_NAME korvantbus)
set(CPACK_PACKAGE_VENDOR "the korvantbus developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)
# No CPACK_PACKAGE_DESCRIPTION_SUMMARY: CPack would put it before each
# package's own summary line.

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
  install(TARGETS korvantbus RUNTIME DESTINATION .)
  install(FILES ${PROJECT_BINARY_DIR}/zip/LICENSE.txt ${PROJECT_BINARY_DIR}/zip/README.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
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
  include(CPack)
  return()
endif()

include(GNUInstallDirs)

# The sweep beside the program in the build folder, where it finds the
# program by default, with the project's version filled in.
configure_file(tools/sweep/korvantbus-sweep ${PROJECT_BINARY_DIR}/korvantbus-sweep @ONLY)

# Man pages: the version filled in, then compressed as Debian wants them.
set(MAN_PAGES "")
foreach(page man/korvantbus.1 tools/sweep/korvantbus-sweep.1)
  get_filename_component(name ${page} NAME)
  configure_file(${page} ${PROJECT_BINARY_DIR}/man/${name} @ONLY)
  add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/man/${name}.gz
    COMMAND gzip -9nc ${name} > ${name}.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${name}
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}/man)
  list(APPEND MAN_PAGES ${PROJECT_BINARY_DIR}/man/${name}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${MAN_PAGES})

# Debian's machine-readable copyright file, holding the licence text.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "\n+$" "" licence "${licence}")
# The licence paragraph holds the permission alone: the copyright is a field.
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: korvantbus

Files: *
Copyright: 2026 the korvantbus developers
License: Expat
 ${licence}
")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)

install(TARGETS korvantbus RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/man/korvantbus.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvantbus COMPONENT program)
install(PROGRAMS ${PROJECT_BINARY_DIR}/korvantbus-sweep
        DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT sweep)
install(FILES ${PROJECT_BINARY_DIR}/man/korvantbus-sweep.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT sweep)
install(FILES ${PROJECT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/korvantbus-sweep COMPONENT sweep)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program sweep)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the korvantbus developers")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME korvantbus)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
"single-threaded SIMD throughput and memory bandwidth benchmark
korvantbus measures one processor core: how many floating-point operations
per second its SIMD unit sustains with operands in registers (CPU scope) and
streamed from a cache-sized block (CACHE scope), and how many megabytes per
second it writes and reads through a memory-sized buffer (RAM scope). Every
kernel call checks its own results, so a figure is only reported for work
that came out right. A controlling program starts it with a short command
line and reads the line-oriented text report it leaves behind.")
set(CPACK_DEBIAN_SWEEP_PACKAGE_NAME korvantbus-sweep)
set(CPACK_DEBIAN_SWEEP_PACKAGE_ARCHITECTURE all)
set(CPACK_DEBIAN_SWEEP_PACKAGE_DEPENDS "korvantbus, python3, python3-matplotlib")
set(CPACK_DEBIAN_SWEEP_DESCRIPTION
"memory hierarchy plot from korvantbus runs over buffer sizes
korvantbus-sweep runs the RAM scope of korvantbus at every power-of-two
buffer size from 4 KB to 1 GB, for each instruction-set form, in rounds that
alternate between ascending and descending sizes. It writes the figures as a
CSV file and draws the average bandwidth against the buffer size, with the
cache sizes marked, as a PNG and an SVG picture, in which the L1, L2 and L3
caches and main memory show as steps.")
include(CPack)
