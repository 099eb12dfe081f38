/*
 * Chooses which packer an encoder runs with. Candidates go from the highest variant down; each
 * must pass the CPU test before the installer for the encoder's pcm_type is asked to take it. The
 * first one accepted ends the search, and its number is kept in pack_variant.
 */
#include "engines/simd/dispatch.h"

#include "engines/aes3/aes3_pack.h"
#include "engines/dvd/dvd_lpcm.h"
#include "engines/lpcm/swap.h"

namespace qx::simd {

const char* variant_name(variant v) {
  switch (v) {
    case variant::sse4: return "sse4";
    case variant::avx2: return "avx2";
    case variant::avx512: return "avx512";
    default: return "scalar";
  }
}

bool cpu_runs(variant v) {
  if (v == variant::scalar) return true;
#if defined(__x86_64__) && !defined(QX_FORCE_SCALAR)
  __builtin_cpu_init();
  if (v == variant::sse4)
    return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
  if (v == variant::avx2) return __builtin_cpu_supports("avx2");
  // All six features must be present; with one missing, the search goes on to avx2.
  if (v == variant::avx512)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("gfni");
#endif
  return false;
}

bool install_packer(pcm_encoder* enc, variant v) {
  if (!cpu_runs(v)) return false;
  const range_pack_fn range = enc->pack_range;
  enc->pack_range = nullptr;  // the scalar packers stage split frames
  bool installed = false;
  switch (enc->settings.pcm_type) {
    case PCM_TYPE_STD_LPCM:
    case PCM_TYPE_HDMV_LPCM: installed = lpcm::install_swap(enc, v); break;
    case PCM_TYPE_DVD_LPCM: installed = dvd::install_pack(enc, v); break;
    default: installed = aes3::install_pack(enc, v); break;
  }
  // A refusal puts the saved pack_range back and leaves pack_variant alone, so the next attempt
  // starts from the same state.
  if (installed)
    enc->pack_variant = static_cast<int32_t>(v);
  else
    enc->pack_range = range;
  return installed;
}

void install_fastest_packer(pcm_encoder* enc) {
  // Tries 3, 2, 1; scalar stays out of the loop as the fallback.
  for (int32_t v = kVariants - 1; v > 0; v--)
    if (install_packer(enc, static_cast<variant>(v))) return;
  install_packer(enc, variant::scalar);
}

}  // namespace qx::simd
