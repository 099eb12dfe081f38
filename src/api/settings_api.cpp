// Settings entry points: thin C shims over qx::settings.
#include "api/messages.h"
#include "qx_enc_pcm.h"
#include "settings/settings.h"

namespace {

inline constexpr int32_t kNullSettings = 2;

// The exported definitions must match the C prototypes, which carry no
// exception specification; the work is done in these noexcept helpers.

pcm_printf_fn resolve_err_sink(pcm_get_callback_fn get_callback) noexcept {
  if (get_callback == nullptr) return nullptr;
  return reinterpret_cast<pcm_printf_fn>(get_callback("err_printf"));
}

int32_t checked(pcm_printf_fn sink, const pcm_a_settings* settings, int32_t preset,
                int32_t sample_rate, int32_t check_options) noexcept {
  pcm_a_settings record;
  qx::settings::read_record(settings, &record);
  return qx::settings::check(sink, record, preset, sample_rate, check_options);
}

int32_t check_logged(pcm_get_callback_fn get_callback, const pcm_a_settings* settings,
                     int32_t preset, int32_t sample_rate, int32_t check_options) noexcept {
  const pcm_printf_fn sink = resolve_err_sink(get_callback);
  if (settings == nullptr) {
    qx::report(sink, qx::msg::invalid_settings);
    return kNullSettings;
  }
  return checked(sink, settings, preset, sample_rate, check_options);
}

const char* defaults(pcm_a_settings* settings, int32_t preset) noexcept {
  if (settings == nullptr) return nullptr;
  return qx::settings::apply_defaults(settings, preset);
}

}  // namespace

extern "C" {

const char* pcmOutAudioDefaults(pcm_a_settings* settings, int32_t preset) {
  return defaults(settings, preset);
}

int32_t pcmOutAudioChkSettings(pcm_get_callback_fn get_callback, const pcm_a_settings* settings,
                               int32_t preset, int32_t sample_rate, int32_t check_options,
                               void* /*reserved*/) {
  return check_logged(get_callback, settings, preset, sample_rate, check_options);
}

int32_t pcmOutAudioCheckFirst(pcm_get_callback_fn get_callback, const pcm_a_settings* settings,
                              int32_t preset, int32_t sample_rate) {
  return check_logged(get_callback, settings, preset, sample_rate, 0);
}

// Problems are reported as they are found, all within CheckFirst, so the
// sequence has nothing left to report.
int32_t pcmOutAudioCheckNext(void) { return 0; }

int32_t pcmOutAudioCheckSettings(const pcm_a_settings* settings, int32_t preset,
                                 int32_t sample_rate) {
  if (settings == nullptr) return kNullSettings;
  return checked(nullptr, settings, preset, sample_rate, 0);
}

}  // extern "C"
