#!/usr/bin/env bash
# Prints the real path of ../shared/<path> beside the repository, or beside one of the folders up to three
# levels above it (a second work tree lies one level deeper); prints nothing and fails when there is none.
#   scripts/beside-repository.sh third_party
set -euo pipefail
cd "$(dirname "$0")/.."
above=$PWD
for _ in 1 2 3; do
  if [ -e "$above/../shared/$1" ]; then
    realpath "$above/../shared/$1"
    exit 0
  fi
  above=$(dirname "$above")
done
exit 1
