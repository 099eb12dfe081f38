// The 27 MHz timeline shared by all engines: timestamp normalisation,
// re-anchoring and the time of each frame.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::stream {

inline constexpr int32_t kTicksPerSecond = 27000000;

// Real value to a 64-bit integer, truncating toward zero. The timeline is a
// modular 64-bit clock: values outside the range wrap modulo 2^64 instead of
// overflowing, so consecutive chunks keep their exact distance. NaN gives 0.
uint64_t wrap_to_u64(long double value);
uint64_t wrap_to_u64(double value);

// Host timestamp in `timescale` units per second to 27 MHz ticks.
uint64_t to_ticks(int64_t timestamp, int32_t timescale);

// Dates the first staged byte at `timestamp` ticks: the staged sample periods
// are counted back from it.
void reanchor(pcm_encoder* enc, uint64_t timestamp);

// Time of the next frame with the settings' time offset applied.
int64_t next_frame_pts(const pcm_encoder* enc);

// After a frame of `size` bytes was written: announces it with its time and
// advances the timeline by the frame's duration (and the cadence when
// `cycles_cadence`).
void finish_frame(pcm_encoder* enc, uint32_t size, bool cycles_cadence);

}  // namespace qx::stream
