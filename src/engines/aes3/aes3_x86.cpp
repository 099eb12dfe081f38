// Vector AES3 packers, whole frames or ranges of periods. 302M assembles
// the subframes from bit-reversed whole and half bytes, reversed with GFNI
// (AVX-512) or nibble lookups (AVX2); 331M builds two sample periods of
// channel words per register (one at AVX2); 382M gathers each plane's bytes
// of a run of periods with one two-register permutation (AVX-512) or a
// transpose of eight periods (AVX2).
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <algorithm>
#include <cstring>
#include <utility>

#include "engines/aes3/aes3_pack.h"
#include "engines/aes3/aes3_tables.h"

namespace qx::aes3 {
namespace {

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
    {0, false, -1, 0},
    {1, false, -1, 0},
    {-1, false, 3, 0x80},
    {3, true, 4, 0},
    {4, true, -1, 0x08}};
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

// F on the first pair of each block among `pairs` pairs from pair `start`.
void mark_302m_blocks(uint8_t* payload, const group_geometry& g, uint32_t start, uint32_t pairs) {
  mark_block_starts(payload, start, pairs, g.out_pair, g.flag_byte, g.flag_bit);
}

// The input bit-reversed three ways: as it is, shifted up a nibble within
// each byte and shifted down one. Row j of a matrix gives result bit 7 - j.
constexpr uint64_t kReverse = 0x8040201008040201ULL;
constexpr uint64_t kReverseUp = 0x0000000080402010ULL;    // reversed << 4
constexpr uint64_t kReverseDown = 0x0804020100000000ULL;  // reversed >> 4

// Tables: 0 X picks (bit 6 picks the nibble moved up), 1 Y picks (from the
// nibble moved down), 2 the mask of bytes with an X, 3 with a Y, 4 the
// constant bits.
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
  std::memset(enc->pack_table, 0, 5 * 64);
  uint64_t with_x = 0;
  uint64_t with_y = 0;
  for (uint32_t o = 0; o < g.pairs * g.out_pair; o++) {
    const uint32_t pair = o / g.out_pair;
    const group_byte& b = spec[o % g.out_pair];
    if (b.x >= 0) {
      enc->pack_table[0][o] = static_cast<uint8_t>(source(pair, b.x) | (b.x_shift ? 64 : 0));
      with_x |= uint64_t{1} << o;
    }
    if (b.y >= 0) {
      enc->pack_table[1][o] = source(pair, b.y);
      with_y |= uint64_t{1} << o;
    }
    enc->pack_table[4][o] = b.bits;
  }
  std::memcpy(enc->pack_table[2], &with_x, sizeof with_x);
  std::memcpy(enc->pack_table[3], &with_y, sizeof with_y);
  static_assert(sizeof g <= sizeof enc->pack_table[5]);
  std::memcpy(enc->pack_table[5], &g, sizeof g);  // read per call without dividing
}

// ---- 331M -------------------------------------------------------------------

// F on channel 1 of each block's first period among `count` from `first`.
void mark_331m_blocks(uint8_t* payload, uint32_t first, uint32_t count) {
  mark_block_starts(payload, first, count, 32, 0, 0x08);
}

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
  uint32_t periods;  // per step: their input fits two registers
  uint32_t steps;    // per store: the steps whose plane parts fill one register
};

plane_geometry geometry_382m(const pcm_encoder* enc) {
  plane_geometry g{};
  g.channels = static_cast<uint32_t>(channel_count(enc));
  g.width = width_of(enc);
  const uint32_t by_in = 128 / (g.channels * g.width);
  const uint32_t by_out = 64 / g.width;
  g.periods = by_in < by_out ? by_in : by_out;
  g.steps = 64 / (g.periods * g.width);
  return g;
}

// Table ch picks plane ch's bytes of one step, little-endian, repeated for
// each step of a store: step k's bytes land at k times the step's part.
void build_382m_tables(pcm_encoder* enc) {
  const plane_geometry g = geometry_382m(enc);
  const bool be = big_endian_input(enc);
  const uint32_t part = g.periods * g.width;
  std::memset(enc->pack_table, 0, sizeof enc->pack_table);
  for (uint32_t ch = 0; ch < g.channels && ch < 8; ch++)
    for (uint32_t o = 0; o < g.steps * part; o++) {
      const uint32_t period = o % part / g.width;
      const uint32_t j = o % g.width;
      enc->pack_table[ch][o] = static_cast<uint8_t>(period * g.channels * g.width + ch * g.width +
                                                    (be ? g.width - 1 - j : j));
    }
}

// The plane split at a fixed channel count and width, so the channels'
// registers stay in registers. Each store fills a whole register of a plane
// from `steps` steps; in the steady state it is a plain 64-byte store whose
// tail the plane's next store overwrites.
template <uint32_t C, uint32_t W>
QX_TARGET_AVX512 void range_382m(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                                 uint32_t first, uint32_t count) {
  constexpr uint32_t kPeriods = 128 / (C * W) < 64 / W ? 128 / (C * W) : 64 / W;
  constexpr uint32_t kPart = kPeriods * W;
  constexpr uint32_t kSteps = 64 / kPart;
  constexpr uint32_t kPeriodBytes = C * W;
  const uint32_t plane_bytes = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]) / C;
  const uint32_t length = count * kPeriodBytes;
  __m512i pick[C];
  for (uint32_t ch = 0; ch < C; ch++) pick[ch] = _mm512_loadu_si512(enc->pack_table[ch]);

  // Steady state: every load and store whole, the steps unrolled.
  constexpr uint32_t kStoreIn = kSteps * kPeriods * kPeriodBytes;
  constexpr uint32_t kStoreOut = kSteps * kPart;
  constexpr uint32_t kReach = (kSteps - 1) * kPeriods * kPeriodBytes + 128;  // per store
  const uint32_t stores_in = length >= kReach ? (length - kReach) / kStoreIn + 1 : 0;
  const uint32_t room = plane_bytes - first * W;
  const uint32_t stores_out = room >= 64 ? (room - 64) / kStoreOut + 1 : 0;
  uint32_t stores = count / (kSteps * kPeriods);
  stores = stores < stores_in ? stores : stores_in;
  stores = stores < stores_out ? stores : stores_out;
  const uint8_t* src = in;
  uint8_t* base = payload + first * W;
  for (uint32_t i = 0; i < stores; i++, src += kStoreIn, base += kStoreOut) {
    __m512i acc[C];
    for (uint32_t k = 0; k < kSteps; k++) {
      const __m512i a = _mm512_loadu_si512(src + k * kPeriods * kPeriodBytes);
      const __m512i b = _mm512_loadu_si512(src + k * kPeriods * kPeriodBytes + 64);
      const __mmask64 part = simd::first_bytes(kPart) << (k * kPart);
      for (uint32_t ch = 0; ch < C; ch++) {
        const __m512i r = _mm512_permutex2var_epi8(a, pick[ch], b);
        acc[ch] = k == 0 ? r : _mm512_mask_mov_epi8(acc[ch], part, r);
      }
    }
    uint8_t* dst = base;
    for (uint32_t ch = 0; ch < C; ch++, dst += plane_bytes) _mm512_storeu_si512(dst, acc[ch]);
  }

  for (uint32_t p = stores * kSteps * kPeriods; p < count; p += kSteps * kPeriods) {
    __m512i acc[C];
    uint32_t q = p;
    for (uint32_t k = 0; k < kSteps && q < count; k++, q += kPeriods) {
      const uint32_t n = count - q < kPeriods ? count - q : kPeriods;
      const uint32_t bytes = n * kPeriodBytes;
      const uint32_t at = q * kPeriodBytes;
      __m512i a;
      __m512i b = _mm512_setzero_si512();
      if (at + 128 <= length) {
        a = _mm512_loadu_si512(in + at);
        b = _mm512_loadu_si512(in + at + 64);
      } else {
        a = simd::load_first(in + at, bytes, length - at);
        if (bytes > 64) b = simd::load_first(in + at + 64, bytes - 64, length - at - 64);
      }
      const __mmask64 part = simd::first_bytes(kPart) << (k * kPart);
      for (uint32_t ch = 0; ch < C; ch++) {
        const __m512i r = _mm512_permutex2var_epi8(a, pick[ch], b);
        acc[ch] = k == 0 ? r : _mm512_mask_mov_epi8(acc[ch], part, r);
      }
    }
    const uint32_t filled = ((q < count ? q : count) - p) * W;
    const uint32_t at = (first + p) * W;  // in each plane
    uint8_t* dst = payload + at;
    if (at + 64 <= plane_bytes) {
      for (uint32_t ch = 0; ch < C; ch++, dst += plane_bytes) _mm512_storeu_si512(dst, acc[ch]);
    } else {
      const __mmask64 m = simd::first_bytes(filled);
      for (uint32_t ch = 0; ch < C; ch++, dst += plane_bytes)
        _mm512_mask_storeu_epi8(dst, m, acc[ch]);
    }
  }
}

template <uint32_t C, uint32_t W>
void frame_382m(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t /*length*/) {
  range_382m<C, W>(enc, in, out, 0, static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

template <uint32_t W, uint32_t... C>
void install_382m(pcm_encoder* enc, uint32_t channels, std::integer_sequence<uint32_t, C...>) {
  ((channels == C + 1
        ? (enc->pack = frame_382m<C + 1, W>, enc->pack_range = range_382m<C + 1, W>, 0)
        : 0),
   ...);
}

// AVX2: a 16-byte lane holds whole groups of pairs from a 12-byte window.
struct lane_geometry {
  uint32_t pairs;  // per lane
  uint32_t in_lane;
  uint32_t out_lane;
};

lane_geometry lanes_302m(const group_geometry& g) {
  lane_geometry l{};
  l.pairs = 16 / g.in_pair < 16 / g.out_pair ? 16 / g.in_pair : 16 / g.out_pair;
  l.in_lane = l.pairs * g.in_pair;
  l.out_lane = l.pairs * g.out_pair;
  return l;
}

// Lane tables: 0 whole X picks, 1 X picks whose low nibble moves up, 2 Y
// picks, 3 the constant bits; 0x80 picks nothing.
void build_302m_lane_tables(pcm_encoder* enc) {
  const group_geometry g = geometry_302m(enc);
  const lane_geometry l = lanes_302m(g);
  const uint32_t width = width_of(enc);
  const bool be = big_endian_input(enc);
  const group_byte* spec = enc->settings.bits_code == 1   ? kGroup20
                           : enc->settings.bits_code == 2 ? kGroup24
                                                          : kGroup16;
  auto source = [&](uint32_t pair, int8_t s) {
    const auto u = static_cast<uint32_t>(s);
    return static_cast<uint8_t>(pair * g.in_pair + u / 3 * width +
                                (be ? width - 1 - u % 3 : u % 3));
  };
  std::memset(enc->pack_table, 0x80, 3 * 64);
  std::memset(enc->pack_table[3], 0, 64);
  for (uint32_t o = 0; o < l.out_lane; o++) {
    const uint32_t pair = o / g.out_pair;
    const group_byte& b = spec[o % g.out_pair];
    if (b.x >= 0) enc->pack_table[b.x_shift ? 1 : 0][o] = source(pair, b.x);
    if (b.y >= 0) enc->pack_table[2][o] = source(pair, b.y);
    enc->pack_table[3][o] = b.bits;
  }
  static_assert(sizeof g + sizeof l <= sizeof enc->pack_table[4]);
  std::memcpy(enc->pack_table[4], &g, sizeof g);  // read per call without dividing
  std::memcpy(enc->pack_table[4] + sizeof g, &l, sizeof l);
}

// Each nibble's bits reversed, for a lookup by nibble; moved up a nibble it
// gives them in the high half of the byte.
QX_TARGET_AVX2 inline __m256i reversed_nibbles() {
  return _mm256_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7,
                          0xF, 0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB,
                          0x7, 0xF);
}

// Two lanes of groups from one register of input bytes.
QX_TARGET_AVX2 inline __m256i pack_302m_lanes(__m256i v, const __m256i* t) {
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i reversed = reversed_nibbles();
  const __m256i reversed_up = _mm256_slli_epi16(reversed, 4);
  const __m256i lo = _mm256_and_si256(v, low_nibble);
  const __m256i hi = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
  const __m256i low_up = _mm256_shuffle_epi8(reversed_up, lo);  // the byte reversed, high half
  const __m256i high_down = _mm256_shuffle_epi8(reversed, hi);  // the byte reversed, low half
  const __m256i whole = _mm256_or_si256(low_up, high_down);
  // Each half moved across, within its byte: the other half is zero.
  const __m256i down = _mm256_srli_epi16(low_up, 4);   // the byte reversed, >> 4
  const __m256i up = _mm256_slli_epi16(high_down, 4);  // the byte reversed, << 4
  const __m256i x =
      _mm256_or_si256(_mm256_shuffle_epi8(whole, t[0]), _mm256_shuffle_epi8(up, t[1]));
  return _mm256_or_si256(_mm256_or_si256(x, _mm256_shuffle_epi8(down, t[2])), t[3]);
}

}  // namespace

// Two lanes per step, each stored whole, its tail overwritten by the next;
// the end of the range goes through a local buffer.
static QX_TARGET_AVX2 void aes3_302m_range_avx2(const pcm_encoder* enc, const uint8_t* in,
                                                uint8_t* payload, uint32_t first, uint32_t count) {
  group_geometry g{};
  lane_geometry l{};
  std::memcpy(&g, enc->pack_table[4], sizeof g);
  std::memcpy(&l, enc->pack_table[4] + sizeof g, sizeof l);
  __m256i t[4];
  for (int k = 0; k < 4; k++)
    t[k] = simd::broadcast128(enc->pack_table[k]);
  const uint32_t per_period = static_cast<uint32_t>(channel_count(enc)) / 2;
  const uint32_t start = first * per_period;
  const uint32_t pairs = count * per_period;
  const uint32_t length = pairs * g.in_pair;
  const auto frame_out = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]);
  uint8_t* out = payload + start * g.out_pair;
  // Steady state: the steps whose loads and stores stay inside the buffers,
  // counted first so the loop tests one counter.
  const uint32_t in_step = 2 * l.in_lane;
  const uint32_t out_step = 2 * l.out_lane;
  const uint32_t out_room = frame_out - start * g.out_pair;
  uint32_t steps = pairs / (2 * l.pairs);
  if (steps > 0 && (steps - 1) * in_step + l.in_lane + 16 > length)
    steps = length < l.in_lane + 16 ? 0 : (length - l.in_lane - 16) / in_step + 1;
  if (steps > 0 && (steps - 1) * out_step + l.out_lane + 16 > out_room)
    steps = out_room < l.out_lane + 16 ? 0 : (out_room - l.out_lane - 16) / out_step + 1;
  const uint8_t* src = in;
  uint8_t* dst = out;
  for (uint32_t k = 0; k < steps; k++, src += in_step, dst += out_step) {
    const __m256i r = pack_302m_lanes(simd::load_lanes(src, src + l.in_lane), t);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + l.out_lane), _mm256_extracti128_si256(r, 1));
  }
  uint32_t at = steps * 2 * l.pairs;
  while (at < pairs) {
    const uint32_t n = pairs - at < 2 * l.pairs ? pairs - at : 2 * l.pairs;
    uint8_t window[32] = {};
    uint8_t result[32];
    std::memcpy(window, in + at * g.in_pair, n * g.in_pair);
    const __m256i r = pack_302m_lanes(simd::load_lanes(window, window + l.in_lane), t);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result), _mm256_castsi256_si128(r));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(result + l.out_lane),
                     _mm256_extracti128_si256(r, 1));
    std::memcpy(out + at * g.out_pair, result, n * g.out_pair);
    at += n;
  }
  mark_302m_blocks(payload, g, start, pairs);
}

static void aes3_302m_pack_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                uint32_t /*length*/) {
  aes3_302m_range_avx2(enc, in, out, 0,
                       static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

// Where each 16-byte lane of output can be picked from its own 16-byte
// window of the input (at 16 and 24 bits, not at 20), a step fills whole
// registers of output, groups split across lanes and registers included,
// and stores them whole; their last bytes are rewritten by the next step.
// At 24 bits a step of two registers takes nine pairs (63 bytes) where one
// takes four (28), and at 16 bits one of three takes nineteen (95) where
// one takes six (30): a tenth and a twentieth fewer operations a byte, which
// measured 2-8% and 3% faster. Each output byte is the reversal of two input
// nibbles, one moved up and one down: the low and high halves of a whole X
// from the pair's first sample, or the high half of a shifted X and the low
// half of a Y from its second. With the halves of the first sample's bytes
// exchanged, the nibble moved up is always a high half and the one moved
// down a low half: each is one pick and one lookup.
struct register_geometry {
  uint32_t windows[6];  // where each lane's input window starts
  uint32_t reach;       // input bytes a step reads
};

// Table k of whole-register steps of `registers` registers: 32 bytes for each
// register, one after the other, across the rows of pack_table.
static uint8_t* wide_table(pcm_encoder* enc, uint32_t k, uint32_t registers) {
  return reinterpret_cast<uint8_t*>(&enc->pack_table) + 32 * registers * k;
}
static const uint8_t* wide_table(const pcm_encoder* enc, uint32_t k, uint32_t registers) {
  return reinterpret_cast<const uint8_t*>(&enc->pack_table) + 32 * registers * k;
}

// The tables of whole-register steps of `registers` registers and their
// geometry; false, writing nothing, where a lane's picks do not fit one
// window.
static bool build_302m_register_tables(pcm_encoder* enc, uint32_t registers) {
  const group_geometry g = geometry_302m(enc);
  const uint32_t width = width_of(enc);
  const bool be = big_endian_input(enc);
  const group_byte* spec = enc->settings.bits_code == 1   ? kGroup20
                           : enc->settings.bits_code == 2 ? kGroup24
                                                          : kGroup16;
  auto source = [&](uint32_t pair, int8_t sel) {
    const auto u = static_cast<uint32_t>(sel);
    return pair * g.in_pair + u / 3 * width + (be ? width - 1 - u % 3 : u % 3);
  };
  register_geometry r{};
  const uint32_t out_step = 32 * registers / g.out_pair * g.out_pair;  // whole pairs
  // Each lane's window from the lowest input byte its outputs take.
  const uint32_t lanes = 2 * registers;
  uint32_t lowest[6] = {~0u, ~0u, ~0u, ~0u, ~0u, ~0u};
  uint32_t highest[6] = {};
  for (uint32_t o = 0; o < out_step; o++) {
    const group_byte& b = spec[o % g.out_pair];
    for (const int8_t sel : {b.x, b.y}) {
      if (sel < 0) continue;
      const uint32_t at = source(o / g.out_pair, sel);
      lowest[o / 16] = std::min(lowest[o / 16], at);
      highest[o / 16] = std::max(highest[o / 16], at);
    }
  }
  for (uint32_t lane = 0; lane < lanes; lane++) {
    // At 16 bits each window starts with a pair, so that its first samples
    // are its even words.
    if (width == 2) lowest[lane] -= lowest[lane] % g.in_pair;
    if (highest[lane] - lowest[lane] >= 16) return false;
    r.windows[lane] = lowest[lane];
  }
  if (r.windows[0] != 0) return false;
  // The picks take only the step's own pairs. Where only the last lane's
  // window passes the step's input, it moves back to end there, so that a
  // step reads only its own input and a range's last one can end with it.
  const uint32_t in_step = out_step / g.out_pair * g.in_pair;
  bool inside = highest[lanes - 1] < in_step;
  for (uint32_t lane = 0; lane + 1 < lanes; lane++) inside &= r.windows[lane] + 16 <= in_step;
  if (inside && r.windows[lanes - 1] + 16 > in_step) r.windows[lanes - 1] = in_step - 16;
  for (uint32_t lane = 0; lane < lanes; lane++) r.reach = std::max(r.reach, r.windows[lane] + 16);
  // Steps of more than one register load their first register's low lane
  // with the 32 bytes at its window, and the other registers' high lanes
  // with the 32 that end with theirs, so that a step reads no more than
  // its windows.
  if (registers > 1 && r.windows[0] + 32 > r.reach) return false;
  for (uint32_t j = 1; j < registers; j++)
    if (r.windows[2 * j + 1] < 16) return false;
  // Tables, register j's at byte 32 j of each: 0 the picks of the nibbles
  // moved up, 1 of those moved down, 2 the constant bits, 3 the input bytes
  // of first samples in each lane's window.
  uint8_t* tables[4];
  for (uint32_t k = 0; k < 4; k++) tables[k] = wide_table(enc, k, registers);
  std::memset(tables[0], 0x80, 2 * 32 * registers);
  std::memset(tables[2], 0, 2 * 32 * registers);
  for (uint32_t o = 0; o < out_step; o++) {
    const uint32_t window = r.windows[o / 16];
    const uint32_t pair = o / g.out_pair;
    const group_byte& b = spec[o % g.out_pair];
    if (b.x >= 0) tables[0][o] = static_cast<uint8_t>(source(pair, b.x) - window);
    if (b.x >= 0 && !b.x_shift) tables[1][o] = static_cast<uint8_t>(source(pair, b.x) - window);
    if (b.y >= 0) tables[1][o] = static_cast<uint8_t>(source(pair, b.y) - window);
    tables[2][o] = b.bits;
  }
  for (uint32_t i = 0; i < 32 * registers; i++) {
    const uint32_t at = r.windows[i / 16] + i % 16;
    tables[3][i] = at % g.in_pair < width ? 0xFF : 0;
  }
  static_assert(sizeof g + sizeof r <= sizeof enc->pack_table[7]);
  std::memcpy(enc->pack_table[7], &g, sizeof g);
  std::memcpy(enc->pack_table[7] + sizeof g, &r, sizeof r);
  return true;
}

// The registers of one step's output.
template <uint32_t R>
struct step_registers {
  static constexpr uint32_t kCount = R;
  __m256i r[R];
};

// Runs a whole-register 302M step over `count` periods from period `first`:
// `step(src)` packs kStepPairs pairs (kInPair input bytes and kOutPair
// output bytes each, fixed here so that no count below divides at run time)
// from `src` into R registers, reading `reach` bytes, and `tail(src, n, j)`
// register j of the same from the n bytes there, the rest taken as zero
// (only registers with bytes of the n are packed). The steps whose
// loads and stores stay inside the buffers run in place, one at a time (two
// at a time measured slower with every step here); with StoreWhole, a
// tail's register is stored whole where the payload has room (the bytes
// past its pairs are rewritten by the next packing), otherwise only its own
// bytes. Where a step reads only its own input (`reach` at most its
// input), the pairs left go as whole steps instead, the last one ending
// with the range (the pairs in it already packed are packed again alike),
// which measured 3-5% faster at 4 KiB calls than a tail's partial loads.
// Then F on the first pair of each block.
template <bool StoreWhole, uint32_t kInPair, uint32_t kOutPair, uint32_t kStepPairs, class Step,
          class Tail>
QX_TARGET_AVX2 inline void run_302m_steps(const pcm_encoder* enc, const group_geometry& g,
                                          const uint8_t* in, uint8_t* payload, uint32_t first,
                                          uint32_t count, uint32_t reach, const Step& step,
                                          const Tail& tail) {
  constexpr uint32_t R = decltype(step(in))::kCount;
  constexpr uint32_t kInStep = kStepPairs * kInPair;
  constexpr uint32_t kOutStep = kStepPairs * kOutPair;
  const uint32_t per_period = static_cast<uint32_t>(channel_count(enc)) / 2;
  const uint32_t start = first * per_period;
  const uint32_t pairs = count * per_period;
  const uint32_t length = pairs * kInPair;
  const auto frame_out = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]);
  uint8_t* out = payload + start * kOutPair;
  const uint32_t out_room = frame_out - start * kOutPair;
  auto store = [](uint8_t* dst, const step_registers<R>& v) QX_TARGET_AVX2 {
    for (uint32_t j = 0; j < R; j++)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32 * j), v.r[j]);
  };
  uint32_t steps = pairs / kStepPairs;
  if (steps > 0 && (steps - 1) * kInStep + reach > length)
    steps = length < reach ? 0 : (length - reach) / kInStep + 1;
  if (steps > 0 && (steps - 1) * kOutStep + 32 * R > out_room)
    steps = out_room < 32 * R ? 0 : (out_room - 32 * R) / kOutStep + 1;
  for (uint32_t k = 0; k < steps; k++) store(out + k * kOutStep, step(in + k * kInStep));
  uint32_t at = steps * kStepPairs;
  if (reach <= kInStep && pairs >= kStepPairs) {
    // The registers of a step from pair `base` that hold pairs from `at` on.
    auto store_new = [&](uint32_t base, const step_registers<R>& v) QX_TARGET_AVX2 {
      for (uint32_t j = 0; j < R; j++) {
        const uint32_t from = base * kOutPair + 32 * j;
        if (from + 32 <= at * kOutPair) continue;
        simd::store_within(out + from, v.r[j], std::min(kOutStep - 32 * j, 32u),
                           StoreWhole ? out_room - from : 0);
      }
    };
    for (; at + kStepPairs <= pairs; at += kStepPairs) store_new(at, step(in + at * kInPair));
    if (at < pairs) {
      const uint32_t base = pairs - kStepPairs;
      store_new(base, step(in + base * kInPair));
      at = pairs;
    }
  }
  for (; at < pairs; at += kStepPairs) {
    const uint32_t n = pairs - at < kStepPairs ? pairs - at : kStepPairs;
    for (uint32_t j = 0; j < R && 32 * j < n * kOutPair; j++) {
      const uint32_t from = at * kOutPair + 32 * j;
      const uint32_t bytes = std::min(n * kOutPair - 32 * j, 32u);
      simd::store_within(out + from, tail(in + at * kInPair, n * kInPair, j), bytes,
                         StoreWhole ? out_room - from : 0);
    }
  }
  mark_302m_blocks(payload, g, start, pairs);
}

// The input and output bytes of a pair at bits code Bits.
constexpr uint32_t in_pair_302m(uint32_t bits) { return bits == 0 ? 4 : 6; }
constexpr uint32_t out_pair_302m(uint32_t bits) { return 5 + bits; }

// Whole-register steps of R registers at bits code Bits.
template <uint32_t R, uint32_t Bits>
static QX_TARGET_AVX2 void aes3_302m_range_avx2_wide(const pcm_encoder* enc, const uint8_t* in,
                                                     uint8_t* payload, uint32_t first,
                                                     uint32_t count) {
  group_geometry g{};
  register_geometry r{};
  std::memcpy(&g, enc->pack_table[7], sizeof g);
  std::memcpy(&r, enc->pack_table[7] + sizeof g, sizeof r);
  __m256i t[R][4];
  for (uint32_t j = 0; j < R; j++)
    for (uint32_t k = 0; k < 4; k++)
      t[j][k] = _mm256_loadu_si256(
          reinterpret_cast<const __m256i*>(wide_table(enc, k, R) + 32 * j));
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i reversed = reversed_nibbles();
  const __m256i reversed_up = _mm256_slli_epi16(reversed, 4);
  auto pack = [&](const __m256i v, const __m256i* tables) QX_TARGET_AVX2 {
    const __m256i low = _mm256_and_si256(v, low_nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    // The halves of first samples' bytes exchanged: at 16 bits the even
    // words, by a word blend, which measured 7-10% faster than a byte blend.
    __m256i up;
    __m256i down;
    if constexpr (Bits == 0) {
      up = _mm256_blend_epi16(high, low, 0x55);
      down = _mm256_blend_epi16(low, high, 0x55);
    } else {
      up = _mm256_blendv_epi8(high, low, tables[3]);
      down = _mm256_blendv_epi8(low, high, tables[3]);
    }
    // A pick of nothing is 0, whose reversal is 0.
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(reversed_up, _mm256_shuffle_epi8(up, tables[0])),
                        _mm256_shuffle_epi8(reversed, _mm256_shuffle_epi8(down, tables[1]))),
        tables[2]);
  };
  auto step = [&](const uint8_t* src) QX_TARGET_AVX2 {
    step_registers<R> out;
    for (uint32_t j = 0; j < R; j++) {
      const uint8_t* low = src + r.windows[2 * j];
      const uint8_t* high = src + r.windows[2 * j + 1];
      __m256i v;
      if constexpr (R == 1)
        v = simd::load_lanes(low, high);
      else
        v = j == 0 ? simd::load_lanes_over_low(low, high) : simd::load_lanes_over_high(low, high);
      out.r[j] = pack(v, t[j]);
    }
    return out;
  };
  // One lane's window of the n bytes at src, the rest zero; the first
  // lane's starts at src.
  auto window = [&](const uint8_t* src, uint32_t n, uint32_t lane) QX_TARGET_AVX2 {
    if (lane == 0) return simd::load_first128(src, n);
    const uint32_t at = r.windows[lane];
    return n > at ? simd::load_first128(src + at, n - at) : _mm_setzero_si128();
  };
  auto tail = [&](const uint8_t* src, uint32_t n, uint32_t j) QX_TARGET_AVX2 {
    return pack(_mm256_set_m128i(window(src, n, 2 * j + 1), window(src, n, 2 * j)), t[j]);
  };
  // A tail stored whole where room allows measured 1% slower here.
  constexpr uint32_t kOutPair = out_pair_302m(Bits);
  run_302m_steps<false, in_pair_302m(Bits), kOutPair, 32 * R / kOutPair>(
      enc, g, in, payload, first, count, r.reach, step, tail);
}

template <uint32_t R, uint32_t Bits>
static void aes3_302m_pack_avx2_wide(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                     uint32_t /*length*/) {
  aes3_302m_range_avx2_wide<R, Bits>(
      enc, in, out, 0, static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

// 20-bit little-endian input: output byte i is the reversed high half of
// input byte i (X, moved up) and the reversed low half of byte i + 1 (Y,
// moved down), or X alone, so no byte moves: the halves are looked up in
// place, the next byte's from a load one byte on, and a mask drops the Y
// where a byte has none. A step is three registers, sixteen groups, each
// register with its own Y mask and constant bits (table k of register j at
// byte 96 k + 32 j of pack_table: 0 the Y masks, 1 the bits).
constexpr uint32_t k20Registers = 3;

static bool build_302m_stream_tables(pcm_encoder* enc) {
  if (enc->settings.bits_code != 1 || big_endian_input(enc)) return false;
  const group_geometry g = geometry_302m(enc);
  uint8_t* y_mask = wide_table(enc, 0, k20Registers);
  uint8_t* bits = wide_table(enc, 1, k20Registers);
  std::memset(y_mask, 0, 2 * 32 * k20Registers);
  for (uint32_t o = 0; o < 32 * k20Registers; o++) {
    const group_byte& b = kGroup20[o % g.out_pair];
    if (b.y >= 0) y_mask[o] = 0x0F;
    bits[o] = b.bits;
  }
  static_assert(2 * 32 * k20Registers <= 4 * 64);
  std::memcpy(enc->pack_table[4], &g, sizeof g);
  return true;
}

static QX_TARGET_AVX2 void aes3_302m_range_avx2_20(const pcm_encoder* enc, const uint8_t* in,
                                                   uint8_t* payload, uint32_t first,
                                                   uint32_t count) {
  constexpr uint32_t R = k20Registers;
  group_geometry g{};
  std::memcpy(&g, enc->pack_table[4], sizeof g);
  __m256i y_mask[R];
  __m256i bits[R];
  for (uint32_t j = 0; j < R; j++) {
    y_mask[j] = _mm256_loadu_si256(
        reinterpret_cast<const __m256i*>(wide_table(enc, 0, R) + 32 * j));
    bits[j] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wide_table(enc, 1, R) + 32 * j));
  }
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i reversed = reversed_nibbles();
  const __m256i reversed_up = _mm256_slli_epi16(reversed, 4);
  constexpr uint32_t kPairs = 32 * R / 6;  // per step: 96 bytes in and out
  constexpr uint32_t kReach = 32 * R + 1;   // the last register's next bytes
  auto pack = [&](__m256i v, __m256i next, uint32_t j) QX_TARGET_AVX2 {
    const __m256i x = _mm256_and_si256(_mm256_srli_epi16(v, 4), low_nibble);
    const __m256i y = _mm256_and_si256(next, y_mask[j]);  // the reversal of 0 is 0
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_shuffle_epi8(reversed_up, x), _mm256_shuffle_epi8(reversed, y)),
        bits[j]);
  };
  auto step = [&](const uint8_t* src) QX_TARGET_AVX2 {
    step_registers<R> out;
    for (uint32_t j = 0; j < R; j++) {
      const uint8_t* at = src + 32 * j;
      out.r[j] = pack(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)), j);
    }
    return out;
  };
  auto tail = [&](const uint8_t* src, uint32_t n, uint32_t j) QX_TARGET_AVX2 {
    // n is at least one pair (6 bytes), and register j has bytes: src + 1
    // and src + 32 j stay inside.
    const uint32_t from = 32 * j;
    return pack(simd::load_first256(src + from, n - from),
                simd::load_first256(src + from + 1, n - from - 1), j);
  };
  run_302m_steps<true, 6, 6, kPairs>(enc, g, in, payload, first, count, kReach, step, tail);
}

static void aes3_302m_pack_avx2_20(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                   uint32_t /*length*/) {
  aes3_302m_range_avx2_20(enc, in, out, 0,
                          static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

// The AVX2 plane split's tables (pack_table32): 0-2 serve single steps,
// those from kGroupTables382m on the pairs by channel groups.
constexpr uint32_t kGroupTables382m = 3;

// 382M at AVX2, from two channels on (a single channel takes the SSE4
// packer's plain copy). Stereo 16-bit splits sixteen periods per step with
// two in-lane shuffles and two unpacks, storing a whole register per plane;
// other 16-bit samples take the SSE4 packer. At 24-bit containers, eight
// periods per step: periods 0-3 in the low lanes and 4-7 in the high ones,
// each period widened to one dword per channel, channels 0-3 in one register
// and 4-7 in another, each from its own window of the period; each group of
// 4 x 4 dwords is transposed within lanes, so that each register holds one
// channel's eight periods in order; each is cut back to 3 bytes a sample and
// its lanes stored one after the other in its plane (16-byte stores, each
// one's last four bytes rewritten by the next).
template <uint32_t C, uint32_t W>
struct split_382m {
  static constexpr bool kStereo16 = C == 2 && W == 2;
  static_assert(kStereo16 || (W == 3 && C > 1));
  static constexpr uint32_t kPeriodBytes = C * W;
  static constexpr uint32_t kHighWindow = 4 * W;  // channels 4-7
  static constexpr uint32_t kPeriods = kStereo16 ? 16 : 8;
  // Bytes a step reads from its start, and writes past its part of a plane.
  static constexpr uint32_t kReach =
      kStereo16 ? 64 : 7 * kPeriodBytes + (C > 4 ? kHighWindow : 0) + 16;
  static constexpr uint32_t kSpill = kStereo16 ? 0 : W == 3 ? 4 : 0;
  // A range's last eight periods can be one step, the last period's window
  // of channels 4-7 loaded early, where only that window passes the input's
  // end.
  static constexpr bool kLastStep = !kStereo16 && C > 4 && kPeriodBytes >= 16;
  static constexpr uint32_t kLastBack =
      kHighWindow + 16 > kPeriodBytes ? kHighWindow + 16 - kPeriodBytes : 0;

  __m256i widen_low;         // channels 0-3
  __m256i widen_high;        // channels 4-7
  __m256i widen_high_early;  // the same, its high lane loaded kLastBack bytes early
  __m256i cut;

  // Table k (pack_table32) in a register.
  QX_TARGET_AVX2 static __m256i table(const pcm_encoder* enc, uint32_t k) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pack_table32(enc, k)));
  }

  QX_TARGET_AVX2 explicit split_382m(const pcm_encoder* enc) {
    widen_low = table(enc, 0);
    widen_high = table(enc, 1);
    widen_high_early = table(enc, 2);
    cut = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5,
                           6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  }

  // Four registers of dwords, [period j | period j + 4] by channel, to one
  // register per channel of its eight periods.
  QX_TARGET_AVX2 static void transpose(const __m256i* x, __m256i* u) {
    const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]);
    const __m256i t1 = _mm256_unpackhi_epi32(x[0], x[1]);
    const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]);
    const __m256i t3 = _mm256_unpackhi_epi32(x[2], x[3]);
    u[0] = _mm256_unpacklo_epi64(t0, t2);
    u[1] = _mm256_unpackhi_epi64(t0, t2);
    u[2] = _mm256_unpacklo_epi64(t1, t3);
    u[3] = _mm256_unpackhi_epi64(t1, t3);
  }

  // The eight periods from `src`, one register of dwords per channel. With
  // LastEarly, the last period's window of channels 4-7 is loaded early.
  template <bool LastEarly = false>
  QX_TARGET_AVX2 void channels(const uint8_t* src, __m256i* u) const {
    __m256i x[4];
    __m256i y[4];
    for (uint32_t j = 0; j < 4; j++) {
      const uint8_t* low = src + j * kPeriodBytes;
      const uint8_t* high = low + 4 * kPeriodBytes;
      x[j] = _mm256_shuffle_epi8(simd::load_lanes(low, high), widen_low);
      if constexpr (C > 4) {
        const bool early = LastEarly && j == 3;
        y[j] = _mm256_shuffle_epi8(
            simd::load_lanes(low + kHighWindow, high + kHighWindow - (early ? kLastBack : 0)),
            early ? widen_high_early : widen_high);
      }
    }
    transpose(x, u);
    if constexpr (C > 4) transpose(y, u + 4);
  }

  // kPeriods periods from `src` to `dst` in plane 0, planes `stride` apart.
  // With LastEarly, the last period's window of channels 4-7 is loaded
  // early; with Exact, nothing is written past the step's part of a plane.
  template <bool LastEarly = false, bool Exact = false>
  QX_TARGET_AVX2 void step(const uint8_t* src, uint8_t* dst, uint32_t stride) const {
    if constexpr (kStereo16) {
      // Periods 0-3 and 8-11 in a's lanes, 4-7 and 12-15 in b's; per lane,
      // four periods' channel 0, then channel 1 (the low widen table holds
      // that shuffle here). Their low and high halves joined are the planes.
      const __m256i a = _mm256_shuffle_epi8(simd::load_lanes(src, src + 32), widen_low);
      const __m256i b = _mm256_shuffle_epi8(simd::load_lanes(src + 16, src + 48), widen_low);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_unpacklo_epi64(a, b));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + stride), _mm256_unpackhi_epi64(a, b));
    } else {
      __m256i u[8];
      channels<LastEarly>(src, u);
      for (uint32_t ch = 0; ch < C; ch++) {
        const __m256i r = _mm256_shuffle_epi8(u[ch], cut);
        uint8_t* plane = dst + ch * stride;
        if constexpr (Exact) {
          simd::store_first128(plane, _mm256_castsi256_si128(r), 12);
          simd::store_first128(plane + 12, _mm256_extracti128_si256(r, 1), 12);
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(plane), _mm256_castsi256_si128(r));
          _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + 12), _mm256_extracti128_si256(r, 1));
        }
      }
    }
  }

  // At 24-bit containers up to four channels (past four, the pairs by
  // channel groups below), two steps (sixteen periods) at once: each plane's
  // 48 bytes leave in a 16-byte and a 32-byte store that do not overlap.
  // Stores rewriting the end of the one before cost a third more, two
  // thirds more at addresses that are not multiples of 4. The plane's four
  // 12-byte quarters a0 a1 b0 b1 are cut with each lane turned (by 0 and 4
  // bytes in the first step, 8 and 12 in the second) to where the stores
  // take them from the lanes of a, b and z = [a1 | b0]: a0 a1[0:4] from a
  // and z, then a1[4:12] b0[0:8] | b0[8:12] b1 from z and b.
  static constexpr bool kTakesPairs = !kStereo16 && W == 3 && C <= 4;
  QX_TARGET_AVX2 void step_pair(const uint8_t* src, uint8_t* dst, uint32_t stride) const {
    const __m256i cut_a = _mm256_blend_epi32(cut, _mm256_alignr_epi8(cut, cut, 4), 0xF0);
    const __m256i cut_b = _mm256_blend_epi32(_mm256_alignr_epi8(cut, cut, 8),
                                             _mm256_alignr_epi8(cut, cut, 12), 0xF0);
    __m256i a[8];
    __m256i b[8];
    channels(src, a);
    channels(src + 8 * kPeriodBytes, b);
    for (uint32_t ch = 0; ch < C; ch++) {
      const __m256i ra = _mm256_shuffle_epi8(a[ch], cut_a);
      const __m256i rb = _mm256_shuffle_epi8(b[ch], cut_b);
      const __m256i z = _mm256_permute2x128_si256(ra, rb, 0x21);
      uint8_t* plane = dst + ch * stride;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane),
                       _mm256_castsi256_si128(_mm256_blend_epi32(ra, z, 0x08)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(plane + 16), _mm256_blend_epi32(z, rb, 0xEC));
    }
  }

  // At 24-bit containers with more than four channels, sixteen periods by
  // groups of channels: one 32-byte load per period holds channels 0-3 in
  // its low lane (the window ending with channel 3) and 4-7 in its high one,
  // so no two windows are joined (a load and a blend each) as above. Four
  // periods at a time are widened and transposed within lanes, one register
  // per channel c of the group: channel c in the low lane, c + 4 in the high
  // one. The transpose's second half is blends, not shuffles: periods 2 and
  // 3 are widened with each pair of channels exchanged, which leaves
  // channels 1 and 3 with their halves exchanged, periods 2 3 0 1, undone by
  // their cut. Quarter q of a plane's 48 bytes is cut turned by 16 - 4q
  // bytes, so that blends of quarters q and q + 1 are its 16-byte stores,
  // which do not overlap. With First, the first period's load is two
  // windows, as the range starts with it.
  static constexpr bool kByGroups = W == 3 && C > 4;
  // Tables kGroupTable + k: 0 the widening of periods 0 and 1, 1 that of
  // periods 2 and 3, 2 that of a first period's two windows; 3 + 2q the cut
  // of quarter q for channels 0 and 2, 4 + 2q for 1 and 3.
  static constexpr uint32_t kGroupTable = kGroupTables382m;
  static constexpr uint32_t kGroupTables = 11;
  static_assert(32 * (kGroupTable + kGroupTables) <= sizeof(pcm_encoder::pack_table));
  // The 16 bytes of a plane that end where `bytes` starts its last 16 - m:
  // the last m bytes of `before`, then the first 16 - m of `bytes`.
  QX_TARGET_AVX2 static __m256i moved_on(__m256i bytes, __m256i before, uint32_t m) {
    switch (m) {
      case 1: return _mm256_alignr_epi8(bytes, before, 15);
      case 2: return _mm256_alignr_epi8(bytes, before, 14);
      case 3: return _mm256_alignr_epi8(bytes, before, 13);
      default: return bytes;
    }
  }

  // With R = plane_bytes % 4 and plane 0 at a multiple of 4, plane c lies m =
  // cR % 4 bytes past one (c + 4 alike). Its stores then go m bytes early,
  // each with the m bytes before it from the last (`carry`): stores at
  // addresses that are not multiples of 4 ran about a third slower. A run's
  // first store of such a plane goes where its bytes start (Start), and its
  // last 16 bytes go there after the run.
  // A register of channel group c to its planes: the low lane at `plane`
  // (channel c), the high one four planes on (channel c + 4), where there is
  // one.
  QX_TARGET_AVX2 static void store_group(uint8_t* plane, __m256i v, uint32_t stride, uint32_t c) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(plane), _mm256_castsi256_si128(v));
    if (c + 4 < C)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(plane + 4 * stride),
                       _mm256_extracti128_si256(v, 1));
  }

  template <bool First, bool Start, uint32_t R>
  QX_TARGET_AVX2 static void step_groups(const uint8_t* src, uint8_t* dst, uint32_t stride,
                                         const __m256i* t, __m256i* carry) {
    static_assert(kByGroups);
    __m256i before[4];
    for (uint32_t q = 0; q < 4; q++) {
      __m256i x[4];
      for (uint32_t i = 0; i < 4; i++) {
        const uint8_t* period = src + (4 * q + i) * kPeriodBytes;
        if (First && q == 0 && i == 0)
          x[i] = _mm256_shuffle_epi8(simd::load_lanes(period, period + kHighWindow), t[2]);
        else
          x[i] = _mm256_shuffle_epi8(
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(period + kHighWindow - 16)),
              t[i / 2]);
      }
      const __m256i t0 = _mm256_unpacklo_epi32(x[0], x[1]);
      const __m256i t1 = _mm256_unpackhi_epi32(x[0], x[1]);
      const __m256i t2 = _mm256_unpacklo_epi32(x[2], x[3]);  // channel 1, then 0
      const __m256i t3 = _mm256_unpackhi_epi32(x[2], x[3]);  // channel 3, then 2
      const __m256i u[4] = {_mm256_blend_epi32(t0, t2, 0xCC), _mm256_blend_epi32(t2, t0, 0xCC),
                            _mm256_blend_epi32(t1, t3, 0xCC), _mm256_blend_epi32(t3, t1, 0xCC)};
      for (uint32_t c = 0; c < 4; c++) {
        const __m256i r = _mm256_shuffle_epi8(u[c], t[3 + 2 * q + c % 2]);
        if (q > 0) {
          // Bytes 16(q - 1) on of the plane: quarter q - 1's end, q's start.
          const __m256i bytes = q == 1   ? _mm256_blend_epi32(before[c], r, 0x88)
                                : q == 2 ? _mm256_blend_epi32(before[c], r, 0xCC)
                                         : _mm256_blend_epi32(before[c], r, 0xEE);
          const uint32_t m = c * R % 4;
          uint8_t* plane = dst + c * stride + 16 * (q - 1);
          __m256i out = bytes;
          if (m != 0 && !(Start && q == 1)) {
            out = moved_on(bytes, carry[c], m);
            plane -= m;
          }
          if (m != 0) carry[c] = bytes;
          store_group(plane, out, stride, c);
        }
        before[c] = r;
      }
    }
  }
};

// `pairs` pairs of 382M steps by channel groups from `in`, the first with
// nothing readable before it where `first`. Kept out of line: inlined, its
// registers cost the rest of the range packer more than the call.
template <uint32_t C, uint32_t R>
[[gnu::noinline]] QX_TARGET_AVX2 void pairs_382m_by_groups(const pcm_encoder* enc,
                                                           const uint8_t* in, uint8_t* out,
                                                           uint32_t plane_bytes, bool first,
                                                           uint32_t pairs) {
  using split = split_382m<C, 3>;
  __m256i t[split::kGroupTables];
  for (uint32_t j = 0; j < split::kGroupTables; j++)
    t[j] = split::table(enc, split::kGroupTable + j);
  __m256i carry[4] = {};
  if (first)
    split::template step_groups<true, true, R>(in, out, plane_bytes, t, carry);
  else
    split::template step_groups<false, true, R>(in, out, plane_bytes, t, carry);
  for (uint32_t k = 1; k < pairs; k++)
    split::template step_groups<false, false, R>(in + 16 * k * split::kPeriodBytes,
                                                 out + 16 * k * 3, plane_bytes, t, carry);
  if constexpr (R != 0) {
    uint8_t* end = out + 16 * (pairs - 1) * 3 + 32;  // the last 16 bytes of each plane's run
    for (uint32_t c = 1; c < 4; c++)
      if (c * R % 4 != 0) split::store_group(end + c * plane_bytes, carry[c], plane_bytes, c);
  }
}

// The number of periods, 0-3, to pack sample by sample before the steps so
// that the most planes take the steps' 16-byte stores at addresses that are
// multiples of 4: on some cores stores off such addresses run a third
// slower. At 24-bit containers a period moves a plane by 3 bytes, -1 mod 4,
// so a plane at remainder a is aligned after a periods: the head is the most
// common remainder (the lowest of a tie). At 16 bits, where a period moves
// a plane by two, a head measured no faster.
static uint32_t aligning_head(const uint8_t* out, uint32_t plane_bytes, uint32_t channels) {
  // One byte of `votes` per remainder, kept in a register: counts in an
  // array on the stack waited for their own stores.
  uint32_t votes = 0;
  auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) % 4);
  for (uint32_t ch = 0; ch < channels; ch++, at = (at + plane_bytes) % 4) votes += 1u << (8 * at);
  uint32_t best = 0;
  for (uint32_t head = 1; head < 4; head++)
    if ((votes >> (8 * head) & 0xFF) > (votes >> (8 * best) & 0xFF)) best = head;
  return best;
}

// After the aligning head, the steps whose loads and stores stay inside the
// buffers run in place; the periods left go sample by sample, or as one more
// step over the range's last eight.
template <uint32_t C, uint32_t W>
QX_TARGET_AVX2 void range_382m_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                                    uint32_t first, uint32_t count) {
  using split = split_382m<C, W>;
  const split s(enc);
  const uint32_t plane_bytes = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]) / C;
  uint8_t* out = payload + first * W;
  // Local copies for a vector step would cost more than samples one by one,
  // as loads wait for the copy's stores.
  const bool be = big_endian_input(enc);
  // At 24-bit containers with two channels or more, a sample moves as 4
  // bytes, loaded from inside its period and stored with one byte more: the
  // next sample of its plane, packed later, rewrites that byte, except past
  // a frame's last period.
  const uint32_t last_period = plane_bytes / W - 1 - first;
  auto by_sample = [&](uint32_t from, uint32_t to) {
    for (uint32_t p = from; p < to; p++) {
      const uint8_t* period = in + p * split::kPeriodBytes;
      uint8_t* dst = out + p * W;
      for (uint32_t ch = 0; ch < C; ch++, period += W, dst += plane_bytes) {
        if (be) {
          for (uint32_t j = 0; j < W; j++) dst[j] = period[W - 1 - j];
        } else if (W == 3 && C > 1 && p != last_period) {
          uint32_t v = 0;
          if (ch + 1 < C) {
            std::memcpy(&v, period, 4);
          } else {
            std::memcpy(&v, period - 1, 4);
            v >>= 8;
          }
          std::memcpy(dst, &v, 4);
        } else {
          std::memcpy(dst, period, W);
        }
      }
    }
  };
  if (count < split::kPeriods) {  // a period split across calls, most often
    by_sample(0, count);
    return;
  }
  uint32_t head = 0;
  // A range too short for two steps is not worth the choice.
  if constexpr (W == 3 && !split::kByGroups)
    if (count >= 2 * split::kPeriods) head = aligning_head(out, plane_bytes, C);
  bool head_packed = false;
  if constexpr (split::kByGroups) {
    // Where every plane lies at the same remainder by 16, the pairs by
    // groups start where their 16-byte stores are aligned (a period moves a
    // plane by 3, and 3 * 11 = 1 mod 16); the periods before go as one or
    // two single steps from the range's start, packed again alike after.
    if (plane_bytes % 16 == 0 && count >= 4 * split::kPeriods) {
      const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) % 16);
      head = (16 - at) * 11 % 16;
      if (head > 0) s.step(in, out, plane_bytes);
      if (head > split::kPeriods)
        s.step(in + split::kPeriods * split::kPeriodBytes, out + split::kPeriods * W, plane_bytes);
      head_packed = true;
    } else if (count >= 2 * split::kPeriods) {
      // Plane 0 to a multiple of 4; the pairs move the others' stores.
      const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) % 4);
      head = (4 - at) * 3 % 4;
    }
  }
  if (!head_packed) by_sample(0, head);
  const uint32_t length = (count - head) * split::kPeriodBytes;
  uint32_t steps = (count - head) / split::kPeriods;
  if (steps > 0 && (steps - 1) * split::kPeriods * split::kPeriodBytes + split::kReach > length)
    steps = length < split::kReach
                ? 0
                : (length - split::kReach) / (split::kPeriods * split::kPeriodBytes) + 1;
  const uint32_t room = plane_bytes - (first + head) * W;  // in each plane, after the head
  if (steps > 0 && steps * split::kPeriods * W + split::kSpill > room)
    steps = room < split::kSpill ? 0 : (room - split::kSpill) / (split::kPeriods * W);
  uint32_t k = 0;
  // Past four channels at 24-bit containers, pairs of steps by channel
  // groups wherever the planes lie. Otherwise, where they lie at different
  // remainders by 4, the pairs with 32-byte stores, which measured faster
  // there than single steps (and slower where the planes are aligned).
  const bool aligned = plane_bytes % 4 == 0;
  if constexpr (split::kByGroups) {
    if (steps >= 2) {
      const uint32_t pairs = steps / 2;
      const uint8_t* from = in + head * split::kPeriodBytes;
      uint8_t* to = out + head * W;
      // Frames hold 800-2002 periods of 3 bytes a plane: 2400, 2880, 4800,
      // 5760 or 6000 bytes, or 2403, 4803, 4806 or 6006, so no plane is 1
      // past a multiple of 4 (that would go as single steps).
      k = 2 * pairs;
      switch (plane_bytes % 4) {
        case 0: pairs_382m_by_groups<C, 0>(enc, from, to, plane_bytes, head == 0, pairs); break;
        case 2: pairs_382m_by_groups<C, 2>(enc, from, to, plane_bytes, head == 0, pairs); break;
        case 3: pairs_382m_by_groups<C, 3>(enc, from, to, plane_bytes, head == 0, pairs); break;
        default: k = 0; break;
      }
    }
  }
  if (split::kTakesPairs && !aligned) {
    for (; k + 2 <= steps; k += 2) {
      const uint32_t p = head + split::kPeriods * k;
      s.step_pair(in + p * split::kPeriodBytes, out + p * W, plane_bytes);
    }
  }
  if constexpr (split::kStereo16) {
    for (; k + 2 <= steps; k += 2) {  // two steps at a time
      const uint32_t p = head + split::kPeriods * k;
      s.step(in + p * split::kPeriodBytes, out + p * W, plane_bytes);
      s.step(in + (p + split::kPeriods) * split::kPeriodBytes, out + (p + split::kPeriods) * W,
             plane_bytes);
    }
  }
  for (; k < steps; k++) {
    const uint32_t p = head + split::kPeriods * k;
    s.step(in + p * split::kPeriodBytes, out + p * W, plane_bytes);
  }
  uint32_t p = head + split::kPeriods * steps;
  if constexpr (split::kLastStep) {
    // One step over the last eight periods, the periods already packed
    // packed again alike; before it, where the planes' room kept out a whole
    // step, that one, its loads inside the input (its last period is not
    // the range's). At a plane's end the stores write no byte past it.
    static_assert(split::kReach <= 9 * split::kPeriodBytes);
    if (p < count && count >= 8) {
      const bool spills = (first + count) * W + split::kSpill > plane_bytes;
      if (count - p > 8) {
        s.template step<false, true>(in + p * split::kPeriodBytes, out + p * W, plane_bytes);
        p += 8;
      }
      const uint8_t* last_in = in + (count - 8) * split::kPeriodBytes;
      uint8_t* last_out = out + (count - 8) * W;
      if (spills)
        s.template step<true, true>(last_in, last_out, plane_bytes);
      else
        s.template step<true>(last_in, last_out, plane_bytes);
      p = count;
    }
  }
  by_sample(p, count);
}

template <uint32_t C, uint32_t W>
void frame_382m_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t /*length*/) {
  range_382m_avx2<C, W>(enc, in, out, 0,
                        static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

// The widen tables of the AVX2 plane split; 0x80 takes none.
static void build_382m_lane_tables(pcm_encoder* enc) {
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const uint32_t width = width_of(enc);
  const bool be = big_endian_input(enc);
  if (channels == 2 && width == 2) {
    // Stereo 16-bit: per lane, four periods' channel 0, then channel 1.
    for (uint32_t b = 0; b < 32; b++) {
      const uint32_t sample = b % 16 / 2 % 4 * 2 + b % 16 / 8;
      enc->pack_table[0][b] = static_cast<uint8_t>(2 * sample + (be ? 1 - b % 2 : b % 2));
    }
    return;
  }
  if (width == 3 && channels > 4) {
    // Channel groups: the widening of a period's load, channels 0-3 from
    // byte 4 of the low lane and 4-7 from byte 0 of the high one (for
    // periods 2 and 3 with each pair of channels exchanged); the same with
    // the low lane's window at the period; the cuts of quarter q, sample p's
    // bytes to 3p + (16 - 4q) mod 16, from dword p or (p + 2) % 4.
    auto table = [&](uint32_t k) { return pack_table32(enc, kGroupTables382m + k); };
    for (uint32_t b = 0; b < 32; b++) {
      const uint32_t j = b % 4;
      for (uint32_t k = 0; k < 3; k++) {
        const uint32_t slot = k == 1 ? (b % 16 / 4) ^ 1 : b % 16 / 4;
        const uint32_t channel = b < 16 ? slot : slot + 4;
        const bool used = channel < channels && j < 3;
        const uint32_t at = used ? slot * 3 + (be ? 2 - j : j) + (b < 16 && k != 2 ? 4 : 0) : 0;
        table(k)[b] = used ? static_cast<uint8_t>(at) : 0x80;
      }
    }
    for (uint32_t q = 0; q < 4; q++) {
      for (uint32_t b = 0; b < 32; b++) {
        const uint32_t t = (b % 16 + 4 * q) % 16;  // byte t of the quarter
        const uint32_t p = t / 3;
        table(3 + 2 * q)[b] = t < 12 ? static_cast<uint8_t>(4 * p + t % 3) : 0x80;
        table(4 + 2 * q)[b] = t < 12 ? static_cast<uint8_t>(4 * ((p + 2) % 4) + t % 3) : 0x80;
      }
    }
  }
  // Table 0 widens channels 0-3 of a period in each lane, table 1 channels
  // 4-7 from their window, table 2 the same with the high lane's window
  // loaded early so that it ends with the period.
  const uint32_t period = channels * width;
  const uint32_t back = 4 * width + 16 > period ? 4 * width + 16 - period : 0;
  for (uint32_t b = 0; b < 32; b++) {
    const uint32_t slot = b % 16 / 4;
    const uint32_t j = b % 4;
    const uint32_t src = slot * width + (be ? width - 1 - j : j);
    const bool low_used = slot < channels && j < width;
    const bool high_used = slot + 4 < channels && j < width;
    pack_table32(enc, 0)[b] = low_used ? static_cast<uint8_t>(src) : 0x80;
    pack_table32(enc, 1)[b] = high_used ? static_cast<uint8_t>(src) : 0x80;
    const uint32_t early = src + (b >= 16 ? back : 0);  // under 16 wherever table 2 is used
    pack_table32(enc, 2)[b] = high_used && early < 16 ? static_cast<uint8_t>(early) : 0x80;
  }
}

template <uint32_t W, uint32_t... C>
void install_382m_avx2(pcm_encoder* enc, uint32_t channels, std::integer_sequence<uint32_t, C...>) {
  build_382m_lane_tables(enc);
  ((channels == C + 1
        ? (enc->pack = frame_382m_avx2<C + 1, W>, enc->pack_range = range_382m_avx2<C + 1, W>, 0)
        : 0),
   ...);
}

// 331M at AVX2: one sample period per register, channels 0-3 in the low
// lane and 4-7 in the high one, each lane from its own 16-byte window. Table
// 0 places each present channel's bytes in its word, table 1 holds the
// channel numbers, table 2 the C and P bits a C bit of 1 flips, table 3 is
// table 0 for a high window loaded early and table 4 for both windows as
// one 32-byte load (the low one starting before the period, so not for a
// range's first periods): an insert less a period, 8-10% faster.
static void build_331m_lane_tables(pcm_encoder* enc) {
  const uint32_t width = width_of(enc);
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const bool be = big_endian_input(enc);
  std::memset(enc->pack_table[0], 0x80, 32);
  std::memset(enc->pack_table[1], 0, 64);
  std::memset(enc->pack_table[2], 0, 32);
  for (uint32_t n = 0; n < channels && n < 8; n++) {
    const uint32_t window = n / 4 * 4 * width;
    for (uint32_t j = 0; j < width; j++) {
      const uint32_t at = 4 * n + (width == 2 ? 1 : 0) + j;  // value byte j, from the bottom
      enc->pack_table[0][at] = static_cast<uint8_t>(n * width - window + (be ? width - 1 - j : j));
    }
    enc->pack_table[1][4 * n] = static_cast<uint8_t>(n);
    enc->pack_table[2][4 * n + 3] = 0xC0;
  }
  // Table 3: the same, with the high lane's window loaded early so that it
  // ends with the period, for a range's last period. Its picks stay inside
  // the lane: the last one used, (channels - 4) * width - 1 before, moves to
  // 15. Used where a period holds at least 16 bytes, so the low lane's
  // window stays inside it too.
  // Table k as table 0 with the picks of one lane moved `by` bytes on.
  auto moved_lane = [enc](uint32_t k, uint32_t lane, uint32_t by) {
    std::memcpy(enc->pack_table[k], enc->pack_table[0], 32);
    for (uint32_t b = 16 * lane; b < 16 * lane + 16; b++)
      if (enc->pack_table[k][b] != 0x80)
        enc->pack_table[k][b] = static_cast<uint8_t>(enc->pack_table[k][b] + by);
  };
  const uint32_t period_bytes = channels * width;
  moved_lane(3, 1, 4 * width + 16 > period_bytes ? 4 * width + 16 - period_bytes : 0);
  // Table 4: table 0 for one 32-byte load ending with the high window, its
  // low lane starting 16 - 4 * width bytes before the period.
  moved_lane(4, 0, 16 - 4 * width);
}

static QX_TARGET_AVX2 void aes3_331m_range_avx2(const pcm_encoder* enc, const uint8_t* in,
                                                uint8_t* payload, uint32_t first, uint32_t count) {
  const uint32_t width = width_of(enc);
  const uint32_t period_bytes = static_cast<uint32_t>(channel_count(enc)) * width;
  const uint32_t high_window = 4 * width;
  const uint32_t length = count * period_bytes;
  const __m256i place = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(enc->pack_table[0]));
  const __m256i place_early =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(enc->pack_table[3]));
  const __m256i numbers = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(enc->pack_table[1]));
  // The channel numbers with, for a C bit of 1, the C and P bits it flips.
  const __m256i marks[2] = {
      numbers,
      _mm256_xor_si256(numbers,
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(enc->pack_table[2])))};
  const __m256i low_nibble = _mm256_set1_epi8(0x0F);
  const __m256i nibble_parity = _mm256_setr_epi8(0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0, 0,
                                                 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0);
  const __m256i ones8 = _mm256_set1_epi8(1);
  const __m256i ones16 = _mm256_set1_epi16(1);

  const __m256i place_joined =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(enc->pack_table[4]));
  // The words of a period loaded as `v`, placed by `picks`.
  auto words_of = [&](__m256i v, __m256i picks, uint32_t c) QX_TARGET_AVX2 {
    // The sample in bits 4-27. P, before C, is the parity of its bits: the
    // parity of each byte's two halves folded together, looked up, summed
    // per word.
    const __m256i placed = _mm256_shuffle_epi8(v, picks);
    const __m256i folded =
        _mm256_and_si256(_mm256_xor_si256(placed, _mm256_srli_epi16(placed, 4)), low_nibble);
    const __m256i byte_parity = _mm256_shuffle_epi8(nibble_parity, folded);
    const __m256i ones = _mm256_madd_epi16(_mm256_maddubs_epi16(byte_parity, ones8), ones16);
    const __m256i w = _mm256_or_si256(_mm256_slli_epi32(placed, 4), _mm256_slli_epi32(ones, 31));
    return _mm256_xor_si256(w, marks[c]);
  };
  // The words of the period whose channels 4-7 are read from `high`.
  auto words_from = [&](const uint8_t* period, const uint8_t* high, __m256i picks,
                        uint32_t c) QX_TARGET_AVX2 {
    // An insert: the broadcast pair of load_lanes measured a little slower.
    return words_of(_mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                                        reinterpret_cast<const __m128i*>(period)),
                    picks, c);
  };
  auto words = [&](const uint8_t* period, uint32_t c) QX_TARGET_AVX2 {
    return words_from(period, period + high_window, place, c);
  };
  // Past the periods that start a range: one load ending with the high window.
  auto words_after = [&](const uint8_t* period, uint32_t c) QX_TARGET_AVX2 {
    return words_of(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(period + high_window - 16)),
        place_joined, c);
  };

  uint8_t* out = payload + first * 32;
  uint32_t pos = first % kBlockFrames;
  // Steady state: the periods whose two windows lie inside the input, two
  // at a time, with the C bits of both from one entry.
  const uint32_t reach = high_window + 16;
  uint32_t whole = count;
  if (whole > 0 && (whole - 1) * period_bytes + reach > length)
    whole = length < reach ? 0 : (length - reach) / period_bytes + 1;
  const uint8_t* src = in;
  uint32_t p = 0;
  // The periods whose joined load would start before the range.
  const uint32_t lead = std::min(whole, (16 - high_window + period_bytes - 1) / period_bytes);
  for (; p < lead; p++, src += period_bytes, out += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words(src, enc->status_pairs[pos] & 1));
    pos = pos + 1 == kBlockFrames ? 0 : pos + 1;
  }
  for (; p + 2 <= whole; p += 2, src += 2 * period_bytes, out += 64) {
    const uint32_t c = enc->status_pairs[pos];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words_after(src, c & 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                        words_after(src + period_bytes, c >> 1));
    pos = pos + 2 >= kBlockFrames ? pos + 2 - kBlockFrames : pos + 2;
  }
  for (; p < count; p++, src += period_bytes, out += 32) {
    const uint32_t c = enc->status_pairs[pos] & 1;
    if (p < whole) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words_after(src, c));
    } else if (period_bytes >= 16) {
      // A copy would cost more: its loads wait for the copy's stores.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                          words_from(src, src + period_bytes - 16, place_early, c));
    } else {
      uint8_t window[32] = {};
      std::memcpy(window, src, period_bytes);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), words(window, c));
    }
    pos = pos + 1 == kBlockFrames ? 0 : pos + 1;
  }
  mark_331m_blocks(payload, first, count);
}

static void aes3_331m_pack_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                uint32_t /*length*/) {
  aes3_331m_range_avx2(enc, in, out, 0,
                       static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

template <uint32_t R, uint32_t Bits>
void install_302m_wide(pcm_encoder* enc) {
  enc->pack = aes3_302m_pack_avx2_wide<R, Bits>;
  enc->pack_range = aes3_302m_range_avx2_wide<R, Bits>;
}

bool install_aes3_avx2(pcm_encoder* enc) {
  switch (enc->settings.pcm_type) {
    case PCM_TYPE_AES3_302M:
      if (build_302m_stream_tables(enc)) {
        enc->pack = aes3_302m_pack_avx2_20;
        enc->pack_range = aes3_302m_range_avx2_20;
      } else if (enc->settings.bits_code == 2 && build_302m_register_tables(enc, 2)) {
        install_302m_wide<2, 2>(enc);
      } else if (enc->settings.bits_code == 0 && build_302m_register_tables(enc, 3)) {
        install_302m_wide<3, 0>(enc);
      } else if (enc->settings.bits_code == 2 && build_302m_register_tables(enc, 1)) {
        // Big-endian 24-bit input: its lanes fit the windows of one register
        // a step, not of two. Every 16-bit input fits three, and no 20-bit
        // one fits at all.
        install_302m_wide<1, 2>(enc);
      } else {
        build_302m_lane_tables(enc);
        enc->pack = aes3_302m_pack_avx2;
        enc->pack_range = aes3_302m_range_avx2;
      }
      break;
    case PCM_TYPE_AES3_331M:
      // Up to two channels the SSE4 packer takes two periods a 16-byte
      // register, where this one fills half of each 32-byte register with
      // zero words: it measured a third faster, so it runs there.
      if (channel_count(enc) <= 2) return false;
      build_331m_lane_tables(enc);
      enc->pack = aes3_331m_pack_avx2;
      enc->pack_range = aes3_331m_range_avx2;
      break;
    default: {
      // The SSE4 packer measured about twice as fast for a single channel
      // (a plain copy there) and for 16-bit samples past two channels, and
      // faster for stereo 16-bit where a plane is not a multiple of 32 bytes
      // (29.97 fps: 31 against 27 GB/s at 4 KiB calls), so it runs there.
      const auto channels = static_cast<uint32_t>(channel_count(enc));
      if (channels < 2) return false;
      if (width_of(enc) == 3) {
        install_382m_avx2<3>(enc, channels, std::integer_sequence<uint32_t, 1, 2, 3, 4, 5, 6, 7>());
        break;
      }
      if (channels > 2) return false;
      for (int32_t k = 0; k < kCadenceSlots; k++)
        if (enc->out_frame_bytes[k] / 2 % 32 != 0) return false;
      install_382m_avx2<2>(enc, channels, std::integer_sequence<uint32_t, 1>());
      break;
    }
  }
  return true;
}

static void build_aes3_tables(pcm_encoder* enc) {
  switch (enc->settings.pcm_type) {
    case PCM_TYPE_AES3_302M: build_302m_tables(enc); break;
    case PCM_TYPE_AES3_331M: build_331m_tables(enc); break;
    default: build_382m_tables(enc); break;
  }
}

// Each step is one register of whole groups; in the steady state a plain
// 64-byte store whose tail the next step overwrites.
static QX_TARGET_AVX512 void aes3_302m_range_avx512(const pcm_encoder* enc, const uint8_t* in,
                                                    uint8_t* payload, uint32_t first,
                                                    uint32_t count) {
  group_geometry g{};
  std::memcpy(&g, enc->pack_table[5], sizeof g);
  const __m512i x_pick = _mm512_loadu_si512(enc->pack_table[0]);
  const __m512i y_pick = _mm512_loadu_si512(enc->pack_table[1]);
  uint64_t x_bits = 0;
  uint64_t y_bits = 0;
  std::memcpy(&x_bits, enc->pack_table[2], sizeof x_bits);
  std::memcpy(&y_bits, enc->pack_table[3], sizeof y_bits);
  const __mmask64 with_x = x_bits;
  const __mmask64 with_y = y_bits;
  // X bytes taken from the nibble moved up: bit 6 of their pick.
  const __mmask64 x_up = _mm512_test_epi8_mask(x_pick, _mm512_set1_epi8(64));
  const __m512i bits = _mm512_loadu_si512(enc->pack_table[4]);
  const __m512i reverse = _mm512_set1_epi64(static_cast<long long>(kReverse));
  const __m512i reverse_up = _mm512_set1_epi64(static_cast<long long>(kReverseUp));
  const __m512i reverse_down = _mm512_set1_epi64(static_cast<long long>(kReverseDown));

  const uint32_t per_period = static_cast<uint32_t>(channel_count(enc)) / 2;
  const uint32_t start = first * per_period;  // pairs before this range
  const uint32_t pairs = count * per_period;
  const uint32_t length = pairs * g.in_pair;
  const auto frame_out = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]);
  uint8_t* out = payload + start * g.out_pair;
  auto group = [&](__m512i v) QX_TARGET_AVX512 {
    // The reversal is per byte, so it follows the gathers: two one-register
    // permutations instead of a two-register one and a one-register one.
    const __m512i xs = _mm512_permutexvar_epi8(x_pick, v);
    const __m512i x = _mm512_mask_gf2p8affine_epi64_epi8(
        _mm512_maskz_gf2p8affine_epi64_epi8(with_x, xs, reverse, 0), x_up, xs, reverse_up, 0);
    const __m512i y = _mm512_gf2p8affine_epi64_epi8(
        _mm512_maskz_permutexvar_epi8(with_y, y_pick, v), reverse_down, 0);
    return _mm512_ternarylogic_epi32(x, y, bits, 0xFE);
  };
  // Steady state: whole 64-byte loads and stores, each store's tail
  // rewritten by the next.
  const uint32_t in_step = g.pairs * g.in_pair;
  const uint32_t out_step = g.pairs * g.out_pair;
  const uint32_t out_room = frame_out - start * g.out_pair;
  uint32_t steps = pairs / g.pairs;
  if (steps > 0 && (steps - 1) * in_step + 64 > length)
    steps = length < 64 ? 0 : (length - 64) / in_step + 1;
  if (steps > 0 && (steps - 1) * out_step + 64 > out_room)
    steps = out_room < 64 ? 0 : (out_room - 64) / out_step + 1;
  const uint8_t* src = in;
  uint8_t* dst = out;
  for (uint32_t i = 0; i < steps; i++, src += in_step, dst += out_step) {
    _mm512_storeu_si512(dst, group(_mm512_loadu_si512(src)));
  }
  for (uint32_t at = steps * g.pairs; at < pairs; at += g.pairs) {
    const uint32_t n = pairs - at < g.pairs ? pairs - at : g.pairs;
    const uint32_t in_at = at * g.in_pair;
    const __m512i v = simd::load_first(in + in_at, n * g.in_pair, length - in_at);
    const __m512i r = group(v);
    const uint32_t out_at = at * g.out_pair;
    if ((start + at) * g.out_pair + 64 <= frame_out)
      _mm512_storeu_si512(out + out_at, r);
    else
      _mm512_mask_storeu_epi8(out + out_at, simd::first_bytes(n * g.out_pair), r);
  }
  mark_302m_blocks(payload, g, start, pairs);
}

static void aes3_302m_pack_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                  uint32_t /*length*/) {
  aes3_302m_range_avx512(enc, in, out, 0,
                         static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

// Two sample periods per register, each step a plain 64-byte store.
static QX_TARGET_AVX512 void aes3_331m_range_avx512(const pcm_encoder* enc, const uint8_t* in,
                                                    uint8_t* payload, uint32_t first,
                                                    uint32_t count) {
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const uint32_t period_bytes = channels * width_of(enc);
  const uint32_t length = count * period_bytes;
  const __m512i place = _mm512_loadu_si512(enc->pack_table[0]);
  const __m512i numbers = _mm512_loadu_si512(enc->pack_table[1]);
  uint64_t filled_bits = 0;
  std::memcpy(&filled_bits, enc->pack_table[2], sizeof filled_bits);
  const __mmask64 filled = filled_bits;
  const __m512i status_bits = _mm512_set1_epi32(static_cast<int>(0xC0000000u));
  const uint32_t present = (1u << channels) - 1u;
  // The words of a pair of periods that carry C = 1, by the pair's C bits.
  const uint16_t with_c[4] = {0, static_cast<uint16_t>(present),
                              static_cast<uint16_t>(present << 8),
                              static_cast<uint16_t>(present | present << 8)};

  // The words that carry C = 1 get bit 30, and P flips with it.
  auto words = [&](__m512i v, uint32_t pos) QX_TARGET_AVX512 {
    // The sample in bits 4-27; P from its bit count.
    const __m512i sample = _mm512_slli_epi32(_mm512_maskz_permutexvar_epi8(filled, place, v), 4);
    const __m512i parity = _mm512_slli_epi32(_mm512_popcnt_epi32(sample), 31);
    const __m512i w = _mm512_ternarylogic_epi32(sample, numbers, parity, 0xFE);
    return _mm512_mask_xor_epi32(w, with_c[enc->status_pairs[pos] & 3], w, status_bits);
  };

  uint8_t* out = payload + first * 32;
  uint32_t pos = first % kBlockFrames;
  // Steady state: whole 64-byte loads, two periods per step.
  uint32_t steps = count / 2;
  const uint32_t step_in = 2 * period_bytes;
  if (steps > 0 && (steps - 1) * step_in + 64 > length)
    steps = length < 64 ? 0 : (length - 64) / step_in + 1;
  const uint8_t* src = in;
  for (uint32_t i = 0; i < steps; i++, src += step_in, out += 64) {
    _mm512_storeu_si512(out, words(_mm512_loadu_si512(src), pos));
    pos += 2;
    if (pos >= kBlockFrames) pos -= kBlockFrames;
  }
  for (uint32_t p = 2 * steps; p < count; p += 2, out += 64) {
    const uint32_t n = count - p < 2 ? 1 : 2;
    const uint32_t at = p * period_bytes;
    const __m512i w = words(simd::load_first(in + at, n * period_bytes, length - at), pos);
    if (n == 2)
      _mm512_storeu_si512(out, w);
    else
      _mm512_mask_storeu_epi8(out, simd::first_bytes(32), w);
    pos += 2;
    if (pos >= kBlockFrames) pos -= kBlockFrames;
  }
  mark_331m_blocks(payload, first, count);
}

static void aes3_331m_pack_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                  uint32_t /*length*/) {
  aes3_331m_range_avx512(enc, in, out, 0,
                         static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

void install_aes3_avx512(pcm_encoder* enc) {
  build_aes3_tables(enc);
  switch (enc->settings.pcm_type) {
    case PCM_TYPE_AES3_302M:
      enc->pack = aes3_302m_pack_avx512;
      enc->pack_range = aes3_302m_range_avx512;
      break;
    case PCM_TYPE_AES3_331M:
      enc->pack = aes3_331m_pack_avx512;
      enc->pack_range = aes3_331m_range_avx512;
      break;
    default: {
      const auto channels = static_cast<uint32_t>(channel_count(enc));
      const auto seq = std::make_integer_sequence<uint32_t, 8>();
      if (width_of(enc) == 2)
        install_382m<2>(enc, channels, seq);
      else
        install_382m<3>(enc, channels, seq);
      break;
    }
  }
}

}  // namespace qx::aes3
#endif
