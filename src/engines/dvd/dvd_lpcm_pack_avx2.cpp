// AVX2 group packing at 20 and 24 bits. A 16-byte lane turns four samples
// into their high parts (eight bytes) and their low parts (four bytes, or
// two of merged nibbles); a group is covered by such chunks, eight samples
// to a register where it has them, overlapping where its sample count is not
// a multiple of four. Mono and stereo groups are small enough for a lane to
// hold whole groups. Groups whose loads would pass the input's end go to the
// scalar packer.
#if defined(__x86_64__)
#include "engines/simd/x86.h"  // first: it includes the intrinsics

#include <algorithm>
#include <cstring>
#include <utility>

#include "engines/dvd/dvd_lpcm.h"

namespace qx::dvd {
namespace {

constexpr uint32_t kWidth = 3;  // input bytes per 20- or 24-bit sample

// Where a group's chunks start, in samples: eight-sample chunks first, then
// four-sample ones.
struct chunk_plan {
  uint32_t eights[2];
  uint32_t eight_count;
  uint32_t fours[2];
  uint32_t four_count;
};

constexpr chunk_plan plan_of(uint32_t channels) {
  const uint32_t samples = 2 * channels;
  chunk_plan p{};
  uint32_t s = 0;
  for (; s + 8 <= samples; s += 8) p.eights[p.eight_count++] = s;
  const uint32_t rest = samples - s;
  if (rest == 0) return p;
  if (samples < 8) {  // six samples
    p.fours[p.four_count++] = 0;
    p.fours[p.four_count++] = samples - 4;
  } else if (rest > 4) {
    p.eights[p.eight_count++] = samples - 8;
  } else {
    p.fours[p.four_count++] = samples - 4;
  }
  return p;
}

// Bytes a group's chunks read from its start: a lane reads 16.
constexpr uint32_t reach_of(uint32_t channels) {
  const chunk_plan p = plan_of(channels);
  uint32_t reach = 0;
  for (uint32_t k = 0; k < p.eight_count; k++) reach = std::max(reach, p.eights[k] * kWidth + 28);
  for (uint32_t k = 0; k < p.four_count; k++) reach = std::max(reach, p.fours[k] * kWidth + 16);
  return reach;
}

// Groups a lane holds whole: two mono groups or one stereo group.
constexpr uint32_t lane_groups(uint32_t channels) { return channels == 1 ? 2 : 1; }

// The picked bytes with, at 20 bits, each low-part byte made of the first
// pick's high nibble and the second pick's moved down.
template <bool Nibbles>
QX_TARGET_AVX2 inline __m256i pick(__m256i v, const __m256i* t) {
  const __m256i a = _mm256_shuffle_epi8(v, t[0]);
  if constexpr (!Nibbles) return a;
  const __m256i b = _mm256_srli_epi16(_mm256_shuffle_epi8(v, t[1]), 4);
  return _mm256_or_si256(_mm256_and_si256(a, t[2]), _mm256_and_si256(b, t[3]));
}

template <bool Nibbles>
QX_TARGET_AVX2 inline __m128i pick(__m128i v, const __m256i* t) {
  const __m128i a = _mm_shuffle_epi8(v, _mm256_castsi256_si128(t[0]));
  if constexpr (!Nibbles) return a;
  const __m128i b = _mm_srli_epi16(_mm_shuffle_epi8(v, _mm256_castsi256_si128(t[1])), 4);
  return _mm_or_si128(_mm_and_si128(a, _mm256_castsi256_si128(t[2])),
                      _mm_and_si128(b, _mm256_castsi256_si128(t[3])));
}

QX_TARGET_AVX2 inline __m256i load_lanes(const uint8_t* low, const uint8_t* high) {
  return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                             reinterpret_cast<const __m128i*>(low));
}

// The low parts of a lane sit in its bytes 8-11 (8-9 at 20 bits).
template <bool Nibbles>
QX_TARGET_AVX2 inline void store_lane(__m128i r, uint8_t* high, uint8_t* low) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(high), r);
  if constexpr (Nibbles) {
    const auto bytes = static_cast<uint16_t>(_mm_extract_epi16(r, 4));
    std::memcpy(low, &bytes, 2);
  } else {
    const auto bytes = static_cast<uint32_t>(_mm_extract_epi32(r, 2));
    std::memcpy(low, &bytes, 4);
  }
}

// One group of C channels, C of 3 or more, all its loads made before its
// first store.
template <uint32_t C, bool Nibbles>
QX_TARGET_AVX2 inline void pack_group(const uint8_t* in, uint8_t* out, const __m256i* t) {
  constexpr chunk_plan kPlan = plan_of(C);
  constexpr uint32_t kLowAt = 4 * C;
  __m256i eights[2];
  for (uint32_t k = 0; k < kPlan.eight_count; k++) {
    const uint8_t* at = in + kPlan.eights[k] * kWidth;
    eights[k] = load_lanes(at, at + 4 * kWidth);
  }
  __m128i fours[2];
  for (uint32_t k = 0; k < kPlan.four_count; k++)
    fours[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + kPlan.fours[k] * kWidth));

  for (uint32_t k = 0; k < kPlan.eight_count; k++) {
    const uint32_t s = kPlan.eights[k];
    // High parts of both lanes to the low 16 bytes, low parts after them.
    const __m256i r = _mm256_permutevar8x32_epi32(pick<Nibbles>(eights[k], t),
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
  for (uint32_t k = 0; k < kPlan.four_count; k++) {
    const uint32_t s = kPlan.fours[k];
    store_lane<Nibbles>(pick<Nibbles>(fours[k], t), out + 2 * s,
                        out + kLowAt + (Nibbles ? s / 2 : s));
  }
}

// `groups` whole groups from `in` to `out`, `writable` bytes from `out` to
// the payload's end.
template <uint32_t C, bool Nibbles>
QX_TARGET_AVX2 void pack_groups(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                                uint32_t groups, uint32_t writable) {
  constexpr uint32_t kInGroup = 2 * C * kWidth;
  constexpr uint32_t kOutGroup = 4 * C + (Nibbles ? C : 2 * C);
  __m256i t[4];
  for (uint32_t k = 0; k < 4; k++)
    t[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(enc->pack_table[k / 2] + k % 2 * 32));
  const uint32_t length = groups * kInGroup;
  uint32_t done = 0;
  if constexpr (C >= 3) {
    constexpr uint32_t kReach = reach_of(C);
    const uint32_t whole = length >= kReach ? (length - kReach) / kInGroup + 1 : 0;
    for (; done < whole && done < groups; done++)
      pack_group<C, Nibbles>(in + done * kInGroup, out + done * kOutGroup, t);
  } else {
    // Two lanes of whole groups per register, each lane stored whole, its
    // tail overwritten by the next store.
    constexpr uint32_t kLane = lane_groups(C);
    constexpr uint32_t kInLane = kLane * kInGroup;
    constexpr uint32_t kOutLane = kLane * kOutGroup;
    for (; done + 2 * kLane <= groups; done += 2 * kLane) {
      const uint32_t in_at = done * kInGroup;
      const uint32_t out_at = done * kOutGroup;
      if (in_at + kInLane + 16 > length || out_at + kOutLane + 16 > writable) break;
      const __m256i r = pick<Nibbles>(load_lanes(in + in_at, in + in_at + kInLane), t);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + out_at), _mm256_castsi256_si128(r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + out_at + kOutLane),
                       _mm256_extracti128_si256(r, 1));
    }
  }
  if (done < groups)
    dvd_lpcm_pack(enc, in + done * kInGroup, out + done * kOutGroup, (groups - done) * kInGroup);
}

template <uint32_t C, bool Nibbles>
void frame_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  pack_groups<C, Nibbles>(enc, in, out, length / (2 * C * kWidth),
                          static_cast<uint32_t>(enc->out_frame_bytes[0]));
}

template <uint32_t C, bool Nibbles>
void range_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload, uint32_t first,
                uint32_t count) {
  constexpr uint32_t kOutGroup = 4 * C + (Nibbles ? C : 2 * C);
  pack_groups<C, Nibbles>(enc, in, payload + first * kOutGroup, count,
                          static_cast<uint32_t>(enc->out_frame_bytes[0]) - first * kOutGroup);
}

template <bool Nibbles, uint32_t... C>
void install(pcm_encoder* enc, uint32_t channels, std::integer_sequence<uint32_t, C...>) {
  ((channels == C + 1 ? (enc->pack = frame_avx2<C + 1, Nibbles>,
                         enc->pack_range = range_avx2<C + 1, Nibbles>, 0)
                      : 0),
   ...);
}

}  // namespace

// Table 0 holds the first pick of both lanes, then, at 20 bits, the second
// pick of each low-part byte; table 1 the bits kept of the first pick, then
// those kept of the second once moved down. 0x80 picks nothing.
void install_pack_avx2(pcm_encoder* enc) {
  const auto channels = static_cast<uint32_t>(channel_count(enc));
  const bool nibbles = enc->settings.bits_code == 1;
  const bool be = big_endian_input(enc);
  const uint32_t first = be ? 0 : 2;  // the high part's most significant byte
  const uint32_t second = 1;
  const uint32_t low = be ? 2 : 0;
  std::memset(enc->pack_table, 0x80, 64);
  std::memset(enc->pack_table[1], 0, 64);
  uint8_t* const picks[2] = {enc->pack_table[0], enc->pack_table[0] + 32};
  uint8_t* const keeps[2] = {enc->pack_table[1], enc->pack_table[1] + 32};
  auto set = [&](uint32_t o, uint32_t sample, uint32_t byte) {
    for (uint32_t lane = 0; lane < 2; lane++) {
      picks[0][16 * lane + o] = static_cast<uint8_t>(sample * kWidth + byte);
      keeps[0][16 * lane + o] = 0xFF;
    }
  };
  auto set_pair = [&](uint32_t o, uint32_t a, uint32_t b) {
    for (uint32_t lane = 0; lane < 2; lane++) {
      picks[0][16 * lane + o] = static_cast<uint8_t>(a * kWidth + low);
      picks[1][16 * lane + o] = static_cast<uint8_t>(b * kWidth + low);
      keeps[0][16 * lane + o] = 0xF0;
      keeps[1][16 * lane + o] = 0x0F;
    }
  };
  // A lane's samples and the groups they form: four samples, or two whole
  // groups at mono.
  const uint32_t group_samples = channels <= 2 ? 2 * channels : 4;
  for (uint32_t g = 0; g < 4 / group_samples; g++) {
    const uint32_t base = g * group_samples;
    const uint32_t out = channels <= 2 ? g * (group_samples * 2 + group_samples * (nibbles ? 4 : 8) / 8)
                                       : 0;
    const uint32_t low_at = channels <= 2 ? out + 2 * group_samples : 8;
    for (uint32_t i = 0; i < group_samples; i++) {
      set(out + 2 * i, base + i, first);
      set(out + 2 * i + 1, base + i, second);
      if (!nibbles) set(low_at + i, base + i, low);
    }
    if (nibbles)
      for (uint32_t i = 0; i < group_samples / 2; i++)
        set_pair(low_at + i, base + 2 * i, base + 2 * i + 1);
  }
  const auto seq = std::make_integer_sequence<uint32_t, 8>();
  if (nibbles)
    install<true>(enc, channels, seq);
  else
    install<false>(enc, channels, seq);
}

}  // namespace qx::dvd
#endif
