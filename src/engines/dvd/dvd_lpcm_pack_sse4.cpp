// SSE4 group packing at 20 and 24 bits.
#if defined(__x86_64__)
#include "engines/dvd/dvd_lpcm.h"

namespace qx::dvd {

bool install_pack_sse4(pcm_encoder* /*enc*/) { return false; }

}  // namespace qx::dvd
#endif
