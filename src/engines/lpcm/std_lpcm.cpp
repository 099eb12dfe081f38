#include "engines/lpcm/std_lpcm.h"

#include "engines/lpcm/lpcm_header.h"
#include "engines/lpcm/swap.h"
#include "stream/framer.h"
#include "stream/timeline.h"

namespace qx::lpcm {
namespace {

// Five-slot rows; this engine reads slot 0 only.
constexpr int32_t std_frame_samples_48k[kCadenceSlots] = {80, 80, 80, 80, 80};
constexpr int32_t std_frame_samples_96k[kCadenceSlots] = {160, 160, 160, 160, 160};
constexpr double std_frame_durations[kCadenceSlots] = {45000.0, 45000.0, 45000.0, 45000.0,
                                                       45000.0};
static_assert(std_frame_samples_48k[0] * 562.5 == std_frame_durations[0], "1/600 s at 48 kHz");
static_assert(std_frame_samples_96k[0] * 281.25 == std_frame_durations[0], "1/600 s at 96 kHz");

void std_lpcm_fill_header(const pcm_encoder* enc, uint8_t header[8]) {
  lpcm::fill_lpcm_header(enc, header, 0x80);
}

// Inlined into the frame loop, as at DVD LPCM.
[[gnu::always_inline]] inline bool std_lpcm_write(pcm_encoder* enc, uint32_t length) {
  if (!stream::write_all(enc, enc->out_buf, length)) {
    report_error(enc, msg::std_write_failed);
    return false;
  }
  stream::finish_frame(enc, length, false);
  return true;
}

// A staged frame is reordered in place. A failed write puts the bytes back in
// input order, so staged bytes that a later call completes are reversed once.
bool std_lpcm_emit_frame(pcm_encoder* enc, uint32_t length) {
  enc->pack(enc, enc->out_buf, enc->out_buf, length);
  if (!std_lpcm_write(enc, length)) {
    enc->pack(enc, enc->out_buf, enc->out_buf, length);
    return false;
  }
  return true;
}

// A whole frame in the host's buffer is reordered on its way to out_buf.
bool std_lpcm_emit_from(pcm_encoder* enc, const uint8_t* input) {
  const uint32_t length = stream::frame_input_bytes(enc);
  enc->pack(enc, input, enc->out_buf, length);
  return std_lpcm_write(enc, length);
}

// The frame the range packer packed in out_buf: the pending bytes, a whole
// frame or the short last one.
bool std_lpcm_write_packed(pcm_encoder* enc) { return std_lpcm_write(enc, enc->pending_bytes); }

constexpr stream::engine_ops kStdLpcmOps = {
    .write_failed = msg::std_write_failed,
    .stages_in_out_buf = true,
    .short_last_frame = true,
    .fill_stream_header = std_lpcm_fill_header,
    .after_stream_header = nullptr,
    .emit_frame = std_lpcm_emit_frame,
    .emit_from = std_lpcm_emit_from,
    .emit_packed = std_lpcm_write_packed,
};

}  // namespace

int32_t std_lpcm_setup(pcm_encoder* enc) {
  enc->frame_samples = enc->sample_rate == 48000 ? std_frame_samples_48k : std_frame_samples_96k;
  enc->ticks_per_sample = stream::kTicksPerSecond / static_cast<double>(enc->sample_rate);
  enc->frame_durations = std_frame_durations;

  const int32_t period = sample_bytes(enc) * channel_count(enc);
  enc->in_bytes_per_sample_frame = period;
  enc->range_unit = static_cast<uint32_t>(period);
  enc->in_frame_bytes[0] = enc->out_frame_bytes[0] = period * enc->frame_samples[0];

  enc->out_buf = allocate(enc, enc->out_frame_bytes[0]);
  if (enc->out_buf == nullptr) {
    report_error(enc, msg::std_out_alloc_failed, enc->out_frame_bytes[0]);
    return 1;
  }
  simd::install_fastest_packer(enc);
  enc->engine_put = stream::engine_put<kStdLpcmOps>;
  enc->engine_flush = stream::engine_flush<kStdLpcmOps>;
  return 0;
}

}  // namespace qx::lpcm
