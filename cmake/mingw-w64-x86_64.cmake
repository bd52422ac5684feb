# CMake toolchain file for a cross-build of the Windows program on Linux with MinGW-w64 (Debian's
# g++-mingw-w64-x86-64-posix), used by scripts/check-windows.sh:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DLANTERN_MINGW_PREFIX=<prefix> ...
# LANTERN_MINGW_PREFIX is a folder of dependencies built for MinGW (cmake/mingw/ builds one), laid out as a
# vcpkg installed tree: include/, lib/, bin/ and share/<package>/<package>-config.cmake. Packages, libraries
# and headers are looked for there and in MinGW's own folder only, never among the Linux ones.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# try_compile projects (the configure checks) read this file again; they need the prefix as well.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LANTERN_MINGW_PREFIX)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${LANTERN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# MinGW-w64's rpcndr.h states interface version 475, and DirectX-Headers' d3d12.h asks for 500 unless the
# version is set beforehand. Where windows.h comes first (header-only spdlog includes it), rpcndr.h is then
# read before d3d12.h can ask, and the check fails; DirectX-Headers' own build sets 475 for MinGW too.
set(CMAKE_C_FLAGS_INIT "-D__REQUIRED_RPCNDR_H_VERSION__=475")
set(CMAKE_CXX_FLAGS_INIT "-D__REQUIRED_RPCNDR_H_VERSION__=475")

# The DirectX Shader Compiler's API header states its interfaces' UUIDs in a form that only MSVC reads; the
# adapter gives them to MinGW's __uuidof (see the file).
string(APPEND CMAKE_CXX_FLAGS_INIT " -include ${CMAKE_CURRENT_LIST_DIR}/mingw/DxcUuidOf.h")
# The system libraries that MSVC takes from #pragma comment(lib) in Dear ImGui's back ends.
set(CMAKE_USER_MAKE_RULES_OVERRIDE_CXX ${CMAKE_CURRENT_LIST_DIR}/mingw/SystemLibraries.cmake)

# The C and C++ runtimes and the threads library go into the executables, so that they need no DLL of the
# compiler's beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
