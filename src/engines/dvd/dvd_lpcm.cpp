#include "engines/dvd/dvd_lpcm.h"

namespace qx::dvd {

// Not built yet: Init reports the type as unavailable.
int32_t dvd_lpcm_setup(pcm_encoder* enc) {
  report_error(enc, msg::engine_unavailable, enc->settings.pcm_type);
  return 1;
}

}  // namespace qx::dvd
