// DVD LPCM: 1/600 s frames, 20- and 24-bit samples grouped in pairs of periods.
#pragma once

#include <cstdint>

#include "api/encoder.h"
#include "engines/simd/dispatch.h"

namespace qx::dvd {

int32_t dvd_lpcm_setup(pcm_encoder* enc);

// Packs the input frame staged in in_buf (in_frame_bytes[0] bytes) into
// out_buf (out_frame_bytes[0] bytes). Any channel count 1..8 at any width.
void dvd_lpcm_pack_frame(pcm_encoder* enc);

// The reference packer: an input frame of `length` bytes (whole groups) from
// `in` into `out`.
void dvd_lpcm_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);

// Installs enc->pack at variant `v`.
bool install_pack(pcm_encoder* enc, simd::variant v);

#if defined(__x86_64__)
// A group of the vector packers at 20 and 24 bits: two periods of 3-byte
// samples in, their 16-bit high parts and then their low parts (nibbles at
// 20 bits, bytes at 24) out.
inline constexpr uint32_t kWidth = 3;  // input bytes per 20- or 24-bit sample
constexpr uint32_t in_group(uint32_t channels) { return 2 * channels * kWidth; }
constexpr uint32_t out_group(uint32_t channels, bool nibbles) {
  return 4 * channels + (nibbles ? channels : 2 * channels);
}

// 20 and 24 bits: builds the SSE4 tables and installs the frame and range
// packers; false, leaving the instance as it was, where there are none.
bool install_pack_sse4(pcm_encoder* enc);
// 20 and 24 bits: builds the AVX2 tables and installs the frame and range
// packers; false, leaving the instance as it was, where the SSE4 packer is
// the faster one.
bool install_pack_avx2(pcm_encoder* enc);
// 20 and 24 bits: builds the AVX-512 tables and installs the frame and range
// packers.
bool install_pack_avx512(pcm_encoder* enc);
#endif

}  // namespace qx::dvd
