/*
 * Prepares an encoder for one of the three AES3 types and gives the shared framer the operations
 * it runs for each frame. aes3_setup derives the byte sizes of all five cadence slots, allocates
 * both buffers, has a packer installed and binds the put and flush functions to an operations
 * table. From then on a full input frame is packed into out_buf behind the space kept for a
 * header, if the type has one, the header is filled in, and the whole is written. cadence_index
 * picks the sizes at each of these steps, so it may move only after the write.
 */
#include "engines/aes3/aes3.h"

#include "engines/aes3/aes3_pack.h"
#include "engines/aes3/aes3_tables.h"
#include "stream/framer.h"
#include "stream/timeline.h"

namespace qx::aes3 {
namespace {

bool has_frame_header(const pcm_encoder* enc) {
  return enc->settings.pcm_type != PCM_TYPE_AES3_382M;
}

void aes3_fill_stream_header(const pcm_encoder* enc, uint8_t header[8]) {
  const pcm_a_settings& s = enc->settings;
  header[0] = 'A';
  header[1] = 'E';
  header[2] = 'S';
  header[3] = '3';
  header[4] = static_cast<uint8_t>(s.pcm_type & 0xFF);
  // The rate code is stored less one so that 1..8 fits three bits. Rate code 4, bits_code 1 and
  // two channels give 0x60 | 0x08 | 0x01 = 0x69.
  header[5] = static_cast<uint8_t>((((enc->frame_rate_code - 1) & 7) << 5) |
                                   ((s.bits_code & 3) << 3) | (s.channels_minus_one & 7));
  header[6] = 0x00;
  header[7] = 0x00;
}

// Writes the frame packed in out_buf for the current slot, with its header,
// and moves the cadence on.
bool aes3_write(pcm_encoder* enc) {
  const int32_t slot = enc->cadence_index;
  if (enc->settings.pcm_type == PCM_TYPE_AES3_302M) aes3_302m_fill_frame_header(enc, enc->out_buf);
  if (enc->settings.pcm_type == PCM_TYPE_AES3_331M) aes3_331m_fill_frame_header(enc, enc->out_buf);
  // out_frame_bytes counts the payload alone, so the header's bytes are added; payload_offset is 0
  // for 382M.
  const uint32_t size = static_cast<uint32_t>(enc->out_frame_bytes[slot]) + enc->payload_offset;
  // On failure the return skips finish_frame, so the cadence stays on this slot.
  if (!stream::write_all(enc, enc->out_buf, size)) {
    report_error(enc, msg::aes3_write_failed);
    return false;
  }
  stream::finish_frame(enc, size, true);
  return true;
}

// Packs the input frame of the current slot and writes it. The framer hands
// over full frames only: the last one is zero-filled.
bool aes3_emit(pcm_encoder* enc, const uint8_t* input) {
  enc->pack(enc, input, enc->out_buf + enc->payload_offset,
            static_cast<uint32_t>(enc->in_frame_bytes[enc->cadence_index]));
  return aes3_write(enc);
}

// The length is ignored because a short last frame has been filled up with zeros by now.
bool aes3_emit_frame(pcm_encoder* enc, uint32_t) { return aes3_emit(enc, enc->in_buf); }

// emit_packed goes straight to aes3_write: a range packer has already filled the payload, and
// packing again would overwrite it.
constexpr stream::engine_ops kAes3Ops = {
    .write_failed = msg::aes3_write_failed,
    .stages_in_out_buf = false,
    .short_last_frame = false,
    .fill_stream_header = aes3_fill_stream_header,
    .after_stream_header = nullptr,
    .emit_frame = aes3_emit_frame,
    .emit_from = aes3_emit,
    .emit_packed = aes3_write,
};

// 331M builds its channel status block once, when the stream starts.
constexpr stream::engine_ops kAes3331mOps = {
    .write_failed = msg::aes3_write_failed,
    .stages_in_out_buf = false,
    .short_last_frame = false,
    .fill_stream_header = aes3_fill_stream_header,
    .after_stream_header = aes3_build_channel_status,
    .emit_frame = aes3_emit_frame,
    .emit_from = aes3_emit,
    .emit_packed = aes3_write,
};

// Input and output bytes of one sample period, all channels.
void set_period_sizes(pcm_encoder* enc) {
  const int32_t channels = channel_count(enc);
  const int32_t width = sample_bytes(enc);
  switch (enc->settings.pcm_type) {
    case PCM_TYPE_AES3_302M: {
      // Per channel pair: 4 bytes in, 5 out at 16 bits; 6 in, 6 or 7 out at 20 or 24.
      const int32_t pairs = channels / 2;
      enc->in_bytes_per_sample_frame = pairs * 2 * width;
      // Each sample gains four bits, eight per pair: at 20 bits (2 * 20 + 8) / 8 = 6 bytes. The
      // bracket is 40, 48 or 56, so the division leaves no remainder.
      enc->out_bytes_per_sample_frame = pairs * (2 * sample_bits(enc) + 8) / 8;
      break;
    }
    case PCM_TYPE_AES3_331M:
      enc->in_bytes_per_sample_frame = channels * width;
      enc->out_bytes_per_sample_frame = 32;  // eight channel words, present or not
      enc->channel_mask |= (1 << channels) - 1;
      break;
    default:
      enc->in_bytes_per_sample_frame = enc->out_bytes_per_sample_frame = channels * width;
      break;
  }
}

}  // namespace

// False means that this variant has no packer for the encoder's type or sample format, or is not
// built for this platform. Scalar takes all three types and sets pack alone.
bool install_pack(pcm_encoder* enc, simd::variant v) {
  const int32_t type = enc->settings.pcm_type;
  switch (v) {
    case simd::variant::scalar:
      enc->pack = type == PCM_TYPE_AES3_302M   ? aes3_302m_pack
                  : type == PCM_TYPE_AES3_331M ? aes3_331m_pack
                                               : aes3_382m_pack;
      return true;
#if defined(__x86_64__)
    case simd::variant::sse4:
      return type == PCM_TYPE_AES3_302M   ? install_302m_sse4(enc)
             : type == PCM_TYPE_AES3_331M ? install_331m_sse4(enc)
                                          : install_382m_sse4(enc);
    case simd::variant::avx2: return install_aes3_avx2(enc);
    case simd::variant::avx512: install_aes3_avx512(enc); return true;
#endif
    default: return false;
  }
}

int32_t aes3_setup(pcm_encoder* enc) {
  // New admits nothing else; the guards keep the table lookups in bounds.
  const int32_t type = enc->settings.pcm_type;
  if (type != PCM_TYPE_AES3_302M && type != PCM_TYPE_AES3_331M && type != PCM_TYPE_AES3_382M) {
    report_error(enc, msg::engine_unavailable, type);
    return 1;
  }
  if (enc->frame_rate_code < 1 || enc->frame_rate_code > kFrameRateCodes) {
    report_error(enc, msg::invalid_frame_rate_code, enc->frame_rate_code);
    return 1;
  }
  const auto row = static_cast<size_t>(enc->frame_rate_code - 1);
  // Kept as a double because it is fractional at 48000: 27000000 / 48000 = 562.5.
  enc->ticks_per_sample = stream::kTicksPerSecond / static_cast<double>(enc->sample_rate);
  enc->frame_samples = aes3_frame_samples[row];
  // One table of sample counts serves both rates, but the same count lasts half as long at 96000,
  // hence a second table of durations.
  enc->frame_durations =
      enc->sample_rate == 96000 ? aes3_frame_durations_96k[row] : aes3_frame_durations[row];

  set_period_sizes(enc);
  enc->payload_offset = has_frame_header(enc) ? kFrameHeaderBytes : 0;
  enc->range_unit = static_cast<uint32_t>(enc->in_bytes_per_sample_frame);
  for (int k = 0; k < kCadenceSlots; k++) {
    enc->out_frame_bytes[k] = enc->out_bytes_per_sample_frame * enc->frame_samples[k];
    enc->in_frame_bytes[k] = enc->in_bytes_per_sample_frame * enc->frame_samples[k];
  }

  // Slot 0 holds the largest frame, so buffers sized from it fit every slot.
  const int32_t out_size = enc->out_frame_bytes[0] +
                           (has_frame_header(enc) ? static_cast<int32_t>(kFrameHeaderBytes) : 0);
  enc->out_buf = allocate(enc, out_size);
  if (enc->out_buf == nullptr) {
    report_error(enc, msg::aes3_out_alloc_failed, out_size);
    return 1;
  }
  enc->in_buf = allocate(enc, enc->in_frame_bytes[0]);
  if (enc->in_buf == nullptr) {
    report_error(enc, msg::aes3_in_alloc_failed, enc->in_frame_bytes[0]);
    // Init returns the failure without cleaning up, so out_buf is released here.
    release(enc, enc->out_buf);
    return 1;
  }
  simd::install_fastest_packer(enc);
  const bool m331 = type == PCM_TYPE_AES3_331M;
  // The two tables differ in one entry: 331M has a step to run after the stream header.
  enc->engine_put = m331 ? stream::engine_put<kAes3331mOps> : stream::engine_put<kAes3Ops>;
  enc->engine_flush = m331 ? stream::engine_flush<kAes3331mOps> : stream::engine_flush<kAes3Ops>;
  return 0;
}

}  // namespace qx::aes3
