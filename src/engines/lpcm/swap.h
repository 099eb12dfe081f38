// Byte-order reversal of every sample of a buffer, shared by the LPCM engines
// that emit big-endian samples.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::lpcm {

// Reverses, in place, each whole sample in the first `length` bytes: 2-byte
// samples at 16 bits, 3-byte samples otherwise. Bytes of a trailing partial
// sample are left as they are. Reversing twice restores the input.
void swap_sample_bytes(const pcm_encoder* enc, uint8_t* buffer, int32_t length);

}  // namespace qx::lpcm
