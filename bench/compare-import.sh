#!/usr/bin/env bash
# Runs the import benchmark (bench/ImportBench.cpp) in two optimised builds, the one against our compat/gltf
# (preset default) and the one against the real cgltf 1.15 that the Windows build ships with (preset
# real-gltf-bench, from ../shared/third_party; see scripts/real-cgltf-dir.sh), and prints their time and peak
# memory one under the other. Benchmarks are run by hand; sanitized builds are no measure. Arguments go to
# both runs (default: the two import benchmarks only).
#   ./bench/compare-import.sh
#   ./bench/compare-import.sh --benchmark_filter=ParseNamedNodes
set -euo pipefail
cd "$(dirname "$0")/.."
if ! cgltf=$(./scripts/real-cgltf-dir.sh); then
  echo "compare-import: no real cgltf (${LANTERN_THIRD_PARTY:-../shared/third_party beside the repository}/cgltf-1.15)" >&2
  exit 1
fi
arguments=("$@")
((${#arguments[@]})) || arguments=(--benchmark_filter=Import/)

./scripts/build.sh default bench_ImportBench
cmake --preset real-gltf-bench -DCGLTF_INCLUDE_DIR="$cgltf" >/dev/null
cmake --build --preset real-gltf-bench -j "${LANTERN_JOBS:-$(nproc)}" --target bench_ImportBench

summaries=()
for build in build build-real-gltf-bench; do
  echo "compare-import: $build/bench/bench_ImportBench ${arguments[*]}"
  output=$("$build/bench/bench_ImportBench" "${arguments[@]}")
  echo "$output"
  # The summary: from the line naming the glTF library to the end.
  summaries+=("$(echo "$output" | sed -n '/^glTF library: /,$p')")
done
echo
echo "compare-import: side by side"
printf '%s\n\n' "${summaries[@]}"
