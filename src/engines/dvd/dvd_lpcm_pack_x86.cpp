// AVX-512 group packing at 20 and 24 bits: each step is one byte permutation
// of whole groups, plus, at 20 bits, the merge of two low nibbles into one
// byte. The packers are built per channel count, so a step's sizes and
// counts are constants.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <algorithm>
#include <cstring>
#include <utility>

#include "engines/dvd/dvd_lpcm.h"

namespace qx::dvd {
namespace {

struct step_geometry {
  uint32_t low_bits;  // 4 or 8
  uint32_t samples;   // per group: two periods
  uint32_t in_group;
  uint32_t out_group;
  uint32_t groups;  // per step: their input fits 72 bytes, their output a register
  uint32_t in_step;
  uint32_t out_step;
};

constexpr step_geometry step_of(uint32_t low_bits, uint32_t channels) {
  step_geometry g{};
  g.low_bits = low_bits;
  g.samples = 2 * channels;
  g.in_group = in_group(channels);
  g.out_group = out_group(channels, low_bits == 4);
  const uint32_t by_in = 128 / g.in_group;
  const uint32_t by_out = 64 / g.out_group;
  g.groups = by_in < by_out ? by_in : by_out;
  g.in_step = g.groups * g.in_group;
  g.out_step = g.groups * g.out_group;
  return g;
}

// A step's input is one 64-byte load and, past 64 bytes, one of 8: a second
// 64-byte load, reading on into the next steps, ran a fifth slower.
constexpr uint32_t kSecondLoad = 8;

constexpr bool second_loads_fit() {
  for (uint32_t channels = 1; channels <= 8; channels++)
    for (uint32_t low_bits = 4; low_bits <= 8; low_bits += 4)
      if (step_of(low_bits, channels).in_step > 64 + kSecondLoad) return false;
  return true;
}
static_assert(second_loads_fit());

// The output bytes of a step that merge two nibbles.
constexpr uint64_t nibble_bytes_of(const step_geometry& g) {
  uint64_t mask = 0;
  if (g.low_bits == 4)
    for (uint32_t o = 0; o < g.out_step; o++)
      if (o % g.out_group >= 2 * g.samples) mask |= uint64_t{1} << o;
  return mask;
}

// The second load of a step that takes more than 64 bytes.
QX_TARGET_AVX512 inline __m512i load_second(const uint8_t* in) {
  return _mm512_castsi128_si512(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 64)));
}

// The tables of a step: table 0 picks each output byte from the step's input
// (for a 20-bit low byte: the first sample's low byte), table 1 the second
// sample's low byte at 20 bits.
struct step_tables {
  __m512i pick;
  __m512i pick2;
  __m512i nibbles;  // 0x0F in the bytes that merge two nibbles, 0 elsewhere
};

// The output register of one step, `b` holding its input past byte 64.
template <uint32_t LowBits>
QX_TARGET_AVX512 inline __m512i pick_step(__m512i a, __m512i b, const step_tables& t) {
  __m512i r = _mm512_permutex2var_epi8(a, t.pick, b);
  if constexpr (LowBits == 4) {
    // The first sample's high nibble, the second's moved down.
    const __m512i second = _mm512_srli_epi16(_mm512_permutex2var_epi8(a, t.pick2, b), 4);
    r = _mm512_ternarylogic_epi32(t.nibbles, second, r, 0xCA);
  }
  return r;
}

// `groups` whole groups from `in` to `out`, `writable` bytes from `out` to
// the payload's end. Steps whose loads and store are whole registers inside
// the buffers come first, each store's tail overwritten by the next step;
// then the steps near the ends, which load or store only the bytes there.
template <uint32_t C, uint32_t LowBits>
QX_TARGET_AVX512 void pack_groups(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                  uint32_t groups, uint32_t writable) {
  constexpr step_geometry kG = step_of(LowBits, C);
  constexpr bool kTwoLoads = kG.in_step > 64;
  constexpr uint32_t kRead = kTwoLoads ? 64 + kSecondLoad : 64;
  step_tables t{};
  t.pick = _mm512_loadu_si512(enc->pack_table[0]);
  if constexpr (LowBits == 4) {
    t.pick2 = _mm512_loadu_si512(enc->pack_table[1]);
    t.nibbles = _mm512_maskz_mov_epi8(nibble_bytes_of(kG), _mm512_set1_epi8(0x0F));
  }
  const uint32_t length = groups * kG.in_group;
  uint32_t steps = groups / kG.groups;
  steps = std::min(steps, length >= kRead ? (length - kRead) / kG.in_step + 1 : 0);
  steps = std::min(steps, writable >= 64 ? (writable - 64) / kG.out_step + 1 : 0);
  const uint8_t* src = in;
  uint8_t* dst = out;
  for (uint32_t k = 0; k < steps; k++, src += kG.in_step, dst += kG.out_step) {
    __m512i a = _mm512_loadu_si512(src);
    if constexpr (LowBits == 4) simd::keep_in_register(a);
    // With one load every pick is below 64 and the second register unread.
    const __m512i b = kTwoLoads ? load_second(src) : a;
    _mm512_storeu_si512(dst, pick_step<LowBits>(a, b, t));
  }
  for (uint32_t done = steps * kG.groups; done < groups; done += kG.groups) {
    const uint32_t n = std::min(kG.groups, groups - done);
    const uint32_t in_at = done * kG.in_group;
    const uint32_t out_at = done * kG.out_group;
    const uint32_t readable = length - in_at;
    __m512i a;
    __m512i b = _mm512_setzero_si512();
    if (readable >= kRead) {
      a = _mm512_loadu_si512(in + in_at);
      if constexpr (kTwoLoads) b = load_second(in + in_at);
    } else {
      a = simd::load_first(in + in_at, std::min(readable, 64u), readable);
      if (kTwoLoads && readable > 64)
        b = simd::load_first(in + in_at + 64, readable - 64, readable - 64);
    }
    const __m512i r = pick_step<LowBits>(a, b, t);
    if (out_at + 64 <= writable)
      _mm512_storeu_si512(out + out_at, r);
    else
      _mm512_mask_storeu_epi8(out + out_at, simd::first_bytes(n * kG.out_group), r);
  }
}

template <uint32_t C, uint32_t LowBits>
void frame_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  pack_groups<C, LowBits>(enc, in, out, length / step_of(LowBits, C).in_group,
                          static_cast<uint32_t>(enc->out_frame_bytes[0]));
}

template <uint32_t C, uint32_t LowBits>
void range_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload, uint32_t first,
                  uint32_t count) {
  constexpr uint32_t kOutGroup = step_of(LowBits, C).out_group;
  pack_groups<C, LowBits>(enc, in, payload + first * kOutGroup, count,
                          static_cast<uint32_t>(enc->out_frame_bytes[0]) - first * kOutGroup);
}

template <uint32_t LowBits, uint32_t... C>
void install(pcm_encoder* enc, uint32_t channels, std::integer_sequence<uint32_t, C...>) {
  ((channels == C + 1 ? (enc->pack = frame_avx512<C + 1, LowBits>,
                         enc->pack_range = range_avx512<C + 1, LowBits>, 0)
                      : 0),
   ...);
}

}  // namespace

bool install_pack_avx512(pcm_encoder* enc) {
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const uint32_t low_bits = enc->settings.bits_code == 1 ? 4 : 8;
  const step_geometry g = step_of(low_bits, channels);
  const bool be = big_endian_input(enc);
  const uint32_t first = be ? 0 : kWidth - 1;
  const uint32_t second = be ? 1 : kWidth - 2;
  const uint32_t low = be ? kWidth - 1 : 0;
  std::memset(enc->pack_table, 0, 2 * 64);
  for (uint32_t o = 0; o < g.out_step; o++) {
    const uint32_t base = o / g.out_group * g.in_group;
    const uint32_t r = o % g.out_group;
    uint32_t pick = 0;
    uint32_t pick2 = 0;
    if (r < 2 * g.samples) {
      pick = base + r / 2 * kWidth + (r % 2 == 0 ? first : second);
    } else if (low_bits == 8) {
      pick = base + (r - 2 * g.samples) * kWidth + low;
    } else {
      const uint32_t l = r - 2 * g.samples;
      pick = base + 2 * l * kWidth + low;
      pick2 = base + (2 * l + 1) * kWidth + low;
    }
    enc->pack_table[0][o] = static_cast<uint8_t>(pick);
    enc->pack_table[1][o] = static_cast<uint8_t>(pick2);
  }
  const auto seq = std::make_integer_sequence<uint32_t, 8>();
  if (low_bits == 4)
    install<4>(enc, channels, seq);
  else
    install<8>(enc, channels, seq);
  return true;
}

}  // namespace qx::dvd
#endif
