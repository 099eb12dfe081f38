#include "engines/lpcm/hdmv_lpcm.h"

#include "engines/lpcm/swap.h"
#include "stream/framer.h"
#include "stream/timeline.h"

namespace qx::lpcm {
namespace {

// Five-slot rows; this engine reads slot 0 only.
constexpr int32_t hdmv_frame_samples_48k[kCadenceSlots] = {240, 240, 240, 240, 240};
constexpr int32_t hdmv_frame_samples_96k[kCadenceSlots] = {480, 480, 480, 480, 480};
constexpr double hdmv_frame_durations[kCadenceSlots] = {135000.0, 135000.0, 135000.0, 135000.0,
                                                        135000.0};
static_assert(hdmv_frame_samples_48k[0] * 562.5 == hdmv_frame_durations[0], "1/200 s at 48 kHz");
static_assert(hdmv_frame_samples_96k[0] * 281.25 == hdmv_frame_durations[0], "1/200 s at 96 kHz");
// The largest payload, 8 channels of 3-byte samples at 96 kHz, fits the
// frame header's 16-bit size field.
static_assert(3 * 8 * hdmv_frame_samples_96k[0] <= 0xFFFF, "payload size fits 16 bits");

constexpr uint32_t kFrameHeaderBytes = 4;

// Channel assignment code by channels_minus_one; only even channel counts
// reach this engine.
constexpr uint8_t kChannelAssignment[8] = {0, 3, 0, 7, 0, 9, 0, 11};

void hdmv_lpcm_fill_header(const pcm_encoder* enc, uint8_t header[8]) {
  const pcm_a_settings& s = enc->settings;
  header[0] = 'H';
  header[1] = 'D';
  header[2] = 'M';
  header[3] = 'V';
  header[4] = static_cast<uint8_t>(s.pcm_type & 0xFF);
  header[5] = static_cast<uint8_t>(((enc->sample_rate == 48000 ? 0 : 1) << 5) |
                                   ((s.bits_code & 3) << 3) | (s.channels_minus_one & 7));
  header[6] = 0x00;
  header[7] = 0x00;
}

// Payload size (big-endian), channel assignment and rate codes, width code.
void hdmv_lpcm_fill_frame_header(const pcm_encoder* enc, uint8_t header[kFrameHeaderBytes]) {
  const pcm_a_settings& s = enc->settings;
  const auto payload = static_cast<uint32_t>(enc->out_frame_bytes[0]);
  const uint32_t rate_code = enc->sample_rate == 48000 ? 1 : 4;
  const uint32_t width_code = s.bits_code == 1 ? 2 : s.bits_code == 2 ? 3 : 1;
  header[0] = static_cast<uint8_t>((payload >> 8) & 0xFF);
  header[1] = static_cast<uint8_t>(payload & 0xFF);
  header[2] = static_cast<uint8_t>((uint32_t{kChannelAssignment[s.channels_minus_one & 7]} << 4) |
                                   rate_code);
  header[3] = static_cast<uint8_t>(width_code << 6);
}

// Writes the frame header, then the payload already big-endian in out_buf,
// and times both as one chunk. Inlined into the frame loop, as at DVD LPCM.
[[gnu::always_inline]] inline bool hdmv_lpcm_emit_frame(pcm_encoder* enc) {
  uint8_t header[kFrameHeaderBytes];
  hdmv_lpcm_fill_frame_header(enc, header);
  const auto payload = static_cast<uint32_t>(enc->out_frame_bytes[0]);
  if (!stream::write_all(enc, header, kFrameHeaderBytes) ||
      !stream::write_all(enc, enc->out_buf, payload)) {
    report_error(enc, msg::hdmv_write_failed);
    return false;
  }
  stream::finish_frame(enc, payload + kFrameHeaderBytes, false);
  return true;
}

// Every frame is whole (the flush zero-fills, completing a partial last
// sample), so `length` is always the payload size and reversing the frame
// twice restores it exactly: a failed write puts the staged bytes back in
// input order for the call that completes the frame later.
bool hdmv_lpcm_emit_staged(pcm_encoder* enc, uint32_t /*length*/) {
  const auto payload = static_cast<uint32_t>(enc->out_frame_bytes[0]);
  enc->pack(enc, enc->out_buf, enc->out_buf, payload);
  if (!hdmv_lpcm_emit_frame(enc)) {
    enc->pack(enc, enc->out_buf, enc->out_buf, payload);
    return false;
  }
  return true;
}

// A whole frame in the host's buffer is reordered on its way to out_buf.
bool hdmv_lpcm_emit_from(pcm_encoder* enc, const uint8_t* input) {
  enc->pack(enc, input, enc->out_buf, static_cast<uint32_t>(enc->out_frame_bytes[0]));
  return hdmv_lpcm_emit_frame(enc);
}

constexpr stream::engine_ops kHdmvLpcmOps = {
    .write_failed = msg::hdmv_write_failed,
    .stages_in_out_buf = true,
    .short_last_frame = false,
    .fill_stream_header = hdmv_lpcm_fill_header,
    .after_stream_header = nullptr,
    .emit_frame = hdmv_lpcm_emit_staged,
    .emit_from = hdmv_lpcm_emit_from,
    .emit_packed = hdmv_lpcm_emit_frame,
};

}  // namespace

int32_t hdmv_lpcm_setup(pcm_encoder* enc) {
  enc->frame_samples = enc->sample_rate == 48000 ? hdmv_frame_samples_48k : hdmv_frame_samples_96k;
  enc->ticks_per_sample = stream::kTicksPerSecond / static_cast<double>(enc->sample_rate);
  enc->frame_durations = hdmv_frame_durations;

  const int32_t period = sample_bytes(enc) * channel_count(enc);
  enc->out_bytes_per_sample_frame = enc->in_bytes_per_sample_frame = period;
  enc->range_unit = static_cast<uint32_t>(period);
  for (int k = 0; k < kCadenceSlots; k++)
    enc->out_frame_bytes[k] = enc->in_frame_bytes[k] = period * enc->frame_samples[k];

  // Four bytes beyond the payload, never written.
  const int32_t size = enc->out_frame_bytes[0] + static_cast<int32_t>(kFrameHeaderBytes);
  enc->out_buf = allocate(enc, size);
  if (enc->out_buf == nullptr) {
    report_error(enc, msg::hdmv_out_alloc_failed, size);
    return 1;
  }
  simd::install_fastest_packer(enc);
  enc->engine_put = stream::engine_put<kHdmvLpcmOps>;
  enc->engine_flush = stream::engine_flush<kHdmvLpcmOps>;
  return 0;
}

}  // namespace qx::lpcm
