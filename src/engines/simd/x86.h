// Target attributes and helpers of the x86-64 vector packers. Only functions
// marked with a target use its instructions; the rest of the build stays
// generic x86-64.
#pragma once

#if defined(__x86_64__)
#if defined(__GNUC__) && !defined(__clang__)
// GCC 12's AVX-512 intrinsics start some results from a deliberately
// undefined register; the warning must be off where their header is read.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <cstdint>
#include <cstring>

// SSSE3 and SSE4.1, which every x86-64 CPU of the last fifteen years has.
#define QX_TARGET_SSE4 __attribute__((target("ssse3,sse4.1")))
#define QX_TARGET_AVX2 __attribute__((target("avx2")))
#define QX_TARGET_AVX512 \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi,avx512vpopcntdq,gfni")))

namespace qx::simd {

// An unaligned 16-byte load and store.
QX_TARGET_SSE4 inline __m128i load128(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
QX_TARGET_SSE4 inline void store128(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Keeps `v` in its register: where two shuffles read one load, the compiler
// may load it again for the second rather than copy the register, and the
// reload ran up to a fifth slower (DVD LPCM at 20 bits).
QX_TARGET_AVX512 inline void keep_in_register(__m512i& v) { asm("" : "+v"(v)); }

// Mask of the first n bytes of a 64-byte register.
QX_TARGET_AVX512 inline __mmask64 first_bytes(uint32_t n) {
  return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
}

// The first n bytes at p, the rest zero. A plain load where 64 bytes are
// readable (`readable` counts from p): masked loads that miss the cache run
// far slower on some cores.
QX_TARGET_AVX512 inline __m512i load_first(const uint8_t* p, uint32_t n, uint32_t readable) {
  if (readable >= 64)
    return _mm512_maskz_mov_epi8(first_bytes(n), _mm512_loadu_si512(p));
  return _mm512_maskz_loadu_epi8(first_bytes(n), p);
}

// The sixteen bytes at p in both lanes: a load only, no shuffle.
QX_TARGET_AVX2 inline __m256i broadcast128(const uint8_t* p) {
  return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Sixteen bytes at `low` in the low lane and sixteen at `high` in the high
// one. Two broadcast loads and a blend: an insert from memory would take a
// shuffle slot, which the packers are short of. The empty asm keeps the
// compiler from folding the pair back into an insert.
QX_TARGET_AVX2 inline __m256i load_lanes(const uint8_t* low, const uint8_t* high) {
  __m256i l = broadcast128(low);
  __m256i h = broadcast128(high);
  __asm__("" : "+x"(l), "+x"(h));
  return _mm256_blend_epi32(l, h, 0xF0);
}

// The same where more bytes are readable: one lane from a 32-byte load that
// folds into the blend, one operation fewer, which measured 3-4% faster in
// the loops bound by their count of operations (the empty asm again keeps
// it from becoming an insert). The first reads the 32 bytes at `low`, the
// second the 32 that end at `high` + 16.
QX_TARGET_AVX2 inline __m256i load_lanes_over_low(const uint8_t* low, const uint8_t* high) {
  __m256i h = broadcast128(high);
  __asm__("" : "+x"(h));
  return _mm256_blend_epi32(h, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low)), 0x0F);
}
QX_TARGET_AVX2 inline __m256i load_lanes_over_high(const uint8_t* low, const uint8_t* high) {
  __m256i l = broadcast128(low);
  __asm__("" : "+x"(l));
  return _mm256_blend_epi32(l, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high - 16)),
                            0xF0);
}

// The first n bytes at p (all 16 from n = 16 on), the rest zero. Reads no
// byte outside them, and goes through no buffer: loads from a copy just
// stored wait until the copy's stores are done.
QX_TARGET_SSE4 inline __m128i load_first128(const uint8_t* p, uint32_t n) {
  if (n >= 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (n >= 8) {
    // Bytes 8 on come from the 8 that end at p + n, moved down.
    alignas(16) static constexpr uint8_t kDown[24] = {
        0,    1,    2,    3,    4,    5,    6,    7,    0x80, 0x80, 0x80, 0x80,
        0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i end = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + n - 8));
    const __m128i down = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kDown + 16 - n));
    return _mm_unpacklo_epi64(low, _mm_shuffle_epi8(end, down));
  }
  uint64_t bytes = 0;
  if (n >= 4) {
    uint32_t low = 0;
    uint32_t end = 0;
    std::memcpy(&low, p, 4);
    std::memcpy(&end, p + n - 4, 4);
    bytes = low | (uint64_t{end} >> (8 * (8 - n)) << 32);
  } else {
    for (uint32_t j = 0; j < n; j++) bytes |= uint64_t{p[j]} << (8 * j);
  }
  return _mm_cvtsi64_si128(static_cast<long long>(bytes));
}

// The same for up to 32 bytes into a register.
QX_TARGET_AVX2 inline __m256i load_first256(const uint8_t* p, uint32_t n) {
  if (n >= 32) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m128i high = n > 16 ? load_first128(p + 16, n - 16) : _mm_setzero_si128();
  return _mm256_set_m128i(high, load_first128(p, n < 16 ? n : 16));
}

// The first n bytes of v to p (all 16 from n = 16 on), writing no byte
// outside them: two overlapping stores, or a few scalar ones below 4 bytes.
QX_TARGET_SSE4 inline void store_first128(uint8_t* p, __m128i v, uint32_t n) {
  if (n >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else if (n >= 8) {
    // The 8 bytes that end at n, moved down to the bottom.
    alignas(16) static constexpr uint8_t kFrom[24] = {0,  1,  2,  3,  4,  5,  6,  7,
                                                      8,  9,  10, 11, 12, 13, 14, 15,
                                                      15, 15, 15, 15, 15, 15, 15, 15};
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kFrom + n - 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p + n - 8), _mm_shuffle_epi8(v, from));
  } else {
    const auto bytes = static_cast<uint64_t>(_mm_cvtsi128_si64(v));
    if (n >= 4) {
      const auto low = static_cast<uint32_t>(bytes);
      const auto end = static_cast<uint32_t>(bytes >> (8 * (n - 4)));
      std::memcpy(p, &low, 4);
      std::memcpy(p + n - 4, &end, 4);
    } else {
      for (uint32_t j = 0; j < n; j++) p[j] = static_cast<uint8_t>(bytes >> (8 * j));
    }
  }
}

// The same for up to 32 bytes of a register.
QX_TARGET_AVX2 inline void store_first256(uint8_t* p, __m256i v, uint32_t n) {
  if (n >= 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
    return;
  }
  store_first128(p, _mm256_castsi256_si128(v), n < 16 ? n : 16);
  if (n > 16) store_first128(p + 16, _mm256_extracti128_si256(v, 1), n - 16);
}

// The first n bytes of v to p: the whole register where `room` bytes from p
// may be written (the bytes past n rewritten by later packing), otherwise
// only those n.
QX_TARGET_AVX2 inline void store_within(uint8_t* p, __m256i v, uint32_t n, uint32_t room) {
  if (room >= 32)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
  else
    store_first256(p, v, n);
}

}  // namespace qx::simd
#endif
