#!/usr/bin/env bash
# Installs what is missing, configures (preset "default" unless one is named) and builds, with LANTERN_JOBS
# parallel jobs (default: one per core). Targets named after the preset are built alone (with what they need);
# without any, everything is: the program, its sample data, the tests, the benchmarks and the fuzzers.
#   ./scripts/build.sh                                           # preset default, every target
#   ./scripts/build.sh default QuietLanternHour sample_data_files   # the program and its data only
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
shift || true
./scripts/setup.sh
# The configure is quiet but for which shader compiler it found.
cmake --preset "$preset" | { grep '^-- DirectX Shader Compiler' || true; }
targets=()
if (($# > 0)); then
    targets=(--target "$@")
fi
cmake --build --preset "$preset" -j "${LANTERN_JOBS:-$(nproc)}" "${targets[@]}"
ln -sf "build/compile_commands.json" compile_commands.json
