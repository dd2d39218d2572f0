# Installation and the two Debian packages:
#   bolvander       the workstation program, its example configuration and the
#                   session autostart entry (component "workstation");
#   bolvander-call  the administrators' call tool for the print server, which
#                   links no GUI library (component "calltool").
# Binaries are stripped into the packages; their debug symbols go into
# -dbgsym packages.

set(BOLVANDER_MAINTAINER "Bolvander developers <bolvander@example.org>"
    CACHE STRING "Maintainer named in the packages (name <address>)")
set(BOLVANDER_DEB_DIR ${CMAKE_CURRENT_BINARY_DIR}/deb)
find_program(GZIP_EXECUTABLE gzip REQUIRED)

# The workstation's folder is the installation prefix: the program reads
# bolvander.cfg next to itself, and the read-me lies beside them.
install(TARGETS bolvander DESTINATION . COMPONENT workstation)
install(FILES dist/bolvander.cfg dist/liesmich DESTINATION . COMPONENT workstation)
# The autostart entry starts the program where it is installed, so it is
# written at installation, when the prefix (also --prefix) is known.
install(CODE "set(BOLVANDER_PROGRAM \"\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:bolvander>\")
              configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/dist/bolvander.desktop.in\"
                             \"${BOLVANDER_DEB_DIR}/bolvander.desktop\" @ONLY)"
        COMPONENT workstation)
install(FILES ${BOLVANDER_DEB_DIR}/bolvander.desktop DESTINATION ${BOLVANDER_AUTOSTART_DIR}
        COMPONENT workstation)

# The call tool is a command of the print server: on PATH, with its man page,
# in the system's folders (GNUInstallDirs' names below BOLVANDER_SYSTEM_PREFIX),
# as are the packages' documents.
cmake_path(APPEND BOLVANDER_SYSTEM_PREFIX ${CMAKE_INSTALL_BINDIR} OUTPUT_VARIABLE BOLVANDER_SYSTEM_BINDIR)
cmake_path(APPEND BOLVANDER_SYSTEM_PREFIX ${CMAKE_INSTALL_MANDIR} man1 OUTPUT_VARIABLE BOLVANDER_SYSTEM_MAN1DIR)
cmake_path(APPEND BOLVANDER_SYSTEM_PREFIX ${CMAKE_INSTALL_DATAROOTDIR} OUTPUT_VARIABLE BOLVANDER_SYSTEM_DATADIR)
install(TARGETS bolvander-call DESTINATION ${BOLVANDER_SYSTEM_BINDIR} COMPONENT calltool)
set(VERSION ${PROJECT_VERSION})
configure_file(dist/man/bolvander-call.1.in ${BOLVANDER_DEB_DIR}/bolvander-call.1 @ONLY)
add_custom_command(OUTPUT ${BOLVANDER_DEB_DIR}/bolvander-call.1.gz
                   COMMAND ${GZIP_EXECUTABLE} -9n -c ${BOLVANDER_DEB_DIR}/bolvander-call.1
                           > ${BOLVANDER_DEB_DIR}/bolvander-call.1.gz
                   DEPENDS ${BOLVANDER_DEB_DIR}/bolvander-call.1)
add_custom_target(manpage-bolvander-call ALL DEPENDS ${BOLVANDER_DEB_DIR}/bolvander-call.1.gz)
install(FILES ${BOLVANDER_DEB_DIR}/bolvander-call.1.gz DESTINATION ${BOLVANDER_SYSTEM_MAN1DIR} COMPONENT calltool)

# Each package's copyright, changelog (compressed as Debian wants it) and the
# lintian overrides that follow from the design.
foreach(package bolvander bolvander-call)
    if(package STREQUAL "bolvander")
        set(component workstation)
    else()
        set(component calltool)
    endif()
    set(PACKAGE ${package})
    set(MAINTAINER ${BOLVANDER_MAINTAINER})
    configure_file(dist/debian/changelog.in ${BOLVANDER_DEB_DIR}/${package}/changelog @ONLY)
    add_custom_command(OUTPUT ${BOLVANDER_DEB_DIR}/${package}/changelog.gz
                       COMMAND ${GZIP_EXECUTABLE} -9nf -k ${BOLVANDER_DEB_DIR}/${package}/changelog
                       DEPENDS ${BOLVANDER_DEB_DIR}/${package}/changelog)
    add_custom_target(changelog-${package} ALL DEPENDS ${BOLVANDER_DEB_DIR}/${package}/changelog.gz)
    install(FILES dist/debian/copyright ${BOLVANDER_DEB_DIR}/${package}/changelog.gz
            DESTINATION ${BOLVANDER_SYSTEM_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()
cmake_path(RELATIVE_PATH CMAKE_INSTALL_PREFIX BASE_DIRECTORY / OUTPUT_VARIABLE program_in_package)
add_custom_command(OUTPUT ${BOLVANDER_DEB_DIR}/bolvander/lintian-overrides
                   COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DBINARY=$<TARGET_FILE:bolvander>
                           -DPACKAGED=${program_in_package}/$<TARGET_FILE_NAME:bolvander>
                           -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/dist/debian/bolvander.lintian-overrides
                           -DOUTPUT=${BOLVANDER_DEB_DIR}/bolvander/lintian-overrides
                           -P ${CMAKE_CURRENT_SOURCE_DIR}/dist/debian/lintian-overrides.cmake
                   DEPENDS bolvander dist/debian/bolvander.lintian-overrides dist/debian/lintian-overrides.cmake)
add_custom_target(lintian-overrides-bolvander ALL DEPENDS ${BOLVANDER_DEB_DIR}/bolvander/lintian-overrides)
install(FILES ${BOLVANDER_DEB_DIR}/bolvander/lintian-overrides DESTINATION ${BOLVANDER_SYSTEM_DATADIR}/lintian/overrides
        RENAME bolvander COMPONENT workstation)

# The configuration and the autostart entry are conffiles: administrators'
# edits survive upgrades.
configure_file(dist/conffiles.in ${BOLVANDER_DEB_DIR}/bolvander/conffiles @ONLY)

set(CPACK_PACKAGE_NAME bolvander)
set(CPACK_PACKAGE_VENDOR "Bolvander")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PACKAGE_CONTACT ${BOLVANDER_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${BOLVANDER_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# Both packages come from one source tree.
set(CPACK_DEBIAN_PACKAGE_SOURCE bolvander)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL workstation calltool)
# Dependencies on shared libraries as dpkg-shlibdeps finds them in the binaries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_WORKSTATION_PACKAGE_NAME bolvander)
set(CPACK_DEBIAN_WORKSTATION_FILE_NAME DEB-DEFAULT)
# The platform plugin that draws on X11 is loaded at run time, not linked.
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_DEPENDS "qt6-qpa-plugins")
# Without an X server, Wayland sessions need Qt's Wayland plugin. Qt's own
# texts (a line edit's menu) come in German with Qt's translations.
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_RECOMMENDS "qt6-wayland, qt6-translations-l10n")
set(CPACK_DEBIAN_WORKSTATION_DESCRIPTION
    "print credit and print-server questions on the desktop
Bolvander runs in every user's desktop session. The print server's quota
filter calls it over TCP to show a message, to ask the user to confirm the
cost of a print job, or to ask for a few fields of data. It shows the user's
remaining print credit as a green, yellow or red tray icon and an optional
small always-on-top window.
.
The program and its configuration lie in ${CMAKE_INSTALL_PREFIX}; a session autostart
entry starts it at every login.")
set(CPACK_DEBIAN_WORKSTATION_PACKAGE_CONTROL_EXTRA ${BOLVANDER_DEB_DIR}/bolvander/conffiles)

set(CPACK_DEBIAN_CALLTOOL_PACKAGE_NAME bolvander-call)
set(CPACK_DEBIAN_CALLTOOL_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_CALLTOOL_PACKAGE_SECTION net)
set(CPACK_DEBIAN_CALLTOOL_DESCRIPTION
    "send the print server's calls to a Bolvander workstation
bolvander-call sends one of the calls that the print server's quota filter
makes (nop, showDialog, askDatas, quitApplication) to workstations that
run Bolvander, with the same request bytes, and prints the answers. It
calls many hosts side by side, from the command line or a host list, one
line a host; its exit status tells whether every host answered.
.
It is meant for the print server and for administrators checking a
workstation, and needs no graphical libraries.")
include(CPack)
