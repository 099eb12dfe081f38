// The 27 MHz timeline shared by all engines: timestamp normalisation,
// re-anchoring and the time of each frame.
#pragma once

#include <cstdint>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "api/encoder.h"
#include "stream/info.h"

namespace qx::stream {

inline constexpr int32_t kTicksPerSecond = 27000000;

// Real value to a 64-bit integer, truncating toward zero. The timeline is a
// modular 64-bit clock: values outside the range wrap modulo 2^64 instead of
// overflowing, so consecutive chunks keep their exact distance. NaN gives 0.
uint64_t wrap_to_u64(long double value);

// The common case, a time inside the signed range, needs no extended
// precision: converting the double truncates toward zero already. On x86-64
// the conversion itself tells the case: it gives INT64_MIN for NaN and for
// values out of range (and for -2^63, which the extended path maps alike),
// so one instruction and one compare replace the two range checks, which
// cost a tenth of a 320-byte frame.
inline uint64_t wrap_to_u64(double value) {
#if defined(__x86_64__)
  const int64_t truncated = _mm_cvttsd_si64(_mm_set_sd(value));
  if (truncated != INT64_MIN) return static_cast<uint64_t>(truncated);
#else
  constexpr double kTwo63 = 9223372036854775808.0;
  if (value > -kTwo63 && value < kTwo63) return static_cast<uint64_t>(static_cast<int64_t>(value));
#endif
  return wrap_to_u64(static_cast<long double>(value));
}

// Host timestamp in `timescale` units per second to 27 MHz ticks.
uint64_t to_ticks(int64_t timestamp, int32_t timescale);

// Dates the first staged byte at `timestamp` ticks: the staged sample periods
// are counted back from it.
void reanchor(pcm_encoder* enc, uint64_t timestamp);

// The settings' time offset in ticks (0 unless positive), fixed for the
// instance's life: computed once, added to every frame time.
uint64_t offset_ticks(const pcm_encoder* enc);

// Time of the next frame with the settings' time offset applied.
inline int64_t next_frame_pts(const pcm_encoder* enc) {
  return static_cast<int64_t>(wrap_to_u64(enc->next_pts) + enc->pts_offset);  // wraps
}

// After a frame of `size` bytes was written: announces it with its time and
// advances the timeline by the frame's duration (and the cadence when
// `cycles_cadence`).
inline void finish_frame(pcm_encoder* enc, uint32_t size, bool cycles_cadence) {
  const int32_t slot = enc->cadence_index;
  deliver_chunk(enc, size, next_frame_pts(enc));
  enc->frames_written++;
  enc->next_pts += enc->frame_durations[slot];
  if (cycles_cadence) enc->cadence_index = slot == kCadenceSlots - 1 ? 0 : slot + 1;
}

}  // namespace qx::stream
