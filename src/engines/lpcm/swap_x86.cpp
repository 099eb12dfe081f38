// Vector sample reversal; the same bytes as swap_copy, which also takes the
// tail of each frame.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <cstdint>

#include "engines/lpcm/swap.h"

namespace qx::lpcm {

QX_TARGET_AVX2 void swap_copy_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                   uint32_t length) {
  uint32_t k = 0;
  if (enc->settings.bits_code == 0) {
    const __m256i idx = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0,
                                         3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    // Two registers a step; in place each load comes before its own store.
    for (; k + 64 <= length; k += 64) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 32));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_shuffle_epi8(a, idx));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 32), _mm256_shuffle_epi8(b, idx));
    }
    if (k + 32 <= length) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), _mm256_shuffle_epi8(v, idx));
      k += 32;
    }
    // The rest, rare at the frame sizes of 16-bit streams, one by one: a
    // direct tail as at 24 bits measured 9% slower here, where it did not
    // even run (320-byte frames).
    if (k < length) swap_copy(enc, in + k, out + k, length - k);
    return;
  } else {
    // Ten samples per 32-byte register: each output byte picked within its
    // lane from the register or from its lanes swapped; bytes 30 and 31 stay
    // and are rewritten by the next store. In place, each step's load comes
    // before the previous step's store, which it straddles.
    const __m256i own = _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, -1, 0,
                                         -1, 4, 3, 2, 7, 6, 5, 10, 9, 8, 13, 12, 11, 14, 15);
    const __m256i other = _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, 1, -1, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                                           -1, -1, -1, -1);
    auto swap10 = [&](__m256i v) QX_TARGET_AVX2 {
      return _mm256_or_si256(_mm256_shuffle_epi8(v, own),
                             _mm256_shuffle_epi8(_mm256_permute2x128_si256(v, v, 0x01), other));
    };
    const auto from = reinterpret_cast<uintptr_t>(in);
    const auto to = reinterpret_cast<uintptr_t>(out);
    if (from + length <= to || to + length <= from) {
      // Apart, four steps at a time, then two.
      for (; k + 122 <= length; k += 120) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 30));
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 60));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 90));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), swap10(a));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 30), swap10(b));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 60), swap10(c));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 90), swap10(d));
      }
      for (; k + 62 <= length; k += 60) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k + 30));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), swap10(a));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k + 30), swap10(b));
      }
      if (k + 32 <= length) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k),
                            swap10(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + k))));
        k += 30;
      }
    } else if (length >= 32) {
      __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
      for (;;) {
        const uint32_t next = k + 30;
        const bool more = next + 32 <= length;
        const __m256i nv =
            more ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + next)) : v;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k), swap10(v));
        k = next;
        if (!more) break;
        v = nv;
      }
    }
    // Under 32 bytes left: up to ten samples read and written directly.
    const uint32_t rest = length - k;
    const uint32_t whole = rest - rest % 3;
    simd::store_first256(out + k, swap10(simd::load_first256(in + k, whole)), whole);
    k += whole;
  }
  if (k < length && in != out) std::memcpy(out + k, in + k, length - k);
}

void build_swap_table(pcm_encoder* enc) {
  uint8_t* idx = enc->pack_table[0];
  for (uint32_t j = 0; j < 64; j++) {
    if (enc->settings.bits_code == 0)
      idx[j] = static_cast<uint8_t>(j ^ 1u);
    else
      idx[j] = static_cast<uint8_t>(j == 63 ? 63 : j / 3 * 3 + 2 - j % 3);
  }
}

// 64 bytes (32 samples) or 63 (21 samples) per step. In place, a 63-byte
// step's next load straddles the step's store, so it is issued first.
QX_TARGET_AVX512 void swap_copy_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                       uint32_t length) {
  const __m512i idx = _mm512_loadu_si512(enc->pack_table[0]);
  if (enc->settings.bits_code == 0) {
    // 16-bit samples never straddle a step: each one stands alone, in place
    // or not.
    uint32_t k = 0;
    for (; k + 64 <= length; k += 64)
      _mm512_storeu_si512(out + k, _mm512_permutexvar_epi8(idx, _mm512_loadu_si512(in + k)));
    const uint32_t whole = length & ~1u;
    if (k < whole) {
      const __mmask64 m = simd::first_bytes(whole - k);
      _mm512_mask_storeu_epi8(out + k, m,
                              _mm512_permutexvar_epi8(idx, _mm512_maskz_loadu_epi8(m, in + k)));
    }
    if (in != out && whole < length) out[whole] = in[whole];
    return;
  }
  const uint32_t step = 63;
  const uint32_t whole = length / 3 * 3;  // no division
  uint32_t k = 0;
  if (whole >= 64) {
    __m512i v = _mm512_loadu_si512(in);
    for (;;) {
      const uint32_t next = k + step;
      const bool more = next + 64 <= whole;
      const __m512i nv = more ? _mm512_loadu_si512(in + next) : v;
      // A whole store: a 63-byte step's byte 63 is its input byte, and the
      // next step or the tail rewrites it. Masked stores stall here.
      _mm512_storeu_si512(out + k, _mm512_permutexvar_epi8(idx, v));
      k = next;
      if (!more) break;
      v = nv;
    }
  }
  if (k < whole) {
    const __mmask64 m = simd::first_bytes(whole - k);
    _mm512_mask_storeu_epi8(out + k, m,
                            _mm512_permutexvar_epi8(idx, _mm512_maskz_loadu_epi8(m, in + k)));
  }
  if (in != out)
    for (k = whole; k < length; k++) out[k] = in[k];
}

}  // namespace qx::lpcm
#endif
