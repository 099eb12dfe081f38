// Vector group packing: each step is one byte permutation of whole groups,
// plus, at 20 bits, the merge of two low nibbles into one byte.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <cstring>

#include "engines/dvd/dvd_lpcm.h"

namespace qx::dvd {
namespace {

struct step_geometry {
  uint32_t width;     // input bytes per sample
  uint32_t low_bits;  // 0, 4 or 8
  uint32_t samples;   // per group: two periods
  uint32_t in_group;
  uint32_t out_group;
  uint32_t groups;  // per 64-byte step
};

step_geometry geometry_of(const pcm_encoder* enc) {
  step_geometry g{};
  g.width = enc->settings.bits_code == 0 ? 2 : 3;
  g.low_bits = enc->settings.bits_code == 1 ? 4 : enc->settings.bits_code == 2 ? 8 : 0;
  g.samples = 2 * static_cast<uint32_t>(channel_count(enc));
  g.in_group = g.samples * g.width;
  g.out_group = g.samples * 2 + g.samples * g.low_bits / 8;
  const uint32_t by_in = 64 / g.in_group;
  const uint32_t by_out = 64 / g.out_group;
  g.groups = by_in < by_out ? by_in : by_out;
  return g;
}

}  // namespace

// Table 0 picks each output byte (for a 20-bit low byte: the first sample's
// low byte), table 1 the second sample's low byte at 20 bits; table 2 holds
// the mask of the 20-bit low bytes.
void build_dvd_tables(pcm_encoder* enc) {
  const step_geometry g = geometry_of(enc);
  const bool be = big_endian_input(enc);
  const uint32_t first = be ? 0 : g.width - 1;
  const uint32_t second = be ? 1 : g.width - 2;
  const uint32_t low = be ? g.width - 1 : 0;
  uint64_t nibble_mask = 0;
  std::memset(enc->pack_table, 0, 4 * 64);
  for (uint32_t o = 0; o < g.groups * g.out_group; o++) {
    const uint32_t base = o / g.out_group * g.in_group;
    const uint32_t r = o % g.out_group;
    uint32_t pick = 0;
    uint32_t pick2 = 0;
    if (r < 2 * g.samples) {
      pick = base + r / 2 * g.width + (r % 2 == 0 ? first : second);
    } else if (g.low_bits == 8) {
      pick = base + (r - 2 * g.samples) * g.width + low;
    } else {
      const uint32_t l = r - 2 * g.samples;
      pick = base + 2 * l * g.width + low;
      pick2 = base + (2 * l + 1) * g.width + low;
      nibble_mask |= uint64_t{1} << o;
    }
    enc->pack_table[0][o] = static_cast<uint8_t>(pick);
    enc->pack_table[1][o] = static_cast<uint8_t>(pick2);
  }
  std::memcpy(enc->pack_table[2], &nibble_mask, sizeof nibble_mask);
  static_assert(sizeof g <= sizeof enc->pack_table[3]);
  std::memcpy(enc->pack_table[3], &g, sizeof g);
}

// Whole frames are whole groups, so only the last step can be short.
QX_TARGET_AVX512 void dvd_lpcm_pack_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                           uint32_t length) {
  step_geometry g{};
  std::memcpy(&g, enc->pack_table[3], sizeof g);
  const __m512i pick = _mm512_loadu_si512(enc->pack_table[0]);
  const __m512i pick2 = _mm512_loadu_si512(enc->pack_table[1]);
  uint64_t nibble_bits = 0;
  std::memcpy(&nibble_bits, enc->pack_table[2], sizeof nibble_bits);
  const __mmask64 nibbles = nibble_bits;
  const __m512i high_nibble = _mm512_set1_epi8(static_cast<char>(0xF0));

  const uint32_t in_step = g.groups * g.in_group;
  const uint32_t out_step = g.groups * g.out_group;
  const uint32_t whole = length - length % g.in_group;
  uint32_t out_at = 0;
  for (uint32_t in_at = 0; in_at < whole; in_at += in_step, out_at += out_step) {
    const uint32_t left = whole - in_at;
    const uint32_t n_in = left < in_step ? left : in_step;
    const uint32_t n_out = left < in_step ? left / g.in_group * g.out_group : out_step;
    const __m512i v = simd::load_first(in + in_at, n_in, length - in_at);
    __m512i r = _mm512_permutexvar_epi8(pick, v);
    if (g.low_bits == 4) {
      const __m512i b = _mm512_srli_epi16(_mm512_permutexvar_epi8(pick2, v), 4);
      // (first & 0xF0) | (second >> 4) in the low bytes.
      r = _mm512_mask_blend_epi8(nibbles, r, _mm512_ternarylogic_epi32(r, b, high_nibble, 0xE4));
    }
    _mm512_mask_storeu_epi8(out + out_at, simd::first_bytes(n_out), r);
  }
}

}  // namespace qx::dvd
#endif
