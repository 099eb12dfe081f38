#include "engines/dvd/dvd_lpcm.h"

#include "engines/lpcm/lpcm_header.h"
#include "stream/framer.h"
#include "stream/timeline.h"

namespace qx::dvd {
namespace {

// Five-slot rows; this engine reads slot 0 only.
constexpr int32_t dvd_frame_samples_48k[kCadenceSlots] = {80, 80, 80, 80, 80};
constexpr int32_t dvd_frame_samples_96k[kCadenceSlots] = {160, 160, 160, 160, 160};
constexpr double dvd_frame_durations[kCadenceSlots] = {45000.0, 45000.0, 45000.0, 45000.0,
                                                       45000.0};
static_assert(dvd_frame_samples_48k[0] * 562.5 == dvd_frame_durations[0], "1/600 s at 48 kHz");
static_assert(dvd_frame_samples_96k[0] * 281.25 == dvd_frame_durations[0], "1/600 s at 96 kHz");
// 20-bit frames pack pairs of periods.
static_assert(dvd_frame_samples_48k[0] % 2 == 0 && dvd_frame_samples_96k[0] % 2 == 0);

void dvd_lpcm_fill_header(const pcm_encoder* enc, uint8_t header[8]) {
  lpcm::fill_lpcm_header(enc, header, 0x00);
}

// Inlined into the frame loop: stereo 16-bit ran 8-15% faster than with a call
// per 320-byte frame.
[[gnu::always_inline]] inline bool dvd_lpcm_write(pcm_encoder* enc) {
  const auto size = static_cast<uint32_t>(enc->out_frame_bytes[0]);
  if (!stream::write_all(enc, enc->out_buf, size)) {
    report_error(enc, msg::dvd_write_failed);
    return false;
  }
  stream::finish_frame(enc, size, false);
  return true;
}

// Packing reads in_buf only, so a failed write leaves the staged input intact
// for the call that completes the frame later. The flush hands a frame
// zero-filled to full size, so `length` is always in_frame_bytes[0].
bool dvd_lpcm_emit_frame(pcm_encoder* enc, uint32_t /*length*/) {
  enc->pack(enc, enc->in_buf, enc->out_buf, static_cast<uint32_t>(enc->in_frame_bytes[0]));
  return dvd_lpcm_write(enc);
}

bool dvd_lpcm_write_packed(pcm_encoder* enc) { return dvd_lpcm_write(enc); }

bool dvd_lpcm_emit_from(pcm_encoder* enc, const uint8_t* input) {
  enc->pack(enc, input, enc->out_buf, static_cast<uint32_t>(enc->in_frame_bytes[0]));
  return dvd_lpcm_write(enc);
}

constexpr stream::engine_ops kDvdLpcmOps = {
    .write_failed = msg::dvd_write_failed,
    .stages_in_out_buf = false,
    .short_last_frame = false,
    .fill_stream_header = dvd_lpcm_fill_header,
    .after_stream_header = nullptr,
    .emit_frame = dvd_lpcm_emit_frame,
    .emit_from = dvd_lpcm_emit_from,
    .emit_packed = dvd_lpcm_write_packed,
};

}  // namespace

int32_t dvd_lpcm_setup(pcm_encoder* enc) {
  enc->frame_samples = enc->sample_rate == 48000 ? dvd_frame_samples_48k : dvd_frame_samples_96k;
  enc->ticks_per_sample = stream::kTicksPerSecond / static_cast<double>(enc->sample_rate);
  enc->frame_durations = dvd_frame_durations;

  // Per channel and frame; a 20-bit pair of periods takes five bytes.
  const int32_t periods = enc->frame_samples[0];
  int32_t out_bytes = 2 * periods;
  int32_t in_bytes = 2 * periods;
  int32_t period_bytes = 2;
  if (enc->settings.bits_code == 1) {
    out_bytes = periods / 2 * 5;
    in_bytes = 3 * periods;
    period_bytes = 3;
  } else if (enc->settings.bits_code == 2) {
    out_bytes = in_bytes = 3 * periods;
    period_bytes = 3;
  }
  const int32_t channels = channel_count(enc);
  enc->out_frame_bytes[0] = out_bytes * channels;
  enc->in_frame_bytes[0] = in_bytes * channels;
  enc->in_bytes_per_sample_frame = period_bytes * channels;
  enc->range_unit = 2 * static_cast<uint32_t>(enc->in_bytes_per_sample_frame);  // a group

  enc->out_buf = allocate(enc, enc->out_frame_bytes[0]);
  if (enc->out_buf == nullptr) {
    report_error(enc, msg::dvd_out_alloc_failed, enc->out_frame_bytes[0]);
    return 1;
  }
  enc->in_buf = allocate(enc, enc->in_frame_bytes[0]);
  if (enc->in_buf == nullptr) {
    report_error(enc, msg::dvd_in_alloc_failed, enc->in_frame_bytes[0]);
    release(enc, enc->out_buf);
    return 1;
  }
  simd::install_fastest_packer(enc);
  enc->engine_put = stream::engine_put<kDvdLpcmOps>;
  enc->engine_flush = stream::engine_flush<kDvdLpcmOps>;
  return 0;
}

}  // namespace qx::dvd
