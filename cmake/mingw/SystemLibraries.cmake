# Read by CMake through CMAKE_USER_MAKE_RULES_OVERRIDE_CXX (set in cmake/mingw-w64-x86_64.cmake), after its
# platform files have set the system libraries that every C++ executable links. Dear ImGui's back ends name
# theirs with #pragma comment(lib) for MSVC only (the Win32 one: dwmapi and gdi32; the DirectX 12 one:
# d3dcompiler), and vcpkg's imgui package names no libraries; MinGW's defaults hold gdi32 but not the other two.
# imgui.cpp's IME functions, which would need imm32, are off by default on compilers other than MSVC.
string(APPEND CMAKE_CXX_STANDARD_LIBRARIES_INIT " -ldwmapi -ld3dcompiler")
