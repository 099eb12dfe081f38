// SSE4 packer of 302M. Each output byte is two nibbles of the input, each
// with its bits reversed by a lookup and set in one half of the byte. Which
// nibbles a byte takes is worked out once, bit by bit, from the group's
// layout; each 16-byte register of output picks them from its own 16-byte
// window of the input. 20-bit little-endian input needs no picks: output
// byte i takes the high half of input byte i and the low half of byte i + 1.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>

#include "engines/aes3/aes3_pack.h"

namespace qx::aes3 {
namespace {

// Where the four bits of one half of an output byte come from: a half of an
// input byte of the pair, or nowhere (the half holds constant bits only).
struct nibble_source {
  int32_t byte;    // in the pair's input; -1: none
  uint32_t shift;  // 0: its low half, 4: its high half
};

// One byte of a pair's group: its high half from `up` and its low half from
// `down`, each source's bits in reverse order, and the constant V U C bits.
struct output_byte {
  nibble_source up;
  nibble_source down;
  uint8_t bits;
};

// A pair's group and where A's F bit sits in it.
struct group_layout {
  uint32_t in_pair;
  uint32_t out_pair;
  uint32_t flag_byte;
  uint8_t flag_bit;
  output_byte bytes[7];
};

// The group as the reference packer lays it out, bit by bit in transmission
// order; false where a half of a byte is neither one input nibble, reversed,
// nor constants only.
bool describe_group(const pcm_encoder* enc, group_layout* layout) {
  const auto width = static_cast<uint32_t>(sample_bytes(enc));
  const auto bits = static_cast<uint32_t>(sample_bits(enc));
  const bool big_endian = big_endian_input(enc);
  const uint32_t subframe_bits = bits + 4;  // the sample, then V U C F
  layout->in_pair = 2 * width;
  layout->out_pair = 2 * subframe_bits / 8;
  const uint32_t flag = bits + 3;  // A's F, counted from the group's first bit
  layout->flag_byte = flag / 8;
  layout->flag_bit = static_cast<uint8_t>(0x80u >> (flag % 8));
  for (uint32_t o = 0; o < layout->out_pair; o++) {
    output_byte& b = layout->bytes[o];
    b.bits = 0;
    for (uint32_t half = 0; half < 2; half++) {
      nibble_source& s = half == 0 ? b.up : b.down;
      s = {-1, 0};
      uint32_t constants = 0;
      for (uint32_t k = 0; k < 4; k++) {
        const uint32_t at = 8 * o + 4 * half + k;  // from the group's first bit
        const uint32_t sample = at / subframe_bits;
        const uint32_t p = at % subframe_bits;
        if (p >= bits) {
          // V = 1, U = C = 0; F is set per block after packing.
          if (p == bits) b.bits = static_cast<uint8_t>(b.bits | (0x80u >> (at % 8)));
          constants++;
          continue;
        }
        // Significant bit p, least first, is container bit 8 width - bits + p.
        const uint32_t c = 8 * width - bits + p;
        const uint32_t in_byte = big_endian ? width - 1 - c / 8 : c / 8;
        const auto byte = static_cast<int32_t>(sample * width + in_byte);
        if (k == 0 && (c % 8 == 0 || c % 8 == 4)) s = {byte, c % 8};
        if (s.byte != byte || s.shift + k != c % 8) return false;
      }
      if (constants != 0 && constants != 4) return false;
    }
  }
  return true;
}

// Each nibble's bits reversed, for a lookup by nibble; moved up a nibble it
// gives them in the high half of the byte.
QX_TARGET_SSE4 inline __m128i reversed_nibbles() {
  return _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7,
                       0xF);
}

// The first Rows rows of pack_table, copied to the stack at 16-byte
// alignment: only there can the SSE forms of the instructions that use them
// take them from memory, with no load of their own. With a load for each,
// the steps ran 12-25% slower, bound by the instructions they issue.
template <uint32_t Rows>
struct aligned_tables {
  alignas(16) uint8_t rows[Rows][64];
  explicit aligned_tables(const pcm_encoder* enc) {
    std::memcpy(rows, enc->pack_table, sizeof rows);
  }
  QX_TARGET_SSE4 __m128i at(uint32_t row, uint32_t offset) const {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(rows[row] + offset));
  }
};

// The first `own` bytes of v to p: the whole register where `room` bytes
// from p may be written (the rest rewritten by later packing), else those.
QX_TARGET_SSE4 inline void store_owned(uint8_t* p, __m128i v, uint32_t own, uint32_t room) {
  if (room >= 16)
    simd::store128(p, v);
  else
    simd::store_first128(p, v, own);
}

// Runs steps of R registers, each the next C bytes of output and stored as a
// whole register at C times its number, over `count` periods from period
// `first`. `full(src, j)` packs register j of the step at `src`, reading
// only the step's own input; `partial(src, n, j)` the same from the n bytes
// there, the rest taken as zero. The steps whose stores stay inside the
// payload run in place; the pairs left go as whole steps too, the last one
// ending with the range (the pairs in it already packed are packed again
// alike), its registers stored whole where there is room. A range of fewer
// pairs than a step goes through partial loads. Then F on the first pair of
// each block.
template <uint32_t InPair, uint32_t OutPair, uint32_t C, uint32_t R, class Full, class Partial>
QX_TARGET_SSE4 inline void run_steps(const pcm_encoder* enc, uint32_t flag_byte, uint8_t flag_bit,
                                     const uint8_t* in, uint8_t* payload, uint32_t first,
                                     uint32_t count, const Full& full, const Partial& partial) {
  constexpr uint32_t kPairs = R * C / OutPair;
  static_assert(kPairs * OutPair == R * C, "a step is whole pairs");
  constexpr uint32_t kInStep = kPairs * InPair;
  constexpr uint32_t kOutStep = R * C;
  constexpr uint32_t kOutReach = (R - 1) * C + 16;
  const uint32_t per_period = static_cast<uint32_t>(channel_count(enc)) / 2;
  const uint32_t start = first * per_period;
  const uint32_t pairs = count * per_period;
  const auto frame_out = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]);
  uint8_t* out = payload + start * OutPair;
  const uint32_t room = frame_out - start * OutPair;
  uint32_t steps = pairs / kPairs;
  if (steps > 0 && (steps - 1) * kOutStep + kOutReach > room)
    steps = room < kOutReach ? 0 : (room - kOutReach) / kOutStep + 1;
  for (uint32_t k = 0; k < steps; k++) {
    const uint8_t* src = in + k * kInStep;
    uint8_t* dst = out + k * kOutStep;
    for (uint32_t j = 0; j < R; j++)
      simd::store128(dst + j * C, full(src, j));
  }
  uint32_t at = steps * kPairs;
  if (pairs >= kPairs) {
    while (at < pairs) {
      const uint32_t base = std::min(at, pairs - kPairs);
      for (uint32_t j = 0; j < R; j++) {
        const uint32_t from = base * OutPair + j * C;
        if (from + C <= at * OutPair) continue;  // packed already
        store_owned(out + from, full(in + base * InPair, j), C, room - from);
      }
      at = base + kPairs;
    }
  } else {
    const uint32_t bytes = pairs * OutPair;
    for (uint32_t j = 0; j * C < bytes; j++)
      store_owned(out + j * C, partial(in, pairs * InPair, j), std::min(C, bytes - j * C),
                  room - j * C);
  }
  mark_block_starts(payload, start, pairs, OutPair, flag_byte, flag_bit);
}

// ---- windowed steps ---------------------------------------------------------
//
// Each output byte is the reversal of two nibbles, one moved up and one
// down: the low and high halves of a whole first-sample byte (16 and 24
// bits), or the high half of one byte and the low half of the next. With
// the halves of whole bytes exchanged, the nibble moved up is always a high
// half and the one moved down a low half: each is one pick and one lookup.
// Row j of pack_table holds register j's tables: the picks moved up and
// down (0x80 picks nothing, whose reversal is 0), the mask of window bytes
// whose halves are exchanged, and the constant bits. Row 7 holds this:
struct window_geometry {
  uint32_t windows[7];  // where each register's window starts in a step's input
  uint32_t flag_byte;
  uint8_t flag_bit;
};
constexpr uint32_t kMaxRegisters = 7;

// The tables of steps of `registers` registers of `register_bytes` output
// bytes each; false where a register's picks do not fit one window, or
// where its bytes need exchanged halves and `exchange` is off.
bool build_window_tables(const group_layout& layout, uint32_t register_bytes,
                         uint32_t registers, bool exchange, uint8_t (*table)[64]) {
  const uint32_t out_step = registers * register_bytes;
  const uint32_t in_step = out_step / layout.out_pair * layout.in_pair;
  window_geometry g{};
  // Each window from the lowest input byte its register takes, moved back
  // to end inside the step's input where it would pass it.
  for (uint32_t j = 0; j < registers; j++) {
    uint32_t lowest = ~0u;
    uint32_t highest = 0;
    for (uint32_t o = j * register_bytes; o < (j + 1) * register_bytes; o++) {
      const output_byte& b = layout.bytes[o % layout.out_pair];
      for (const nibble_source& s : {b.up, b.down}) {
        if (s.byte < 0) continue;
        const uint32_t at = o / layout.out_pair * layout.in_pair + static_cast<uint32_t>(s.byte);
        lowest = std::min(lowest, at);
        highest = std::max(highest, at);
      }
    }
    // At 16 bits a window starts with a pair, so that its first samples are
    // its even words.
    if (layout.in_pair == 4) lowest -= lowest % 4;
    g.windows[j] = std::min(lowest, in_step - 16);
    if (highest >= g.windows[j] + 16) return false;
  }
  for (uint32_t j = 0; j < registers; j++) {
    uint8_t* up = table[j];
    uint8_t* down = table[j] + 16;
    uint8_t* exchanged = table[j] + 32;
    uint8_t* bits = table[j] + 48;
    std::memset(table[j], 0x80, 32);
    std::memset(table[j] + 32, 0, 32);
    uint8_t decided[16] = {};  // 1: halves kept, 2: exchanged
    // The window byte of source s of output byte o, and whether its halves
    // are exchanged; -1 where a window byte would need both ways.
    auto pick = [&](const nibble_source& s, uint32_t o, bool halves_exchanged) {
      const uint32_t at = o / layout.out_pair * layout.in_pair + static_cast<uint32_t>(s.byte);
      const uint32_t w = at - g.windows[j];
      const uint8_t want = halves_exchanged ? 2 : 1;
      if ((halves_exchanged && !exchange) || (decided[w] != 0 && decided[w] != want)) return -1;
      decided[w] = want;
      exchanged[w] = halves_exchanged ? 0xFF : 0;
      return static_cast<int>(w);
    };
    for (uint32_t i = 0; i < register_bytes; i++) {
      const uint32_t o = j * register_bytes + i;
      const output_byte& b = layout.bytes[o % layout.out_pair];
      bits[i] = b.bits;
      // Moved up, a low half needs the halves exchanged; moved down, a high.
      if (b.up.byte >= 0) {
        const int w = pick(b.up, o, b.up.shift == 0);
        if (w < 0) return false;
        up[i] = static_cast<uint8_t>(w);
      }
      if (b.down.byte >= 0) {
        const int w = pick(b.down, o, b.down.shift == 4);
        if (w < 0) return false;
        down[i] = static_cast<uint8_t>(w);
      }
    }
  }
  g.flag_byte = layout.flag_byte;
  g.flag_bit = layout.flag_bit;
  static_assert(sizeof g <= 64);
  std::memcpy(table[kMaxRegisters], &g, sizeof g);
  return true;
}

// Registers of C bytes a step: the fewest that hold whole pairs.
template <uint32_t OutPair, uint32_t C>
constexpr uint32_t window_registers = OutPair / std::gcd(C, OutPair);

// Windowed steps of registers of C output bytes; Exchange: some window bytes
// have their halves exchanged.
template <uint32_t InPair, uint32_t OutPair, uint32_t C, bool Exchange>
QX_TARGET_SSE4 void range_windowed(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                                   uint32_t first, uint32_t count) {
  constexpr uint32_t R = window_registers<OutPair, C>;
  window_geometry g{};
  std::memcpy(&g, enc->pack_table[kMaxRegisters], sizeof g);
  const __m128i low_half = _mm_set1_epi8(0x0F);
  const __m128i reversed = reversed_nibbles();
  const __m128i reversed_up = _mm_slli_epi16(reversed, 4);
  const aligned_tables<R> t(enc);
  auto pack = [&](__m128i v, uint32_t j) QX_TARGET_SSE4 {
    __m128i up = _mm_and_si128(_mm_srli_epi16(v, 4), low_half);
    __m128i down = _mm_and_si128(v, low_half);
    if constexpr (Exchange) {
      const __m128i high = up;
      if constexpr (InPair == 4) {
        // The first samples are the even words: a word blend, 8-9% faster
        // than the byte blend by the table.
        up = _mm_blend_epi16(high, down, 0x55);
        down = _mm_blend_epi16(down, high, 0x55);
      } else {
        const __m128i exchanged = t.at(j, 32);
        up = _mm_blendv_epi8(high, down, exchanged);
        down = _mm_blendv_epi8(down, high, exchanged);
      }
    }
    const __m128i x = _mm_shuffle_epi8(reversed_up, _mm_shuffle_epi8(up, t.at(j, 0)));
    const __m128i y = _mm_shuffle_epi8(reversed, _mm_shuffle_epi8(down, t.at(j, 16)));
    return _mm_or_si128(_mm_or_si128(x, y), t.at(j, 48));
  };
  auto full = [&](const uint8_t* src, uint32_t j)
                  QX_TARGET_SSE4 { return pack(simd::load128(src + g.windows[j]), j); };
  auto partial = [&](const uint8_t* src, uint32_t n, uint32_t j) QX_TARGET_SSE4 {
    const uint32_t w = g.windows[j];
    return pack(n > w ? simd::load_first128(src + w, n - w) : _mm_setzero_si128(), j);
  };
  run_steps<InPair, OutPair, C, R>(enc, g.flag_byte, g.flag_bit, in, payload, first, count, full,
                                   partial);
}

// ---- 20-bit little-endian input ---------------------------------------------
//
// Output byte i is the reversed high half of input byte i, moved up, and
// the reversed low half of byte i + 1, moved down, or nothing (a mask drops
// it): no byte moves. The next bytes come from a load one byte on; the last
// register of a step shifts its own bytes down instead, since the step's
// last byte takes no low half, so that a step reads only its own input. A
// step is three registers, eight groups. Row j of pack_table holds register
// j's mask of bytes with a low half and its constant bits; row 7 the flag.
constexpr uint32_t kInPlaceRegisters = 3;

bool build_in_place_tables(const group_layout& layout, uint8_t (*table)[64]) {
  if (layout.in_pair != 6 || layout.out_pair != 6) return false;
  for (uint32_t o = 0; o < layout.out_pair; o++) {
    const output_byte& b = layout.bytes[o];
    if (b.up.byte != static_cast<int32_t>(o) || b.up.shift != 4) return false;
    if (b.down.byte >= 0 && (b.down.byte != static_cast<int32_t>(o + 1) || b.down.shift != 0))
      return false;
  }
  if (layout.bytes[layout.out_pair - 1].down.byte >= 0) return false;
  for (uint32_t o = 0; o < 16 * kInPlaceRegisters; o++) {
    const output_byte& b = layout.bytes[o % layout.out_pair];
    table[o / 16][o % 16] = b.down.byte >= 0 ? 0x0F : 0;
    table[o / 16][16 + o % 16] = b.bits;
  }
  table[kMaxRegisters][0] = static_cast<uint8_t>(layout.flag_byte);
  table[kMaxRegisters][1] = layout.flag_bit;
  return true;
}

QX_TARGET_SSE4 void range_in_place(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                                   uint32_t first, uint32_t count) {
  constexpr uint32_t R = kInPlaceRegisters;
  const __m128i low_half = _mm_set1_epi8(0x0F);
  const __m128i reversed = reversed_nibbles();
  const __m128i reversed_up = _mm_slli_epi16(reversed, 4);
  const aligned_tables<R> t(enc);
  auto pack = [&](__m128i v, __m128i next, uint32_t j) QX_TARGET_SSE4 {
    const __m128i up = _mm_and_si128(_mm_srli_epi16(v, 4), low_half);
    const __m128i down = _mm_and_si128(next, t.at(j, 0));  // the reversal of 0 is 0
    return _mm_or_si128(
        _mm_or_si128(_mm_shuffle_epi8(reversed_up, up), _mm_shuffle_epi8(reversed, down)),
        t.at(j, 16));
  };
  auto full = [&](const uint8_t* src, uint32_t j) QX_TARGET_SSE4 {
    const __m128i v = simd::load128(src + 16 * j);
    return pack(v, j + 1 < R ? simd::load128(src + 16 * j + 1) : _mm_srli_si128(v, 1), j);
  };
  auto partial = [&](const uint8_t* src, uint32_t n, uint32_t j) QX_TARGET_SSE4 {
    // Register j has bytes, so n passes 16 j.
    const uint32_t from = 16 * j;
    const __m128i v = simd::load_first128(src + from, n - from);
    return pack(v, j + 1 < R ? simd::load_first128(src + from + 1, n - from - 1)
                             : _mm_srli_si128(v, 1),
                j);
  };
  run_steps<6, 6, 16, R>(enc, enc->pack_table[kMaxRegisters][0],
                         enc->pack_table[kMaxRegisters][1], in, payload, first, count, full,
                         partial);
}

template <range_pack_fn Range>
void pack_frame(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t /*length*/) {
  Range(enc, in, out, 0, static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

// The tables are built aside, so that a packer that does not fit leaves the
// instance as it was.
template <range_pack_fn Range>
bool install_with(pcm_encoder* enc, bool built, const uint8_t (*table)[64]) {
  if (!built) return false;
  std::memcpy(enc->pack_table, table, sizeof enc->pack_table);
  enc->pack = pack_frame<Range>;
  enc->pack_range = Range;
  return true;
}

template <uint32_t InPair, uint32_t OutPair, uint32_t C, bool Exchange>
bool install_windowed(pcm_encoder* enc, const group_layout& layout) {
  constexpr uint32_t R = window_registers<OutPair, C>;
  static_assert(R <= kMaxRegisters, "the tables fit pack_table");
  static_assert(R * C / OutPair * InPair >= 16, "a step's input holds a window");
  uint8_t table[8][64] = {};
  const bool built = layout.in_pair == InPair && layout.out_pair == OutPair &&
                     build_window_tables(layout, C, R, Exchange, table);
  return install_with<range_windowed<InPair, OutPair, C, Exchange>>(enc, built, table);
}

}  // namespace

// 16 bits: five registers, sixteen groups a step. 24 bits: seven registers,
// sixteen groups, or fifteen in registers of 15 bytes where a big-endian
// sample's bytes spread a register's picks past one window. 20 bits:
// big-endian input in two registers of 15 bytes, five groups.
bool install_302m_sse4(pcm_encoder* enc) {
  group_layout layout{};
  if (!describe_group(enc, &layout)) return false;
  switch (enc->settings.bits_code) {
    case 0: return install_windowed<4, 5, 16, true>(enc, layout);
    case 1: {
      uint8_t table[8][64] = {};
      return install_with<range_in_place>(enc, build_in_place_tables(layout, table), table) ||
             install_windowed<6, 6, 15, false>(enc, layout);
    }
    default:
      return install_windowed<6, 7, 16, true>(enc, layout) ||
             install_windowed<6, 7, 15, true>(enc, layout);
  }
}

}  // namespace qx::aes3
#endif
