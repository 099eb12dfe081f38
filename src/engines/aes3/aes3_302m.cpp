// SMPTE 302M: a 4-byte packet header, then per sample period one group per
// channel pair. A group is the bit string A (LSB first), V U C F of A,
// B (LSB first), V U C F of B, packed into bytes MSB first.
#include "engines/aes3/aes3_pack.h"
#include "engines/aes3/aes3_tables.h"

namespace qx::aes3 {
namespace {

// The container's bits in transmission order: its least significant bit
// becomes the most significant of the result.
uint32_t reversed_container(uint32_t container, int32_t width) {
  uint32_t r = 0;
  for (int32_t j = 0; j < width; j++) {
    r = (r << 8) | bit_reverse_table[container & 0xFF];
    container >>= 8;
  }
  return r;
}

// One subframe: the sample's significant bits (a 20-bit sample drops the four
// lowest bits of its container), then V = 1, U = 0, C = 0 and F.
uint64_t subframe(uint32_t container, int32_t width, int32_t bits, uint32_t f) {
  const uint32_t sample = reversed_container(container, width) & ((1u << bits) - 1u);
  return (uint64_t{sample} << 4) | 0x8u | f;
}

}  // namespace

void aes3_302m_fill_frame_header(const pcm_encoder* enc, uint8_t* out) {
  const auto payload = static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]);
  const pcm_a_settings& s = enc->settings;
  out[0] = static_cast<uint8_t>((payload >> 8) & 0xFF);
  out[1] = static_cast<uint8_t>(payload & 0xFF);
  out[2] = static_cast<uint8_t>(((s.channels_minus_one >> 1) & 3) << 6);
  out[3] = static_cast<uint8_t>((s.bits_code & 3) << 4);
}

void aes3_302m_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  const uint32_t input = length;
  const int32_t width = sample_bytes(enc);
  const int32_t bits = sample_bits(enc);
  const auto subframe_bits = static_cast<uint32_t>(bits + 4);
  const uint32_t group_bytes = 2 * subframe_bits / 8;
  const auto pair_bytes = static_cast<uint32_t>(2 * width);
  const bool big_endian = big_endian_input(enc);

  uint32_t group = 0;
  for (uint32_t at = 0; at < input; at += pair_bytes) {
    const uint32_t a = read_sample(in + at, width, big_endian);
    const uint32_t b = read_sample(in + at + static_cast<uint32_t>(width), width, big_endian);
    const uint64_t bitstring = (subframe(a, width, bits, group == 0 ? 1u : 0u) << subframe_bits) |
                               subframe(b, width, bits, 0u);
    for (uint32_t j = group_bytes; j-- > 0;)
      *out++ = static_cast<uint8_t>((bitstring >> (8 * j)) & 0xFF);
    group = group + 1 == kBlockFrames ? 0 : group + 1;
  }
}

}  // namespace qx::aes3
