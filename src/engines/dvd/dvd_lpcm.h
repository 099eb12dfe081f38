// DVD LPCM: 1/600 s frames, 20- and 24-bit samples grouped in pairs of periods.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::dvd {

int32_t dvd_lpcm_setup(pcm_encoder* enc);

}  // namespace qx::dvd
