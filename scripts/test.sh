#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite in each
# preset: release (GCC), clang, scalar (the scalar packers only, which the
# vector variants are held to) and asan (ASan + UBSan). Then the reliability
# passes: the threads and misuse tests under ThreadSanitizer, every fuzz
# target for QX_FUZZ_SECONDS seconds (default 10), and valgrind memcheck over
# a representative subset of the release build, which must report nothing.
# QX_SKIP_RELIABILITY=1 runs the presets only.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
presets=(${QX_TEST_PRESETS:-release clang scalar asan})
jobs=$(nproc)
for preset in "${presets[@]}"; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
[ -n "${QX_SKIP_RELIABILITY:-}" ] && exit 0

echo "=== tsan"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs" --target threads_test misuse_test
export TSAN_OPTIONS=halt_on_error=1
build/tsan/tests/reliability/threads_test --gtest_brief=1
build/tsan/tests/reliability/misuse_test --gtest_brief=1
unset TSAN_OPTIONS

echo "=== fuzz"
scripts/fuzz.sh "${QX_FUZZ_SECONDS:-10}"

echo "=== valgrind"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
memcheck=(valgrind --quiet --error-exitcode=99 --leak-check=full
          --show-leak-kinds=definite,indirect,possible
          --errors-for-leak-kinds=definite,indirect,possible)
bin=build/release/tests
# Not timeline_test: valgrind emulates x87 long double arithmetic at double
# precision, which that test's exact extended-precision vectors rightly reject.
for t in reliability/fault_injection_test reliability/misuse_test reliability/threads_test \
         lifecycle_test settings_test std_lpcm_test dvd_lpcm_test dvd_pack_test; do
  "${memcheck[@]}" $bin/$t --gtest_brief=1
done
for t in lifecycle settings pack_std_lpcm pack_dvd_lpcm pack_hdmv_lpcm \
         pack_aes3_302m pack_aes3_331m pack_aes3_382m; do
  "${memcheck[@]}" $bin/reliability/replay_$t fuzz/corpus/$t
done
echo "valgrind: no reports"
