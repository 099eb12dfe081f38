// DVD LPCM: 1/600 s frames, 20- and 24-bit samples grouped in pairs of periods.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::dvd {

int32_t dvd_lpcm_setup(pcm_encoder* enc);

// Packs the input frame staged in in_buf (in_frame_bytes[0] bytes) into
// out_buf (out_frame_bytes[0] bytes). Any channel count 1..8 at any width.
void dvd_lpcm_pack_frame(pcm_encoder* enc);

}  // namespace qx::dvd
