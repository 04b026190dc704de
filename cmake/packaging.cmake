# cmake --install lays the game out the usual way under the prefix:
#   bin/brovana, share/brovana/assets/, share/applications/brovana.desktop,
#   share/icons/hicolor/scalable/apps/brovana.svg
# The game looks for its assets in ../share/brovana/assets beside its binary first, so an
# installed copy finds them under any prefix without --assets.
# `cpack -G DEB` (make package) builds brovana_<version>_<arch>.deb from the same rules.
include(GNUInstallDirs)

install(TARGETS brovana RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/ DESTINATION ${CMAKE_INSTALL_DATADIR}/brovana/assets)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/brovana.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/brovana.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brovana)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Brovana team <brovana@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "3D puzzle game: draw the waiters' routes past their tables")
set(CPACK_PACKAGE_DESCRIPTION
    "Drag a route from each waiter past every table of its colour; when every table waits, the\
 waiters walk at once. A collision makes a waiter fall and loses the level.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
# Library dependencies are read off the binary; the fonts are opened by path at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core")
include(CPack)

add_test(NAME install COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR}
         -DWORK=${CMAKE_BINARY_DIR}/install-test -P ${CMAKE_SOURCE_DIR}/tests/app/install_test.cmake)
