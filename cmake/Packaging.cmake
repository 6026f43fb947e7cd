# The Debian package: `cpack -G DEB` in a build folder after building Pravelo (scripts/package.sh).
include(GNUInstallDirs)

configure_file(${CMAKE_SOURCE_DIR}/resources/org.pravelo.Pravelo.metainfo.xml
               ${CMAKE_BINARY_DIR}/package/org.pravelo.Pravelo.metainfo.xml @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${CMAKE_BINARY_DIR}/package/changelog @ONLY)
# Debian wants the changelog compressed at the highest level, without a name or time in the header.
configure_file(${CMAKE_SOURCE_DIR}/resources/Pravelo.1 ${CMAKE_BINARY_DIR}/package/Pravelo.1 COPYONLY)
find_program(GZIP_PROGRAM gzip REQUIRED)
execute_process(COMMAND ${GZIP_PROGRAM} -9nf ${CMAKE_BINARY_DIR}/package/changelog ${CMAKE_BINARY_DIR}/package/Pravelo.1
                COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${CMAKE_BINARY_DIR}/package/org.pravelo.Pravelo.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_BINARY_DIR}/package/Pravelo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_BINARY_DIR}/package/changelog.gz ${CMAKE_SOURCE_DIR}/resources/debian/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/pravelo)

# cpack installs what was built; the package script builds only the program first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pravelo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "Pravelo maintainers <pravelo@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-click screen print, save or copy for classrooms")
set(CPACK_PACKAGE_DESCRIPTION
    "A strip that stays above all other windows, with a capture button and a line\n"
    "for the student's name. One press copies the screen of the strip's monitor,\n"
    "turns it and prints it (keeping a JPEG backup), saves it as JPEG or PNG, or\n"
    "puts it on the clipboard.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Found by no library scan: Qt's Japanese texts and a font for the Japanese captions.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-ipafont-gothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
