# Installation and the Debian package: the window and the command, the man
# page and the window's desktop entry. The COM layer (platform/) and the
# reader component with its registration file (rawfile/, through
# cmake/comregistration.cmake) install themselves into the library
# directory, where the layer looks for its in-process servers.
# `cmake --install build` and `cpack -G DEB` in the build directory.
# The executables' run path is set at the top, before the targets.

if(TARGET corvane)
    install(TARGETS corvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvane.desktop
            DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
endif()
if(TARGET corvane-convert)
    install(TARGETS corvane-convert RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/corvane-convert.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Thermo .RAW to mzXML and mzML converter")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts Thermo .RAW mass-spectrometry files with its own reader: a window that\n"
    "converts one directory, and corvane-convert for batches, pipelines and clusters.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds the layer inside the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
include(CPack)
