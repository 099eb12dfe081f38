#include "engines/lpcm/swap.h"

#include <utility>

namespace qx::lpcm {

void swap_sample_bytes(const pcm_encoder* enc, uint8_t* buffer, int32_t length) {
  if (length <= 0) return;
  auto n = static_cast<uint32_t>(length);
  if (enc->settings.bits_code == 0) {
    for (uint32_t k = 0; k + 2 <= n; k += 2) std::swap(buffer[k], buffer[k + 1]);
  } else {
    for (uint32_t k = 0; k + 3 <= n; k += 3) std::swap(buffer[k], buffer[k + 2]);
  }
}

}  // namespace qx::lpcm
