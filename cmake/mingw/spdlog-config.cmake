# spdlog, header-only over the fmt package.
include(CMakeFindDependencyMacro)
find_dependency(fmt CONFIG)
include(${CMAKE_CURRENT_LIST_DIR}/spdlog-targets.cmake)
