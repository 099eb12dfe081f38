// SSE4 sample reversal: one shuffle per 16-byte register, eight 16-bit
// samples or five 24-bit ones (the sixteenth byte is rewritten by the next
// store); the same bytes as swap_copy.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <cstdint>
#include <cstring>

#include "engines/lpcm/swap.h"

namespace qx::lpcm {
namespace {

// Four registers `Stride` bytes apart, all loaded before the first store.
template <uint32_t Stride>
QX_TARGET_SSE4 inline void swap_four(const uint8_t* in, uint8_t* out, __m128i idx) {
  __m128i v[4];
  for (uint32_t j = 0; j < 4; j++) v[j] = simd::load128(in + j * Stride);
  for (uint32_t j = 0; j < 4; j++) simd::store128(out + j * Stride, _mm_shuffle_epi8(v[j], idx));
}

}  // namespace

QX_TARGET_SSE4 void swap_copy_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                   uint32_t length) {
  uint32_t k = 0;
  if (enc->settings.bits_code == 0) {
    const __m128i idx = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    // Four registers a step; in place each load comes before its own store.
    for (; k + 64 <= length; k += 64) swap_four<16>(in + k, out + k, idx);
    for (; k + 16 <= length; k += 16)
      simd::store128(out + k, _mm_shuffle_epi8(simd::load128(in + k), idx));
    // Under eight samples, one by one, as the AVX2 form does.
    if (k < length) swap_copy(enc, in + k, out + k, length - k);
    return;
  }
  const __m128i idx = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
  const auto from = reinterpret_cast<uintptr_t>(in);
  const auto to = reinterpret_cast<uintptr_t>(out);
  if (from + length <= to || to + length <= from) {
    // Apart, four steps at a time, then one.
    for (; k + 61 <= length; k += 60) swap_four<15>(in + k, out + k, idx);
    for (; k + 16 <= length; k += 15)
      simd::store128(out + k, _mm_shuffle_epi8(simd::load128(in + k), idx));
  } else if (length >= 16) {
    // In place, each step's load comes before the previous step's store,
    // which it straddles.
    __m128i v = simd::load128(in);
    for (;;) {
      const uint32_t next = k + 15;
      const bool more = next + 16 <= length;
      const __m128i nv = more ? simd::load128(in + next) : v;
      simd::store128(out + k, _mm_shuffle_epi8(v, idx));
      k = next;
      if (!more) break;
      v = nv;
    }
  }
  // Under 16 bytes left: up to five samples read and written directly.
  const uint32_t rest = length - k;
  const uint32_t whole = rest - rest % 3;
  simd::store_first128(out + k, _mm_shuffle_epi8(simd::load_first128(in + k, whole), idx), whole);
  k += whole;
  if (k < length && in != out) std::memcpy(out + k, in + k, length - k);
}

}  // namespace qx::lpcm
#endif
