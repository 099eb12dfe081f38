// The partial loads and stores of the vector packers' tails: every length from
// 0 to 33, the bytes at the very end of a heap block of exactly that size, so
// that a read or write outside it is a heap overflow for the address
// sanitizer, and a wrong byte shows in the result.
#include <gtest/gtest.h>

#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <algorithm>
#include <array>
#include <memory>

#include "engines/simd/dispatch.h"

namespace {

QX_TARGET_SSE4 std::array<uint8_t, 16> first128(const uint8_t* p, uint32_t n) {
  std::array<uint8_t, 16> out;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), qx::simd::load_first128(p, n));
  return out;
}

QX_TARGET_AVX2 std::array<uint8_t, 32> first256(const uint8_t* p, uint32_t n) {
  std::array<uint8_t, 32> out;
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data()), qx::simd::load_first256(p, n));
  return out;
}

// The 16-byte forms serve the SSE4 packers, the 32-byte ones the AVX2 ones.
bool runs(uint32_t width) {
  return qx::simd::cpu_runs(width == 16 ? qx::simd::variant::sse4 : qx::simd::variant::avx2);
}

TEST(SimdLoad, FirstBytesThenZerosReadingNothingElse) {
  if (!runs(16)) GTEST_SKIP() << "no SSE4 here";
  for (uint32_t n = 0; n <= 33; n++) {
    const auto block = std::make_unique<uint8_t[]>(n);
    for (uint32_t j = 0; j < n; j++) block[j] = static_cast<uint8_t>(0xA0 + j);
    const auto narrow = first128(block.get(), n);
    for (uint32_t j = 0; j < 16; j++)
      EXPECT_EQ(narrow[j], j < n ? block[j] : 0) << "16-byte load, n " << n << ", byte " << j;
    if (!runs(32)) continue;
    const auto wide = first256(block.get(), n);
    for (uint32_t j = 0; j < 32; j++)
      EXPECT_EQ(wide[j], j < n ? block[j] : 0) << "32-byte load, n " << n << ", byte " << j;
  }
}

QX_TARGET_SSE4 void store128(uint8_t* p, const uint8_t* bytes, uint32_t n) {
  qx::simd::store_first128(p, _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), n);
}

QX_TARGET_AVX2 void store256(uint8_t* p, const uint8_t* bytes, uint32_t n) {
  qx::simd::store_first256(p, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)), n);
}

TEST(SimdStore, FirstBytesWritingNothingElse) {
  if (!runs(16)) GTEST_SKIP() << "no SSE4 here";
  std::array<uint8_t, 32> source;
  for (uint32_t j = 0; j < 32; j++) source[j] = static_cast<uint8_t>(0xA0 + j);
  for (const uint32_t width : {16u, 32u}) {
    if (!runs(width)) continue;
    for (uint32_t n = 0; n <= 33; n++) {
      const uint32_t stored = std::min(n, width);
      const auto store = width == 16 ? store128 : store256;
      // Once into a block that ends with the stored bytes, once into one
      // with a band of known bytes after them.
      const auto block = std::make_unique<uint8_t[]>(stored);
      std::array<uint8_t, 48> banded;
      banded.fill(0x55);
      store(block.get(), source.data(), stored);
      store(banded.data(), source.data(), stored);
      for (uint32_t j = 0; j < stored; j++) {
        EXPECT_EQ(block[j], source[j]) << width << "-byte store, n " << n << ", byte " << j;
        EXPECT_EQ(banded[j], source[j]) << width << "-byte store, n " << n << ", byte " << j;
      }
      for (uint32_t j = stored; j < banded.size(); j++)
        EXPECT_EQ(banded[j], 0x55) << width << "-byte store, n " << n << ", wrote byte " << j;
    }
  }
}

}  // namespace
#endif
