// Vector group packing: each step is one byte permutation of whole groups,
// plus, at 20 bits, the merge of two low nibbles into one byte.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <cstddef>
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
  uint32_t groups;  // per step: their input fits 72 bytes, their output a register
  uint32_t in_step;
  uint32_t out_step;
  uint32_t frame_in;
  uint32_t frame_out;
  uint32_t frame_steps[2];  // whole-register steps of a whole frame: one load, two
};

// Steps from (in_at, out_at) whose loads of `read` bytes and 64-byte store
// stay inside the buffers, for at most `tail` groups.
uint32_t whole_steps(const step_geometry& g, uint32_t read, uint32_t length, uint32_t writable,
                     uint32_t tail, uint32_t in_at, uint32_t out_at) {
  uint32_t steps = tail / g.groups;
  if (steps > 0 && in_at + (steps - 1) * g.in_step + read > length)
    steps = length < in_at + read ? 0 : (length - in_at - read) / g.in_step + 1;
  if (steps > 0 && out_at + (steps - 1) * g.out_step + 64 > writable)
    steps = writable < out_at + 64 ? 0 : (writable - out_at - 64) / g.out_step + 1;
  return steps;
}

constexpr step_geometry step_of(uint32_t width, uint32_t low_bits, uint32_t channels) {
  step_geometry g{};
  g.width = width;
  g.low_bits = low_bits;
  g.samples = 2 * channels;
  g.in_group = g.samples * g.width;
  g.out_group = g.samples * 2 + g.samples * g.low_bits / 8;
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
      if (step_of(3, low_bits, channels).in_step > 64 + kSecondLoad) return false;
  return true;
}
static_assert(second_loads_fit());

// Bytes a step reads with whole loads.
constexpr uint32_t whole_read(bool two_loads) { return two_loads ? 64 + kSecondLoad : 64; }

step_geometry geometry_of(const pcm_encoder* enc) {
  const auto bits = enc->settings.bits_code;
  step_geometry g = step_of(bits == 0 ? 2 : 3, bits == 1 ? 4 : bits == 2 ? 8 : 0,
                            static_cast<uint32_t>(channel_count(enc)));
  // Whole frames come every 1/600 s: their step count is worked out here
  // rather than divided out per frame.
  const auto frame_groups = static_cast<uint32_t>(enc->frame_samples[0]) / 2;
  g.frame_in = static_cast<uint32_t>(enc->in_frame_bytes[0]);
  g.frame_out = static_cast<uint32_t>(enc->out_frame_bytes[0]);
  for (uint32_t two = 0; two < 2; two++)
    g.frame_steps[two] =
        whole_steps(g, whole_read(two != 0), g.frame_in, g.frame_out, frame_groups, 0, 0);
  return g;
}

}  // namespace

// Table 0 picks each output byte from two registers (for a 20-bit low byte:
// the first sample's low byte), table 1 the second sample's low byte at 20
// bits; table 2 holds the mask of the 20-bit low bytes, table 3 the geometry.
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

namespace {

// The second load of a step that takes more than 64 bytes.
QX_TARGET_AVX512 inline __m512i load_second(const uint8_t* in) {
  return _mm512_castsi128_si512(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 64)));
}

// One step of `groups` groups (fewer only at the frame's end).
QX_TARGET_AVX512 inline __m512i pack_step(const step_geometry& g, const uint8_t* in,
                                          uint32_t readable, uint32_t n_in, __m512i pick,
                                          __m512i pick2, __mmask64 nibbles) {
  __m512i a;
  __m512i b = _mm512_setzero_si512();
  if (readable >= whole_read(g.in_step > 64)) {
    a = _mm512_loadu_si512(in);
    if (g.in_step > 64) b = load_second(in);
  } else {
    a = simd::load_first(in, n_in, readable);
    if (n_in > 64) b = simd::load_first(in + 64, n_in - 64, readable - 64);
  }
  __m512i r = _mm512_permutex2var_epi8(a, pick, b);
  if (g.low_bits == 4) {
    const __m512i high_nibble = _mm512_set1_epi8(static_cast<char>(0xF0));
    const __m512i second = _mm512_srli_epi16(_mm512_permutex2var_epi8(a, pick2, b), 4);
    // (first & 0xF0) | (second >> 4) in the low bytes.
    r = _mm512_mask_blend_epi8(nibbles, r, _mm512_ternarylogic_epi32(r, second, high_nibble, 0xE4));
  }
  return r;
}

// The steps whose loads and store are whole registers inside the buffers,
// with the geometry's branches taken once; the same bytes as pack_step.
// Advances the caller's counters past them.
template <bool Nibbles, bool TwoLoads>
QX_TARGET_AVX512 void pack_whole_steps(const step_geometry& g, const uint8_t* in, uint8_t* out,
                                       uint32_t length, uint32_t writable, uint32_t& tail,
                                       uint32_t& in_at, uint32_t& out_at, __m512i pick,
                                       __m512i pick2, __m512i nibbles) {
  constexpr uint32_t kRead = whole_read(TwoLoads);
  // The step count first, so the loop tests one counter.
  const bool whole_frame =
      in_at == 0 && out_at == 0 && length == g.frame_in && writable == g.frame_out;
  const uint32_t steps = whole_frame ? g.frame_steps[TwoLoads ? 1 : 0]
                                     : whole_steps(g, kRead, length, writable, tail, in_at, out_at);
  const uint8_t* src = in + in_at;
  uint8_t* dst = out + out_at;
  for (uint32_t k = 0; k < steps; k++, src += g.in_step, dst += g.out_step) {
    const __m512i a = _mm512_loadu_si512(src);
    // With one load every pick is below 64 and the second register unread.
    const __m512i b = TwoLoads ? load_second(src) : a;
    __m512i r = _mm512_permutex2var_epi8(a, pick, b);
    if constexpr (Nibbles) {
      // The first sample's high nibble, the second's moved down, in the
      // low-part bytes (`nibbles` holds 0x0F there, 0 elsewhere).
      const __m512i second = _mm512_srli_epi16(_mm512_permutex2var_epi8(a, pick2, b), 4);
      r = _mm512_ternarylogic_epi32(nibbles, second, r, 0xCA);
    }
    _mm512_storeu_si512(dst, r);
  }
  tail -= steps * g.groups;
  in_at += steps * g.in_step;
  out_at += steps * g.out_step;
}

}  // namespace

// `groups` whole groups from `in` to `out`, `writable` bytes from `out` to
// the payload's end. Only the last step can be short; steps that leave a
// whole register inside the payload are plain 64-byte stores, their tail
// overwritten by the next step.
static QX_TARGET_AVX512 void pack_groups(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                         uint32_t groups, uint32_t writable) {
  step_geometry g{};
  std::memcpy(&g, enc->pack_table[3], sizeof g);
  const __m512i pick = _mm512_loadu_si512(enc->pack_table[0]);
  const __m512i pick2 = _mm512_loadu_si512(enc->pack_table[1]);
  uint64_t nibble_bits = 0;
  std::memcpy(&nibble_bits, enc->pack_table[2], sizeof nibble_bits);
  const __mmask64 nibbles = nibble_bits;
  const __m512i nibble_bytes = _mm512_maskz_mov_epi8(nibbles, _mm512_set1_epi8(0x0F));

  const uint32_t length = groups * g.in_group;
  uint32_t tail = groups;
  uint32_t in_at = 0;
  uint32_t out_at = 0;
  const bool two_loads = g.in_step > 64;
  if (g.low_bits == 4) {
    if (two_loads)
      pack_whole_steps<true, true>(g, in, out, length, writable, tail, in_at, out_at, pick, pick2,
                                   nibble_bytes);
    else
      pack_whole_steps<true, false>(g, in, out, length, writable, tail, in_at, out_at, pick, pick2,
                                    nibble_bytes);
  } else if (two_loads) {
    pack_whole_steps<false, true>(g, in, out, length, writable, tail, in_at, out_at, pick, pick2,
                                  nibble_bytes);
  } else {
    pack_whole_steps<false, false>(g, in, out, length, writable, tail, in_at, out_at, pick, pick2,
                                   nibble_bytes);
  }
  for (; tail >= g.groups; tail -= g.groups, in_at += g.in_step, out_at += g.out_step) {
    const __m512i r = pack_step(g, in + in_at, length - in_at, g.in_step, pick, pick2, nibbles);
    if (out_at + 64 <= writable)
      _mm512_storeu_si512(out + out_at, r);
    else
      _mm512_mask_storeu_epi8(out + out_at, simd::first_bytes(g.out_step), r);
  }
  if (tail > 0) {
    const __m512i r =
        pack_step(g, in + in_at, length - in_at, tail * g.in_group, pick, pick2, nibbles);
    _mm512_mask_storeu_epi8(out + out_at, simd::first_bytes(tail * g.out_group), r);
  }
}

void dvd_lpcm_pack_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                          uint32_t length) {
  const bool frame = length == static_cast<uint32_t>(enc->in_frame_bytes[0]);
  const uint32_t groups =
      frame ? static_cast<uint32_t>(enc->frame_samples[0]) / 2 : length / enc->range_unit;
  pack_groups(enc, in, out, groups, static_cast<uint32_t>(enc->out_frame_bytes[0]));
}

void dvd_lpcm_range_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                           uint32_t first, uint32_t count) {
  uint32_t out_group = 0;  // from the geometry, without dividing
  std::memcpy(&out_group, enc->pack_table[3] + offsetof(step_geometry, out_group),
              sizeof out_group);
  pack_groups(enc, in, payload + first * out_group, count,
              static_cast<uint32_t>(enc->out_frame_bytes[0]) - first * out_group);
}

}  // namespace qx::dvd
#endif
