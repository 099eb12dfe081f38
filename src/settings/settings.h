// Settings records: reading a host record at any alignment, preset defaults
// and validation.
#pragma once

#include <cstdint>

#include "qx_enc_pcm.h"

namespace qx::settings {

// check_options bits.
inline constexpr int32_t kSkipPresetChecks = 1;
inline constexpr int32_t kKeepChecking = 2;

// Copies a host record that may lie at any byte alignment.
void read_record(const void* host_record, pcm_a_settings* out);

// Fills the 4096 bytes at record (any alignment) for a preset code; returns
// the format name or nullptr for a code without defaults.
const char* apply_defaults(void* record, int32_t preset);

// Runs the format rules and, unless kSkipPresetChecks, the preset rules;
// every problem goes to sink (nullptr: no messages). The record is aligned.
int32_t check(pcm_printf_fn sink, const pcm_a_settings& record, int32_t preset,
              int32_t sample_rate, int32_t check_options);

}  // namespace qx::settings
