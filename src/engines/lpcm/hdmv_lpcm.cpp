#include "engines/lpcm/hdmv_lpcm.h"

namespace qx::lpcm {

// Not built yet: Init reports the type as unavailable.
int32_t hdmv_lpcm_setup(pcm_encoder* enc) {
  report_error(enc, msg::engine_unavailable, enc->settings.pcm_type);
  return 1;
}

}  // namespace qx::lpcm
