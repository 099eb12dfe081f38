// SMPTE 382M: no frame header; the frame's samples de-interleaved into one
// plane per channel, every sample little-endian.
#include <algorithm>

#include "engines/aes3/aes3_pack.h"

namespace qx::aes3 {

void aes3_382m_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t /*length*/) {
  constexpr int32_t kMaxChannels = 8;
  const int32_t slot = enc->cadence_index;
  // Settings validation admits 1 to 8; the clamp keeps the plane table in bounds.
  const int32_t channels = std::clamp(channel_count(enc), 1, kMaxChannels);
  const auto periods = static_cast<uint32_t>(enc->frame_samples[slot]);
  const auto plane_bytes = static_cast<uint32_t>(enc->out_frame_bytes[slot] / channels);
  const auto width = static_cast<uint32_t>(sample_bytes(enc));
  const bool big_endian = big_endian_input(enc);

  uint8_t* plane[kMaxChannels];
  for (int32_t ch = 0; ch < channels; ch++)
    plane[ch] = out + static_cast<uint32_t>(ch) * plane_bytes;

  for (uint32_t k = 0; k < periods; k++) {
    for (int32_t ch = 0; ch < channels; ch++) {
      for (uint32_t j = 0; j < width; j++) plane[ch][j] = in[big_endian ? width - 1 - j : j];
      plane[ch] += width;
      in += width;
    }
  }
}

}  // namespace qx::aes3
