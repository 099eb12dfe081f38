#include "stream/framer.h"

#include <cstring>

#include "stream/info.h"
#include "stream/timeline.h"

namespace qx::stream {
namespace {

constexpr uint32_t kStreamHeaderBytes = 8;

// The header is assembled in out_buf, which every engine sizes above 8 bytes.
bool write_stream_header(pcm_encoder* enc, const engine_ops& ops) {
  ops.fill_stream_header(enc, enc->out_buf);
  if (!write_all(enc, enc->out_buf, kStreamHeaderBytes)) {
    report_error(enc, ops.write_failed);
    return false;
  }
  deliver_chunk(enc, kStreamHeaderBytes, -1);
  if (ops.after_stream_header != nullptr) ops.after_stream_header(enc);
  enc->header_written = 1;
  return true;
}

}  // namespace

bool write_all(pcm_encoder* enc, const uint8_t* data, uint32_t length) {
  return enc->bs->write_bytes(enc->bs, data, length) == length;
}

int32_t put(pcm_encoder* enc, const engine_ops& ops, const uint8_t* data, uint32_t length,
            uint64_t timestamp, bool has_timestamp) {
  if (enc->header_written == 0 && !write_stream_header(enc, ops)) return 1;
  if (has_timestamp) reanchor(enc, timestamp);

  uint8_t* stage = staging_buffer(enc, ops);
  if (enc->pending_bytes > 0) {
    uint32_t frame = frame_input_bytes(enc);
    uint32_t need = frame - enc->pending_bytes;
    if (length < need) {
      std::memcpy(stage + enc->pending_bytes, data, length);
      enc->pending_bytes += length;
      return 0;
    }
    std::memcpy(stage + enc->pending_bytes, data, need);
    if (!ops.emit_frame(enc, frame)) return 1;  // staged bytes stay counted
    enc->pending_bytes = 0;
    data += need;
    length -= need;
  }

  // The cadence slot, and with it the frame size, moves after every frame.
  for (uint32_t frame = frame_input_bytes(enc); length >= frame; frame = frame_input_bytes(enc)) {
    if (ops.emit_from != nullptr) {
      if (!ops.emit_from(enc, data)) return 1;
    } else {
      std::memcpy(stage, data, frame);
      if (!ops.emit_frame(enc, frame)) return 1;
    }
    data += frame;
    length -= frame;
  }

  if (length > 0) {
    std::memcpy(stage, data, length);
    enc->pending_bytes = length;
  }
  return 0;
}

int32_t flush(pcm_encoder* enc, const engine_ops& ops) {
  if (enc->pending_bytes == 0) return 0;
  uint32_t length = enc->pending_bytes;
  if (!ops.short_last_frame) {
    uint32_t frame = frame_input_bytes(enc);
    std::memset(staging_buffer(enc, ops) + length, 0, frame - length);
    length = frame;
  }
  if (!ops.emit_frame(enc, length)) return 1;
  enc->pending_bytes = 0;
  return 0;
}

}  // namespace qx::stream
