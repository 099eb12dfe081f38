// The "LPCM" stream header that DVD and standard LPCM share; they differ in
// byte 6 only.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::lpcm {

inline void fill_lpcm_header(const pcm_encoder* enc, uint8_t header[8], uint8_t byte6) {
  const pcm_a_settings& s = enc->settings;
  header[0] = 'L';
  header[1] = 'P';
  header[2] = 'C';
  header[3] = 'M';
  header[4] = static_cast<uint8_t>(((s.mute_flag & 1) << 7) | ((s.bits_code & 3) << 5) |
                                   ((s.channels_minus_one & 7) << 2) |
                                   (s.emphasis != 0 ? 2 : 0) | (enc->sample_rate == 48000 ? 0 : 1));
  header[5] = static_cast<uint8_t>(s.lpcm_byte5 & 0xFF);
  header[6] = byte6;
  header[7] = 0x00;
}

}  // namespace qx::lpcm
