#!/usr/bin/env bash
# Prints the folder of the real cgltf 1.15 (its cgltf.h), the one the Windows build's vcpkg baseline pins:
# cgltf-1.15 in LANTERN_THIRD_PARTY, else in ../shared/third_party (scripts/beside-repository.sh), as
# scripts/check-windows.sh looks for it. Prints nothing and fails when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

third_party=${LANTERN_THIRD_PARTY:-$(./scripts/beside-repository.sh third_party || true)}
[ -n "$third_party" ] && [ -f "$third_party/cgltf-1.15/cgltf.h" ] || exit 1
realpath "$third_party/cgltf-1.15"
