// The three AES3 packers and what they share. Each packs the input frame of
// slot cadence_index; none allocates, fails or changes the instance.
#pragma once

#include <cstdint>

#include "api/encoder.h"
#include "engines/simd/dispatch.h"

namespace qx::aes3 {

// 302M and 331M frames start with this many header bytes; 382M has none.
inline constexpr uint32_t kFrameHeaderBytes = 4;

// Frames in an AES3 channel status block: 331M takes its C bits around it,
// and 302M and 331M flag the first sample period of each.
inline constexpr uint32_t kBlockFrames = 192;

// Sets `flag_bit` in byte `flag_byte` of each unit of `unit_bytes` bytes at
// `payload` that starts a block, among the `count` units from unit `first`
// (channel pairs for 302M, periods for 331M).
inline void mark_block_starts(uint8_t* payload, uint32_t first, uint32_t count,
                              uint32_t unit_bytes, uint32_t flag_byte, uint8_t flag_bit) {
  for (uint32_t k = (first + kBlockFrames - 1) / kBlockFrames * kBlockFrames; k < first + count;
       k += kBlockFrames)
    payload[k * unit_bytes + flag_byte] |= flag_bit;
}

// The frame headers of 302M and 331M for the current cadence slot.
void aes3_302m_fill_frame_header(const pcm_encoder* enc, uint8_t* out);
void aes3_331m_fill_frame_header(const pcm_encoder* enc, uint8_t* out);

// The reference packers: the input frame of the current slot (`length`
// bytes) from `in` into the payload at `out`.
void aes3_302m_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);
void aes3_331m_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);
void aes3_382m_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);

// Installs enc->pack for the instance's pcm_type at variant `v`.
bool install_pack(pcm_encoder* enc, simd::variant v);

#if defined(__x86_64__)
// Build their tables and install the SSE4 frame and range packers of one
// format; false, leaving the instance as it was, where it has none.
bool install_302m_sse4(pcm_encoder* enc);
bool install_331m_sse4(pcm_encoder* enc);
bool install_382m_sse4(pcm_encoder* enc);
// Builds the AVX2 tables and installs the frame and range packers; false,
// leaving the instance as it was, where the SSE4 packer is the faster one.
bool install_aes3_avx2(pcm_encoder* enc);
// Builds the tables and installs the frame and range packers.
void install_aes3_avx512(pcm_encoder* enc);
#endif

// Fills channel_status with the fixed 331M block and its CRC, and
// status_pairs from it.
void aes3_build_channel_status(pcm_encoder* enc);

// One input sample as its container value, in the host's byte order.
inline uint32_t read_sample(const uint8_t* p, int32_t width, bool big_endian) {
  uint32_t v = 0;
  for (int32_t j = 0; j < width; j++) {
    const uint8_t b = big_endian ? p[j] : p[width - 1 - j];
    v = (v << 8) | b;
  }
  return v;
}

// Significant bits of a sample: 16, 20 or 24.
inline int32_t sample_bits(const pcm_encoder* enc) {
  switch (enc->settings.bits_code) {
    case 1: return 20;
    case 2: return 24;
    default: return 16;
  }
}

}  // namespace qx::aes3
