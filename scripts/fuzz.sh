#!/usr/bin/env bash
# Builds the fuzz preset (libFuzzer, ASan + UBSan) and runs every fuzz target
# for SECONDS seconds each (default 300), starting from the committed corpus.
# New inputs go to build/fuzz/corpus, crashes to build/fuzz/artifacts; the
# committed corpus is only read. Prints the executions each target ran clean.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(lifecycle settings pack_std_lpcm pack_dvd_lpcm pack_hdmv_lpcm
           pack_aes3_302m pack_aes3_331m pack_aes3_382m)
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build/fuzz
mkdir -p "$out/artifacts"
total=0
for t in "${targets[@]}"; do
  mkdir -p "$out/corpus/$t"
  log="$out/fuzz_$t.log"
  if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 "$out/fuzz/fuzz_$t" \
      -max_total_time="$seconds" -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$out/artifacts/$t-" "$out/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$t: FAILED (log: $log)" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz_$t: ${runs:-0} executions clean in ${seconds} s"
  total=$((total + ${runs:-0}))
done
echo "fuzz: $total executions clean in all"
