// Exported lifecycle entry points: argument checks in their documented order,
// then the engine chosen by pcm_type.
#include <cstdlib>
#include <cstring>
#include <new>

#include "api/encoder.h"
#include "engines/aes3/aes3.h"
#include "engines/dvd/dvd_lpcm.h"
#include "engines/lpcm/hdmv_lpcm.h"
#include "engines/lpcm/std_lpcm.h"
#include "settings/settings.h"
#include "stream/info.h"
#include "stream/timeline.h"

namespace qx {
namespace {

// Placeholders that report success: New installs them so that engine_put and engine_flush are
// never null before an engine is set up.
int32_t stub_put(pcm_encoder*, const uint8_t*, uint32_t, uint64_t, uint8_t) { return 0; }
int32_t stub_flush(pcm_encoder*) { return 0; }

template <class Fn>
Fn lookup(pcm_get_callback_fn get_callback, const char* name) {
  return get_callback != nullptr ? reinterpret_cast<Fn>(get_callback(name)) : nullptr;
}

// Counts each type outside the three LPCM ones as AES3, matching the default branch of
// setup_engine; aes3_setup then refuses types it does not know.
bool is_aes3_type(int32_t pcm_type) {
  return pcm_type != PCM_TYPE_DVD_LPCM && pcm_type != PCM_TYPE_HDMV_LPCM &&
         pcm_type != PCM_TYPE_STD_LPCM;
}

int32_t setup_engine(pcm_encoder* enc) {
  switch (enc->settings.pcm_type) {
    case PCM_TYPE_DVD_LPCM: return dvd::dvd_lpcm_setup(enc);
    case PCM_TYPE_HDMV_LPCM: return lpcm::hdmv_lpcm_setup(enc);
    case PCM_TYPE_STD_LPCM: return lpcm::std_lpcm_setup(enc);
    default: return aes3::aes3_setup(enc);
  }
}

}  // namespace
}  // namespace qx

using namespace qx;

extern "C" {

pcm_encoder* pcmOutAudioNew(pcm_get_callback_fn get_callback, const pcm_a_settings* settings,
                            int32_t options, int32_t frameRateCode, int32_t sample_rate) {
  // The check runs first because it also reports null settings. Its result for null is 2, under
  // the limit here, so the pointer needs its own test before read_record gets it.
  if (pcmOutAudioChkSettings(get_callback, settings, 0, sample_rate, settings::kSkipPresetChecks,
                             nullptr) > 0x1FFFF ||
      settings == nullptr)
    return nullptr;

  auto host_malloc = lookup<pcm_malloc_fn>(get_callback, "malloc");
  auto host_free = lookup<pcm_free_fn>(get_callback, "free");
  auto err_printf = lookup<pcm_printf_fn>(get_callback, "err_printf");
  // The two are replaced together: memory from one allocator must not be released by the free of
  // another.
  if (host_malloc == nullptr || host_free == nullptr) {
    host_malloc = std::malloc;
    host_free = std::free;
  }
  if (err_printf == nullptr) err_printf = discard_printf;

  pcm_a_settings copy;
  settings::read_record(settings, &copy);
  if (is_aes3_type(copy.pcm_type) && (frameRateCode < 1 || frameRateCode > 8)) {
    report(err_printf, msg::invalid_frame_rate_code, frameRateCode);
    return nullptr;
  }

  void* memory = host_malloc(sizeof(pcm_encoder));
  if (memory == nullptr) {
    report(err_printf, msg::encoder_alloc_failed, static_cast<int32_t>(sizeof(pcm_encoder)));
    return nullptr;
  }
  // The zeros matter: null buffers and a zero initialized let Done and Free run on an encoder that
  // never reached Init.
  std::memset(memory, 0, sizeof(pcm_encoder));
  auto* enc = new (memory) pcm_encoder;  // trivial type: starts its lifetime, keeps the zeros
  enc->malloc_fn = host_malloc;
  enc->free_fn = host_free;
  enc->err_printf = err_printf;
  enc->wrn_printf = lookup<pcm_printf_fn>(get_callback, "wrn_printf");
  enc->inf_printf = lookup<pcm_printf_fn>(get_callback, "inf_printf");
  if (enc->wrn_printf == nullptr) enc->wrn_printf = discard_printf;
  if (enc->inf_printf == nullptr) enc->inf_printf = discard_printf;

  enc->engine_put = stub_put;
  enc->engine_flush = stub_flush;
  enc->options = options;
  enc->frame_rate_code = frameRateCode;
  enc->settings = copy;
  // Must come before offset_ticks, which works from the stored settings. With a scale of zero or
  // less the offset counts in 27 MHz ticks.
  if (enc->settings.time_offset_scale <= 0) enc->settings.time_offset_scale = stream::kTicksPerSecond;
  enc->sample_rate = sample_rate;
  enc->pts_offset = stream::offset_ticks(enc);
  return enc;
}

int32_t pcmOutAudioInit(pcm_encoder* encoder, bufstream_tt* stream) {
  if (encoder == nullptr) return 1;
  if (stream == nullptr) {
    report_error(encoder, msg::invalid_bufstream);
    return 1;
  }
  // A second Init would set up over live buffers and lose staged audio.
  if (encoder->initialized != 0) {
    report_error(encoder, msg::already_initialized);
    return 1;
  }
  encoder->bs = stream;
  // A failed setup returns with initialized still zero, so puts are refused and Done skips the
  // flush but still releases any buffers.
  int32_t result = setup_engine(encoder);
  if (result != 0) return result;
  // Done does not clear these counts. After an aborted stream with 100 bytes staged, the next Init
  // would otherwise count them as present in a new buffer.
  encoder->frames_written = 0;
  encoder->pending_bytes = 0;
  encoder->packed_bytes = 0;
  encoder->packed_units = 0;
  stream::fill_format_records(encoder);
  encoder->initialized = 1;
  return 0;
}

static int32_t common_put(pcm_encoder* encoder, const uint8_t* audioBuffer,
                          uint32_t numAudioBytes, uint64_t ticks, uint8_t has_timestamp) {
  if (encoder->header_written == 0) stream::deliver_stream_format(encoder);
  return encoder->engine_put(encoder, audioBuffer, numAudioBytes, ticks, has_timestamp);
}

// Reports the first problem found and no more. A null encoder fails silently, having no sink to
// report to, and zero bytes is an error rather than an empty put.
static bool check_put_arguments(pcm_encoder* encoder, const uint8_t* audioBuffer,
                                uint32_t numAudioBytes) {
  if (encoder == nullptr) return false;
  if (audioBuffer == nullptr) {
    report_error(encoder, msg::invalid_audio_buffer);
    return false;
  }
  if (numAudioBytes == 0) {
    report_error(encoder, msg::invalid_num_audio_bytes);
    return false;
  }
  if (encoder->initialized == 0) {
    report_error(encoder, msg::not_initialized);
    return false;
  }
  return true;
}

int32_t pcmOutAudioPutBytes(pcm_encoder* encoder, const uint8_t* audioBuffer,
                            uint32_t numAudioBytes) {
  if (!check_put_arguments(encoder, audioBuffer, numAudioBytes)) return 1;
  // The last zero marks the time as absent, so the ticks value is ignored rather than taken as
  // time zero.
  return common_put(encoder, audioBuffer, numAudioBytes, 0, 0);
}

int32_t pcmOutAudioPutBytesEx(pcm_encoder* encoder, const uint8_t* audioBuffer,
                              uint32_t numAudioBytes, int64_t timestamp, int32_t timescale) {
  if (!check_put_arguments(encoder, audioBuffer, numAudioBytes)) return 1;
  return common_put(encoder, audioBuffer, numAudioBytes, stream::to_ticks(timestamp, timescale), 1);
}

int32_t pcmOutAudioDone(pcm_encoder* encoder, int32_t abort_flag) {
  if (encoder == nullptr) return 1;
  int32_t result = 0;
  // The flush comes before the end-of-stream notice since it may still write audio, and the notice
  // goes out even if the flush fails.
  if (abort_flag == 0 && encoder->initialized != 0) {
    result = encoder->engine_flush(encoder);
    stream::deliver_end_of_stream(encoder);
  }
  // release nulls the pointers, so a second Done, or Free after Done, finds nothing to free.
  release(encoder, encoder->out_buf);
  release(encoder, encoder->in_buf);
  encoder->initialized = 0;
  return result;
}

void pcmOutAudioFree(pcm_encoder* encoder) {
  if (encoder == nullptr) return;
  // Staged audio is flushed here unless Done ran earlier; to discard it, call Done with a nonzero
  // abort_flag first.
  pcmOutAudioDone(encoder, 0);
  // Copied out first, since the pointer lives in the memory about to be freed.
  pcm_free_fn host_free = encoder->free_fn;
  encoder->~pcm_encoder();
  host_free(encoder);
}

}  // extern "C"
