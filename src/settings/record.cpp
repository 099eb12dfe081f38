#include <cstring>

#include "settings/settings.h"

namespace qx::settings {

// Hosts may hand over a record at any byte address, so it is only ever copied
// as bytes, never read through a pcm_a_settings pointer.
void read_record(const void* host_record, pcm_a_settings* out) {
  std::memcpy(out, host_record, sizeof(pcm_a_settings));
}

}  // namespace qx::settings
