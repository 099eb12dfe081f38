// AES3 audio per SMPTE 302M, 331M and 382M, framed in the five-frame cadence.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::aes3 {

// Frame geometry and buffers for pcm_type 10, 11 or 12; installs the engine.
int32_t aes3_setup(pcm_encoder* enc);

}  // namespace qx::aes3
