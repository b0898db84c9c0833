# Cross-compiles Corvane for 64-bit Windows with Debian's mingw-w64:
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCORVANE_WITH_QT=OFF -DCORVANE_BUILD_BENCH=OFF
#
# The -posix flavour of the compiler is used because its C++ runtime has
# std::thread and std::mutex, which GoogleTest needs. Everything is linked
# statically, so the executables and the reader's DLL need nothing but the
# system's own DLLs (under Wine as on Windows).

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVANE_MINGW_TARGET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVANE_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVANE_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVANE_MINGW_TARGET}-windres)

# Libraries and packages come from the mingw-w64 tree only, never from the
# host's /usr; programs (code generators and the like) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${CORVANE_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll,
# libwinpthread-1.dll) at run time: they are not on a Windows machine, nor
# on Wine's search path.
set(CORVANE_MINGW_STATIC_LINK "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${CORVANE_MINGW_STATIC_LINK}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CORVANE_MINGW_STATIC_LINK}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CORVANE_MINGW_STATIC_LINK}")

# COM and OLE Automation: ole32 (runtime, class objects, error info),
# oleaut32 (BSTR, VARIANT, SAFEARRAY) and uuid (the system's interface
# identifiers). Linked into every binary, as a Windows build of a COM client
# or server always is.
set(CMAKE_C_STANDARD_LIBRARIES "-lole32 -loleaut32 -luuid" CACHE STRING
    "Libraries linked into every C binary")
set(CMAKE_CXX_STANDARD_LIBRARIES "-lole32 -loleaut32 -luuid" CACHE STRING
    "Libraries linked into every C++ binary")

# Lets CMake run the Windows programs it builds (tests) through Wine.
find_program(CORVANE_WINE wine)
if(CORVANE_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CORVANE_WINE})
endif()
