# The Debian package: what `cmake --install` puts where, and CPack's DEB
# generator to wrap it (scripts/pacote.sh). CPack rather than debhelper:
# the package is made from these same install rules, straight from a build
# folder, with no debian/ source tree, no dpkg-buildpackage rebuilding (and
# retesting) everything from a source package, and no second list of files
# to keep in step; dpkg-shlibdeps still computes the dependencies from the
# binaries (CPACK_DEBIAN_PACKAGE_SHLIBDEPS). A package for the Debian
# archive itself would need debhelper's source package; a shop's does not.

include(GNUInstallDirs)

install(TARGETS tolvenar tolvenar_base tolvenar_loja RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/img/ DESTINATION ${CMAKE_INSTALL_DATADIR}/tolvenar/img
  FILES_MATCHING PATTERN "*.dll")

# Manual pages and the changelog go compressed, as Debian wants them;
# gzip -n leaves no time stamp in them, so the package is the same bytes
# from the same sources.
set(TOLVENAR_PAGINAS tolvenar tolvenar_base tolvenar_loja)
set(comprimidos)
foreach(p ${TOLVENAR_PAGINAS})
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pacote/${p}.1.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pacote
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/man/${p}.1 > ${CMAKE_BINARY_DIR}/pacote/${p}.1.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/packaging/man/${p}.1 VERBATIM)
  list(APPEND comprimidos ${CMAKE_BINARY_DIR}/pacote/${p}.1.gz)
  install(FILES ${CMAKE_BINARY_DIR}/pacote/${p}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/pacote/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pacote
  COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/packaging/changelog > ${CMAKE_BINARY_DIR}/pacote/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog VERBATIM)
list(APPEND comprimidos ${CMAKE_BINARY_DIR}/pacote/changelog.gz)
add_custom_target(pacote_ficheiros ALL DEPENDS ${comprimidos})

set(TOLVENAR_DOC ${CMAKE_INSTALL_DATADIR}/doc/tolvenar)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/packaging/copyright
  ${CMAKE_BINARY_DIR}/pacote/changelog.gz DESTINATION ${TOLVENAR_DOC})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${TOLVENAR_DOC}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tolvenar.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/tolvenar.png
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)

set(TOLVENAR_MANTENEDOR "Tolvenar maintainers <maintainers@users.noreply.c-seed-8fdca2c5.example>"
  CACHE STRING "The package's maintainer, as Debian writes it")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvenar)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TOLVENAR_MANTENEDOR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
# The run-time libraries, read from the binaries by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# pg_dump and pg_restore, for the copies of a register on a database.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-client")
# CPack indents the lines after the first itself.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "counter terminal for shop balance cards
Tolvenar keeps, per customer card, the customer's name and a balance in
euros. The employee works it by touch on full-screen picture screens:
purchases credit a percentage to the card, payments take from it, every
operation is journaled and prints a receipt on a serial ESC/POS printer
with a cash drawer. The register is a text file beside the terminal or a
PostgreSQL database shared by the shop's counters.
.
tolvenar_loja makes a shop folder, starts the terminal at login and keeps
nightly copies; tolvenar_base moves a shop between its files and the
database.")
# The package owns only what it installs: no maintainer scripts, so an
# upgrade, a removal or a purge never touches a shop folder or a copy.
include(CPack)
