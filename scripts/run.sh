#!/usr/bin/env bash
# Installs what is missing, builds the release preset, encodes the built-in
# test signal (a distinct tone per channel) into all six formats with qxpcm,
# then inspects and decodes each stream and compares it with what went in.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target qxpcm
qxpcm=build/release/tools/qxpcm/qxpcm
out=build/release/run
mkdir -p "$out"

# 6 channels of 20 bits at 48 kHz: a layout every format takes.
for format in std dvd hdmv 302m 331m 382m; do
  echo "=== $format"
  "$qxpcm" encode -f "$format" -c 6 -b 20 --seconds 2 -q \
    -o "$out/tone.$format" --index "$out/tone.$format.csv" --save-input "$out/tone.wav"
  "$qxpcm" inspect "$out/tone.$format" --index "$out/tone.$format.csv" | sed -n '2,3p;$p'
  "$qxpcm" decode "$out/tone.$format" -o "$out/tone.$format.wav" --compare "$out/tone.wav" -q
done
echo "all six streams decode back to the samples that went in: $out"
