# The test set-up of the Windows build: GoogleTest built from source with
# the cross compiler, the header-only and static libraries the test support
# needs found for the target, and each test executable registered as one
# test that runs under Wine (CMAKE_CROSSCOMPILING_EMULATOR).

# GoogleTest: Debian packages its sources, not Windows binaries.
set(CORVANE_GOOGLETEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest sources, built for the target (Debian package googletest)")
if(NOT EXISTS ${CORVANE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest sources not found in ${CORVANE_GOOGLETEST_SOURCE_DIR}: "
                        "install the Debian package googletest")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${CORVANE_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main)
    if(NOT TARGET GTest::${library})
        add_library(GTest::${library} ALIAS ${library})
    endif()
endforeach()

# nlohmann/json is header-only; Debian installs it for the host only. Its
# headers are handed to the cross compiler through a directory that holds
# nothing else, so that the host's /usr/include (glibc's headers) stays out
# of the target's search path.
set(CORVANE_HOST_NLOHMANN_DIR /usr/include/nlohmann CACHE PATH
    "nlohmann/json headers (Debian package nlohmann-json3-dev)")
set(windows_deps ${CMAKE_BINARY_DIR}/windows-deps)
file(MAKE_DIRECTORY ${windows_deps}/include)
file(CREATE_LINK ${CORVANE_HOST_NLOHMANN_DIR} ${windows_deps}/include/nlohmann SYMBOLIC)
file(WRITE ${windows_deps}/nlohmann_json/nlohmann_jsonConfig.cmake
"if(NOT TARGET nlohmann_json::nlohmann_json)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
    set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
        INTERFACE_INCLUDE_DIRECTORIES ${windows_deps}/include)
endif()
")
set(nlohmann_json_DIR ${windows_deps}/nlohmann_json CACHE PATH "" FORCE)

# zlib for the target: Debian package libz-mingw-w64-dev. The static
# archive, not the DLL's import library, so no zlib1.dll is needed.
set(ZLIB_USE_STATIC_LIBS ON)

# Where each test executable writes its XML report. tools/windows-test.sh
# checks that every test executable wrote one, and that it records no
# failure: Wine hands only the low byte of a Windows exit code back, so the
# exit code alone cannot be trusted to show a crash.
set(CORVANE_TEST_REPORT_DIR ${CMAKE_BINARY_DIR}/test-reports)
file(MAKE_DIRECTORY ${CORVANE_TEST_REPORT_DIR})

# Discovering the tests of an executable means running it at build time,
# under Wine and in a Wine prefix the build does not have. Each executable
# is registered as a single test instead, with the discovery's properties.
function(gtest_discover_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 discover "" "" "PROPERTIES;EXTRA_ARGS")
    # Relative to the test's working directory: GoogleTest on Windows takes
    # a Unix absolute path (no drive letter) for a relative one.
    file(RELATIVE_PATH report ${CMAKE_CURRENT_BINARY_DIR} ${CORVANE_TEST_REPORT_DIR}/${target}.xml)
    add_test(NAME ${target}
        COMMAND ${target} ${discover_EXTRA_ARGS} --gtest_output=xml:${report}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    if(discover_PROPERTIES)
        set_tests_properties(${target} PROPERTIES ${discover_PROPERTIES})
    endif()
    # Tests change the classes registry (the test reader's ProgID, the DLL's
    # own registration), which under Wine is one for the whole prefix: no
    # two test executables may run at the same time.
    set_tests_properties(${target} PROPERTIES RESOURCE_LOCK corvane_classes_registry)
endfunction()
