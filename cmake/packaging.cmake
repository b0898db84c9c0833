# Installation and the Debian package: the window and the command, the man
# pages, the window's desktop entry, the Python module with corvane-qc (python/, which
# installs itself where Debian's python3 finds it). The COM layer (platform/) and the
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
if(TARGET corvane_python)
    # corvane-qc: the quality report, a command of the Python module's
    # package (corvane.qc) that needs matplotlib.
    install(PROGRAMS ${PROJECT_SOURCE_DIR}/packaging/corvane-qc
            DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/corvane-qc.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Thermo .RAW to mzXML and mzML converter")
set(CPACK_PACKAGE_DESCRIPTION
    "Converts Thermo .RAW mass-spectrometry files with its own reader: a window that\n"
    "converts one directory, corvane-convert for batches, pipelines and clusters, and\n"
    "the Python module corvane, which reads them into numpy arrays.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(TARGET corvane_python)
    # The extension is built for one Python version; dpkg-shlibdeps adds the
    # libraries, these the interpreter and what the module imports.
    string(REPLACE "." ";" corvane_python_parts ${CORVANE_PYTHON_VERSION})
    list(GET corvane_python_parts 0 corvane_python_major)
    list(GET corvane_python_parts 1 corvane_python_minor)
    math(EXPR corvane_python_next "${corvane_python_minor} + 1")
    set(CPACK_DEBIAN_PACKAGE_DEPENDS
        "python3 (>= ${CORVANE_PYTHON_VERSION}), python3 (<< ${corvane_python_major}.${corvane_python_next}), python3-numpy, python3-matplotlib")
endif()
# dpkg-shlibdeps finds the layer inside the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
include(CPack)
