# Installing yxmigrate, and its Debian package: the command, its manual page, its bash
# completion and the user's documentation (README, copyright, changelog). `cpack --preset linux`
# (or `cpack -G DEB` in the build) makes the package; its version is the project's.
include(GNUInstallDirs)

set(YX_PACKAGE_MAINTAINER "YxMiglib developers <yxmiglib@example.org>"
    CACHE STRING "The Maintainer of the Debian package: name <address>")

# Manual pages and changelogs are shipped as "gzip -9n" makes them: without a name or time
# stamp, so that the same sources give the same package.
set(YX_PACKAGE_FILES "${CMAKE_BINARY_DIR}/packaging")
set(YX_MAN_PAGE "${YX_PACKAGE_FILES}/yxmigrate.1")
configure_file("${PROJECT_SOURCE_DIR}/packaging/yxmigrate.1.in" "${YX_MAN_PAGE}" @ONLY)
configure_file("${PROJECT_SOURCE_DIR}/packaging/changelog" "${YX_PACKAGE_FILES}/changelog"
               COPYONLY)
set(YX_GZIPPED "")
foreach(file IN ITEMS "${YX_MAN_PAGE}" "${YX_PACKAGE_FILES}/changelog")
    add_custom_command(OUTPUT "${file}.gz"
                       COMMAND gzip -9 -n -k -f "${file}"
                       DEPENDS "${file}"
                       VERBATIM)
    list(APPEND YX_GZIPPED "${file}.gz")
endforeach()
add_custom_target(yxmigrate_package_files ALL DEPENDS ${YX_GZIPPED})
# "--target yxmigrate" is enough for an install or a package.
add_dependencies(yxmigrate yxmigrate_package_files)

set(YX_DOC_DIR "${CMAKE_INSTALL_DATAROOTDIR}/doc/yxmigrate")
install(TARGETS yxmigrate RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${YX_MAN_PAGE}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/packaging/yxmigrate.bash"
        DESTINATION "${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions"
        RENAME yxmigrate)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/README.user" DESTINATION "${YX_DOC_DIR}"
        RENAME README)
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" "${YX_PACKAGE_FILES}/changelog.gz"
        DESTINATION "${YX_DOC_DIR}")
# What --json prints, for script authors.
install(FILES "${PROJECT_SOURCE_DIR}/docs/yxmigrate-json.md"
        "${PROJECT_SOURCE_DIR}/docs/yxmigrate-report.schema.json" DESTINATION "${YX_DOC_DIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME yxmigrate)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tarnwick")
set(CPACK_PACKAGE_CONTACT "${YX_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${YX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/packages")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The synopsis is the first line of the Description field; CPack puts it before the long text.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "carry ORVIK settings from an earlier release into the running one, under Wine")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "yxmigrate runs the settings migration of the CAD application ORVIK on a Wine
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
