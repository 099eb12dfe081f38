#include <cstring>

#include "engines/dvd/dvd_lpcm.h"
#include "engines/lpcm/swap.h"

namespace qx::dvd {
namespace {

// Where the bytes of one input sample sit. Every sample leaves as a 16-bit
// high part (two bytes, most significant first) and, at 20 and 24 bits, a
// low part of 4 or 8 bits taken from the top of its least significant byte.
struct sample_layout {
  uint32_t bytes;     // input bytes per sample
  uint32_t first;     // offset of the high part's most significant byte
  uint32_t second;    // offset of the high part's other byte
  uint32_t low;       // offset of the byte the low part comes from
  uint32_t low_bits;  // 0 at 16 bits, 4 at 20 bits, 8 at 24 bits
};

sample_layout layout_of(const pcm_encoder* enc) {
  const bool be = big_endian_input(enc);
  switch (enc->settings.bits_code) {
    case 1: return be ? sample_layout{3, 0, 1, 2, 4} : sample_layout{3, 2, 1, 0, 4};
    case 2: return be ? sample_layout{3, 0, 1, 2, 8} : sample_layout{3, 2, 1, 0, 8};
    default: return be ? sample_layout{2, 0, 1, 0, 0} : sample_layout{2, 1, 0, 0, 0};
  }
}

// One group: the samples of two consecutive periods, 2N of them in input
// order. Their high parts come first, in that order; the low parts follow,
// packed most significant bits first, so at 20 bits period A's last channel
// shares a byte with period B's first when N is odd.
void pack_group(const uint8_t* in, uint8_t* out, uint32_t samples, const sample_layout& l) {
  uint8_t* low = out + 2 * samples;
  uint32_t bits = 0;
  uint32_t pending = 0;
  for (uint32_t i = 0; i < samples; i++, in += l.bytes) {
    *out++ = in[l.first];
    *out++ = in[l.second];
    if (l.low_bits == 0) continue;
    bits = (bits << l.low_bits) | (uint32_t{in[l.low]} >> (8 - l.low_bits));
    pending += l.low_bits;
    if (pending == 8) {
      *low++ = static_cast<uint8_t>(bits);
      bits = 0;
      pending = 0;
    }
  }
}

}  // namespace

void dvd_lpcm_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  const sample_layout l = layout_of(enc);
  const auto samples = 2 * static_cast<uint32_t>(channel_count(enc));
  const uint32_t in_group = samples * l.bytes;
  const uint32_t out_group = samples * 2 + samples * l.low_bits / 8;
  const uint32_t groups = length / in_group;
  for (uint32_t g = 0; g < groups; g++)
    pack_group(in + g * in_group, out + g * out_group, samples, l);
}

#if defined(__x86_64__)
namespace {

// At 16 bits a group is its samples in order, most significant byte first:
// the LPCM sample reversal `Swap` of whole groups, or a copy of big-endian
// input. Whole frames are whole groups.
template <frame_pack_fn Swap>
void pack16(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  const uint32_t whole = length == static_cast<uint32_t>(enc->in_frame_bytes[0])
                             ? length
                             : length - length % (4 * static_cast<uint32_t>(channel_count(enc)));
  if (big_endian_input(enc))
    std::memcpy(out, in, whole);
  else
    Swap(enc, in, out, whole);
}

template <frame_pack_fn Swap>
void range16(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload, uint32_t first,
             uint32_t count) {
  const uint32_t group = enc->range_unit;
  pack16<Swap>(enc, in, payload + first * group, count * group);
}

// Whole frames are whole groups: little-endian input goes straight to the
// sample reversal.
template <frame_pack_fn Swap>
void install16(pcm_encoder* enc) {
  enc->pack = big_endian_input(enc) ? pack16<Swap> : Swap;
  enc->pack_range = range16<Swap>;
}

}  // namespace
#endif

void dvd_lpcm_pack_frame(pcm_encoder* enc) {
  dvd_lpcm_pack(enc, enc->in_buf, enc->out_buf, static_cast<uint32_t>(enc->in_frame_bytes[0]));
}

bool install_pack(pcm_encoder* enc, simd::variant v) {
  switch (v) {
    case simd::variant::scalar: enc->pack = dvd_lpcm_pack; return true;
#if defined(__x86_64__)
    case simd::variant::sse4:
      if (enc->settings.bits_code != 0) return install_pack_sse4(enc);
      install16<lpcm::swap_copy_sse4>(enc);
      return true;
    case simd::variant::avx2:
      if (enc->settings.bits_code != 0) return install_pack_avx2(enc);
      install16<lpcm::swap_copy_avx2>(enc);
      return true;
    case simd::variant::avx512:
      if (enc->settings.bits_code == 0) {
        lpcm::build_swap_table(enc);
        install16<lpcm::swap_copy_avx512>(enc);
        return true;
      }
      return install_pack_avx512(enc);
#endif
    default: return false;
  }
}

}  // namespace qx::dvd
