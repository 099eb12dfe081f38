// SSE4 packer of 331M: the eight channel words of a sample period in two
// registers, channels 0-3 and 4-7, each word's sample placed by one shuffle
// and its parity summed from nibble lookups. Up to two channels, one
// register holds the words of two periods; up to four, the high words are
// zero and only stored. Where a period fits one load, the parities of both
// registers come from it at once; at six channels over 16 bytes, register
// 1 holds channels 4-5 of two periods.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <cstdint>
#include <cstring>

#include "engines/aes3/aes3_pack.h"

namespace qx::aes3 {
namespace {

constexpr uint32_t kPeriodOut = 32;  // eight channel words

// Which words a step's registers hold and how its input reaches them.
enum class layout {
  pairs,      // up to two channels: channels 0-1 of two periods in one register
  low,        // three or four channels: channels 0-3 of one period
  low_pairs,  // the same at 16 bits: two periods from one load, one register each
  one_load,   // more, in up to 16 bytes: both registers from one load at the period
  two_loads,  // over 16 bytes: one load at the period, one ending with it
  six,        // six channels over 16 bytes: channels 4-5 of two periods in register 1
};

layout layout_of(uint32_t channels, uint32_t period_bytes) {
  if (channels <= 2) return layout::pairs;
  if (channels <= 4) return 2 * period_bytes <= 16 ? layout::low_pairs : layout::low;
  if (period_bytes <= 16) return layout::one_load;
  return channels == 6 ? layout::six : layout::two_loads;
}

// The 32-byte tables, register 0 in bytes 0-15 and register 1 in 16-31: 0
// places each present channel's container in its word (a 16-bit sample in
// bits 8-23), 1 holds the channel numbers, 2 and 3 the C and P bits that a
// C bit of 1 flips in the words of the step's first and second period, 4
// (where one load holds a step) moves each sample's parity, found at its
// first byte, to bit 31 of its word.
void build_tables(pcm_encoder* enc, layout l) {
  const auto width = static_cast<uint32_t>(sample_bytes(enc));
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const bool be = big_endian_input(enc);
  const uint32_t period_bytes = channels * width;
  // Register 1's load, from the period's start; for six channels, from the
  // step's, the last 8 bytes of each of its periods.
  auto high_window = [&](uint32_t period) {
    if (l == layout::six) return (period + 1) * (period_bytes - 8);
    return l == layout::two_loads ? period_bytes - 16 : 0;
  };
  std::memset(pack_table32(enc, 0), 0x80, 32);
  for (uint32_t k = 1; k < 4; k++) std::memset(pack_table32(enc, k), 0, 32);
  std::memset(pack_table32(enc, 4), 0x80, 32);
  for (uint32_t slot = 0; slot < 8; slot++) {
    const bool paired = l == layout::pairs;
    const bool six_high = l == layout::six && slot >= 4;
    // Two periods, one register each: register 1 is the second's register 0.
    const bool low_pair = l == layout::low_pairs;
    const uint32_t period = paired ? slot / 2 : six_high ? (slot - 4) / 2 : low_pair ? slot / 4 : 0;
    const uint32_t n = paired ? slot % 2 : six_high ? 4 + slot % 2 : low_pair ? slot % 4 : slot;
    if (n >= channels || ((paired || l == layout::low) && slot >= 4)) continue;
    const uint32_t window = slot >= 4 && !low_pair ? high_window(period) : 0;
    for (uint32_t j = 0; j < width; j++) {
      const uint32_t at = 4 * slot + (width == 2 ? 1 : 0) + j;  // value byte j, from the bottom
      const uint32_t from = period * period_bytes + n * width + (be ? width - 1 - j : j);
      pack_table32(enc, 0)[at] = static_cast<uint8_t>(from - window);
    }
    pack_table32(enc, 1)[4 * slot] = static_cast<uint8_t>(n);
    pack_table32(enc, low_pair ? 2 : 2 + period)[4 * slot + 3] = 0xC0;
    pack_table32(enc, 4)[4 * slot + 3] = static_cast<uint8_t>(period * period_bytes + n * width);
  }
}

// Position `pos` in the block moved on by one or two periods.
uint32_t moved_on(uint32_t pos, uint32_t by) {
  return pos + by >= kBlockFrames ? pos + by - kBlockFrames : pos + by;
}

template <layout L, uint32_t W>
QX_TARGET_SSE4 void range_331m_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                                    uint32_t first, uint32_t count) {
  const uint32_t period_bytes = static_cast<uint32_t>(channel_count(enc)) * W;
  const uint32_t length = count * period_bytes;
  auto table = [enc](uint32_t k, uint32_t reg) QX_TARGET_SSE4 {
    return simd::load128(pack_table32(enc, k) + 16 * reg);
  };
  const __m128i place[2] = {table(0, 0), table(0, 1)};
  const __m128i place_parity[2] = {table(4, 0), table(4, 1)};
  // Per register, the channel numbers with the C and P bits flipped by the
  // step's C bits: bit 0 for its first period, bit 1 for its second.
  __m128i marks[2][4];
  for (uint32_t reg = 0; reg < 2; reg++) {
    const __m128i numbers = table(1, reg);
    const __m128i flip_first = table(2, reg);
    const __m128i flip_second = table(3, reg);
    marks[reg][0] = numbers;
    marks[reg][1] = _mm_xor_si128(numbers, flip_first);
    marks[reg][2] = _mm_xor_si128(numbers, flip_second);
    marks[reg][3] = _mm_xor_si128(marks[reg][1], flip_second);
  }
  const __m128i zero = _mm_setzero_si128();
  const __m128i low_nibble = _mm_set1_epi8(0x0F);
  const __m128i nibble_parity = _mm_setr_epi8(0, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 1, 1, 0);
  const __m128i ones8 = _mm_set1_epi8(1);
  const __m128i ones16 = _mm_set1_epi16(1);
  const __m128i nibble_parity_top = _mm_slli_epi16(nibble_parity, 7);

  // The words of register `reg` from its load `v`, for the step's C bits.
  auto words = [&](__m128i v, uint32_t reg, uint32_t c) QX_TARGET_SSE4 {
    // The sample in bits 4-27. P, before C, is the parity of its bits: the
    // parity of each byte's two halves folded together, looked up, summed
    // per word.
    const __m128i placed = _mm_shuffle_epi8(v, place[reg]);
    const __m128i folded =
        _mm_and_si128(_mm_xor_si128(placed, _mm_srli_epi16(placed, 4)), low_nibble);
    const __m128i byte_parity = _mm_shuffle_epi8(nibble_parity, folded);
    const __m128i ones = _mm_madd_epi16(_mm_maddubs_epi16(byte_parity, ones8), ones16);
    return _mm_or_si128(_mm_slli_epi32(placed, 4),
                        _mm_xor_si128(_mm_slli_epi32(ones, 31), marks[reg][c]));
  };
  // The parity of each sample in the load `v`, in the load's order: at its
  // first byte as bit 7, from its bytes and then their halves folded
  // together. Where both registers of a period (or both periods of a step)
  // come from one load, found once for them and moved to the words by a
  // shuffle: six operations less a period.
  auto parities = [&](__m128i v) QX_TARGET_SSE4 {
    __m128i folded = _mm_xor_si128(v, _mm_srli_si128(v, 1));
    if constexpr (W == 3) folded = _mm_xor_si128(folded, _mm_srli_si128(v, 2));
    folded = _mm_and_si128(_mm_xor_si128(folded, _mm_srli_epi16(folded, 4)), low_nibble);
    return _mm_shuffle_epi8(nibble_parity_top, folded);
  };
  // The words of register `reg` from `v` and its parities, for C bit `c`.
  auto words_with = [&](__m128i v, __m128i parity, uint32_t reg, uint32_t c) QX_TARGET_SSE4 {
    const __m128i placed = _mm_shuffle_epi8(v, place[reg]);
    const __m128i p_bits = _mm_shuffle_epi8(parity, place_parity[reg]);
    return _mm_or_si128(_mm_slli_epi32(placed, 4), _mm_xor_si128(p_bits, marks[reg][c]));
  };
  // One period whose registers load from `low` and `high`.
  auto period = [&](uint8_t* out, __m128i low, __m128i high, uint32_t c) QX_TARGET_SSE4 {
    if constexpr (L == layout::one_load) {
      const __m128i parity = parities(low);
      simd::store128(out, words_with(low, parity, 0, c));
      simd::store128(out + 16, words_with(low, parity, 1, c));
    } else {
      simd::store128(out, words(low, 0, c));
      simd::store128(out + 16, L == layout::low ? zero : words(high, 1, c));
    }
  };
  // A step of `periods` periods, one or two, from the load `v` at its
  // start, with the C bits of both in `c`.
  auto step = [&](uint8_t* out, __m128i v, uint32_t c, uint32_t periods) QX_TARGET_SSE4 {
    if constexpr (L == layout::pairs) {
      const __m128i w = words(v, 0, c);
      simd::store128(out, _mm_move_epi64(w));
      if (periods == 2) simd::store128(out + kPeriodOut, _mm_unpackhi_epi64(w, zero));
    } else {
      // Register 1's tables are those of the second period's register 0.
      const __m128i parity = parities(v);
      simd::store128(out, words_with(v, parity, 0, c & 1u));
      if (periods == 2) simd::store128(out + kPeriodOut, words_with(v, parity, 1, c >> 1));
    }
    simd::store128(out + 16, zero);
    if (periods == 2) simd::store128(out + kPeriodOut + 16, zero);
  };

  uint8_t* out = payload + first * kPeriodOut;
  uint32_t pos = first % kBlockFrames;
  const uint8_t* src = in;
  uint32_t p = 0;
  if constexpr (L == layout::pairs || L == layout::low_pairs) {
    // Steady state: the steps whose 16-byte load lies inside the input.
    const uint32_t step_in = 2 * period_bytes;
    for (; p + 2 <= count && p * period_bytes + 16 <= length;
         p += 2, src += step_in, out += 2 * kPeriodOut) {
      step(out, simd::load128(src), enc->status_pairs[pos], 2);
      pos = moved_on(pos, 2);
    }
    for (; p < count; p += 2, src += step_in, out += 2 * kPeriodOut) {
      const uint32_t periods = count - p < 2 ? 1 : 2;
      step(out, simd::load_first128(src, periods * period_bytes), enc->status_pairs[pos], periods);
      pos = moved_on(pos, 2);
    }
  } else if constexpr (L == layout::six) {
    // Register 1 of two periods at once, each period's half from a load
    // ending with it: no load leaves its period. Eight operations less a
    // pair of periods.
    auto high_half = [](const uint8_t* period_end) QX_TARGET_SSE4 {
      return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(period_end - 8));
    };
    for (; p + 2 <= count; p += 2, src += 2 * period_bytes, out += 2 * kPeriodOut) {
      const uint32_t c = enc->status_pairs[pos];
      simd::store128(out, words(simd::load128(src), 0, c & 1u));
      simd::store128(out + kPeriodOut, words(simd::load128(src + period_bytes), 0, c >> 1));
      const __m128i high = _mm_unpacklo_epi64(high_half(src + period_bytes),
                                              high_half(src + 2 * period_bytes));
      const __m128i w = words(high, 1, c);
      simd::store128(out + 16, _mm_move_epi64(w));
      simd::store128(out + kPeriodOut + 16, _mm_unpackhi_epi64(w, zero));
      pos = moved_on(pos, 2);
    }
    if (p < count) {
      const uint32_t c = enc->status_pairs[pos] & 1u;
      simd::store128(out, words(simd::load128(src), 0, c));
      simd::store128(out + 16, _mm_move_epi64(words(high_half(src + period_bytes), 1, c)));
    }
  } else {
    // Steady state: the periods whose loads lie inside the input, two at a
    // time, with the C bits of both from one entry. Two loads never leave
    // their period.
    uint32_t whole = count;
    if (L != layout::two_loads && whole > 0 && (whole - 1) * period_bytes + 16 > length)
      whole = length < 16 ? 0 : (length - 16) / period_bytes + 1;
    const uint32_t high_window = L == layout::two_loads ? period_bytes - 16 : 0;
    auto whole_period = [&](uint8_t* to, const uint8_t* from, uint32_t c) QX_TARGET_SSE4 {
      const __m128i low = simd::load128(from);
      period(to, low, L == layout::two_loads ? simd::load128(from + high_window) : low, c);
    };
    for (; p + 2 <= whole; p += 2, src += 2 * period_bytes, out += 2 * kPeriodOut) {
      const uint32_t c = enc->status_pairs[pos];
      whole_period(out, src, c & 1u);
      whole_period(out + kPeriodOut, src + period_bytes, c >> 1);
      pos = moved_on(pos, 2);
    }
    for (; p < count; p++, src += period_bytes, out += kPeriodOut) {
      const uint32_t c = enc->status_pairs[pos] & 1u;
      if (p < whole) {
        whole_period(out, src, c);
      } else {
        // Near the input's end: the period's own bytes only.
        const __m128i v = simd::load_first128(src, period_bytes);
        period(out, v, v, c);
      }
      pos = moved_on(pos, 1);
    }
  }
  mark_block_starts(payload, first, count, kPeriodOut, 0, 0x08);  // F on channel 1
}

template <layout L, uint32_t W>
void pack_331m_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t /*length*/) {
  range_331m_sse4<L, W>(enc, in, out, 0,
                        static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

template <layout L, uint32_t W>
void install(pcm_encoder* enc) {
  build_tables(enc, L);
  enc->pack = pack_331m_sse4<L, W>;
  enc->pack_range = range_331m_sse4<L, W>;
}

// Periods over 16 bytes hold 24-bit containers, and two periods of three
// or four channels in one load 16-bit ones.
template <layout L>
void install(pcm_encoder* enc) {
  if constexpr (L == layout::two_loads || L == layout::six)
    install<L, 3>(enc);
  else if constexpr (L == layout::low_pairs)
    install<L, 2>(enc);
  else if (sample_bytes(enc) == 3)
    install<L, 3>(enc);
  else
    install<L, 2>(enc);
}

}  // namespace

bool install_331m_sse4(pcm_encoder* enc) {
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  switch (layout_of(channels, channels * static_cast<uint32_t>(sample_bytes(enc)))) {
    case layout::pairs: install<layout::pairs>(enc); break;
    case layout::low: install<layout::low>(enc); break;
    case layout::low_pairs: install<layout::low_pairs>(enc); break;
    case layout::one_load: install<layout::one_load>(enc); break;
    case layout::two_loads: install<layout::two_loads>(enc); break;
    case layout::six: install<layout::six>(enc); break;
  }
  return true;
}

}  // namespace qx::aes3
#endif
