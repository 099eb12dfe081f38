#!/usr/bin/env bash
# Builds the release preset and runs the throughput benchmark; the table at
# the end gives each format's ratio to memcpy and to libavcodec's encoder.
#   scripts/bench.sh [benchmark options, e.g. --benchmark_filter=std_lpcm]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target pcm_bench
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
exec build/release/bench/pcm_bench --benchmark_min_time=0.2 "$@"
