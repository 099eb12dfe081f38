#include "stream/timeline.h"

#include <cmath>

#include "stream/info.h"

namespace qx::stream {

uint64_t wrap_to_u64(long double value) {
  if (std::isnan(value)) return 0;
  if (std::isinf(value)) return value > 0 ? UINT64_MAX : 0;
  constexpr long double kTwo64 = 18446744073709551616.0L;
  long double whole = std::truncl(value);
  if (whole >= 0 && whole < kTwo64) return static_cast<uint64_t>(whole);
  if (whole < 0 && whole > -kTwo64) {
    // Negative values keep their two's-complement bits.
    return ~static_cast<uint64_t>(-whole) + 1u;
  }
  long double reduced = std::fmod(whole, kTwo64);  // exact, in (-2^64, 2^64)
  if (reduced < 0) return ~static_cast<uint64_t>(-reduced) + 1u;
  return static_cast<uint64_t>(reduced);
}

uint64_t to_ticks(int64_t timestamp, int32_t timescale) {
  auto raw = static_cast<uint64_t>(timestamp);
  if (timescale == kTicksPerSecond || timescale <= 0) return raw;
  // Rounded to a double first, then scaled with a 64-bit mantissa. The
  // product comes first: dividing first would leave 48400 units of 1/48000 s
  // one tick short of 27225000 after truncation.
  auto value = static_cast<long double>(static_cast<double>(raw));
  value = value * static_cast<long double>(kTicksPerSecond) / static_cast<long double>(timescale);
  return wrap_to_u64(value);
}

void reanchor(pcm_encoder* enc, uint64_t timestamp) {
  auto t = static_cast<double>(timestamp);
  if (enc->pending_bytes == 0) {
    enc->next_pts = t;
    return;
  }
  uint32_t periods = enc->pending_bytes / static_cast<uint32_t>(enc->in_bytes_per_sample_frame);
  long double back = static_cast<long double>(periods) * static_cast<long double>(enc->ticks_per_sample);
  enc->next_pts = static_cast<double>(static_cast<long double>(t) - back);
}

uint64_t offset_ticks(const pcm_encoder* enc) {
  int64_t offset = pcm_a_settings_time_offset(&enc->settings);
  if (offset <= 0) return 0;
  long double ticks = static_cast<long double>(offset) /
                      static_cast<long double>(enc->settings.time_offset_scale) *
                      static_cast<long double>(kTicksPerSecond);
  return wrap_to_u64(ticks);
}

}  // namespace qx::stream
