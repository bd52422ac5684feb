#!/usr/bin/env bash
# Checks the Windows build on Linux with MinGW-w64, in three steps:
#  1. Every source under src/ compiles, syntax only, against MinGW's Windows headers and Debian's Dear ImGui
#     1.86 headers, so that the UI code's branch for ImGui before 1.91.5 stays built.
#  2. The cross-build: cmake/mingw/ builds the dependencies into a tree laid out as vcpkg installs them, with
#     vcpkg's own port files of the baseline for imgui and directx-dxc (from ../shared/third_party beside the
#     repository: Dear ImGui 1.92.8, meshoptimizer 1.2, cgltf 1.15 and vcpkg-ports-127402f; DirectX-Headers,
#     header-only spdlog and fmt, and nlohmann-json are Debian's, at other versions than the baseline's; the
#     compiler's DLLs only load). The project's own CMakeLists.txt, configured through its WIN32 branch with
#     cmake/mingw-w64-x86_64.cmake, is first generated, not built, with a multi-configuration generator for
#     Debug, Release, RelWithDebInfo and MinSizeRel, with the imported-configuration mappings of vcpkg's
#     toolchain file, as Visual Studio would generate it: a generation error of any one fails. Then it builds
#     and links QuietLanternHour.exe (Release) into a folder made afresh, so that nothing of an earlier run
#     stands in for a missing build step; the real shader compiler makes the embedded denoise program.
#  3. The executable starts under Wine with a virtual X server: it must log its start, create its window and
#     stop at the adapter step through the reporting path (Wine's Direct3D 12 offers no adapter with feature
#     level 12_1 here). A crash, a missing DLL, a hang or any other text fails.
# Any warning of the project's own sources fails. Steps 2 and 3 need the third-party folder (LANTERN_THIRD_PARTY
# overrides its place) and the real compiler with its API headers in include/dxc beside its bin/ (DXC, as for
# the Linux build, else dxc on the search path, else ../shared/tools/dxc); without them the script says so and
# checks step 1 only, except in CI (CI=true, or LANTERN_REQUIRE_DXC=1), which requires all three.
# LANTERN_JOBS sets the number of parallel compiles (one per core by default).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh --windows

required=0
if [ "${CI:-}" = "true" ] || [ "${LANTERN_REQUIRE_DXC:-}" = "1" ]; then
  required=1
fi
third_party=${LANTERN_THIRD_PARTY:-$(./scripts/beside-repository.sh third_party || true)}
if [ -n "${DXC:-}" ]; then
  dxc=$DXC
  [ -d "$dxc" ] && dxc=$dxc/bin/dxc
else
  dxc=$(command -v dxc || ./scripts/beside-repository.sh tools/dxc/bin/dxc || true)
fi
# The API headers lie beside the compiler's real folder, not beside a link to it.
[ -n "$dxc" ] && [ -x "$dxc" ] && dxc=$(realpath "$dxc")
missing=""
if [ -z "$third_party" ] || [ ! -d "$third_party" ]; then
  missing="no third-party sources (${LANTERN_THIRD_PARTY:-../shared/third_party beside the repository})"
elif [ -z "$dxc" ] || [ ! -x "$dxc" ]; then
  missing="no DirectX Shader Compiler (${dxc:-DXC, dxc on the search path or ../shared/tools/dxc})"
elif [ ! -f "$(dirname "$dxc")/../include/dxc/dxcapi.h" ]; then
  missing="no dxcapi.h in include/dxc beside the DirectX Shader Compiler $dxc"
fi
if [ -n "$missing" ]; then
  if [ "$required" = 1 ]; then
    echo "check-windows: $missing; CI requires the cross-build" >&2
    exit 1
  fi
  echo "check-windows: $missing, so the syntax check only"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=${LANTERN_JOBS:-$(nproc)}

# Step 1 ------------------------------------------------------------------------------------------------------
syntax_check() {
  local compiler=x86_64-w64-mingw32-g++-posix
  local flags="-std=c++20 -fsyntax-only -Wall -Wextra -Werror -DUNICODE -D_UNICODE -DNOMINMAX -DSPDLOG_COMPILED_LIB"
  flags="$flags -DSPDLOG_FMT_EXTERNAL"
  # The libraries' headers come through links in a directory of their own: /usr/include itself holds the
  # Linux C library, which must not stand in for MinGW's.
  local include=$work/include
  mkdir "$include"
  ln -s /usr/include/directx "$include/directx"
  ln -s /usr/include/dxguids "$include/dxguids"
  ln -s /usr/include/spdlog "$include/spdlog"
  ln -s /usr/include/fmt "$include/fmt"
  ln -s /usr/include/meshoptimizer.h "$include/meshoptimizer.h"
  # vcpkg installs Dear ImGui's headers and the back ends' headers side by side.
  local header
  for header in /usr/include/imgui/*.h /usr/include/imgui/backends/*.h; do
    ln -s "$header" "$include/$(basename "$header")"
  done
  # Documented APIs whose headers MinGW lacks come from the project's own declarations of the same API (the
  # Windows build takes the real headers from vcpkg or the Windows SDK); they must compile against the Windows
  # headers. The stand-in's headers take their basic types from DirectX-Headers' Linux adapter, which on
  # Windows are the Windows headers' own.
  local own name
  for own in compat/gltf/cgltf.h platform/include/dxcapi.h; do
    name=$(basename "$own")
    if [ -f "$own" ] && ! echo "#include <$name>" | "$compiler" -E -x c++ - >/dev/null 2>&1; then
      ln -s "$PWD/$own" "$include/$name"
    fi
  done
  mkdir "$include/wsl"
  ln -s "$PWD/cmake/mingw/winadapter.h" "$include/wsl/winadapter.h"
  # The build's compatibility header for meshopt_optimizeMeshlet is on the Windows build's include path too;
  # it declares the function only where meshoptimizer lacks it, as Debian's 0.18 (whose header the check
  # uses) does.
  flags="$flags -Icompat/meshopt"
  if ! grep -q meshopt_optimizeMeshlet /usr/include/meshoptimizer.h; then
    flags="$flags -DLANTERN_COMPAT_OPTIMIZE_MESHLET"
  fi

  local sources
  mapfile -t sources < <(find src -name '*.cpp' | sort)
  if [ ${#sources[@]} -eq 0 ]; then
    echo "check-windows: no sources under src/" >&2
    exit 1
  fi
  local log=$work/syntax
  mkdir "$log"
  # One compile per source, in parallel; the libraries' headers are system headers, so that their warnings
  # stay quiet and only the project's own show. A warning or an error fails.
  check() {
    local report
    report="$log/$(echo "$1" | tr '/' '_').log"
    # shellcheck disable=SC2086
    "$compiler" $flags -Isrc -isystem "$include" "$1" >"$report" 2>&1 || echo "FAIL $1"
  }
  export -f check
  export compiler flags include log
  local failures
  # shellcheck disable=SC2016 # $1 is the inner shell's.
  failures=$(printf '%s\n' "${sources[@]}" | xargs -P "$jobs" -I{} bash -c 'check "$1"' _ {})
  cat "$log"/*.log
  if [ -n "$failures" ]; then
    echo "$failures"
    echo "check-windows: $(echo "$failures" | wc -l) of ${#sources[@]} sources do not compile for Windows" \
      "against Dear ImGui 1.86 without warnings" >&2
    exit 1
  fi
  echo "check-windows: ${#sources[@]} sources compile for Windows against Dear ImGui 1.86"
}
syntax_check
[ -n "$missing" ] && exit 0

# Step 2 ------------------------------------------------------------------------------------------------------
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
# Made afresh on every run: DLLs left in an old program folder would hide a copy step that no longer runs, and
# an old dependency tree would hide a change of cmake/mingw/ or the port files.
cross=$PWD/build-mingw
rm -rf "$cross"
prefix=$cross/installed
echo "check-windows: building the dependencies for MinGW-w64 from $third_party"
if ! {
  cmake -S cmake/mingw -B "$cross/deps" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLANTERN_THIRD_PARTY="$third_party" -DLANTERN_DXC_TOOL="$dxc" -DCMAKE_INSTALL_PREFIX="$prefix" &&
    cmake --build "$cross/deps" -j "$jobs" && cmake --install "$cross/deps"
} >"$work/deps.log" 2>&1; then
  cat "$work/deps.log"
  echo "check-windows: the dependencies do not build for MinGW-w64" >&2
  exit 1
fi

echo "check-windows: generating the Windows build for Debug, Release, RelWithDebInfo and MinSizeRel"
# The imported-configuration mappings are those that vcpkg's toolchain file sets.
if ! cmake -S . -B "$cross/configurations" -G "Ninja Multi-Config" \
  -DCMAKE_CONFIGURATION_TYPES="Debug;Release;RelWithDebInfo;MinSizeRel" \
  -DCMAKE_MAP_IMPORTED_CONFIG_RELWITHDEBINFO="RelWithDebInfo;Release;None;" \
  -DCMAKE_MAP_IMPORTED_CONFIG_MINSIZEREL="MinSizeRel;Release;None;" \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DLANTERN_MINGW_PREFIX="$prefix" >"$work/configurations.log" 2>&1; then
  cat "$work/configurations.log"
  echo "check-windows: the Windows build does not generate for every configuration" >&2
  exit 1
fi
if grep -i 'warning' "$work/configurations.log"; then
  echo "check-windows: generating the Windows build warns" >&2
  exit 1
fi

echo "check-windows: cross-building QuietLanternHour.exe"
if ! {
  cmake -S . -B "$cross/program" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DLANTERN_MINGW_PREFIX="$prefix" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON &&
    cmake --build "$cross/program" -j "$jobs"
} >"$work/program.log" 2>&1; then
  cat "$work/program.log"
  echo "check-windows: QuietLanternHour.exe does not build for Windows" >&2
  exit 1
fi
# The compiler stops on its own warnings; this also catches the linker's and the shader compiler's.
if grep -i 'warning' "$work/program.log"; then
  echo "check-windows: the Windows build warns" >&2
  exit 1
fi

executable=$cross/program/QuietLanternHour.exe
for file in "$executable" "$cross/program/dxcompiler.dll" "$cross/program/dxil.dll"; do
  if [ ! -f "$file" ]; then
    echo "check-windows: the build left no $file" >&2
    exit 1
  fi
done
echo "check-windows: QuietLanternHour.exe links, with dxcompiler.dll and dxil.dll beside it"

# Step 3 ------------------------------------------------------------------------------------------------------
./scripts/check-windows-start.sh "$executable"
