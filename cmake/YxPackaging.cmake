# Installing yxmigrate, and its Debian package: the command, its manual page, its bash
# completion and the README. `cpack --preset linux` (or `cpack -G DEB` in the build) makes the
# package; its version is the project's.
include(GNUInstallDirs)

set(YX_MAN_PAGE "${CMAKE_BINARY_DIR}/packaging/yxmigrate.1")
configure_file("${PROJECT_SOURCE_DIR}/packaging/yxmigrate.1.in" "${YX_MAN_PAGE}" @ONLY)

install(TARGETS yxmigrate RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${YX_MAN_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/yxmigrate.bash"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions"
        RENAME yxmigrate)
install(FILES "${PROJECT_SOURCE_DIR}/README.md" DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/doc/yxmigrate")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yxmigrate)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tarnwick")
set(CPACK_PACKAGE_CONTACT "Tarnwick")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "carry ORVIK settings from an earlier release into the running one, in a Wine prefix")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "carry ORVIK settings from an earlier release into the running one, in a Wine prefix
yxmigrate runs the settings migration of the CAD application ORVIK on a Wine
prefix, without starting Wine: it reads the prefix's registry files, shows
the migration dialog on the terminal (or takes its answers from the command
line), rebuilds the user profile Migrate of the running release from an
earlier release's current profile, copies fonts, hatch patterns, line types,
menus, keyboard and alias files, and writes the registry back. A dry run
shows what would change; every migration keeps a backup for undo.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links, from dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# It works on a prefix's files; Wine itself is needed only to run ORVIK there, and xdg-open
# only for the dialog's Help.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine, xdg-utils")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
include(CPack)
