// The info records an encoder delivers to its bufstream_tt.
#pragma once

#include <cstdint>

#include "api/encoder.h"

namespace qx::stream {

// Stream-type code announced in STREAM_FORMAT_INFO for a pcm_type.
uint32_t stream_type_code(int32_t pcm_type);

// Fills stream_format_info and pcm_audio_format from the settings and the
// geometry of a successful engine setup.
void fill_format_records(pcm_encoder* enc);

// Delivers STREAM_FORMAT_INFO; a refusal is only a warning.
void deliver_stream_format(pcm_encoder* enc);

inline void deliver_chunk(pcm_encoder* enc, uint32_t size, int64_t timestamp) {
  chunk_info chunk;
  chunk.size = size;
  chunk.timestamp = timestamp;
  enc->bs->deliver_info(enc->bs, 0, CHUNK_INFO, &chunk, static_cast<int32_t>(sizeof chunk));
}

void deliver_end_of_stream(pcm_encoder* enc);

}  // namespace qx::stream
