// SSE4 group packing at 20 and 24 bits. A step is a few whole groups, read
// as up to three 16-byte loads and written as up to three 16-byte stores,
// each set overlapping so that it spans the step's bytes exactly: a step
// reads and writes its own groups only, at any place in any buffer. Each
// stored register is the OR of one byte pick from each load its bytes come
// from, the fewest loads that hold them; at 20 bits a second pick brings
// the nibble merged into each low-part byte. Where a range's groups are not
// a whole number of steps its last step moves back to end at the range's
// end and packs some groups again, to the same bytes (input and output
// never overlap); a range shorter than a step loads and stores only its
// bytes.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <bit>
#include <cstring>
#include <utility>

#include "engines/dvd/dvd_lpcm.h"

namespace qx::dvd {
namespace {

constexpr uint32_t kMaxRegisters = 3;
constexpr uint32_t kTables = sizeof(pcm_encoder::pack_table) / 16;
constexpr uint32_t kNone = ~0u;

// Where a step's loads and stores start, in bytes from its start.
struct step_plan {
  uint32_t groups;
  uint32_t loads;
  uint32_t load_at[kMaxRegisters];
  uint32_t stores;
  uint32_t store_at[kMaxRegisters];
};

// Per byte order (little-endian input first), width (24 bits, then 20) and
// channel count. The group counts and offsets are those of the fewest picks
// per input byte among every placement of steps up to 64 input bytes, except
// at 24 bits for two and three channels: there steps of three loads
// measured faster than those of four with fewer picks.
constexpr step_plan kPlans[2][2][8] = {
    {
        {
            {5, 2, {0, 14}, 2, {0, 14}},
            {4, 3, {0, 16, 32}, 3, {0, 16, 32}},
            {2, 3, {0, 4, 20}, 3, {0, 14, 20}},
            {2, 3, {0, 16, 32}, 3, {0, 16, 32}},
            {1, 2, {0, 14}, 2, {0, 14}},
            {1, 3, {0, 8, 20}, 3, {0, 6, 20}},
            {1, 3, {0, 10, 26}, 3, {0, 10, 26}},
            {1, 3, {0, 16, 32}, 3, {0, 16, 32}},
        },
        {
            {6, 3, {0, 5, 20}, 2, {0, 14}},
            {3, 3, {0, 5, 20}, 2, {0, 14}},
            {2, 3, {0, 5, 20}, 2, {0, 14}},
            {2, 3, {0, 16, 32}, 3, {0, 8, 24}},
            {1, 2, {0, 14}, 2, {0, 9}},
            {1, 3, {0, 8, 20}, 2, {0, 14}},
            {1, 3, {0, 10, 26}, 3, {0, 6, 19}},
            {1, 3, {0, 16, 32}, 3, {0, 10, 24}},
        },
    },
    {
        {
            {5, 2, {0, 14}, 2, {0, 14}},
            {4, 3, {0, 16, 32}, 3, {0, 16, 32}},
            {2, 3, {0, 4, 20}, 3, {0, 4, 20}},
            {2, 3, {0, 16, 32}, 3, {0, 16, 32}},
            {1, 2, {0, 14}, 2, {0, 14}},
            {1, 3, {0, 7, 20}, 3, {0, 5, 20}},
            {1, 3, {0, 10, 26}, 3, {0, 10, 26}},
            {1, 3, {0, 16, 32}, 3, {0, 16, 32}},
        },
        {
            {6, 3, {0, 4, 20}, 2, {0, 14}},
            {3, 3, {0, 4, 20}, 2, {0, 14}},
            {2, 3, {0, 4, 20}, 2, {0, 14}},
            {2, 3, {0, 16, 32}, 3, {0, 8, 24}},
            {1, 2, {0, 14}, 2, {0, 9}},
            {1, 3, {0, 4, 20}, 2, {0, 14}},
            {1, 3, {0, 10, 26}, 3, {0, 7, 19}},
            {1, 3, {0, 16, 32}, 3, {0, 11, 24}},
        },
    },
};

constexpr const step_plan& plan_of(uint32_t channels, bool nibbles, bool big_endian) {
  return kPlans[big_endian ? 1 : 0][nibbles ? 1 : 0][channels - 1];
}

// The input bytes (from the step's start) output byte `o` of a step takes:
// `first`, and at 20 bits for a low-part byte `second`, whose top nibble
// becomes its bottom one (kNone elsewhere).
struct byte_source {
  uint32_t first;
  uint32_t second;
};

constexpr byte_source source_of(uint32_t channels, bool nibbles, bool big_endian, uint32_t o) {
  const uint32_t base = o / out_group(channels, nibbles) * in_group(channels);
  const uint32_t r = o % out_group(channels, nibbles);
  const uint32_t low = big_endian ? 2u : 0u;  // the byte a low part comes from
  if (r < 4 * channels) {
    const uint32_t byte = r % 2 == 0 ? (big_endian ? 0u : 2u) : 1u;  // most significant first
    return {base + r / 2 * kWidth + byte, kNone};
  }
  const uint32_t l = r - 4 * channels;
  if (!nibbles) return {base + l * kWidth + low, kNone};
  return {base + 2 * l * kWidth + low, base + (2 * l + 1) * kWidth + low};
}

constexpr bool load_holds(const step_plan& p, uint32_t k, uint32_t i) {
  return p.load_at[k] <= i && i < p.load_at[k] + 16;
}

// The loads (bit k for load k) the first or second picks of store m read:
// the fewest that hold their bytes, the lowest such set; kNone if none do.
constexpr uint32_t cover_of(uint32_t channels, bool nibbles, bool big_endian, uint32_t m,
                            bool second) {
  const step_plan& p = plan_of(channels, nibbles, big_endian);
  uint32_t best = kNone;
  for (uint32_t set = 0; set < 1u << p.loads; set++) {
    if (best != kNone && std::popcount(set) >= std::popcount(best)) continue;
    bool held = true;
    for (uint32_t o = 0; o < 16; o++) {
      const byte_source s = source_of(channels, nibbles, big_endian, p.store_at[m] + o);
      const uint32_t i = second ? s.second : s.first;
      if (i == kNone) continue;
      bool in_set = false;
      for (uint32_t k = 0; k < p.loads; k++)
        in_set = in_set || ((set >> k & 1) != 0 && load_holds(p, k, i));
      held = held && in_set;
    }
    if (held) best = set;
  }
  return best;
}

// The picks a step makes. Tables go in the order of stores, first picks
// before second ones, loads; then one nibble mask per store with second
// picks.
struct step_picks {
  uint32_t first[kMaxRegisters];
  uint32_t second[kMaxRegisters];
  uint32_t tables;

  constexpr uint32_t table_of(uint32_t m, bool is_second, uint32_t k) const {
    uint32_t t = 0;
    for (uint32_t j = 0; j < m; j++)
      t += static_cast<uint32_t>(std::popcount(first[j]) + std::popcount(second[j]));
    if (is_second) t += static_cast<uint32_t>(std::popcount(first[m]));
    const uint32_t set = is_second ? second[m] : first[m];
    return t + static_cast<uint32_t>(std::popcount(set & ((1u << k) - 1)));
  }
  constexpr uint32_t mask_of(uint32_t m) const {
    uint32_t t = table_of(kMaxRegisters - 1, true, kMaxRegisters);
    for (uint32_t j = 0; j < m; j++) t += second[j] != 0 ? 1u : 0u;
    return t;
  }
};

constexpr step_picks picks_of(uint32_t channels, bool nibbles, bool big_endian) {
  const step_plan& p = plan_of(channels, nibbles, big_endian);
  step_picks s{};
  for (uint32_t m = 0; m < p.stores; m++) {
    s.first[m] = cover_of(channels, nibbles, big_endian, m, false);
    s.second[m] = cover_of(channels, nibbles, big_endian, m, true);
  }
  s.tables = s.mask_of(kMaxRegisters);
  return s;
}

constexpr bool plans_hold() {
  for (uint32_t kind = 0; kind < 4; kind++) {
    const bool nibbles = (kind & 1) != 0;
    const bool be = (kind & 2) != 0;
    for (uint32_t c = 1; c <= 8; c++) {
      const step_plan& p = plan_of(c, nibbles, be);
      const uint32_t in = p.groups * in_group(c);
      const uint32_t out = p.groups * out_group(c, nibbles);
      if (p.loads == 0 || p.loads > kMaxRegisters || p.stores == 0 || p.stores > kMaxRegisters)
        return false;
      // Both sets start at the step's start, end at its end, and leave no
      // byte between them.
      if (p.load_at[0] != 0 || p.load_at[p.loads - 1] + 16 != in) return false;
      if (p.store_at[0] != 0 || p.store_at[p.stores - 1] + 16 != out) return false;
      for (uint32_t k = 1; k < p.loads; k++)
        if (p.load_at[k] <= p.load_at[k - 1] || p.load_at[k] > p.load_at[k - 1] + 16) return false;
      for (uint32_t m = 1; m < p.stores; m++)
        if (p.store_at[m] <= p.store_at[m - 1] || p.store_at[m] > p.store_at[m - 1] + 16)
          return false;
      for (uint32_t m = 0; m < p.stores; m++)
        for (uint32_t second = 0; second < 2; second++)
          if (cover_of(c, nibbles, be, m, second != 0) == kNone) return false;
      if (picks_of(c, nibbles, be).tables > kTables) return false;
    }
  }
  return true;
}
static_assert(plans_hold(), "every step is covered by its loads and stores, its tables fit");

// The OR of the first or second picks of store M, one from each load of its
// cover.
template <uint32_t C, bool Nibbles, bool BigEndian, uint32_t M, bool Second, uint32_t... K>
QX_TARGET_SSE4 inline __m128i picks(const __m128i* v, const __m128i* t,
                                    std::integer_sequence<uint32_t, K...>) {
  constexpr step_picks kPicks = picks_of(C, Nibbles, BigEndian);
  constexpr uint32_t kSet = Second ? kPicks.second[M] : kPicks.first[M];
  __m128i r = _mm_setzero_si128();
  ((r = (kSet >> K & 1) != 0
            ? _mm_or_si128(r, _mm_shuffle_epi8(v[K], t[kPicks.table_of(M, Second, K)]))
            : r),
   ...);
  return r;
}

// Store M's register. At 20 bits the second picks' top nibbles move down
// into the bottom nibbles of the low-part bytes (mask 0x0F there, 0
// elsewhere).
template <uint32_t C, bool Nibbles, bool BigEndian, uint32_t M>
QX_TARGET_SSE4 inline __m128i pack_register(const __m128i* v, const __m128i* t) {
  constexpr step_picks kPicks = picks_of(C, Nibbles, BigEndian);
  const auto loads = std::make_integer_sequence<uint32_t, plan_of(C, Nibbles, BigEndian).loads>();
  const __m128i r = picks<C, Nibbles, BigEndian, M, false>(v, t, loads);
  if constexpr (kPicks.second[M] == 0) {
    return r;
  } else {
    const __m128i down = _mm_srli_epi16(picks<C, Nibbles, BigEndian, M, true>(v, t, loads), 4);
    return _mm_xor_si128(r, _mm_and_si128(_mm_xor_si128(r, down), t[kPicks.mask_of(M)]));
  }
}

// `Steps` whole steps, all their loads before the first store.
template <uint32_t C, bool Nibbles, bool BigEndian, uint32_t Steps, uint32_t... K, uint32_t... M>
QX_TARGET_SSE4 inline void pack_steps(const uint8_t* in, uint8_t* out, const __m128i* t,
                                      std::integer_sequence<uint32_t, K...>,
                                      std::integer_sequence<uint32_t, M...>) {
  constexpr step_plan kPlan = plan_of(C, Nibbles, BigEndian);
  constexpr uint32_t kStepIn = kPlan.groups * in_group(C);
  constexpr uint32_t kStepOut = kPlan.groups * out_group(C, Nibbles);
  __m128i v[Steps][kPlan.loads];
  for (uint32_t s = 0; s < Steps; s++)
    ((v[s][K] = simd::load128(in + s * kStepIn + kPlan.load_at[K])), ...);
  __m128i r[Steps][kPlan.stores];
  for (uint32_t s = 0; s < Steps; s++)
    ((r[s][M] = pack_register<C, Nibbles, BigEndian, M>(v[s], t)), ...);
  for (uint32_t s = 0; s < Steps; s++)
    (simd::store128(out + s * kStepOut + kPlan.store_at[M], r[s][M]), ...);
}

// Fewer groups than a step: `in_bytes` read from `in`, `out_bytes` written
// to `out`, the loads' other bytes zero.
template <uint32_t C, bool Nibbles, bool BigEndian, uint32_t... K, uint32_t... M>
QX_TARGET_SSE4 inline void pack_part(const uint8_t* in, uint8_t* out, const __m128i* t,
                                     uint32_t in_bytes, uint32_t out_bytes,
                                     std::integer_sequence<uint32_t, K...>,
                                     std::integer_sequence<uint32_t, M...>) {
  constexpr step_plan kPlan = plan_of(C, Nibbles, BigEndian);
  auto part_load = [&](uint32_t at) QX_TARGET_SSE4 {
    return at < in_bytes ? simd::load_first128(in + at, in_bytes - at) : _mm_setzero_si128();
  };
  const __m128i v[] = {part_load(kPlan.load_at[K])...};
  auto part_store = [&](uint32_t at, __m128i r) QX_TARGET_SSE4 {
    if (at < out_bytes) simd::store_first128(out + at, r, out_bytes - at);
  };
  (part_store(kPlan.store_at[M], pack_register<C, Nibbles, BigEndian, M>(v, t)), ...);
}

// `groups` whole groups from `in` to `out`.
template <uint32_t C, bool Nibbles, bool BigEndian>
QX_TARGET_SSE4 void pack_groups(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                uint32_t groups) {
  constexpr step_plan kPlan = plan_of(C, Nibbles, BigEndian);
  constexpr uint32_t kInGroup = in_group(C);
  constexpr uint32_t kOutGroup = out_group(C, Nibbles);
  constexpr uint32_t kStepIn = kPlan.groups * kInGroup;
  constexpr uint32_t kStepOut = kPlan.groups * kOutGroup;
  constexpr auto kLoads = std::make_integer_sequence<uint32_t, kPlan.loads>();
  constexpr auto kStores = std::make_integer_sequence<uint32_t, kPlan.stores>();
  constexpr uint32_t kTableCount = picks_of(C, Nibbles, BigEndian).tables;
  __m128i t[kTableCount];
  for (uint32_t k = 0; k < kTableCount; k++)
    t[k] = simd::load128(pack_table16(enc, k));
  if (groups < kPlan.groups) {
    pack_part<C, Nibbles, BigEndian>(in, out, t, groups * kInGroup, groups * kOutGroup, kLoads,
                                     kStores);
    return;
  }
  const uint32_t steps = groups / kPlan.groups;
  // Two steps at a time where their loads and the tables fit the sixteen
  // registers (spills cost more than the shared counting saves).
  constexpr uint32_t kPass = 2 * kPlan.loads + picks_of(C, Nibbles, BigEndian).tables <= 10 ? 2 : 1;
  const uint8_t* src = in;
  uint8_t* dst = out;
  for (uint32_t k = kPass; k <= steps; k += kPass, src += kPass * kStepIn, dst += kPass * kStepOut)
    pack_steps<C, Nibbles, BigEndian, kPass>(src, dst, t, kLoads, kStores);
  if (steps % kPass != 0) pack_steps<C, Nibbles, BigEndian, 1>(src, dst, t, kLoads, kStores);
  if (steps * kPlan.groups < groups) {
    const uint32_t back = groups - kPlan.groups;
    pack_steps<C, Nibbles, BigEndian, 1>(in + back * kInGroup, out + back * kOutGroup, t, kLoads,
                                         kStores);
  }
}

template <uint32_t C, bool Nibbles, bool BigEndian>
void frame_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  pack_groups<C, Nibbles, BigEndian>(enc, in, out, length / in_group(C));
}

template <uint32_t C, bool Nibbles, bool BigEndian>
void range_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload, uint32_t first,
                uint32_t count) {
  pack_groups<C, Nibbles, BigEndian>(enc, in, payload + first * out_group(C, Nibbles), count);
}

// The packers for `channels` (1 to sizeof...(C)).
template <bool Nibbles, bool BigEndian, uint32_t... C>
void install(pcm_encoder* enc, uint32_t channels, std::integer_sequence<uint32_t, C...>) {
  constexpr frame_pack_fn kFrames[] = {frame_sse4<C + 1, Nibbles, BigEndian>...};
  constexpr range_pack_fn kRanges[] = {range_sse4<C + 1, Nibbles, BigEndian>...};
  enc->pack = kFrames[channels - 1];
  enc->pack_range = kRanges[channels - 1];
}

// The tables of a step at this instance's byte order: each output byte picked
// from the first load of its store's cover that holds it.
void build_tables(pcm_encoder* enc, uint32_t channels, bool nibbles, bool big_endian) {
  const step_plan& p = plan_of(channels, nibbles, big_endian);
  const step_picks s = picks_of(channels, nibbles, big_endian);
  std::memset(enc->pack_table, 0x80, sizeof enc->pack_table);
  auto table = [enc](uint32_t k) { return pack_table16(enc, k); };
  for (uint32_t m = 0; m < p.stores; m++) {
    for (uint32_t second = 0; second < 2; second++) {
      const uint32_t set = cover_of(channels, nibbles, big_endian, m, second != 0);
      for (uint32_t o = 0; o < 16; o++) {
        const byte_source b = source_of(channels, nibbles, big_endian, p.store_at[m] + o);
        const uint32_t i = second != 0 ? b.second : b.first;
        if (i == kNone) continue;
        uint32_t k = 0;
        while ((set >> k & 1) == 0 || !load_holds(p, k, i)) k++;
        table(s.table_of(m, second != 0, k))[o] = static_cast<uint8_t>(i - p.load_at[k]);
      }
    }
    if (s.second[m] == 0) continue;
    uint8_t* mask = table(s.mask_of(m));
    for (uint32_t o = 0; o < 16; o++)
      mask[o] = source_of(channels, nibbles, big_endian, p.store_at[m] + o).second != kNone
                    ? uint8_t{0x0F}
                    : uint8_t{0};
  }
}

}  // namespace

bool install_pack_sse4(pcm_encoder* enc) {
  const uint32_t bits = static_cast<uint32_t>(enc->settings.bits_code);
  if (bits != 1 && bits != 2) return false;
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  constexpr uint32_t kChannels = 8;
  if (channels < 1 || channels > kChannels) return false;
  const bool nibbles = bits == 1;
  const auto seq = std::make_integer_sequence<uint32_t, kChannels>();
  const bool be = big_endian_input(enc);
  build_tables(enc, channels, nibbles, be);
  if (nibbles && be)
    install<true, true>(enc, channels, seq);
  else if (nibbles)
    install<true, false>(enc, channels, seq);
  else if (be)
    install<false, true>(enc, channels, seq);
  else
    install<false, false>(enc, channels, seq);
  return true;
}

}  // namespace qx::dvd
#endif
