/*
 * Turns an encoder's settings and frame geometry into the format records kept inside the encoder,
 * then sends the format and end-of-stream notices through its output stream's deliver_info
 * callback. The records have to be filled before the format is delivered, since delivery passes on
 * the stored record and takes the stream type for its warning from it.
 */
#include "stream/info.h"

#include <cstring>

namespace qx::stream {

uint32_t stream_type_code(int32_t pcm_type) {
  switch (pcm_type) {
    case PCM_TYPE_STD_LPCM: return 201;
    case PCM_TYPE_DVD_LPCM: return 202;
    case PCM_TYPE_HDMV_LPCM: return 203;
    case PCM_TYPE_AES3_302M: return 210;
    case PCM_TYPE_AES3_382M: return 212;
    case PCM_TYPE_AES3_331M: return 213;
    default: return 0;
  }
}

// Payload bytes per second. Engines whose sample period has a whole output
// size give it per period; the others (DVD LPCM packs 20-bit pairs into five
// bytes) are rated from their frame, payload over duration.
static uint32_t byte_rate(const pcm_encoder* enc) {
  // Kept in 64 bits because rate times frame bytes can pass 2^32 before the division by the
  // frame's periods brings it back down.
  auto rate = static_cast<uint64_t>(enc->sample_rate);
  if (enc->out_bytes_per_sample_frame > 0)
    return static_cast<uint32_t>(rate * static_cast<uint64_t>(enc->out_bytes_per_sample_frame));
  if (enc->frame_samples == nullptr || enc->frame_samples[0] <= 0) return 0;
  return static_cast<uint32_t>(rate * static_cast<uint64_t>(enc->out_frame_bytes[0]) /
                               static_cast<uint64_t>(enc->frame_samples[0]));
}

void fill_format_records(pcm_encoder* enc) {
  const pcm_a_settings& s = enc->settings;
  std::memset(&enc->format_info, 0, sizeof enc->format_info);
  std::memset(&enc->audio_format, 0, sizeof enc->audio_format);

  pcm_audio_format& af = enc->audio_format;
  af.channels = static_cast<uint16_t>(channel_count(enc));
  af.sample_rate = static_cast<uint32_t>(enc->sample_rate);
  af.byte_rate = byte_rate(enc);
  // Code 1 gives 20 bits and code 2 gives 24; 0 and every other value fall to 16.
  af.bits_per_sample = s.bits_code == 1 ? 20u : s.bits_code == 2 ? 24u : 16u;
  af.emphasis = static_cast<uint8_t>(s.emphasis & 0xFF);
  af.mute_flag = static_cast<uint8_t>(s.mute_flag & 0xFF);
  af.lpcm_byte5 = static_cast<uint16_t>(s.lpcm_byte5 & 0xFFFF);

  enc->format_info.qx_stream_type = stream_type_code(s.pcm_type);
  // Points into the encoder itself, so a receiver may follow it only while the encoder exists.
  enc->format_info.audio_format = &enc->audio_format;
}

void deliver_stream_format(pcm_encoder* enc) {
  int32_t result = enc->bs->deliver_info(enc->bs, 0, STREAM_FORMAT_INFO, &enc->format_info,
                                         static_cast<int32_t>(sizeof enc->format_info));
  if (result != 0)
    report(enc->wrn_printf, msg::stream_format_info_failed,
           static_cast<int32_t>(enc->format_info.qx_stream_type));
}

void deliver_end_of_stream(pcm_encoder* enc) {
  enc->bs->deliver_info(enc->bs, 0, END_OF_STREAM_INFO, nullptr, 0);
}

}  // namespace qx::stream
