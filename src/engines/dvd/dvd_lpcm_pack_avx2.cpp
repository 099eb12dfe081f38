// AVX2 group packing at 20 and 24 bits. Where a group's output fits a
// register (up to five channels, or six at 20 bits) a step is in-lane byte
// picks from the loaded register and from its lanes swapped, one or more
// whole groups; where the group's input passes 32 bytes (six channels at 20
// bits), two groups go at once, from their first, second and last 16
// bytes, and an odd last one as a pair of itself. Larger groups are
// covered by chunks: a 16-byte lane turns four samples into their high parts
// (eight bytes) and their low parts (four bytes, or two of merged nibbles),
// eight samples to a register, overlapping where the sample count is not a
// multiple of eight.
// A range's last step loads early, through tables for that, rather than
// past the input's end (a group's pair step reads only its own bytes).
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <algorithm>
#include <cstring>
#include <utility>

#include "engines/dvd/dvd_lpcm.h"

namespace qx::dvd {
namespace {

// Whether a group's output fits a register and its input three lanes.
constexpr bool windowed(uint32_t channels, bool nibbles) {
  return out_group(channels, nibbles) <= 32 && in_group(channels) <= 48;
}

// Whole groups per step of a windowed packing.
constexpr uint32_t window_groups(uint32_t channels, bool nibbles) {
  if (in_group(channels) > 32) return 1;
  return std::min(32 / in_group(channels), 32 / out_group(channels, nibbles));
}

// Whether a step's input passes 32 bytes: its last 16 are a third source.
constexpr bool third_source(uint32_t channels, bool nibbles) {
  return window_groups(channels, nibbles) * in_group(channels) > 32;
}

// Where a larger group's chunks start, in samples: eight-sample chunks, then
// at most one of four samples.
struct chunk_plan {
  uint32_t eights[2];
  uint32_t eight_count;
  uint32_t four;
  bool has_four;
};

constexpr chunk_plan plan_of(uint32_t channels) {
  const uint32_t samples = 2 * channels;
  chunk_plan p{};
  uint32_t s = 0;
  for (; s + 8 <= samples; s += 8) p.eights[p.eight_count++] = s;
  if (samples - s > 4) {
    p.eights[p.eight_count++] = samples - 8;
  } else if (samples > s) {
    p.four = samples - 4;
    p.has_four = true;
  }
  return p;
}

// Bytes a group's chunks read from its start: a lane reads 16.
constexpr uint32_t reach_of(uint32_t channels) {
  const chunk_plan p = plan_of(channels);
  uint32_t reach = p.has_four ? p.four * kWidth + 16 : 0;
  for (uint32_t k = 0; k < p.eight_count; k++) reach = std::max(reach, p.eights[k] * kWidth + 28);
  return reach;
}

static_assert(plan_of(6).eight_count == 1 && plan_of(6).has_four && plan_of(6).four == 8);
static_assert(plan_of(7).eight_count == 2 && plan_of(7).eights[1] == 6 && !plan_of(7).has_four);
static_assert(reach_of(8) <= 64 && out_group(8, false) <= 64, "a group fits the local copy");

// Tables (pack_table32): 0 to 2 the first pick from the step's sources
// (see pick_sources); 3 to 5 the same for the second pick (at 20 bits: the
// low part's second nibble); 6 the bits kept of the first pick and 7 those
// kept of the second once moved down; 8 to 13 are 0 to 5 for loads made
// tail_back bytes early, built only for the steps (the pairs of groups
// take none). Chunks read the picks from the register only.
constexpr uint32_t kTables = 14;
constexpr uint32_t kEarly = 8;

QX_TARGET_AVX2 inline void load_tables(const pcm_encoder* enc, __m256i* t) {
  for (uint32_t k = 0; k < kTables; k++)
    t[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pack_table32(enc, k)));
}

// How early the loads of a range's last step start so that they end at its
// end.
constexpr uint32_t tail_back(uint32_t channels, bool nibbles) {
  if (!windowed(channels, nibbles)) return reach_of(channels) - in_group(channels);
  const uint32_t step_in = window_groups(channels, nibbles) * in_group(channels);
  return step_in >= 32 ? 0 : 32 - step_in;
}

template <bool Nibbles>
QX_TARGET_AVX2 inline __m256i merge(__m256i a, __m256i b, const __m256i* masks) {
  if constexpr (!Nibbles) return a;
  return _mm256_or_si256(_mm256_and_si256(a, masks[0]),
                         _mm256_and_si256(_mm256_srli_epi16(b, 4), masks[1]));
}

// Sources of a windowed step. With a third source, its first and second 16
// bytes and its last 16, each in both lanes: loaded so, no lane permute
// is needed. Without one, the loaded register and its lanes swapped: the
// two loads would cost more than the permute.
constexpr uint32_t kFirst = 1, kSecond = 2, kLast = 4;

// One pick of a windowed step from the sources in Sources: tables t[0]
// (first), t[1] (second) and t[2] (last).
template <uint32_t Sources>
QX_TARGET_AVX2 inline __m256i pick_sources(__m256i first, __m256i second, __m256i last,
                                           const __m256i* t) {
  static_assert((Sources & (kFirst | kSecond)) != 0);
  __m256i a = (Sources & kSecond) != 0 ? _mm256_shuffle_epi8(second, t[1])
                                       : _mm256_shuffle_epi8(first, t[0]);
  if constexpr ((Sources & (kFirst | kSecond)) == (kFirst | kSecond))
    a = _mm256_or_si256(a, _mm256_shuffle_epi8(first, t[0]));
  if constexpr ((Sources & kLast) != 0) a = _mm256_or_si256(a, _mm256_shuffle_epi8(last, t[2]));
  return a;
}

// A windowed step on its sources; Second are the sources of the second
// pick.
template <bool Nibbles, bool Third, uint32_t Second>
QX_TARGET_AVX2 inline __m256i pick_loaded(__m256i first, __m256i second, __m256i last,
                                          const __m256i* t, const __m256i* masks) {
  constexpr uint32_t kAll = kFirst | kSecond | (Third ? kLast : 0);
  const __m256i a = pick_sources<kAll>(first, second, last, t);
  if constexpr (!Nibbles)
    return a;
  else
    return merge<true>(a, pick_sources<Second>(first, second, last, t + 3), masks);
}

// A windowed step without a third source on its loaded input `v`, with `t`
// its tables: the sources are `v` and its lanes swapped.
template <bool Nibbles, uint32_t Second>
QX_TARGET_AVX2 inline __m256i pick_register(__m256i v, const __m256i* t, const __m256i* masks) {
  return pick_loaded<Nibbles, false, Second>(v, _mm256_permute2x128_si256(v, v, 0x01), v, t,
                                             masks);
}

// The same from `in` (the step's start).
template <bool Nibbles, uint32_t Second>
QX_TARGET_AVX2 inline __m256i pick_window(const uint8_t* in, const __m256i* t,
                                          const __m256i* masks) {
  return pick_register<Nibbles, Second>(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in)), t, masks);
}

// With a third source, a group's first lane (the high parts of its first
// eight samples, all below input byte 32) takes the first two sources and
// its second lane all three, so the second lanes' picks would fill only
// half of each register. Two groups at once instead: one register holds
// both groups' first lanes and one both second lanes, each group in its own
// lane, their sources loaded so; two lane permutes then give each group its
// register. The tables are a single step's, each lane broadcast to both.
struct pair_tables {
  __m256i heads[2];  // first pick, first and second source
  __m256i rests[6];  // first and second picks, all sources
  __m256i masks[2];
  QX_TARGET_AVX2 explicit pair_tables(const pcm_encoder* enc) {
    auto lane = [enc](uint32_t k, uint32_t half) QX_TARGET_AVX2 {
      return simd::broadcast128(pack_table32(enc, k) + 16 * half);
    };
    for (uint32_t k = 0; k < 2; k++) heads[k] = lane(k, 0);
    for (uint32_t k = 0; k < 6; k++) rests[k] = lane(k, 1);
    for (uint32_t k = 0; k < 2; k++) masks[k] = lane(6 + k, 1);
  }
};

struct group_pair {
  __m256i first, second;
};

// With Single, both lanes take the group at `in`, and only `first` counts.
template <bool Nibbles, uint32_t Second, uint32_t kInGroup, bool Single = false>
QX_TARGET_AVX2 inline group_pair pair_of_groups(const uint8_t* in, const pair_tables& p) {
  // Each low lane's 32-byte load ends inside the next group.
  static_assert(kInGroup >= 16);
  auto lanes = [in](uint32_t at) QX_TARGET_AVX2 {
    if constexpr (Single)
      return simd::broadcast128(in + at);
    else
      return simd::load_lanes_over_low(in + at, in + kInGroup + at);
  };
  const __m256i first = lanes(0);
  const __m256i second = lanes(16);
  const __m256i last = lanes(kInGroup - 16);
  const __m256i heads = pick_sources<kFirst | kSecond>(first, second, last, p.heads);
  const __m256i rests = pick_loaded<Nibbles, true, Second>(first, second, last, p.rests, p.masks);
  return {_mm256_permute2x128_si256(heads, rests, 0x20),
          _mm256_permute2x128_si256(heads, rests, 0x31)};
}

// Pairs of groups from the start of `groups` groups, `writable` bytes from
// `out` to the payload's end, then an odd last one (most often the group
// that completes a split one) as a pair of itself, so that no other tables
// load. Each register is stored whole, its last two bytes rewritten by the
// next, except at the payload's end.
template <bool Nibbles, uint32_t Second, uint32_t kInGroup, uint32_t kOutGroup>
QX_TARGET_AVX2 inline void pack_pairs(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                      uint32_t groups, uint32_t writable) {
  const pair_tables pair(enc);
  constexpr uint32_t kReach = kOutGroup + 32;  // output bytes a pair's whole stores span
  const uint32_t whole =
      std::min(groups / 2, writable >= kReach ? (writable - kReach) / (2 * kOutGroup) + 1 : 0);
  for (uint32_t j = 0; j < whole; j++) {
    const group_pair r = pair_of_groups<Nibbles, Second, kInGroup>(in + 2 * j * kInGroup, pair);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j * kOutGroup), r.first);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (2 * j + 1) * kOutGroup), r.second);
  }
  uint32_t done = 2 * whole;
  if (done + 2 <= groups) {
    // The payload's last pair: its first register still fits whole.
    const group_pair r = pair_of_groups<Nibbles, Second, kInGroup>(in + done * kInGroup, pair);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done * kOutGroup), r.first);
    const uint32_t at = (done + 1) * kOutGroup;
    simd::store_within(out + at, r.second, kOutGroup, writable - at);
    done += 2;
  }
  if (done < groups) {
    const uint32_t at = done * kOutGroup;
    const uint8_t* last = in + done * kInGroup;
    const group_pair r = pair_of_groups<Nibbles, Second, kInGroup, true>(last, pair);
    simd::store_within(out + at, r.first, kOutGroup, writable - at);
  }
}

template <bool Nibbles>
QX_TARGET_AVX2 inline __m256i pick_lanes(__m256i v, const __m256i* t, const __m256i* masks) {
  return merge<Nibbles>(_mm256_shuffle_epi8(v, t[0]),
                        Nibbles ? _mm256_shuffle_epi8(v, t[3]) : v, masks);
}

// One group too large for a windowed step, all its loads made before its
// first store.
template <uint32_t C, bool Nibbles>
QX_TARGET_AVX2 inline void pack_group(const uint8_t* in, uint8_t* out, const __m256i* t,
                                      const __m256i* masks) {
  constexpr chunk_plan kPlan = plan_of(C);
  constexpr uint32_t kLowAt = 4 * C;
  __m256i eights[2];
  for (uint32_t k = 0; k < kPlan.eight_count; k++) {
    const uint8_t* at = in + kPlan.eights[k] * kWidth;
    eights[k] = simd::load_lanes(at, at + 4 * kWidth);
  }
  __m256i four = _mm256_setzero_si256();
  if constexpr (kPlan.has_four)
    four = _mm256_castsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kPlan.four * kWidth)));

  for (uint32_t k = 0; k < kPlan.eight_count; k++) {
    const uint32_t s = kPlan.eights[k];
    // High parts of both lanes to the low 16 bytes, low parts after them.
    const __m256i r = _mm256_permutevar8x32_epi32(pick_lanes<Nibbles>(eights[k], t, masks),
                                                  _mm256_setr_epi32(0, 1, 4, 5, 2, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * s), _mm256_castsi256_si128(r));
    const auto lows = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_extracti128_si256(r, 1)));
    if constexpr (Nibbles) {
      // Two bytes from each lane, two bytes apart.
      const auto bytes = static_cast<uint32_t>((lows | lows >> 16) & 0xFFFFFFFFu);
      std::memcpy(out + kLowAt + s / 2, &bytes, 4);
    } else {
      std::memcpy(out + kLowAt + s, &lows, 8);
    }
  }
  if constexpr (kPlan.has_four) {
    // The low parts of a lane sit in its bytes 8-11 (8-9 at 20 bits).
    const __m128i r = _mm256_castsi256_si128(pick_lanes<Nibbles>(four, t, masks));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * kPlan.four), r);
    if constexpr (Nibbles) {
      const auto bytes = static_cast<uint16_t>(_mm_extract_epi16(r, 4));
      std::memcpy(out + kLowAt + kPlan.four / 2, &bytes, 2);
    } else {
      const auto bytes = static_cast<uint32_t>(_mm_extract_epi32(r, 2));
      std::memcpy(out + kLowAt + kPlan.four, &bytes, 4);
    }
  }
}

// `groups` whole groups from `in` to `out` by steps without a third
// source, `writable` bytes from `out` to the payload's end.
template <uint32_t C, bool Nibbles, uint32_t Second>
QX_TARGET_AVX2 void pack_steps(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                               uint32_t groups, uint32_t writable) {
  static_assert(!third_source(C, Nibbles));
  constexpr uint32_t kInGroup = in_group(C);
  constexpr uint32_t kOutGroup = out_group(C, Nibbles);
  constexpr bool kWindow = windowed(C, Nibbles);
  constexpr uint32_t kStep = kWindow ? window_groups(C, Nibbles) : 1;
  constexpr uint32_t kStepIn = kStep * kInGroup;
  constexpr uint32_t kStepOut = kStep * kOutGroup;
  __m256i t[kTables];
  load_tables(enc, t);
  const __m256i* masks = t + 6;
  const uint32_t length = groups * kInGroup;
  uint32_t steps = groups / kStep;
  if constexpr (kWindow) {
    // Whole 32-byte loads and stores, each store's tail rewritten by the
    // next.
    steps = std::min(steps, length >= 32 ? (length - 32) / kStepIn + 1 : 0);
    steps = std::min(steps, writable >= 32 ? (writable - 32) / kStepOut + 1 : 0);
    // Two steps at a time, both loaded before either store.
    uint32_t k = 0;
    for (; k + 2 <= steps; k += 2) {
      const __m256i r0 = pick_window<Nibbles, Second>(in + k * kStepIn, t, masks);
      const __m256i r1 = pick_window<Nibbles, Second>(in + (k + 1) * kStepIn, t, masks);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * kStepOut), r0);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + (k + 1) * kStepOut), r1);
    }
    if (k < steps) {
      const __m256i r = pick_window<Nibbles, Second>(in + k * kStepIn, t, masks);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + k * kStepOut), r);
    }
  } else {
    constexpr uint32_t kReach = reach_of(C);
    steps = std::min(steps, length >= kReach ? (length - kReach) / kInGroup + 1 : 0);
    for (uint32_t k = 0; k < steps; k++)
      pack_group<C, Nibbles>(in + k * kInGroup, out + k * kOutGroup, t, masks);
  }
  constexpr uint32_t kBack = tail_back(C, Nibbles);
  const __m256i* early = t + kEarly;
  // A windowed step's register of `bytes` output bytes, stored whole where
  // the payload has room.
  auto store = [&](uint8_t* dst, __m256i r, uint32_t bytes) QX_TARGET_AVX2 {
    simd::store_within(dst, r, bytes, writable - static_cast<uint32_t>(dst - out));
  };
  for (uint32_t done = steps * kStep; done < groups; done += kStep) {
    const uint32_t n = std::min(kStep, groups - done);
    const uint32_t in_at = done * kInGroup;
    uint8_t* dst = out + done * kOutGroup;
    if (n == kStep && in_at >= kBack) {
      // Loads that end at the step's end, through the tables for them.
      if constexpr (kWindow)
        store(dst, pick_window<Nibbles, Second>(in + in_at - kBack, early, masks), kStepOut);
      else
        pack_group<C, Nibbles>(in + in_at - kBack, dst, early, masks);
      continue;
    }
    if constexpr (kWindow) {
      // The step's input is at most 32 bytes: loaded as it is, the rest
      // zero.
      const __m256i v = simd::load_first256(in + in_at, n * kInGroup);
      store(dst, pick_register<Nibbles, Second>(v, t, masks), n * kOutGroup);
    } else {
      alignas(32) uint8_t window[64] = {};
      alignas(32) uint8_t result[64];
      std::memcpy(window, in + in_at, n * kInGroup);
      pack_group<C, Nibbles>(window, result, t, masks);
      std::memcpy(dst, result, n * kOutGroup);
    }
  }
}

// `groups` whole groups from `in` to `out`, `writable` bytes from `out` to
// the payload's end.
template <uint32_t C, bool Nibbles, uint32_t Second>
QX_TARGET_AVX2 void pack_groups(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                uint32_t groups, uint32_t writable) {
  if constexpr (third_source(C, Nibbles))
    pack_pairs<Nibbles, Second, in_group(C), out_group(C, Nibbles)>(enc, in, out, groups,
                                                                   writable);
  else
    pack_steps<C, Nibbles, Second>(enc, in, out, groups, writable);
}

template <uint32_t C, bool Nibbles, uint32_t Second>
void frame_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  pack_groups<C, Nibbles, Second>(enc, in, out, length / (2 * C * kWidth),
                                  static_cast<uint32_t>(enc->out_frame_bytes[0]));
}

template <uint32_t C, bool Nibbles, uint32_t Second>
void range_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload, uint32_t first,
                uint32_t count) {
  constexpr uint32_t kOutGroup = out_group(C, Nibbles);
  const auto frame_out = static_cast<uint32_t>(enc->out_frame_bytes[0]);
  pack_groups<C, Nibbles, Second>(enc, in, payload + first * kOutGroup, count,
                                  frame_out - first * kOutGroup);
}

template <bool Nibbles, uint32_t Second, uint32_t... C>
void install(pcm_encoder* enc, uint32_t channels, std::integer_sequence<uint32_t, C...>) {
  ((channels == C + 1 ? (enc->pack = frame_avx2<C + 1, Nibbles, Second>,
                         enc->pack_range = range_avx2<C + 1, Nibbles, Second>, 0)
                      : 0),
   ...);
}

// Output byte o (in lane `lane`) of tables picks[base..base+2] takes input
// byte i of a step whose loads span `span` bytes.
void set_pick(uint8_t* const* picks, bool window, uint32_t span, uint32_t lane, uint32_t o,
              uint32_t i, uint32_t base) {
  const bool third = window && span > 32;
  // Second picks take the last source where it holds the byte, which can
  // leave the second one unused for them.
  if (third && (i >= 32 || (base == 3 && i >= span - 16)))
    picks[base + 2][o] = static_cast<uint8_t>(i - (span - 16));
  else if (third)
    picks[base + i / 16][o] = static_cast<uint8_t>(i % 16);
  else if (!window || i / 16 == lane)  // the register's own lane
    picks[base][o] = static_cast<uint8_t>(i % 16);
  else
    picks[base + 1][o] = static_cast<uint8_t>(i % 16);
}

}  // namespace

bool install_pack_avx2(pcm_encoder* enc) {
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const bool nibbles = enc->settings.bits_code == 1;
  // At three channels and 20 bits a step holds one group (15 bytes) a
  // register, where the SSE4 one takes two in two stores: 14.7 GB/s against
  // 10.7, so the SSE4 packer runs there.
  if (nibbles && channels == 3) return false;
  const bool be = big_endian_input(enc);
  const uint32_t first = be ? 0 : 2;  // the high part's most significant byte
  const uint32_t second = 1;
  const uint32_t low = be ? 2 : 0;
  uint8_t* tables[kTables];
  for (uint32_t k = 0; k < kTables; k++) tables[k] = pack_table32(enc, k);
  std::memset(enc->pack_table, 0x80, sizeof enc->pack_table);
  std::memset(enc->pack_table[3], 0, 64);  // tables 6 and 7
  const bool window = windowed(channels, nibbles);
  const uint32_t step_in = window_groups(channels, nibbles) * in_group(channels);
  const uint32_t back = tail_back(channels, nibbles);
  const uint32_t sets = third_source(channels, nibbles) ? 1 : 2;  // early ones or not
  for (uint32_t early = 0; early < sets; early++) {
    uint8_t* const* picks = tables + (early == 0 ? 0 : kEarly);
    // Output byte o of a register takes input byte `a` (and `b`, a low
    // nibble, when `b` is not 0xFF), counted from the step's start.
    auto set = [&](uint32_t o, uint32_t a, uint32_t b) {
      if (early != 0) a += back, b += b == 0xFF ? 0 : back;
      const uint32_t lane = o / 16;
      set_pick(picks, window, step_in + back, lane, o, a, 0);
      tables[6][o] = b == 0xFF ? 0xFF : 0xF0;
      if (b == 0xFF) return;
      set_pick(picks, window, step_in + back, lane, o, b, 3);
      tables[7][o] = 0x0F;
    };
    // A group's output in the order of its samples (`samples` of them from
    // input byte `in`) to output byte `out`.
    auto place = [&](uint32_t samples, uint32_t in, uint32_t out) {
      const uint32_t low_at = out + 2 * samples;
      for (uint32_t i = 0; i < samples; i++) {
        set(out + 2 * i, in + i * kWidth + first, 0xFF);
        set(out + 2 * i + 1, in + i * kWidth + second, 0xFF);
        if (!nibbles) set(low_at + i, in + i * kWidth + low, 0xFF);
      }
      if (nibbles)
        for (uint32_t i = 0; i < samples / 2; i++)
          set(low_at + i, in + 2 * i * kWidth + low, in + (2 * i + 1) * kWidth + low);
    };
    if (window) {
      for (uint32_t g = 0; g < window_groups(channels, nibbles); g++)
        place(2 * channels, g * in_group(channels), g * out_group(channels, nibbles));
    } else {
      // Four samples per lane, their low parts from byte 8 of the lane on.
      for (uint32_t lane = 0; lane < 2; lane++) place(4, 0, 16 * lane);
    }
  }
  const auto seq = std::make_integer_sequence<uint32_t, 8>();
  // The sources any second pick, main or early, takes bytes from: the
  // packers are built for the sets that occur, each set rounded up to one
  // (a table that picks nothing gives zeros).
  uint32_t sources = 0;
  for (uint32_t o = 0; o < 32; o++)
    for (uint32_t k = 0; k < 3; k++)
      if (tables[3 + k][o] != 0x80 || tables[kEarly + 3 + k][o] != 0x80) sources |= 1u << k;
  if (!nibbles)
    install<false, 0>(enc, channels, seq);
  else if (sources == (kFirst | kLast))
    install<true, kFirst | kLast>(enc, channels, seq);
  else if ((sources & kLast) != 0)
    install<true, kFirst | kSecond | kLast>(enc, channels, seq);
  else if (sources == kSecond)
    install<true, kSecond>(enc, channels, seq);
  else
    install<true, kFirst | kSecond>(enc, channels, seq);
  return true;
}

}  // namespace qx::dvd
#endif
