#!/usr/bin/env bash
# Builds the program and its tests against the real cgltf 1.15, the glTF library of the Windows build, with
# AddressSanitizer and UndefinedBehaviorSanitizer (preset real-gltf), and runs them: every test but those of our
# own glTF implementation (tests/compat, not built here), so that the scene code is checked against the library
# the product ships with, not only against compat/gltf. The library comes from ../shared/third_party (see
# scripts/real-cgltf-dir.sh). Without it the script says it skipped the build, except in CI (CI=true, or
# LANTERN_REQUIRE_DXC=1), which requires it.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! cgltf=$(./scripts/real-cgltf-dir.sh); then
  where="${LANTERN_THIRD_PARTY:-../shared/third_party beside the repository}/cgltf-1.15/cgltf.h"
  if [ "${CI:-}" = "true" ] || [ "${LANTERN_REQUIRE_DXC:-}" = "1" ]; then
    echo "test-real-gltf: no real cgltf ($where); CI requires the build against it" >&2
    exit 1
  fi
  echo "test-real-gltf: no real cgltf ($where), so the build against it was skipped"
  exit 0
fi

./scripts/setup.sh
echo "test-real-gltf: building against $cgltf"
cmake --preset real-gltf -DCGLTF_INCLUDE_DIR="$cgltf" | { grep '^-- DirectX Shader Compiler' || true; }
cmake --build --preset real-gltf -j "${LANTERN_JOBS:-$(nproc)}"
ctest --preset real-gltf
