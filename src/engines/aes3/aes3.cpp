#include "engines/aes3/aes3.h"

namespace qx::aes3 {

// Not built yet: Init reports the type as unavailable.
int32_t aes3_setup(pcm_encoder* enc) {
  report_error(enc, msg::engine_unavailable, enc->settings.pcm_type);
  return 1;
}

}  // namespace qx::aes3
