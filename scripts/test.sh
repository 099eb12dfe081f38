#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in each
# preset: release (GCC), clang, and asan (ASan + UBSan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=(${QX_TEST_PRESETS:-release clang asan})
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
