# The Debian package "trawlex" (scripts/package.sh runs cpack -G DEB in the Release build): what
# cmake --install puts in place, under /usr, with the documents Debian asks of every package.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME trawlex)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Trawlex developers <trawlex-support@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find files and folders on FTP servers")
set(CPACK_PACKAGE_DESCRIPTION
    "Trawlex searches FTP servers, local folders or a saved result for files
and folders: wildcard name patterns, files or folders, a date window, size
limits, and folders to search only or to skip. Up to ten searches at once
share the list of servers, and every match is shown as soon as it is found.
Results can be sorted, narrowed again, saved, reopened and exported as text
or HTML.

The package holds the desktop program trawlex and trawlex-cli, which runs the
same searches from the command line, for scripts and machines without a
display.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.example.org/trawlex/")
# The libraries the programs link to, as dpkg-shlibdeps finds them...
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# ...and Qt's SVG plug-in, which draws the program's icons and which no program links to.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
# Links, help pages and found files are opened through xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")

# The copyright and the changelog, compressed as Debian keeps changelogs, dated with the release.
set(package_docs ${CMAKE_INSTALL_DATADIR}/doc/trawlex)
execute_process(COMMAND date -u -R -d ${TRAWLEX_RELEASE_DATE}
                OUTPUT_VARIABLE TRAWLEX_RELEASE_TIME OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(data/package/changelog.in package/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/package/changelog.gz
                   COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/package/changelog
                   DEPENDS ${PROJECT_BINARY_DIR}/package/changelog VERBATIM)
add_custom_target(trawlex_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/package/changelog.gz)
install(FILES data/package/copyright ${PROJECT_BINARY_DIR}/package/changelog.gz
        DESTINATION ${package_docs})

include(CPack)
