// Staging of host data into frames, shared by every engine: the stream header
// with its retry, re-anchoring, completing a frame staged by earlier calls,
// whole frames, the remainder, and the last frame at flush.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::stream {

// What an engine supplies; everything else is common.
struct engine_ops {
  msg write_failed;  // logged on a short write of the stream header
  // Input is staged in out_buf (engines that reorder in place) or in_buf
  // (engines that pack into a separate output buffer).
  bool stages_in_out_buf;
  // Flush writes only the pending bytes; otherwise the last frame is
  // zero-filled to full size.
  bool short_last_frame;
  // The 8 stream header bytes.
  void (*fill_stream_header)(const pcm_encoder* enc, uint8_t header[8]);
  // Runs once, after the stream header was written and announced; may be null.
  void (*after_stream_header)(pcm_encoder* enc);
  // Turns the first `length` staged bytes into a frame, writes and times it.
  // On failure it has logged the write failure and left the timeline and the
  // staged bytes as they were.
  bool (*emit_frame)(pcm_encoder* enc, uint32_t length);
  // Packs, writes and times a whole frame (frame_input_bytes) straight from
  // the host's buffer, skipping the staging copy; same contract as
  // emit_frame with nothing staged. May be null.
  bool (*emit_from)(pcm_encoder* enc, const uint8_t* input);
};

inline uint8_t* staging_buffer(const pcm_encoder* enc, const engine_ops& ops) {
  return ops.stages_in_out_buf ? enc->out_buf : enc->in_buf;
}

// Input bytes of the frame in the current cadence slot.
inline uint32_t frame_input_bytes(const pcm_encoder* enc) {
  return static_cast<uint32_t>(enc->in_frame_bytes[enc->cadence_index]);
}

// Writes all `length` bytes in one call; false when the stream took fewer.
bool write_all(pcm_encoder* enc, const uint8_t* data, uint32_t length);

int32_t put(pcm_encoder* enc, const engine_ops& ops, const uint8_t* data, uint32_t length,
            uint64_t timestamp, bool has_timestamp);

int32_t flush(pcm_encoder* enc, const engine_ops& ops);

}  // namespace qx::stream
