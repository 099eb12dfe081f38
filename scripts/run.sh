#!/usr/bin/env bash
# Installs what is missing, builds the release preset and encodes a built-in
# test signal into a standard LPCM stream (arguments go to tone_encode).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tone_encode
out=build/release/tone.pcm
build/release/tools/tone_encode "${1:-$out}" "${@:2}"
echo "stream header: $(head -c 8 "${1:-$out}" | od -An -tx1)"
