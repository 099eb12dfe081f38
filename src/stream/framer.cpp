#include "stream/framer.h"

#include "stream/info.h"

namespace qx::stream {
namespace {

constexpr uint32_t kStreamHeaderBytes = 8;

}  // namespace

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

}  // namespace qx::stream
