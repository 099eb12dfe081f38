// Vector AES3 packers. 302M reverses the bits of every input byte at once and
// assembles the subframes from whole and half bytes; 331M builds two sample
// periods of channel words per register; 382M gathers each plane's bytes of
// a run of periods with one two-register permutation.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <cstring>

#include "engines/aes3/aes3_pack.h"

namespace qx::aes3 {
namespace {

constexpr uint32_t kGroupsPerBlock = 192;   // 302M: F flags, counted in channel pairs
constexpr uint32_t kPeriodsPerBlock = 192;  // 331M: channel status bits

uint32_t width_of(const pcm_encoder* enc) { return enc->settings.bits_code == 0 ? 2u : 3u; }

// ---- 302M -------------------------------------------------------------------

// One output byte of a pair's group: X (whole, or its low nibble moved up),
// Y's high nibble moved down, and constant V U C F bits. Sources 0-2 are the
// bytes of sample A from least significant up, 3-5 those of B.
struct group_byte {
  int8_t x;      // -1: none
  bool x_shift;  // X's low nibble as the high nibble
  int8_t y;      // -1: none
  uint8_t bits;
};

// 16 bits: A, 1 0 0 F, B, 1 0 0 0 -> five bytes.
constexpr group_byte kGroup16[] = {
    {0, false, -1, 0}, {1, false, -1, 0}, {-1, false, 3, 0x80}, {3, true, 4, 0}, {4, true, -1, 0x08}};
// 20 bits: the top 20 bits of each container -> six bytes.
constexpr group_byte kGroup20[] = {{0, true, 1, 0},    {1, true, 2, 0}, {2, true, -1, 0x08},
                                   {3, true, 4, 0},    {4, true, 5, 0}, {5, true, -1, 0x08}};
// 24 bits -> seven bytes.
constexpr group_byte kGroup24[] = {{0, false, -1, 0}, {1, false, -1, 0}, {2, false, -1, 0},
                                   {-1, false, 3, 0x80}, {3, true, 4, 0}, {4, true, 5, 0},
                                   {5, true, -1, 0x08}};

struct group_geometry {
  uint32_t in_pair;
  uint32_t out_pair;
  uint32_t pairs;        // per 64-byte step
  uint32_t flag_byte;    // where A's F bit sits in a group
  uint8_t flag_bit;
};

group_geometry geometry_302m(const pcm_encoder* enc) {
  group_geometry g{};
  g.in_pair = 2 * width_of(enc);
  switch (enc->settings.bits_code) {
    case 1: g.out_pair = 6, g.flag_byte = 2, g.flag_bit = 0x01; break;
    case 2: g.out_pair = 7, g.flag_byte = 3, g.flag_bit = 0x10; break;
    default: g.out_pair = 5, g.flag_byte = 2, g.flag_bit = 0x10; break;
  }
  const uint32_t by_in = 64 / g.in_pair;
  const uint32_t by_out = 64 / g.out_pair;
  g.pairs = by_in < by_out ? by_in : by_out;
  return g;
}

// Tables: 0 X picks, 1 Y picks, 2 mask of whole X, 3 of X's moved nibble,
// 4 of Y's nibble, 5 the constant bits.
void build_302m_tables(pcm_encoder* enc) {
  const group_geometry g = geometry_302m(enc);
  const uint32_t width = width_of(enc);
  const bool be = big_endian_input(enc);
  const group_byte* spec = enc->settings.bits_code == 1   ? kGroup20
                           : enc->settings.bits_code == 2 ? kGroup24
                                                          : kGroup16;
  auto source = [&](uint32_t pair, int8_t s) {
    const auto u = static_cast<uint32_t>(s);
    const uint32_t sample = u / 3;
    const uint32_t byte = u % 3;
    return static_cast<uint8_t>(pair * g.in_pair + sample * width + (be ? width - 1 - byte : byte));
  };
  std::memset(enc->pack_table, 0, 6 * 64);
  for (uint32_t o = 0; o < g.pairs * g.out_pair; o++) {
    const uint32_t pair = o / g.out_pair;
    const group_byte& b = spec[o % g.out_pair];
    if (b.x >= 0) {
      enc->pack_table[0][o] = source(pair, b.x);
      enc->pack_table[b.x_shift ? 3 : 2][o] = b.x_shift ? 0xF0 : 0xFF;
    }
    if (b.y >= 0) {
      enc->pack_table[1][o] = source(pair, b.y);
      enc->pack_table[4][o] = 0x0F;
    }
    enc->pack_table[5][o] = b.bits;
  }
}

// ---- 331M -------------------------------------------------------------------

// Table 0 places each present channel's container in its word (a 16-bit
// sample in bits 8-23), table 1 holds the channel numbers, table 2 the mask
// of the bytes table 0 fills.
void build_331m_tables(pcm_encoder* enc) {
  const uint32_t width = width_of(enc);
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const bool be = big_endian_input(enc);
  uint64_t filled = 0;
  std::memset(enc->pack_table, 0, 3 * 64);
  for (uint32_t lane = 0; lane < 16; lane++) {
    const uint32_t period = lane / 8;
    const uint32_t n = lane % 8;
    if (n >= channels) continue;
    const uint32_t first = period * channels * width + n * width;
    for (uint32_t j = 0; j < width; j++) {
      const uint32_t at = 4 * lane + (width == 2 ? 1 : 0) + j;  // value byte j, from the bottom
      enc->pack_table[0][at] = static_cast<uint8_t>(first + (be ? width - 1 - j : j));
      filled |= uint64_t{1} << at;
    }
    enc->pack_table[1][4 * lane] = static_cast<uint8_t>(n);
  }
  std::memcpy(enc->pack_table[2], &filled, sizeof filled);
}

// ---- 382M -------------------------------------------------------------------

struct plane_geometry {
  uint32_t channels;
  uint32_t width;
  uint32_t periods;  // per step: their input fits two registers, a plane's part one
};

plane_geometry geometry_382m(const pcm_encoder* enc) {
  plane_geometry g{};
  g.channels = static_cast<uint32_t>(channel_count(enc));
  g.width = width_of(enc);
  const uint32_t by_in = 128 / (g.channels * g.width);
  const uint32_t by_out = 64 / g.width;
  g.periods = by_in < by_out ? by_in : by_out;
  return g;
}

// Table ch picks plane ch's bytes of one step, little-endian.
void build_382m_tables(pcm_encoder* enc) {
  const plane_geometry g = geometry_382m(enc);
  const bool be = big_endian_input(enc);
  std::memset(enc->pack_table, 0, sizeof enc->pack_table);
  for (uint32_t ch = 0; ch < g.channels && ch < 8; ch++)
    for (uint32_t o = 0; o < g.periods * g.width; o++) {
      const uint32_t period = o / g.width;
      const uint32_t j = o % g.width;
      enc->pack_table[ch][o] = static_cast<uint8_t>(period * g.channels * g.width + ch * g.width +
                                                    (be ? g.width - 1 - j : j));
    }
}

}  // namespace

void build_aes3_tables(pcm_encoder* enc) {
  switch (enc->settings.pcm_type) {
    case PCM_TYPE_AES3_302M: build_302m_tables(enc); break;
    case PCM_TYPE_AES3_331M: build_331m_tables(enc); break;
    default: build_382m_tables(enc); break;
  }
}

QX_TARGET_AVX512 void aes3_302m_pack_avx512(const pcm_encoder* enc, const uint8_t* in,
                                            uint8_t* out, uint32_t length) {
  const group_geometry g = geometry_302m(enc);
  const __m512i x_pick = _mm512_loadu_si512(enc->pack_table[0]);
  const __m512i y_pick = _mm512_loadu_si512(enc->pack_table[1]);
  const __m512i x_whole = _mm512_loadu_si512(enc->pack_table[2]);
  const __m512i x_nibble = _mm512_loadu_si512(enc->pack_table[3]);
  const __m512i y_nibble = _mm512_loadu_si512(enc->pack_table[4]);
  const __m512i bits = _mm512_loadu_si512(enc->pack_table[5]);
  // Bit i of each result byte is bit 7 - i of the source byte.
  const __m512i reverse = _mm512_set1_epi64(static_cast<long long>(0x8040201008040201ULL));

  const uint32_t pairs = length / g.in_pair;
  for (uint32_t at = 0; at < pairs; at += g.pairs) {
    const uint32_t n = pairs - at < g.pairs ? pairs - at : g.pairs;
    __m512i v = simd::load_first(in + at * g.in_pair, n * g.in_pair, length - at * g.in_pair);
    v = _mm512_gf2p8affine_epi64_epi8(v, reverse, 0);
    const __m512i x = _mm512_permutexvar_epi8(x_pick, v);
    const __m512i y = _mm512_srli_epi16(_mm512_permutexvar_epi8(y_pick, v), 4);
    // (a & b) | c, three times.
    __m512i r = _mm512_ternarylogic_epi32(x, x_whole, bits, 0xEA);
    r = _mm512_ternarylogic_epi32(_mm512_slli_epi16(x, 4), x_nibble, r, 0xEA);
    r = _mm512_ternarylogic_epi32(y, y_nibble, r, 0xEA);
    _mm512_mask_storeu_epi8(out + at * g.out_pair, simd::first_bytes(n * g.out_pair), r);
  }
  for (uint32_t pair = 0; pair < pairs; pair += kGroupsPerBlock)
    out[pair * g.out_pair + g.flag_byte] |= g.flag_bit;
}

QX_TARGET_AVX512 void aes3_331m_pack_avx512(const pcm_encoder* enc, const uint8_t* in,
                                            uint8_t* out, uint32_t length) {
  const auto periods = static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]);
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const uint32_t period_bytes = channels * width_of(enc);
  const __m512i place = _mm512_loadu_si512(enc->pack_table[0]);
  const __m512i numbers = _mm512_loadu_si512(enc->pack_table[1]);
  uint64_t filled_bits = 0;
  std::memcpy(&filled_bits, enc->pack_table[2], sizeof filled_bits);
  const __mmask64 filled = filled_bits;
  const __m512i low_nibble = _mm512_set1_epi8(0x0F);
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i parity_of_nibble =
      _mm512_set4_epi32(0x00010100, 0x01000001, 0x01000001, 0x00010100);
  const __m512i status_bits = _mm512_set1_epi32(static_cast<int>(0xC0000000u));

  // The words that carry C = 1, per pair of periods of a block: bit 30 on,
  // and P flips with it.
  constexpr uint32_t kPairs = kPeriodsPerBlock / 2;
  const uint32_t present = (1u << channels) - 1u;
  uint16_t with_c[kPairs];
  for (uint32_t q = 0; q < kPairs; q++) {
    const uint32_t a = 2 * q;
    const uint32_t b = a + 1;
    const uint32_t ca = (enc->channel_status[a / 8] >> (a % 8)) & 1u;
    const uint32_t cb = (enc->channel_status[b / 8] >> (b % 8)) & 1u;
    with_c[q] = static_cast<uint16_t>((ca != 0 ? present : 0u) | (cb != 0 ? present << 8 : 0u));
  }

  auto words = [&](uint32_t p, uint32_t n, uint32_t q) QX_TARGET_AVX512 {
    const uint32_t at = p * period_bytes;
    const __m512i v = simd::load_first(in + at, n * period_bytes, length - at);
    const __m512i sample = _mm512_maskz_permutexvar_epi8(filled, place, v);
    // Parity of each 24-bit sample: fold to a nibble, then look it up.
    __m512i t = _mm512_ternarylogic_epi32(sample, _mm512_srli_epi32(sample, 8),
                                          _mm512_srli_epi32(sample, 16), 0x96);
    t = _mm512_xor_si512(t, _mm512_srli_epi32(t, 4));
    const __m512i parity = _mm512_and_si512(
        _mm512_shuffle_epi8(parity_of_nibble, _mm512_and_si512(t, low_nibble)), one);
    const __m512i w = _mm512_ternarylogic_epi32(_mm512_slli_epi32(sample, 4), numbers,
                                                _mm512_slli_epi32(parity, 31), 0xFE);
    return _mm512_mask_xor_epi32(w, with_c[q], w, status_bits);
  };

  uint32_t p = 0;
  uint32_t q = 0;
  for (; p + 2 <= periods; p += 2, out += 64) {
    _mm512_storeu_si512(out, words(p, 2, q));
    q = q + 1 == kPairs ? 0 : q + 1;
  }
  if (p < periods) _mm512_mask_storeu_epi8(out, simd::first_bytes(32), words(p, 1, q));
  // F on channel 1 of each block's first period.
  out -= p * 32;
  for (uint32_t k = 0; k < periods; k += kPeriodsPerBlock) out[k * 32] |= 0x08;
}

QX_TARGET_AVX512 void aes3_382m_pack_avx512(const pcm_encoder* enc, const uint8_t* in,
                                            uint8_t* out, uint32_t length) {
  const plane_geometry g = geometry_382m(enc);
  const int32_t slot = enc->cadence_index;
  const auto periods = static_cast<uint32_t>(enc->frame_samples[slot]);
  const uint32_t plane_bytes = static_cast<uint32_t>(enc->out_frame_bytes[slot]) / g.channels;
  const uint32_t period_bytes = g.channels * g.width;
  __m512i pick[8];
  for (uint32_t ch = 0; ch < 8; ch++) pick[ch] = _mm512_loadu_si512(enc->pack_table[ch]);

  for (uint32_t p = 0; p < periods; p += g.periods) {
    const uint32_t n = periods - p < g.periods ? periods - p : g.periods;
    const uint32_t bytes = n * period_bytes;
    const uint32_t at = p * period_bytes;
    const __m512i a = simd::load_first(in + at, bytes, length - at);
    const __m512i b = bytes > 64 ? simd::load_first(in + at + 64, bytes - 64, length - at - 64)
                                 : _mm512_setzero_si512();
    const __mmask64 m = simd::first_bytes(n * g.width);
    uint8_t* dst = out + p * g.width;
    for (uint32_t ch = 0; ch < g.channels; ch++, dst += plane_bytes)
      _mm512_mask_storeu_epi8(dst, m, _mm512_permutex2var_epi8(a, pick[ch], b));
  }
}

}  // namespace qx::aes3
#endif
