// SSE4 packer of 331M.
#if defined(__x86_64__)
#include "engines/aes3/aes3_pack.h"

namespace qx::aes3 {

bool install_331m_sse4(pcm_encoder* /*enc*/) { return false; }

}  // namespace qx::aes3
#endif
