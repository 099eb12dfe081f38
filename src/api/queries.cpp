// Version, platform and capability queries.
#include <cstring>

#include "qx_enc_pcm.h"

namespace {

constexpr char kVersion[] = "9.6.10.3247";
constexpr char kPlatform[] = "QXPLATFORM_IA32";

// Strings are written without their terminating zero.
int32_t api_ext_query(int32_t query_id, void* out) {
  if (out == nullptr) return 1;
  switch (query_id) {
    case 3: {
      const int32_t capability = 1;
      // Copied bytewise, so out needs room for four bytes but no alignment.
      std::memcpy(out, &capability, sizeof capability);
      return 0;
    }
    // Eleven bytes here; the caller gets no length back and must provide room and termination
    // itself.
    case 4: std::memcpy(out, kVersion, sizeof kVersion - 1); return 0;
    case 5: std::memcpy(out, kPlatform, sizeof kPlatform - 1); return 0;
    default: return 1;
  }
}

}  // namespace

extern "C" {

// Any id but 1 gives null, so test the result before calling it.
pcm_api_ext_query_fn pcmOutAudioGetAPIExt(int32_t function_id) {
  return function_id == 1 ? api_ext_query : nullptr;
}

const char* pcmOutAudioGetLastErrString(void) { return ""; }

}  // extern "C"
