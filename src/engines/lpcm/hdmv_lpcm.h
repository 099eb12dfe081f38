// HDMV LPCM: 1/200 s frames of big-endian samples behind a 4-byte frame header.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::lpcm {

int32_t hdmv_lpcm_setup(pcm_encoder* enc);

}  // namespace qx::lpcm
