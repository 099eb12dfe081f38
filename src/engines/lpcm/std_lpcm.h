// Standard LPCM: 1/600 s frames of big-endian samples, no frame header.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::lpcm {

int32_t std_lpcm_setup(pcm_encoder* enc);

}  // namespace qx::lpcm
