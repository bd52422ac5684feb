#!/usr/bin/env bash
# Prints the folder of the real cgltf 1.15 (its cgltf.h), the one the Windows build's vcpkg baseline pins:
# cgltf-1.15 in LANTERN_THIRD_PARTY, else in ../shared/third_party beside the repository or beside one of the
# folders up to three levels above it (a second work tree lies one level deeper), as scripts/check-windows.sh
# looks for it. Prints nothing and fails when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

beside_repository() {
  local above=$PWD
  for _ in 1 2 3; do
    if [ -e "$above/../shared/$1" ]; then
      realpath "$above/../shared/$1"
      return 0
    fi
    above=$(dirname "$above")
  done
  return 1
}

third_party=${LANTERN_THIRD_PARTY:-$(beside_repository third_party || true)}
[ -n "$third_party" ] && [ -f "$third_party/cgltf-1.15/cgltf.h" ] || exit 1
realpath "$third_party/cgltf-1.15"
