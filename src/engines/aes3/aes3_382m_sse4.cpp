// SSE4 packer of 382M. A step widens the samples of its periods into rows
// of four dwords, each dword one channel's two periods (16-bit containers)
// or one period (24-bit), transposes the rows (at 24 bits half by blends)
// so that each register holds one channel's periods, and stores them in
// that channel's plane: a whole register of eight periods at 16 bits; at 24
// bits four blocks of four periods, each cut to its 12 bytes, blended into
// three whole registers of sixteen periods. A step reads only its own
// periods and writes only theirs, so a range's last periods go as a step
// (16 bits) or blocks (24 bits) over its end, packed again alike where they
// overlap. A head of periods aligns plane 0's stores, and the other planes'
// stores are moved to aligned addresses too where that measured faster.
// One channel is a copy, or the LPCM sample reversal for big-endian input.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <cstdint>
#include <cstring>
#include <utility>

#include "engines/aes3/aes3_pack.h"
#include "engines/lpcm/swap.h"

namespace qx::aes3 {
namespace {

// At 24 bits with four channels a row, rows 2 and 3 of a block are widened
// with the channels exchanged in pairs, so that the second half of each
// block's transpose is blends, not unpacks: these take the shuffle ports the
// widening and cuts need (a fifth faster). The odd channels' dwords then
// hold periods 2 3 0 1, which their cuts put back in order.
constexpr uint32_t row_dword(bool exchanged, uint32_t c, uint32_t row) {
  return exchanged && row >= 2 ? c ^ 1 : c;
}
constexpr uint32_t gathered_dword(bool exchanged, uint32_t c, uint32_t period) {
  return exchanged && c % 2 == 1 ? (period + 2) % 4 : period;
}

// The 16-byte tables in pack_table: kWidenTable + h widens rows 2h and
// 2h + 1 of a block, kCutTable + 4k + b cuts block b of the channels c with
// c % 2 = k.
constexpr uint32_t kWidenTable = 0;
constexpr uint32_t kCutTable = 2;

// The plane split at a fixed channel count and width. A row is built by one
// shuffle of a 16-byte window of the input; at 16 bits past four channels,
// where no window holds a row, each pair of periods' windows interleaved by
// words gives the rows of channels 0-3 and 4-7 at once.
template <uint32_t C, uint32_t W>
struct plane_split {
  static constexpr uint32_t kPeriodBytes = C * W;
  // A dword holds this many periods of one channel.
  static constexpr uint32_t kDwordPeriods = W == 2 ? 2 : 1;
  // A row holds dwords of this many channels (of its group of four), all
  // its periods of one channel before the next.
  static constexpr uint32_t kRowChannels = C == 2 ? 2 : 4;
  static constexpr uint32_t kRowPeriods = 4 / kRowChannels * kDwordPeriods;
  static constexpr bool kWordRows = W == 2 && C > 4;
  static constexpr uint32_t kGroups = C > 4 ? 2 : 1;
  // A block: the periods of one register of a channel, kRowChannels rows.
  static constexpr uint32_t kBlockPeriods = 4 * kDwordPeriods;
  static constexpr uint32_t kBlocks = W == 2 ? 1 : 4;
  static constexpr uint32_t kPeriods = kBlocks * kBlockPeriods;
  static constexpr uint32_t kStepBytes = kPeriods * kPeriodBytes;
  static_assert(C >= 2 && C <= 8 && kStepBytes >= 16);

  // Where the window of row r of block b and group g starts in the step.
  static constexpr uint32_t window_at(uint32_t b, uint32_t r, uint32_t g) {
    if (kWordRows) return r * kPeriodBytes;  // r counts periods here
    return (b * kBlockPeriods + r * kRowPeriods) * kPeriodBytes + g * 4 * W;
  }
  static constexpr uint32_t kWindows = kWordRows ? kPeriods : kRowChannels;  // per block
  static constexpr uint32_t kBlockBytes = kBlockPeriods * kPeriodBytes;
  // Of the windows of `blocks` blocks, in `end` bytes, only the last of
  // each group may pass the end.
  static constexpr bool others_inside(uint32_t end, uint32_t blocks) {
    for (uint32_t g = 0; g < kGroups; g++)
      for (uint32_t b = 0; b < blocks; b++)
        for (uint32_t r = 0; r < kWindows; r++)
          if ((b + 1 < blocks || r + 1 < kWindows) && window_at(b, r, g) + 16 > end) return false;
    return true;
  }
  static_assert(others_inside(kStepBytes, kBlocks) && others_inside(kBlockBytes, 1));

  static constexpr bool kExchanged = W == 3 && kRowChannels == 4;

  __m128i widen[2];
  __m128i cut[2][kBlocks];

  QX_TARGET_SSE4 explicit plane_split(const pcm_encoder* enc) {
    for (uint32_t h = 0; h < 2; h++) widen[h] = simd::load128(pack_table16(enc, kWidenTable + h));
    for (uint32_t k = 0; k < 2; k++)
      for (uint32_t b = 0; b < kBlocks; b++)
        cut[k][b] = simd::load128(pack_table16(enc, kCutTable + 4 * k + b));
  }

  // Window r of block B and group G of an input of End bytes at `src`. One
  // that would pass the end, only ever the last, is loaded from the end and
  // moved down.
  template <uint32_t End, uint32_t B, uint32_t G>
  QX_TARGET_SSE4 static __m128i window(const uint8_t* src, uint32_t r) {
    constexpr uint32_t kLast = window_at(B, kWindows - 1, G);
    constexpr uint32_t kShift = kLast + 16 > End ? kLast + 16 - End : 0;
    static_assert(kShift < 16);
    if (kShift > 0 && r + 1 == kWindows)
      return _mm_srli_si128(simd::load128(src + End - 16), kShift);
    return simd::load128(src + window_at(B, r, G));
  }

  // Four rows of dwords to one register per channel of the group.
  QX_TARGET_SSE4 static void transpose(const __m128i* x, __m128i* u) {
    if constexpr (kRowChannels == 2) {
      u[0] = _mm_unpacklo_epi64(x[0], x[1]);
      u[1] = _mm_unpackhi_epi64(x[0], x[1]);
    } else {
      const __m128i t0 = _mm_unpacklo_epi32(x[0], x[1]);
      const __m128i t1 = _mm_unpackhi_epi32(x[0], x[1]);
      const __m128i t2 = _mm_unpacklo_epi32(x[2], x[3]);
      const __m128i t3 = _mm_unpackhi_epi32(x[2], x[3]);
      u[0] = _mm_unpacklo_epi64(t0, t2);
      u[1] = _mm_unpackhi_epi64(t0, t2);
      u[2] = _mm_unpacklo_epi64(t1, t3);
      u[3] = _mm_unpackhi_epi64(t1, t3);
    }
  }

  // Plane bytes 16(b - 1) on: the end of block b - 1's cut, the start of b's.
  QX_TARGET_SSE4 static __m128i joined(__m128i before, __m128i cut_b, uint32_t b) {
    switch (b) {
      case 1: return _mm_blend_epi16(before, cut_b, 0xC0);
      case 2: return _mm_blend_epi16(before, cut_b, 0xF0);
      default: return _mm_blend_epi16(before, cut_b, 0xFC);
    }
  }

  // Channel Cc of group G in block B: its dwords cut, joined with the block
  // before it (`before`) and stored where that completes a register (moved
  // as in store_early), and left in `before`.
  template <uint32_t G, uint32_t B, uint32_t R, bool Start, uint32_t Cc>
  QX_TARGET_SSE4 void cut_channel(const __m128i* x, uint8_t* dst, uint32_t stride,
                                  __m128i* before, __m128i* carry) const {
    __m128i v;
    if constexpr (kExchanged) {
      // Rows 0 and 1 interleaved hold channels Cc and Cc ^ 1 of periods 0
      // and 1; rows 2 and 3 the same, exchanged, of periods 2 and 3.
      const __m128i low = Cc < 2 ? _mm_unpacklo_epi32(x[0], x[1]) : _mm_unpackhi_epi32(x[0], x[1]);
      const __m128i high = Cc < 2 ? _mm_unpacklo_epi32(x[2], x[3]) : _mm_unpackhi_epi32(x[2], x[3]);
      v = Cc % 2 == 0 ? _mm_blend_epi16(low, high, 0xF0) : _mm_blend_epi16(high, low, 0xF0);
    } else if constexpr (Cc == 0) {
      v = _mm_unpacklo_epi64(x[0], x[1]);
    } else {
      v = _mm_unpackhi_epi64(x[0], x[1]);
    }
    const __m128i r = _mm_shuffle_epi8(v, cut[Cc % 2][B]);
    constexpr uint32_t kPlane = 4 * G + Cc;
    if constexpr (B > 0)
      store_early<kPlane * R % 16, Start && B == 1>(dst + kPlane * stride + 16 * (B - 1),
                                                    joined(before[Cc], r, B), carry[kPlane]);
    before[Cc] = r;
  }

  template <uint32_t G, uint32_t B, uint32_t R, bool Start, uint32_t... Cc>
  QX_TARGET_SSE4 void cut_channels(const __m128i* x, uint8_t* dst, uint32_t stride,
                                   __m128i* before, __m128i* carry,
                                   std::integer_sequence<uint32_t, Cc...>) const {
    (cut_channel<G, B, R, Start, Cc>(x, dst, stride, before, carry), ...);
  }

  // At 24 bits, block B of group G of an input of End bytes: its rows, then
  // each of the group's channels cut.
  template <uint32_t End, uint32_t G, uint32_t B, uint32_t R = 0, bool Start = true>
  QX_TARGET_SSE4 void block(const uint8_t* src, uint8_t* dst, uint32_t stride, __m128i* before,
                            __m128i* carry) const {
    constexpr uint32_t kChannels = C - 4 * G < kRowChannels ? C - 4 * G : kRowChannels;
    __m128i x[kRowChannels];
    for (uint32_t r = 0; r < kRowChannels; r++)
      x[r] = _mm_shuffle_epi8(window<End, B, G>(src, r), widen[r / 2]);
    cut_channels<G, B, R, Start>(x, dst, stride, before, carry,
                                 std::make_integer_sequence<uint32_t, kChannels>());
  }

  // Every block of group G, the cuts of the one before kept in registers.
  template <uint32_t G, uint32_t R, bool Start, uint32_t... B>
  QX_TARGET_SSE4 void group(const uint8_t* src, uint8_t* dst, uint32_t stride, __m128i* carry,
                            std::integer_sequence<uint32_t, B...>) const {
    __m128i before[kRowChannels];
    (block<kStepBytes, G, B, R, Start>(src, dst, stride, before, carry), ...);
  }

  // At 16 bits, the step's eight periods of each channel, one register each.
  QX_TARGET_SSE4 void channels16(const uint8_t* src, __m128i* u, bool be) const {
    static_assert(W == 2);
    if constexpr (kWordRows) {
      __m128i low[4];
      __m128i high[4];
      for (uint32_t r = 0; r < 4; r++) {
        const __m128i a = window<kStepBytes, 0, 0>(src, 2 * r);
        const __m128i b = window<kStepBytes, 0, 0>(src, 2 * r + 1);
        low[r] = _mm_unpacklo_epi16(a, b);
        high[r] = _mm_unpackhi_epi16(a, b);
      }
      transpose(low, u);
      transpose(high, u + 4);
      const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
      if (be)
        for (uint32_t ch = 0; ch < C; ch++) u[ch] = _mm_shuffle_epi8(u[ch], swap);
    } else {
      (void)be;  // in the widen table
      __m128i x[kRowChannels];
      for (uint32_t r = 0; r < kRowChannels; r++)
        x[r] = _mm_shuffle_epi8(window<kStepBytes, 0, 0>(src, r), widen[0]);
      transpose(x, u);
    }
  }

  // kPeriods periods from `src` to `dst` in plane 0, planes `stride` apart,
  // the store of plane c going M = c * R % 16 bytes early, with the M bytes
  // before it from the plane's previous register (`carry`), so that where
  // plane 0's stores are aligned and R is plane_bytes % 16 every plane's
  // are. A run's first step (Start) stores where its bytes start.
  template <uint32_t R, bool Start>
  QX_TARGET_SSE4 void step(const uint8_t* src, uint8_t* dst, uint32_t stride, bool be,
                           __m128i* carry) const {
    if constexpr (W == 2) {
      __m128i u[8];
      channels16(src, u, be);
      store_planes<R, Start>(dst, stride, u, carry, std::make_integer_sequence<uint32_t, C>());
    } else {
      const auto blocks = std::make_integer_sequence<uint32_t, kBlocks>();
      group<0, R, Start>(src, dst, stride, carry, blocks);
      if constexpr (kGroups > 1) group<1, R, Start>(src, dst, stride, carry, blocks);
    }
  }

  // The same, every store where its bytes start.
  QX_TARGET_SSE4 void step(const uint8_t* src, uint8_t* dst, uint32_t stride, bool be) const {
    __m128i unused[C];
    step<0, true>(src, dst, stride, be, unused);
  }

  template <uint32_t R, bool Start, uint32_t... Ch>
  QX_TARGET_SSE4 static void store_planes(uint8_t* dst, uint32_t stride, const __m128i* u,
                                          __m128i* carry, std::integer_sequence<uint32_t, Ch...>) {
    (store_early<Ch * R % 16, Start>(dst + Ch * stride, u[Ch], carry[Ch]), ...);
  }

  template <uint32_t M, bool Start>
  QX_TARGET_SSE4 static void store_early(uint8_t* plane, __m128i v, __m128i& carry) {
    if constexpr (M == 0 || Start)
      simd::store128(plane, v);
    else
      simd::store128(plane - M, _mm_alignr_epi8(v, carry, 16 - M));
    // Only moved planes carry: stores to the others' would stay in memory.
    if constexpr (M != 0) carry = v;
  }

  // After a run ending at `end` (plane 0), the last M bytes of each plane
  // stored early: its last register once more where it lies.
  template <uint32_t R, uint32_t... Ch>
  QX_TARGET_SSE4 static void finish_early(uint8_t* end, uint32_t stride, const __m128i* carry,
                                          std::integer_sequence<uint32_t, Ch...>) {
    ((Ch * R % 16 != 0 ? simd::store128(end - 16 + Ch * stride, carry[Ch]) : void()), ...);
  }

  // At 24 bits, the four periods of one block from an input of their own
  // bytes: each plane's 12 bytes in a 16-byte store whose last 4 the next
  // periods rewrite, or, where `exact`, in 12 bytes.
  template <uint32_t G>
  QX_TARGET_SSE4 void block_alone_group(const uint8_t* src, uint8_t* dst, uint32_t stride,
                                        bool exact) const {
    constexpr uint32_t kChannels = C - 4 * G < kRowChannels ? C - 4 * G : kRowChannels;
    __m128i cuts[kRowChannels];
    block<kBlockBytes, G, 0>(src, dst, stride, cuts, nullptr);  // the first block stores none
    for (uint32_t c = 0; c < kChannels; c++) {
      uint8_t* plane = dst + (4 * G + c) * stride;
      if (exact)
        simd::store_first128(plane, cuts[c], 12);
      else
        simd::store128(plane, cuts[c]);
    }
  }
  QX_TARGET_SSE4 void block_alone(const uint8_t* src, uint8_t* dst, uint32_t stride,
                                  bool exact) const {
    static_assert(W == 3);
    block_alone_group<0>(src, dst, stride, exact);
    if constexpr (kGroups > 1) block_alone_group<1>(src, dst, stride, exact);
  }
};

// `count` periods one sample at a time.
template <uint32_t C, uint32_t W>
void by_sample(const uint8_t* in, uint8_t* out, uint32_t plane_bytes, bool be, uint32_t count) {
  for (uint32_t p = 0; p < count; p++) {
    const uint8_t* sample = in + p * C * W;
    uint8_t* dst = out + p * W;
    for (uint32_t ch = 0; ch < C; ch++, sample += W, dst += plane_bytes) {
      if (be) {
        for (uint32_t j = 0; j < W; j++) dst[j] = sample[W - 1 - j];
      } else {
        std::memcpy(dst, sample, W);
      }
    }
  }
}

// `steps` steps from `src` to `dst` in plane 0, plane c's stores c * R % 16
// bytes early (plane_split::step). Flattened: GCC merged steps that came out
// the same and called them, tables reloaded, in the loop (a fifth slower at
// six channels).
template <uint32_t C, uint32_t W, uint32_t R>
[[gnu::flatten]] QX_TARGET_SSE4 void run_steps(const plane_split<C, W>& s, const uint8_t* src,
                                               uint8_t* dst, uint32_t stride, uint32_t steps,
                                               bool be) {
  using split = plane_split<C, W>;
  constexpr uint32_t kOut = split::kPeriods * W;
  __m128i carry[C] = {};
  uint32_t k = 0;
  if constexpr (R != 0) {  // without moves the first step is like the others
    s.template step<R, true>(src, dst, stride, be, carry);
    src += split::kStepBytes;
    dst += kOut;
    k = 1;
  }
  if constexpr (split::kStepBytes <= 32) {
    // Two steps a turn: one alone spends a third of its time on the loop.
    for (; k + 2 <= steps; k += 2, src += 2 * split::kStepBytes, dst += 2 * kOut) {
      s.template step<R, false>(src, dst, stride, be, carry);
      s.template step<R, false>(src + split::kStepBytes, dst + kOut, stride, be, carry);
    }
  }
  for (; k < steps; k++, src += split::kStepBytes, dst += kOut)
    s.template step<R, false>(src, dst, stride, be, carry);
  split::template finish_early<R>(dst, stride, carry, std::make_integer_sequence<uint32_t, C>());
}

// Whole steps, then the periods left: at 16 bits one more step over the
// range's last eight, those already packed packed again alike; at 24 bits
// blocks of four, the last over the range's last four. A range shorter
// than a block goes sample by sample.
template <uint32_t C, uint32_t W>
QX_TARGET_SSE4 void range_382m_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                                    uint32_t first, uint32_t count) {
  const uint32_t plane_bytes = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]) / C;
  uint8_t* out = payload + first * W;
  const bool be = big_endian_input(enc);
  if constexpr (C == 1) {
    // One plane: the input itself, each sample reversed where big-endian.
    (void)plane_bytes;
    if (be)
      lpcm::swap_copy_sse4(enc, in, out, count * W);
    else
      std::memcpy(out, in, count * W);
  } else if constexpr (W == 2) {
    using split = plane_split<C, W>;
    if (count < split::kPeriods) {
      by_sample<C, W>(in, out, plane_bytes, be, count);
      return;
    }
    const split s(enc);
    // Stores off multiples of 16 ran at two thirds of the speed. Where a
    // head of periods (each moves a plane by 2 bytes) aligns plane 0, the
    // steps start after it, the others' stores moved to align them too
    // (frames of 1601, 1602 and 2002 periods leave remainders 2 and 4); the
    // head goes as one step from the range's start, packed again alike after.
    uint32_t head = 0;
    uint32_t remainder = 0;
    const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) % 16);
    if (count >= 2 * split::kPeriods && at % 2 == 0) {
      head = (16 - at) / 2 % 8;
      if (head > 0) s.step(in, out, plane_bytes, be);
      remainder = plane_bytes % 16;
    }
    const uint32_t steps = (count - head) / split::kPeriods;
    const uint8_t* src = in + head * split::kPeriodBytes;
    uint8_t* dst = out + head * W;
    switch (remainder) {
      case 2: run_steps<C, W, 2>(s, src, dst, plane_bytes, steps, be); break;
      case 4: run_steps<C, W, 4>(s, src, dst, plane_bytes, steps, be); break;
      default: run_steps<C, W, 0>(s, src, dst, plane_bytes, steps, be); break;
    }
    if ((count - head) % split::kPeriods != 0) {
      const uint32_t p = count - split::kPeriods;
      s.step(in + p * split::kPeriodBytes, out + p * W, plane_bytes, be);
    }
  } else {
    using split = plane_split<C, W>;
    if (count < split::kBlockPeriods) {
      by_sample<C, W>(in, out, plane_bytes, be, count);
      return;
    }
    const split s(enc);
    // As at 16 bits, a head aligns plane 0 (a period moves a plane by 3
    // bytes, and 3 * 11 = 1 mod 16), packed as one step from the range's
    // start. Up to six channels the other planes' stores are moved too
    // (frames of 801, 1601, 1602 and 2002 periods leave remainders 3 and
    // 6): at 29.97 fps a quarter faster at two and four channels, a few
    // percent at six; at eight, where the moves' shuffles and carried
    // registers cost more than the misaligned stores, a tenth slower, so
    // there only aligned planes take a head.
    constexpr bool kMoves = C <= 6;
    uint32_t head = 0;
    uint32_t remainder = 0;
    if ((kMoves || plane_bytes % 16 == 0) && count >= 2 * split::kPeriods) {
      const auto at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out) % 16);
      head = (16 - at) * 11 % 16;
      if (head > 0) s.step(in, out, plane_bytes, be);
      remainder = plane_bytes % 16;
    }
    const uint32_t steps = count < split::kPeriods ? 0 : (count - head) / split::kPeriods;
    const uint8_t* src = in + head * split::kPeriodBytes;
    uint8_t* dst = out + head * W;
    if (steps > 0) {
      if (kMoves && remainder == 3)
        run_steps<C, W, kMoves ? 3 : 0>(s, src, dst, plane_bytes, steps, be);
      else if (kMoves && remainder == 6)
        run_steps<C, W, kMoves ? 6 : 0>(s, src, dst, plane_bytes, steps, be);
      else
        run_steps<C, W, 0>(s, src, dst, plane_bytes, steps, be);
    }
    // The periods left by blocks, the last over the range's last four; only
    // a block at a plane's end keeps its stores to its own bytes.
    const uint32_t plane_end = plane_bytes - 4 - first * W;  // a block spills 4 bytes
    for (uint32_t p = head + steps * split::kPeriods; p < count;) {
      const uint32_t at = p + 4 <= count ? p : count - 4;
      s.block_alone(in + at * split::kPeriodBytes, out + at * W, plane_bytes,
                    (at + 4) * W > plane_end);
      p = at + 4;
    }
  }
}

template <uint32_t C, uint32_t W>
void frame_382m_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t /*length*/) {
  range_382m_sse4<C, W>(enc, in, out, 0,
                        static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]));
}

// The widen tables: byte o of a row (dword o / 4, byte o % 4 of it) from
// its window, the channels of rows 2 and 3 exchanged where the rows are
// (plane_split::kExchanged); the cut tables: a channel's 12 bytes of a
// block from its dwords, to where they lie in the plane's 16-byte stores
// (block b's turned by 12b bytes). 0x80 takes none.
void build_382m_sse4_tables(pcm_encoder* enc, uint32_t channels, uint32_t width) {
  const bool be = big_endian_input(enc);
  const uint32_t dword_periods = width == 2 ? 2 : 1;
  const uint32_t row_channels = channels == 2 ? 2 : 4;
  const uint32_t per_channel = 4 / row_channels;  // dwords of a channel in a row
  const bool exchanged = width == 3 && row_channels == 4;
  std::memset(enc->pack_table, 0, sizeof enc->pack_table);
  for (uint32_t h = 0; h < 2; h++)
    for (uint32_t o = 0; o < 16; o++) {
      const uint32_t dword = o / 4;
      const uint32_t in_dword = o % 4;
      const uint32_t period = dword % per_channel * dword_periods + in_dword / width;
      const uint32_t channel = row_dword(exchanged, dword / per_channel, 2 * h);
      const uint32_t j = in_dword % width;
      const uint32_t src = period * channels * width + channel * width + (be ? width - 1 - j : j);
      pack_table16(enc, kWidenTable + h)[o] =
          in_dword < width * dword_periods ? static_cast<uint8_t>(src) : uint8_t{0x80};
    }
  for (uint32_t k = 0; k < 2; k++)
    for (uint32_t b = 0; b < 4; b++)
      for (uint32_t o = 0; o < 16; o++) {
        const uint32_t t = (o + 16 - 12 * b % 16) % 16;  // byte t of the block
        const uint32_t dword = gathered_dword(exchanged, k, t / 3);
        pack_table16(enc, kCutTable + 4 * k + b)[o] =
            t < 12 ? static_cast<uint8_t>(dword * 4 + t % 3) : uint8_t{0x80};
      }
}

template <uint32_t W, uint32_t... C>
void install_382m_sse4_at(pcm_encoder* enc, uint32_t channels,
                          std::integer_sequence<uint32_t, C...>) {
  ((channels == C + 1
        ? (enc->pack = frame_382m_sse4<C + 1, W>, enc->pack_range = range_382m_sse4<C + 1, W>, 0)
        : 0),
   ...);
}

}  // namespace

bool install_382m_sse4(pcm_encoder* enc) {
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const uint32_t width = enc->settings.bits_code == 0 ? 2u : 3u;
  if (channels < 1 || channels > 8) return false;
  build_382m_sse4_tables(enc, channels, width);
  const auto seq = std::make_integer_sequence<uint32_t, 8>();
  if (width == 2)
    install_382m_sse4_at<2>(enc, channels, seq);
  else
    install_382m_sse4_at<3>(enc, channels, seq);
  return true;
}

}  // namespace qx::aes3
#endif
