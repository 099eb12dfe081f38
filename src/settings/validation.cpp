/*
 * Checks a settings record in two stages and returns 0 or the code of the first problem found. The
 * format rules come first and look at the record and sample rate alone; the preset rules then look
 * up the family of the preset code in a table and test the record against it. Problems are
 * reported to the sink as they are found, and kKeepChecking decides whether the first one ends the
 * work. A format code takes precedence over a preset code.
 */
#include <span>

#include "api/messages.h"
#include "settings/settings.h"

namespace qx::settings {
namespace {

// Format errors (above 0x1FFFF).
inline constexpr int32_t kInvalidPcmType = 0x40001;
inline constexpr int32_t kInvalidSampleRate = 0x100000;
inline constexpr int32_t kInvalidChannels = 0x100001;
inline constexpr int32_t kInvalidMuteFlag = 0x100002;
inline constexpr int32_t kInvalidBits = 0x100003;
inline constexpr int32_t kInvalidEmphasis = 0x100004;

// Preset-conformance results.
inline constexpr int32_t kVcdPreset = 0x200;
inline constexpr int32_t kSvcdPreset = 0x1000;
inline constexpr int32_t kDvdWrongType = 0x8000;
inline constexpr int32_t kDvdVrChannels = 0x8007;
inline constexpr int32_t kDvdVrBits = 0x8008;
inline constexpr int32_t kDvdVrFrequency = 0x8009;
inline constexpr int32_t kPresetWrongType = 0x14100;  // Blu-ray/AVCHD and XDCAM

// Slots compared as unsigned so that negative values count as too large.
constexpr uint32_t as_unsigned(int32_t slot) { return static_cast<uint32_t>(slot); }

// channels_minus_one + 1 for a message, wrapping instead of overflowing.
constexpr int32_t channel_count(int32_t channels_minus_one) {
  // The sum is done unsigned because signed overflow is undefined: -1 gives 0, and INT32_MAX wraps
  // to INT32_MIN.
  return static_cast<int32_t>(as_unsigned(channels_minus_one) + 1u);
}

// The format rules' first-problem bookkeeping: every problem is logged; the
// first one's code is kept, and without kKeepChecking it ends the check.
class FormatCheck {
 public:
  FormatCheck(pcm_printf_fn sink, int32_t check_options)
      : sink_(sink), keep_checking_((check_options & kKeepChecking) != 0) {}

  // Returns true when the check must stop and return code().
  template <class... Args>
  bool fail(int32_t c, msg m, Args... args) {
    report(sink_, m, args...);
    // A code already set means an earlier failure did not stop the check, which happens only under
    // kKeepChecking, so this later one is logged and the check goes on.
    if (code_ != 0) return false;
    code_ = c;
    return !keep_checking_;
  }

  int32_t code() const { return code_; }

 private:
  pcm_printf_fn sink_;
  bool keep_checking_;
  int32_t code_ = 0;
};

bool is_known_type(int32_t pcm_type) {
  switch (pcm_type) {
    case PCM_TYPE_DVD_LPCM:
    case PCM_TYPE_AES3_302M:
    case PCM_TYPE_AES3_331M:
    case PCM_TYPE_AES3_382M:
    case PCM_TYPE_HDMV_LPCM:
    case PCM_TYPE_STD_LPCM:
      return true;
    default:
      return false;
  }
}

// Returns true when the check must stop.
bool check_dvd_lpcm(FormatCheck& fc, const pcm_a_settings& s, int32_t sample_rate) {
  const int32_t cmo = s.channels_minus_one;
  // In these tests fail() runs only when the rule is broken, and the return is taken only when it
  // asks to stop; under kKeepChecking control falls through to the next rule.
  if (as_unsigned(s.mute_flag) > 1u &&
      fc.fail(kInvalidMuteFlag, msg::dvd_invalid_mute, s.mute_flag, int32_t{0}, int32_t{1}))
    return true;
  if (as_unsigned(s.emphasis) > 1u &&
      fc.fail(kInvalidEmphasis, msg::dvd_invalid_emphasis, s.emphasis, int32_t{0}, int32_t{1}))
    return true;
  if (s.emphasis == 1 && sample_rate != 48000 &&
      fc.fail(kInvalidEmphasis, msg::dvd_emphasis_96k))
    return true;
  // Six or more channels allow bits_code 0 or 1, seven or more only 0. With channels_minus_one 6
  // and bits_code 2 both rules fail, so kKeepChecking logs two messages.
  if (cmo > 4 && s.bits_code > 1 && fc.fail(kInvalidBits, msg::dvd_bits_6ch)) return true;
  if (cmo > 5 && s.bits_code != 0 && fc.fail(kInvalidBits, msg::dvd_bits_7ch)) return true;
  // The limits tighten at 96000: five or more channels are refused as a sample rate error, four
  // need bits_code 0, and three allow 0 or 1. Four channels with bits_code 2 break both bits rules
  // here.
  if (sample_rate == 96000) {
    if (cmo > 3 && fc.fail(kInvalidSampleRate, msg::dvd_rate_5ch)) return true;
    if (cmo > 2 && s.bits_code != 0 && fc.fail(kInvalidBits, msg::dvd_bits_4ch_96k))
      return true;
    if (cmo > 1 && s.bits_code == 2 && fc.fail(kInvalidBits, msg::dvd_bits_3ch_96k))
      return true;
  }
  return false;
}

// Returns true when the check must stop.
bool check_format(FormatCheck& fc, const pcm_a_settings& s, int32_t sample_rate) {
  const int32_t cmo = s.channels_minus_one;
  if (!is_known_type(s.pcm_type) && fc.fail(kInvalidPcmType, msg::invalid_pcm_type)) return true;
  if (sample_rate != 96000 && sample_rate != 48000 &&
      fc.fail(kInvalidSampleRate, msg::invalid_sample_rate, sample_rate))
    return true;
  // A channels_minus_one of -1 becomes 0xFFFFFFFF as unsigned, so one comparison rejects both ends
  // of the range.
  if (as_unsigned(cmo) > 7u &&
      fc.fail(kInvalidChannels, msg::invalid_channels, channel_count(cmo), int32_t{1}, int32_t{8}))
    return true;
  if (as_unsigned(s.bits_code) > 2u && fc.fail(kInvalidBits, msg::invalid_bits)) return true;
  // An even channels_minus_one is an odd channel count.
  if ((s.pcm_type == PCM_TYPE_AES3_302M || s.pcm_type == PCM_TYPE_HDMV_LPCM) && cmo % 2 == 0 &&
      fc.fail(kInvalidChannels, msg::invalid_channels_even, channel_count(cmo)))
    return true;
  // Reached with bad values too when kKeepChecking is set, so the DVD rules cannot assume that the
  // ranges above hold.
  if (s.pcm_type == PCM_TYPE_DVD_LPCM) return check_dvd_lpcm(fc, s, sample_rate);
  return false;
}

struct CodeRange {
  int32_t first;
  int32_t last;
};

enum class Rule : uint8_t {
  kNeverPcm,     // the family carries no PCM at all
  kRequireType,  // pcm_type must be required_type
  kDvdVr,        // kRequireType, then the DVD-VR limits
};

struct PresetFamily {
  std::span<const CodeRange> codes;
  Rule rule;
  int32_t required_type;  // kRequireType and kDvdVr only
  // For kDvdVr this covers only a wrong pcm_type; the other DVD-VR limits have codes of their own.
  int32_t result;
  msg message;
};

constexpr CodeRange kVcdCodes[] = {{1, 1}, {4096, 4096}};
constexpr CodeRange kSvcdCodes[] = {{3, 3}, {4097, 4097}};
constexpr CodeRange kDvdCodes[] = {{4, 4}, {13, 13}, {4112, 4113}};
constexpr CodeRange kDvdVrCodes[] = {{14, 15}, {4114, 4115}};
constexpr CodeRange kBluRayCodes[] = {{26, 27}, {44, 44}, {10240, 10240}, {12288, 12289}};
constexpr CodeRange kImxCodes[] = {{28, 31}, {65536, 65539}};
constexpr CodeRange kXdcamHdCodes[] = {{32, 40},       {46, 46},       {65616, 65616},
                                       {65792, 65797}, {65811, 65816}};
constexpr CodeRange kXdcamExCodes[] = {{41, 43}, {65808, 65810}};

constexpr PresetFamily kFamilies[] = {
    {kVcdCodes, Rule::kNeverPcm, 0, kVcdPreset, msg::vcd_audio_type},
    {kSvcdCodes, Rule::kNeverPcm, 0, kSvcdPreset, msg::svcd_audio_type},
    {kDvdCodes, Rule::kRequireType, PCM_TYPE_DVD_LPCM, kDvdWrongType, msg::dvd_audio_type},
    {kDvdVrCodes, Rule::kDvdVr, PCM_TYPE_DVD_LPCM, kDvdWrongType, msg::dvd_audio_type},
    {kBluRayCodes, Rule::kRequireType, PCM_TYPE_HDMV_LPCM, kPresetWrongType, msg::bluray_audio_type},
    {kImxCodes, Rule::kRequireType, PCM_TYPE_AES3_331M, kPresetWrongType, msg::xdcam_imx_audio_type},
    {kXdcamHdCodes, Rule::kRequireType, PCM_TYPE_AES3_382M, kPresetWrongType,
     msg::xdcam_hd_audio_type},
    {kXdcamExCodes, Rule::kRequireType, PCM_TYPE_STD_LPCM, kPresetWrongType,
     msg::xdcam_ex_audio_type},
};

constexpr bool covers(const PresetFamily& family, int32_t code) {
  for (const CodeRange& r : family.codes)
    if (code >= r.first && code <= r.last) return true;
  return false;
}

// A code must belong to at most one family, or the first match would win.
constexpr bool families_disjoint() {
  // The inner loop includes the family the code came from, so the expected count is exactly 1; 2
  // means that another family claims the code as well.
  for (const PresetFamily& family : kFamilies) {
    for (const CodeRange& r : family.codes) {
      if (r.first > r.last) return false;
      for (int32_t code = r.first; code <= r.last; ++code) {
        int matches = 0;
        for (const PresetFamily& other : kFamilies) matches += covers(other, code) ? 1 : 0;
        if (matches != 1) return false;
      }
    }
  }
  return true;
}
static_assert(families_disjoint(), "each preset code belongs to one family");

// DVD-VR keeps its own first result: every failure is logged, the first one
// sets the result, and without kKeepChecking the first one ends the family.
int32_t check_dvd_vr(pcm_printf_fn sink, const PresetFamily& family, const pcm_a_settings& s,
                     int32_t sample_rate, int32_t check_options) {
  const bool keep_checking = (check_options & kKeepChecking) != 0;
  int32_t pc = 0;
  // Returns true when the family must end. With kKeepChecking, 96000 Hz and three channels log two
  // messages, but pc stays at kDvdVrFrequency because that test runs first.
  auto fail = [&](int32_t result, msg m, auto... args) {
    report(sink, m, args...);
    if (pc == 0) pc = result;
    return !keep_checking;
  };
  if (s.pcm_type != family.required_type && fail(family.result, family.message)) return pc;
  if (sample_rate != 48000 && fail(kDvdVrFrequency, msg::dvdvr_frequency)) return pc;
  if (as_unsigned(s.channels_minus_one) > 1u &&
      fail(kDvdVrChannels, msg::dvdvr_channels, channel_count(s.channels_minus_one), int32_t{1},
           int32_t{2}))
    return pc;
  // The last rule needs no stop test, since pc is returned either way.
  if (s.bits_code != 0) fail(kDvdVrBits, msg::dvdvr_bits);
  return pc;
}

int32_t check_preset(pcm_printf_fn sink, const pcm_a_settings& s, int32_t preset,
                     int32_t sample_rate, int32_t check_options) {
  // Each rule returns from inside the switch, so the first covering family settles the result. A
  // preset outside the table has no rules and passes with 0.
  for (const PresetFamily& family : kFamilies) {
    if (!covers(family, preset)) continue;
    switch (family.rule) {
      case Rule::kNeverPcm:
        report(sink, family.message);
        return family.result;
      case Rule::kRequireType:
        if (s.pcm_type == family.required_type) return 0;
        report(sink, family.message);
        return family.result;
      case Rule::kDvdVr:
        return check_dvd_vr(sink, family, s, sample_rate, check_options);
    }
  }
  return 0;
}

}  // namespace

int32_t check(pcm_printf_fn sink, const pcm_a_settings& record, int32_t preset,
              int32_t sample_rate, int32_t check_options) {
  FormatCheck fc(sink, check_options);
  // True means that a format rule failed without kKeepChecking; the preset rules are then not run
  // and log nothing.
  if (check_format(fc, record, sample_rate)) return fc.code();
  // The code may be nonzero here, because under kKeepChecking a format failure does not stop
  // check_format.
  if ((check_options & kSkipPresetChecks) != 0) return fc.code();
  const int32_t pc = check_preset(sink, record, preset, sample_rate, check_options);
  // Both can be nonzero only under kKeepChecking. The preset problem has then been logged, but the
  // caller gets the format code: kInvalidBits together with kDvdWrongType returns 0x100003.
  return fc.code() != 0 ? fc.code() : pc;
}

}  // namespace qx::settings
