// Byte-order reversal of every sample of a buffer, shared by the LPCM engines
// that emit big-endian samples.
#pragma once

#include <cstdint>

#include "api/encoder.h"
#include "engines/simd/dispatch.h"

namespace qx::lpcm {

// Reverses, in place, each whole sample in the first `length` bytes: 2-byte
// samples at 16 bits, 3-byte samples otherwise. Bytes of a trailing partial
// sample are left as they are. Reversing twice restores the input.
void swap_sample_bytes(const pcm_encoder* enc, uint8_t* buffer, int32_t length);

// The reference packer: `in` to `out` with each whole sample reversed and a
// trailing partial sample copied as it is; in == out reverses in place.
void swap_copy(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);

// Installs enc->pack: the sample reversal for little-endian input, a plain
// copy for big-endian input (scalar only).
bool install_swap(pcm_encoder* enc, simd::variant v);

#if defined(__x86_64__)
void swap_copy_sse4(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);
void swap_copy_avx2(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);
void swap_copy_avx512(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length);
void build_swap_table(pcm_encoder* enc);
#endif

}  // namespace qx::lpcm
