#!/usr/bin/env bash
# Builds the release preset and runs the throughput benchmark; the table at
# the end gives each format's ratio to memcpy and to libavcodec's encoder.
# Every benchmark runs nine times in random order and the table takes the
# medians, so load from other work on the machine falls on all of them alike.
# Where taskset is there, the run is pinned to the last core it may use, so
# that the library and its baselines share one core's caches and clock.
#   scripts/bench.sh [benchmark options, e.g. --benchmark_filter=std_lpcm]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target pcm_bench
echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(nproc) cores"
pin=()
if command -v taskset >/dev/null; then
  pin=(taskset -c "$(grep Cpus_allowed_list /proc/self/status | sed 's/.*[-,[:space:]]//')")
fi
exec "${pin[@]}" build/release/bench/pcm_bench --benchmark_min_time=0.1 --benchmark_repetitions=9 \
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true "$@"
