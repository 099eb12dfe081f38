// Every text the library sends to the host's sinks, in one table keyed by an
// enum. The texts are part of the interface: hosts and tests match them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "qx_enc_pcm.h"

namespace qx {

// Each value is an index into kMessages, so both lists must keep the same order: invalid_bufstream
// is 2 and kMessages[2] is its text. A new message goes at the same place in both.
enum class msg : uint8_t {
  // lifecycle
  invalid_frame_rate_code,
  encoder_alloc_failed,
  invalid_bufstream,
  invalid_audio_buffer,
  invalid_num_audio_bytes,
  not_initialized,
  already_initialized,
  // Takes one argument, the pcm_type that was refused.
  engine_unavailable,
  stream_format_info_failed,
  // settings
  invalid_settings,
  invalid_pcm_type,
  invalid_sample_rate,
  // Takes three arguments in this order: the channel count, then the lowest and highest allowed.
  invalid_channels,
  invalid_bits,
  invalid_channels_even,
  dvd_invalid_mute,
  dvd_invalid_emphasis,
  dvd_emphasis_96k,
  dvd_bits_6ch,
  dvd_bits_7ch,
  dvd_rate_5ch,
  dvd_bits_4ch_96k,
  dvd_bits_3ch_96k,
  vcd_audio_type,
  svcd_audio_type,
  dvd_audio_type,
  dvdvr_frequency,
  dvdvr_channels,
  dvdvr_bits,
  bluray_audio_type,
  xdcam_imx_audio_type,
  xdcam_hd_audio_type,
  xdcam_ex_audio_type,
  // engines
  aes3_write_failed,
  dvd_write_failed,
  hdmv_write_failed,
  std_write_failed,
  // The allocation messages take the byte count that was asked for.
  aes3_out_alloc_failed,
  aes3_in_alloc_failed,
  dvd_out_alloc_failed,
  dvd_in_alloc_failed,
  hdmv_out_alloc_failed,
  std_out_alloc_failed,
  // Not a message but the count of them, so it must stay last; it has no text, and passing it to
  // text would index past the table.
  count_
};

// The number of %d in a text must equal the number of arguments its callers pass to report, which
// no check here enforces: invalid_channels needs three, not_initialized none. Being inline, the
// table is one object however many sources include it.
inline constexpr const char* kMessages[] = {
    "Invalid frameRateCode (%d) for AES3 audio",
    "Unable to allocate %d bytes for a PCM encoder object",
    "Invalid bufstream_tt parameter",
    "Invalid audioBuffer parameter",
    "Invalid numAudioBytes parameter",
    "Encoder has not been initialized",
    "Encoder is already initialized, call pcmOutAudioDone first",
    "PCM audio type %d is not available in this build",
    "pcm_enc: STREAM_FORMAT_INFO delivery failed! qx_stream_type: %d",

    "Invalid pcm_a_settings parameter",
    "Invalid PCM audio type",
    "Invalid PCM audio sample rate (%d), should be 48000 or 96000",
    "Invalid number of PCM audio channels (%d), range is %d .. %d",
    "Invalid number of PCM audio bits per sample, must be 16, 20 or 24",
    "Invalid number of PCM audio channels (%d) for AES3-302M or HDMV formats, must be even",
    "Invalid DVD PCM audio mute flag (%d), range is %d .. %d",
    "Invalid DVD PCM audio emphasis (%d), range is %d .. %d",
    "Invalid DVD PCM audio emphasis for 96kHz audio, must be off",
    "Invalid DVD PCM audio bits per sample for 6 or more channels, must be 16 or 20 bits",
    "Invalid DVD PCM audio bits per sample for 7 or more channels, must be 16 bits",
    "Invalid DVD PCM audio sample rate for 5 or more channels, must be 48kHz",
    "Invalid DVD PCM audio bits per sample for 4 or more channels at 96kHz, must be 16 bits",
    "Invalid DVD PCM audio bits per sample for 3 or more channels at 96kHz, must be 20 or 16 bits",
    "Invalid VCD audio type, should be MPEG audio",
    "Invalid SVCD audio type, should be MPEG audio",
    "Invalid DVD audio type, should be DVD LPCM",
    "Invalid DVD-VR PCM frequency, should be 48 kHz",
    "Invalid number of DVD-VR PCM audio channels (%d), range is %d .. %d",
    "Invalid number of DVD-VR PCM audio bits per sample, must be 16 bits",
    "Invalid BluRay or AVVHD audio type, should be HDMV",
    "Invalid XDCAM IMX audio type, should be AES3-331M",
    "Invalid XDCAM HD audio type, should be AES3-382M",
    "Invalid XDCAM EX audio type, should be STD LPCM",

    "Could not write AES3 PCM buffer to audio bufstream",
    "Could not write DVD PCM buffer to audio bufstream",
    "Could not write HDMV PCM buffer to audio bufstream",
    "Could not write STD PCM buffer to audio bufstream",
    "Could not allocate %d bytes for an output AES3 PCM audio sample buffer",
    "Could not allocate %d bytes for an input AES3 PCM audio sample buffer",
    "Could not allocate %d bytes for an output DVD PCM audio sample buffer",
    "Could not allocate %d bytes for an input DVD PCM audio sample buffer",
    "Could not allocate %d bytes for an output HDMV PCM audio sample buffer",
    "Could not allocate %d bytes for an output STD PCM audio sample buffer",
};

// Catches a text added or dropped without its id, and also a forgotten comma, which would join two
// neighbouring literals into one. It cannot catch two texts in swapped places.
static_assert(sizeof(kMessages) / sizeof(kMessages[0]) == static_cast<size_t>(msg::count_),
              "one text per message id");

constexpr const char* text(msg m) { return kMessages[static_cast<size_t>(m)]; }

// Sinks take 32-bit int arguments only; anything else would be read wrongly
// through the variadic call.
template <class... Args>
void report(pcm_printf_fn sink, msg m, Args... args) {
  // With no arguments the fold is true, so plain texts pass. A size must be cast first, as
  // pcmOutAudioNew does for sizeof(pcm_encoder).
  static_assert((std::is_same_v<Args, int32_t> && ...), "sinks take int32 arguments");
  // A null sink drops the message, which lets the settings checks pass on an unresolved err_printf
  // as it is.
  if (sink != nullptr) sink(text(m), args...);
}

// A sink for names the host does not provide.
int discard_printf(const char* format, ...);

}  // namespace qx
