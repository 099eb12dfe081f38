// Packer variants and their choice at Init. The scalar packers are the
// reference; a vector variant is installed only where the CPU runs it, and
// produces the same bytes.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::simd {

enum class variant : int32_t {
  scalar = 0,
  sse4 = 1,    // SSSE3 and SSE4.1
  avx2 = 2,    // AVX2
  avx512 = 3,  // AVX-512 F, BW, VL, VBMI and VPOPCNTDQ, with GFNI
};
inline constexpr int32_t kVariants = 4;

const char* variant_name(variant v);

// Whether this build and CPU can run `v`. Always true for scalar; false for
// every other variant under QX_FORCE_SCALAR or off x86-64.
bool cpu_runs(variant v);

// Installs the instance's packer at variant `v`; false, leaving the instance
// as it was, when the CPU lacks `v` or the format has no packer at `v`. Needs
// the frame geometry of the engine setup.
bool install_packer(pcm_encoder* enc, variant v);

// Installs the fastest packer the CPU and the format have.
void install_fastest_packer(pcm_encoder* enc);

}  // namespace qx::simd
