// Settings: preset defaults, format and preset validation, and the C entry
// points. Expected texts and codes are written out here rather than taken from
// the library's own tables, so a slip in either shows up.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "qx_enc_pcm.h"
#include "recording_host.h"
#include "settings/settings.h"

namespace {

using Messages = std::vector<std::string>;

// Extreme values for the checks: adding 1 to the largest channels_minus_one wraps, and the
// smallest has no positive counterpart in 32 bits.
constexpr int32_t kIntMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Expands inclusive ranges: {{4, 4}, {13, 17}} gives 4, 13, 14, 15, 16, 17. The counter is 64 bits
// wide so that a range ending at the largest int32 value would still terminate.
std::vector<int32_t> codes(std::initializer_list<std::array<int32_t, 2>> ranges) {
  std::vector<int32_t> out;
  for (const auto& r : ranges)
    for (int64_t c = r[0]; c <= r[1]; ++c) out.push_back(static_cast<int32_t>(c));
  return out;
}

// GoogleTest accepts only letters, digits and underscores in these names, so the sign is spelled
// out: -1 becomes minus_1. The code is widened before it is negated because -kIntMin does not fit
// in 32 bits.
std::string code_name(int32_t code) {
  return code < 0 ? "minus_" + std::to_string(-static_cast<int64_t>(code))
                  : std::to_string(code);
}

// Codes that neither table knows, next to codes that one of them does.
const std::vector<int32_t> kUnlistedCodes = {
    2,     5,     12,    18,    25,    45,    47,    100,   4095,  4098,  4111,
    4118,  10239, 10241, 10244, 10246, 10249, 12287, 12290, 65535, 65540, 65615,
    65617, 65791, 65798, 65807, 65817, 69632, 69635, -1,    kIntMin, kIntMax};

// ---------------------------------------------------------------------------
// Defaults

struct DefaultsCase {
  int32_t preset;
  int32_t pcm_type;
  // 0, 1 and 2 stand for 16, 20 and 24 bits per sample.
  int32_t bits_code;
  int32_t channels_minus_one;
  const char* name;  // nullptr: no name returned
};

// GoogleTest prints parameters; the default would dump padding bytes.
void PrintTo(const DefaultsCase& c, std::ostream* os) { *os << "preset " << c.preset; }

// Turns each row, a group of presets with the same defaults, into one case per preset. It feeds
// the parameterised test and is walked again by DefaultsPassTheirOwnPresetAt48k. A preset must
// stand in one row alone, since its code becomes the test name and GoogleTest rejects duplicates.
std::vector<DefaultsCase> defaults_cases() {
  struct Row {
    std::vector<int32_t> presets;
    int32_t pcm_type, bits_code, channels_minus_one;
    const char* name;
  };
  // The two AES3-382M rows share their name and differ in width, 16 against 24 bits. The unnamed
  // rows expect the same values as preset 0, so the null name is the caller's one sign that the
  // preset has no defaults of its own.
  const Row rows[] = {
      {{0}, 10, 0, 1, "AES3-302M PCM Audio"},
      {codes({{4, 4}, {13, 17}, {4112, 4117}}), 4, 0, 1, "DVD LPCM Audio"},
      {codes({{26, 27}, {44, 44}, {10240, 10240}, {12288, 12289}}), 13, 0, 1,
       "HDMV LPCM Audio"},
      {codes({{28, 31}, {65536, 65539}}), 11, 0, 7, "AES3-331 PCM Audio"},
      {codes({{32, 38},
              {10242, 10243},
              {65616, 65616},
              {65792, 65797},
              {65811, 65812},
              {65815, 65815},
              {69633, 69634}}),
       12, 0, 1, "AES3-382M PCM Audio"},
      {codes({{39, 40}, {46, 46}, {10247, 10248}, {65813, 65814}, {65816, 65816}}), 12, 2, 1,
       "AES3-382M PCM Audio"},
      {codes({{41, 43}, {65808, 65810}}), 21, 0, 1, "Standard LPCM Audio"},
      // VCD and SVCD codes have no defaults.
      {{1, 3, 4096, 4097}, 10, 0, 1, nullptr},
      {kUnlistedCodes, 10, 0, 1, nullptr},
  };
  std::vector<DefaultsCase> out;
  for (const Row& row : rows)
    for (int32_t p : row.presets)
      out.push_back({p, row.pcm_type, row.bits_code, row.channels_minus_one, row.name});
  return out;
}

void expect_defaults(const pcm_a_settings& s, const DefaultsCase& c) {
  EXPECT_EQ(s.channels_minus_one, c.channels_minus_one);
  EXPECT_EQ(s.pcm_type, c.pcm_type);
  EXPECT_EQ(s.emphasis, 0);
  EXPECT_EQ(s.mute_flag, 0);
  EXPECT_EQ(s.bits_code, c.bits_code);
  // Neither this 128 nor the zeros around it depend on the preset; only pcm_type, bits_code and
  // channels_minus_one come from the row.
  EXPECT_EQ(s.lpcm_byte5, 128);
  EXPECT_EQ(s.time_offset_low, 0u);
  EXPECT_EQ(s.time_offset_high, 0);
  EXPECT_EQ(pcm_a_settings_time_offset(&s), 0);
  EXPECT_EQ(s.time_offset_scale, 0);
  // The slots are counted first so that a bad record gives one failure and not one for each slot
  // of a 4096-byte record.
  int nonzero = 0;
  for (int32_t slot : s.reserved) nonzero += slot != 0 ? 1 : 0;
  EXPECT_EQ(nonzero, 0) << "reserved slots left non-zero";
}

class PresetDefaults : public ::testing::TestWithParam<DefaultsCase> {};

TEST_P(PresetDefaults, ResetsRecordAndAppliesRow) {
  const DefaultsCase& c = GetParam();
  pcm_a_settings s;
  // The record starts full of 0xA5, so a field that the call leaves alone cannot pass for a zero.
  std::memset(&s, 0xA5, sizeof s);
  const char* name = pcmOutAudioDefaults(&s, c.preset);
  if (c.name == nullptr) {
    EXPECT_EQ(name, nullptr);
  } else {
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, c.name);
  }
  expect_defaults(s, c);
}

INSTANTIATE_TEST_SUITE_P(EveryCode, PresetDefaults, ::testing::ValuesIn(defaults_cases()),
                         [](const ::testing::TestParamInfo<DefaultsCase>& param_info) {
                           return "preset_" + code_name(param_info.param.preset);
                         });

TEST(DefaultsRecord, NullRecordReturnsNull) {
  // The result is null for preset 28 too, which does have a name, so null alone does not tell a
  // bad pointer from an unnamed preset.
  EXPECT_EQ(pcmOutAudioDefaults(nullptr, 0), nullptr);
  EXPECT_EQ(pcmOutAudioDefaults(nullptr, 28), nullptr);
}

TEST(DefaultsRecord, NameIsStatic) {
  pcm_a_settings a, b;
  const char* first = pcmOutAudioDefaults(&a, 32);
  const char* second = pcmOutAudioDefaults(&b, 39);
  // EXPECT_EQ on two char pointers compares addresses, not text. Presets 32 and 39 come from
  // different rows, yet both give the same string.
  EXPECT_EQ(first, second);
}

// The record may sit at any byte address; all 4096 bytes are written and not
// one byte around them.
TEST(DefaultsRecord, MisalignedRecordIsFilledExactly) {
  // Guard bytes on both sides catch a write outside the record. The tail must also absorb the
  // shift: with offset 7 the record begins at byte 23 of the buffer and 9 guard bytes remain
  // behind it.
  constexpr size_t kGuard = 16;
  for (size_t offset : {size_t{1}, size_t{2}, size_t{3}, size_t{6}, size_t{7}}) {
    for (int32_t preset : {0, 1, 28, 39, 41}) {
      SCOPED_TRACE("offset " + std::to_string(offset) + ", preset " + std::to_string(preset));
      alignas(16) std::array<uint8_t, sizeof(pcm_a_settings) + 2 * kGuard> buffer;
      buffer.fill(0xA5);
      uint8_t* at = buffer.data() + kGuard + offset;
      pcm_a_settings aligned;
      const char* expected_name = pcmOutAudioDefaults(&aligned, preset);
      // The cast pointer is only handed to the library. The test looks at the memory as bytes or
      // through a memcpy, as using a field at a misaligned address would be undefined behaviour.
      const char* name = pcmOutAudioDefaults(reinterpret_cast<pcm_a_settings*>(at), preset);
      EXPECT_EQ(name, expected_name);
      EXPECT_EQ(std::memcmp(at, &aligned, sizeof aligned), 0);
      for (uint8_t* p = buffer.data(); p < at; ++p) ASSERT_EQ(*p, 0xA5);
      for (uint8_t* p = at + sizeof(pcm_a_settings); p < buffer.data() + buffer.size(); ++p)
        ASSERT_EQ(*p, 0xA5);
    }
  }
}

// Checks written-out values, where the test above compares two calls of the library and would miss
// an error common to both.
TEST(DefaultsRecord, MisalignedPreset28Values) {
  alignas(16) std::array<uint8_t, sizeof(pcm_a_settings) + 8> buffer;
  for (size_t offset : {size_t{1}, size_t{2}}) {
    buffer.fill(0x5A);
    uint8_t* at = buffer.data() + offset;
    EXPECT_STREQ(pcmOutAudioDefaults(reinterpret_cast<pcm_a_settings*>(at), 28),
                 "AES3-331 PCM Audio");
    pcm_a_settings copy;
    std::memcpy(&copy, at, sizeof copy);
    expect_defaults(copy, {28, 11, 0, 7, "AES3-331 PCM Audio"});
  }
}

// ---------------------------------------------------------------------------
// Validation

struct Fields {
  // The defaults describe a valid record: stereo, 16 bits, AES3-302M. A case names just the fields
  // it changes, and its designated initialisers must keep the order of declaration used here.
  int32_t type = 10;
  int32_t cmo = 1;  // channels_minus_one
  int32_t bits = 0;
  int32_t emphasis = 0;
  int32_t mute = 0;
};

// Builds the record by hand and not through pcmOutAudioDefaults, so that a fault in the defaults
// does not blur the validation results.
pcm_a_settings make_record(const Fields& f) {
  pcm_a_settings s;
  std::memset(&s, 0, sizeof s);
  s.channels_minus_one = f.cmo;
  s.pcm_type = f.type;
  s.emphasis = f.emphasis;
  s.mute_flag = f.mute;
  s.bits_code = f.bits;
  s.lpcm_byte5 = 128;
  return s;
}

// These strings are built at start-up in the order they are written. They must stay above
// kCheckCases, which copies them, or the table would read strings that do not exist yet.
const std::string kTypeMsg = "Invalid PCM audio type";
const std::string kBitsMsg = "Invalid number of PCM audio bits per sample, must be 16, 20 or 24";
// Expected for emphasis 1 at a rate other than 48000, which includes the invalid 44100. Emphasis
// outside 0 .. 1 gets the range message alone, even at 96000.
const std::string kEmph96Msg = "Invalid DVD PCM audio emphasis for 96kHz audio, must be off";
// This rule and the next overlap: 7 channels at 24 bits break both, 7 channels at 20 bits break
// only the next one. Five channels may use 24 bits at 48000.
const std::string kDvd6Msg =
    "Invalid DVD PCM audio bits per sample for 6 or more channels, must be 16 or 20 bits";
const std::string kDvd7Msg =
    "Invalid DVD PCM audio bits per sample for 7 or more channels, must be 16 bits";
// The rules from here to kDvd3Ch96Msg apply at 96000; the 44100 row with nine channels gets none
// of them. What they leave is 4 channels at 16 bits, 3 at up to 20 and 2 at up to 24.
const std::string kDvd5ChRateMsg =
    "Invalid DVD PCM audio sample rate for 5 or more channels, must be 48kHz";
const std::string kDvd4Ch96Msg =
    "Invalid DVD PCM audio bits per sample for 4 or more channels at 96kHz, must be 16 bits";
const std::string kDvd3Ch96Msg =
    "Invalid DVD PCM audio bits per sample for 3 or more channels at 96kHz, must be 20 or 16 "
    "bits";
const std::string kVcdMsg = "Invalid VCD audio type, should be MPEG audio";
const std::string kSvcdMsg = "Invalid SVCD audio type, should be MPEG audio";
const std::string kDvdTypeMsg = "Invalid DVD audio type, should be DVD LPCM";
// DVD-VR adds three limits to the type rule, checked in the order rate (0x8009), channels (0x8007)
// and width (0x8008). The codes do not rise in the order of checking, so the table pins both.
const std::string kVrFreqMsg = "Invalid DVD-VR PCM frequency, should be 48 kHz";
const std::string kVrBitsMsg =
    "Invalid number of DVD-VR PCM audio bits per sample, must be 16 bits";
// The last four families share the code 0x14100, so the message alone tells which one refused the
// type.
const std::string kBluRayMsg = "Invalid BluRay or AVVHD audio type, should be HDMV";
const std::string kImxMsg = "Invalid XDCAM IMX audio type, should be AES3-331M";
const std::string kXdcamHdMsg = "Invalid XDCAM HD audio type, should be AES3-382M";
const std::string kXdcamExMsg = "Invalid XDCAM EX audio type, should be STD LPCM";

std::string rate_msg(int32_t rate) {
  return "Invalid PCM audio sample rate (" + std::to_string(rate) + "), should be 48000 or 96000";
}
// The count is channels_minus_one + 1 printed as a signed number. The largest int32 input wraps to
// -2147483648, which is what the table expects in the text.
std::string channels_msg(int64_t count) {
  return "Invalid number of PCM audio channels (" + std::to_string(count) + "), range is 1 .. 8";
}
// Zero is even, so a channels_minus_one of -1 gets the range message alone, while -2 gives a count
// of -1 and both messages.
std::string even_msg(int64_t count) {
  return "Invalid number of PCM audio channels (" + std::to_string(count) +
         ") for AES3-302M or HDMV formats, must be even";
}
std::string mute_msg(int32_t v) {
  return "Invalid DVD PCM audio mute flag (" + std::to_string(v) + "), range is 0 .. 1";
}
std::string emphasis_msg(int32_t v) {
  return "Invalid DVD PCM audio emphasis (" + std::to_string(v) + "), range is 0 .. 1";
}
// A count of 0 is expected here as well, next to the general range message, when
// channels_minus_one is -1 and checking goes on.
std::string vr_channels_msg(int64_t count) {
  return "Invalid number of DVD-VR PCM audio channels (" + std::to_string(count) +
         "), range is 1 .. 2";
}

struct CheckCase {
  // Also the suffix of the test name, so it must be unique and made of letters, digits and
  // underscores.
  const char* name;
  Fields fields;
  int32_t rate;
  int32_t preset;
  int32_t options;
  // The first problem found decides the result, even when checking goes on and more messages
  // follow: type 7 at 44100 returns 0x40001 with one message or with two.
  int32_t code;
  Messages messages;
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The two options are bits and may be combined: 3 checks the whole format but no preset, and -1
// sets both. The value 4 is expected to change nothing.
constexpr int32_t kKeep = 2;  // check_options: keep checking
constexpr int32_t kSkip = 1;  // check_options: skip preset checks

// Rows without kKeep end at the first message, so the ones with several messages fix the order of
// the checks: type, rate, channel range, width, then the DVD rules, and last the preset. Eight DVD
// channels at 24 bits and 96000 log five messages with kKeep; without it the call stops at the
// 6-channel rule and does not reach the rate rule, so the code is 0x100003 and not 0x100000.
const std::vector<CheckCase> kCheckCases = {
    // Valid records.
    {"stereo_302m_48k", {}, 48000, 0, 0, 0, {}},
    {"stereo_302m_96k", {}, 96000, 0, 0, 0, {}},
    {"eight_channels_382m", {.type = 12, .cmo = 7}, 48000, 0, 0, 0, {}},
    {"mono_331m", {.type = 11, .cmo = 0, .bits = 2}, 96000, 0, kKeep, 0, {}},
    {"mute_emphasis_ignored_off_dvd", {.emphasis = 5, .mute = -3}, 96000, 0, kKeep, 0, {}},

    // pcm_type.
    {"type_7", {.type = 7}, 48000, 0, 0, 0x40001, {kTypeMsg}},
    {"type_7_then_rate_stops", {.type = 7}, 44100, 0, 0, 0x40001, {kTypeMsg}},
    {"type_7_rate_keep", {.type = 7}, 44100, 0, kKeep, 0x40001, {kTypeMsg, rate_msg(44100)}},
    {"type_0", {.type = 0}, 48000, 0, 0, 0x40001, {kTypeMsg}},
    {"type_negative", {.type = -4}, 48000, 0, 0, 0x40001, {kTypeMsg}},
    {"type_20", {.type = 20}, 48000, 0, 0, 0x40001, {kTypeMsg}},

    // Sample rate.
    {"rate_44100", {}, 44100, 0, 0, 0x100000, {rate_msg(44100)}},
    {"rate_0", {}, 0, 0, 0, 0x100000, {rate_msg(0)}},
    {"rate_negative", {}, -48000, 0, 0, 0x100000, {rate_msg(-48000)}},

    // Channel count, unsigned.
    {"nine_channels", {.type = 12, .cmo = 8}, 48000, 0, 0, 0x100001, {channels_msg(9)}},
    {"channels_minus_one_negative", {.type = 12, .cmo = -1}, 48000, 0, 0, 0x100001,
     {channels_msg(0)}},
    {"channels_minus_one_min", {.type = 12, .cmo = kIntMin}, 48000, 0, 0, 0x100001,
     {channels_msg(-2147483647LL)}},
    {"channels_minus_one_max_wraps", {.type = 12, .cmo = kIntMax}, 48000, 0, 0, 0x100001,
     {channels_msg(-2147483648LL)}},

    // Bits, unsigned.
    {"bits_3", {.bits = 3}, 48000, 0, 0, 0x100003, {kBitsMsg}},
    {"bits_negative", {.bits = -1}, 48000, 0, 0, 0x100003, {kBitsMsg}},
    {"bits_24_302m", {.bits = 2}, 48000, 0, 0, 0, {}},

    // Odd channel counts.
    {"three_channels_302m", {.cmo = 2}, 48000, 0, 0, 0x100001, {even_msg(3)}},
    {"mono_hdmv", {.type = 13, .cmo = 0}, 48000, 0, 0, 0x100001, {even_msg(1)}},
    {"three_channels_std_lpcm", {.type = 21, .cmo = 2}, 48000, 0, 0, 0, {}},
    {"three_channels_331m", {.type = 11, .cmo = 2}, 48000, 0, 0, 0, {}},
    {"three_channels_382m", {.type = 12, .cmo = 2}, 48000, 0, 0, 0, {}},
    {"three_channels_dvd", {.type = 4, .cmo = 2}, 48000, 0, 0, 0, {}},
    {"nine_channels_302m_keep", {.cmo = 8}, 48000, 0, kKeep, 0x100001,
     {channels_msg(9), even_msg(9)}},
    {"negative_odd_302m_keep", {.cmo = -1}, 48000, 0, kKeep, 0x100001, {channels_msg(0)}},
    {"negative_even_302m_keep", {.cmo = -2}, 48000, 0, kKeep, 0x100001,
     {channels_msg(-1), even_msg(-1)}},

    // DVD LPCM mute flag and emphasis, unsigned.
    {"dvd_mute_2", {.type = 4, .mute = 2}, 48000, 0, 0, 0x100002, {mute_msg(2)}},
    {"dvd_mute_negative", {.type = 4, .mute = -1}, 48000, 0, 0, 0x100002, {mute_msg(-1)}},
    {"dvd_mute_on", {.type = 4, .mute = 1}, 48000, 0, 0, 0, {}},
    {"dvd_emphasis_2", {.type = 4, .emphasis = 2}, 48000, 0, 0, 0x100004, {emphasis_msg(2)}},
    {"dvd_emphasis_negative_96k_keep", {.type = 4, .emphasis = -1}, 96000, 0, kKeep, 0x100004,
     {emphasis_msg(-1)}},
    {"dvd_emphasis_96k", {.type = 4, .emphasis = 1}, 96000, 0, 0, 0x100004, {kEmph96Msg}},
    {"dvd_emphasis_48k", {.type = 4, .emphasis = 1}, 48000, 0, 0, 0, {}},
    {"dvd_emphasis_44100_keep", {.type = 4, .emphasis = 1}, 44100, 0, kKeep, 0x100000,
     {rate_msg(44100), kEmph96Msg}},
    {"dvd_mute_and_emphasis_keep", {.type = 4, .emphasis = 3, .mute = 7}, 48000, 0, kKeep,
     0x100002, {mute_msg(7), emphasis_msg(3)}},

    // DVD LPCM width against channel count.
    {"dvd_6ch_24bit", {.type = 4, .cmo = 5, .bits = 2}, 48000, 0, 0, 0x100003, {kDvd6Msg}},
    {"dvd_6ch_20bit", {.type = 4, .cmo = 5, .bits = 1}, 48000, 0, 0, 0, {}},
    {"dvd_5ch_24bit", {.type = 4, .cmo = 4, .bits = 2}, 48000, 0, 0, 0, {}},
    {"dvd_7ch_20bit", {.type = 4, .cmo = 6, .bits = 1}, 48000, 0, 0, 0x100003, {kDvd7Msg}},
    {"dvd_7ch_24bit", {.type = 4, .cmo = 6, .bits = 2}, 48000, 0, 0, 0x100003, {kDvd6Msg}},
    {"dvd_7ch_24bit_keep", {.type = 4, .cmo = 6, .bits = 2}, 48000, 0, kKeep, 0x100003,
     {kDvd6Msg, kDvd7Msg}},
    {"dvd_8ch_16bit", {.type = 4, .cmo = 7}, 48000, 0, 0, 0, {}},
    {"dvd_5ch_48k", {.type = 4, .cmo = 4}, 48000, 0, 0, 0, {}},

    // DVD LPCM at 96 kHz.
    {"dvd_96k_5ch", {.type = 4, .cmo = 4}, 96000, 0, 0, 0x100000, {kDvd5ChRateMsg}},
    {"dvd_96k_4ch_16bit", {.type = 4, .cmo = 3}, 96000, 0, 0, 0, {}},
    {"dvd_96k_4ch_20bit", {.type = 4, .cmo = 3, .bits = 1}, 96000, 0, 0, 0x100003,
     {kDvd4Ch96Msg}},
    {"dvd_96k_3ch_24bit", {.type = 4, .cmo = 2, .bits = 2}, 96000, 0, 0, 0x100003,
     {kDvd3Ch96Msg}},
    {"dvd_96k_3ch_20bit", {.type = 4, .cmo = 2, .bits = 1}, 96000, 0, 0, 0, {}},
    {"dvd_96k_stereo_24bit", {.type = 4, .cmo = 1, .bits = 2}, 96000, 0, 0, 0, {}},
    {"dvd_96k_8ch_24bit", {.type = 4, .cmo = 7, .bits = 2}, 96000, 0, 0, 0x100003, {kDvd6Msg}},
    {"dvd_96k_8ch_24bit_keep", {.type = 4, .cmo = 7, .bits = 2}, 96000, 0, kKeep, 0x100003,
     {kDvd6Msg, kDvd7Msg, kDvd5ChRateMsg, kDvd4Ch96Msg, kDvd3Ch96Msg}},
    // The width rules compare channels_minus_one signed: -1 is below every limit.
    {"dvd_96k_negative_channels_keep", {.type = 4, .cmo = -1, .bits = 2}, 96000, 0, kKeep,
     0x100001, {channels_msg(0)}},
    {"dvd_everything_wrong_keep", {.type = 4, .cmo = 8, .bits = 3, .emphasis = 2, .mute = 2},
     44100, 0, kKeep, 0x100000,
     {rate_msg(44100), channels_msg(9), kBitsMsg, mute_msg(2), emphasis_msg(2), kDvd6Msg,
      kDvd7Msg}},

    // Options.
    {"hdmv_preset_28", {.type = 13}, 48000, 28, 0, 0x14100, {kImxMsg}},
    {"hdmv_preset_28_skip", {.type = 13}, 48000, 28, kSkip, 0, {}},
    {"hdmv_preset_28_skip_keep", {.type = 13}, 48000, 28, kSkip | kKeep, 0, {}},
    {"skip_keep_format_errors", {.type = 7}, 44100, 1, kSkip | kKeep, 0x40001,
     {kTypeMsg, rate_msg(44100)}},
    {"unknown_option_bit_ignored", {.type = 7}, 44100, 28, 4, 0x40001, {kTypeMsg}},
    {"unknown_option_bit_ignored_preset", {.type = 13}, 48000, 28, 4, 0x14100, {kImxMsg}},
    {"negative_options_keep_and_skip", {.type = 7}, 44100, 1, -1, 0x40001,
     {kTypeMsg, rate_msg(44100)}},

    // Format and preset errors together.
    {"format_and_preset_keep", {.cmo = 2}, 48000, 28, kKeep, 0x100001, {even_msg(3), kImxMsg}},
    {"format_and_preset_stops", {.cmo = 2}, 48000, 28, 0, 0x100001, {even_msg(3)}},
    {"vcd_preset_keep", {}, 48000, 1, kKeep, 0x200, {kVcdMsg}},
    {"format_keep_then_vcd", {.bits = 9}, 48000, 4096, kKeep, 0x100003, {kBitsMsg, kVcdMsg}},

    // DVD: only the type is checked.
    {"dvd_preset_96k_8ch", {.type = 4, .cmo = 7}, 96000, 4, 0, 0x100000, {kDvd5ChRateMsg}},
    {"dvd_preset_96k_stereo", {.type = 4}, 96000, 13, 0, 0, {}},
    {"dvd_preset_8ch_20bit", {.type = 4, .cmo = 7, .bits = 1}, 48000, 4112, 0, 0x100003,
     {kDvd7Msg}},
    {"dvd_preset_6ch_20bit", {.type = 4, .cmo = 5, .bits = 1}, 48000, 4113, 0, 0, {}},

    // DVD-VR.
    {"vr_stereo_dvd", {.type = 4}, 48000, 14, 0, 0, {}},
    {"vr_mono_dvd", {.type = 4, .cmo = 0}, 48000, 15, 0, 0, {}},
    {"vr_302m_96k_keep", {}, 96000, 14, kKeep, 0x8000, {kDvdTypeMsg, kVrFreqMsg}},
    {"vr_302m_96k", {}, 96000, 14, 0, 0x8000, {kDvdTypeMsg}},
    {"vr_96k", {.type = 4}, 96000, 15, 0, 0x8009, {kVrFreqMsg}},
    {"vr_3ch", {.type = 4, .cmo = 2}, 48000, 4114, 0, 0x8007, {vr_channels_msg(3)}},
    {"vr_20bit", {.type = 4, .bits = 1}, 48000, 4115, 0, 0x8008, {kVrBitsMsg}},
    {"vr_3ch_20bit", {.type = 4, .cmo = 2, .bits = 1}, 48000, 14, 0, 0x8007,
     {vr_channels_msg(3)}},
    {"vr_3ch_20bit_keep", {.type = 4, .cmo = 2, .bits = 1}, 48000, 14, kKeep, 0x8007,
     {vr_channels_msg(3), kVrBitsMsg}},
    {"vr_96k_3ch_20bit_keep", {.type = 4, .cmo = 2, .bits = 1}, 96000, 14, kKeep, 0x8009,
     {kVrFreqMsg, vr_channels_msg(3), kVrBitsMsg}},
    {"vr_all_wrong_keep", {.cmo = 3, .bits = 2}, 96000, 15, kKeep, 0x8000,
     {kDvdTypeMsg, kVrFreqMsg, vr_channels_msg(4), kVrBitsMsg}},
    {"vr_all_wrong", {.cmo = 3, .bits = 2}, 96000, 15, 0, 0x8000, {kDvdTypeMsg}},
    {"vr_negative_channels_keep", {.type = 4, .cmo = -1}, 48000, 14, kKeep, 0x100001,
     {channels_msg(0), vr_channels_msg(0)}},
    {"vr_negative_bits_keep", {.type = 4, .bits = -1}, 48000, 4114, kKeep, 0x100003,
     {kBitsMsg, kVrBitsMsg}},
    {"vr_format_error_stops", {.type = 7}, 96000, 14, 0, 0x40001, {kTypeMsg}},
    {"vr_format_error_keep", {.type = 7}, 96000, 14, kKeep, 0x40001,
     {kTypeMsg, kDvdTypeMsg, kVrFreqMsg}},
    {"vr_skip", {}, 96000, 14, kSkip, 0, {}},
};

class CheckTable : public ::testing::TestWithParam<CheckCase> {
 protected:
  qxtest::Host host;
  // Built from host, so host must be declared above it: members are constructed in order and
  // destroyed in reverse. Each test gets a new fixture, hence an empty error list.
  qxtest::HostScope scope{host};
};

TEST_P(CheckTable, ChkSettingsLogsAndReturns) {
  const CheckCase& c = GetParam();
  const pcm_a_settings s = make_record(c.fields);
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, c.preset, c.rate, c.options, nullptr),
            c.code);
  EXPECT_EQ(host.errors, c.messages);
}

// The other entry points agree with ChkSettings on the result.
TEST_P(CheckTable, OtherEntryPointsAgree) {
  const CheckCase& c = GetParam();
  const pcm_a_settings s = make_record(c.fields);
  // A null sink turns logging off but must not alter the code.
  EXPECT_EQ(qx::settings::check(nullptr, s, c.preset, c.rate, c.options), c.code);
  // CheckSettings and CheckFirst take no options, so they can be compared only with rows that use
  // 0. The silent one runs first, while the error list must still be empty.
  if (c.options == 0) {
    EXPECT_EQ(pcmOutAudioCheckSettings(&s, c.preset, c.rate), c.code);
    EXPECT_TRUE(host.errors.empty());
    EXPECT_EQ(pcmOutAudioCheckFirst(&qxtest::resolve, &s, c.preset, c.rate), c.code);
    EXPECT_EQ(host.errors, c.messages);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckTable, ::testing::ValuesIn(kCheckCases),
                         [](const ::testing::TestParamInfo<CheckCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

class CheckHost : public ::testing::Test {
 protected:
  qxtest::Host host;
  qxtest::HostScope scope{host};
};

TEST_F(CheckHost, EveryValidTypePassesStereo) {
  // Stereo at 16 bits satisfies both the even-count rule and the DVD limits, which leaves type and
  // rate as the only things that vary.
  for (int32_t type : {4, 10, 11, 12, 13, 21}) {
    for (int32_t rate : {48000, 96000}) {
      const pcm_a_settings s = make_record({.type = type});
      EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, 0, rate, 0, nullptr), 0)
          << "type " << type << " at " << rate;
    }
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(CheckHost, EveryOtherTypeIsInvalid) {
  // The range reaches past both ends of the valid types, 4 and 21, and covers the gaps between
  // them.
  for (int32_t type = -2; type <= 30; ++type) {
    if (type == 4 || type == 10 || type == 11 || type == 12 || type == 13 || type == 21)
      continue;
    host.errors.clear();
    const pcm_a_settings s = make_record({.type = type});
    EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, 0, 48000, 0, nullptr), 0x40001)
        << "type " << type;
    EXPECT_EQ(host.errors, Messages{kTypeMsg}) << "type " << type;
  }
}

TEST_F(CheckHost, DefaultsOfPreset0PassPreset0) {
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, 0);
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, 0, 48000, 0, nullptr), 0);
  EXPECT_TRUE(host.errors.empty());
}

// Each preset's own defaults satisfy the family rules of that preset.
TEST_F(CheckHost, DefaultsPassTheirOwnPresetAt48k) {
  for (const DefaultsCase& c : defaults_cases()) {
    // An unnamed preset gets type 10 and can be one that refuses PCM altogether: preset 1 rejects
    // every type, so its defaults cannot pass.
    if (c.name == nullptr) continue;
    pcm_a_settings s;
    pcmOutAudioDefaults(&s, c.preset);
    EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, c.preset, 48000, kKeep, nullptr), 0)
        << "preset " << c.preset;
  }
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(CheckHost, VcdPresetRejectsEveryValidFormat) {
  for (int32_t type : {4, 10, 11, 12, 13, 21}) {
    host.errors.clear();
    const pcm_a_settings s = make_record({.type = type});
    EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, 1, 48000, 0, nullptr), 0x200);
    EXPECT_EQ(host.errors, Messages{kVcdMsg});
  }
}

// ---------------------------------------------------------------------------
// Preset families: for every code, every valid format either passes or fails
// with the family's code and message.

struct FamilyCase {
  int32_t preset;
  const char* family;
  int32_t required_type;  // 0: no PCM type passes
  int32_t code;
  const char* message;  // nullptr: code in no family
};

void PrintTo(const FamilyCase& c, std::ostream* os) { *os << "preset " << c.preset; }

// Flattens the families into one case per preset. These groups are narrower than those of the
// defaults: 16 and 17 default to DVD LPCM yet no family checks them, so they are listed as none.
std::vector<FamilyCase> family_cases() {
  struct Family {
    const char* name;
    std::vector<int32_t> presets;
    int32_t required_type;
    int32_t code;
    const char* message;
  };
  const Family families[] = {
      {"vcd", {1, 4096}, 0, 0x200, "Invalid VCD audio type, should be MPEG audio"},
      {"svcd", {3, 4097}, 0, 0x1000, "Invalid SVCD audio type, should be MPEG audio"},
      {"dvd", {4, 13, 4112, 4113}, 4, 0x8000, "Invalid DVD audio type, should be DVD LPCM"},
      {"dvdvr", {14, 15, 4114, 4115}, 4, 0x8000, "Invalid DVD audio type, should be DVD LPCM"},
      {"bluray",
       {26, 27, 44, 10240, 12288, 12289},
       13,
       0x14100,
       "Invalid BluRay or AVVHD audio type, should be HDMV"},
      {"imx", codes({{28, 31}, {65536, 65539}}), 11, 0x14100,
       "Invalid XDCAM IMX audio type, should be AES3-331M"},
      {"xdcamhd", codes({{32, 40}, {46, 46}, {65616, 65616}, {65792, 65797}, {65811, 65816}}),
       12, 0x14100, "Invalid XDCAM HD audio type, should be AES3-382M"},
      {"xdcamex", codes({{41, 43}, {65808, 65810}}), 21, 0x14100,
       "Invalid XDCAM EX audio type, should be STD LPCM"},
  };
  std::vector<FamilyCase> out;
  for (const Family& f : families)
    for (int32_t p : f.presets) out.push_back({p, f.name, f.required_type, f.code, f.message});
  // Known to the defaults but to no family, and codes nobody knows.
  std::vector<int32_t> none = {0, 16, 17, 4116, 4117, 10242, 10243, 10247, 10248, 69633, 69634};
  none.insert(none.end(), kUnlistedCodes.begin(), kUnlistedCodes.end());
  // A null message makes any type pass, so the -1 is never compared with a real type.
  for (int32_t p : none) out.push_back({p, "none", -1, 0, nullptr});
  return out;
}

class PresetFamilies : public ::testing::TestWithParam<FamilyCase> {
 protected:
  qxtest::Host host;
  qxtest::HostScope scope{host};
};

TEST_P(PresetFamilies, EveryValidFormat) {
  const FamilyCase& c = GetParam();
  for (int32_t type : {4, 10, 11, 12, 13, 21}) {
    // The records are stereo, 16-bit and 48 kHz, which also meets the DVD-VR limits. Only the type
    // can fail, so checking on must give the same single message.
    for (int32_t options : {0, kKeep}) {
      SCOPED_TRACE("type " + std::to_string(type) + ", options " + std::to_string(options));
      host.errors.clear();
      const pcm_a_settings s = make_record({.type = type});
      const bool passes = c.message == nullptr || type == c.required_type;
      EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, c.preset, 48000, options, nullptr),
                passes ? 0 : c.code);
      EXPECT_EQ(host.errors, passes ? Messages{} : Messages{c.message});
      // With the preset checks skipped, the same wrong type passes. The error list is not looked
      // at again before the next clear.
      EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, c.preset, 48000, kSkip, nullptr), 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, PresetFamilies, ::testing::ValuesIn(family_cases()),
                         [](const ::testing::TestParamInfo<FamilyCase>& param_info) {
                           return std::string(param_info.param.family) + "_" +
                                  code_name(param_info.param.preset);
                         });

// ---------------------------------------------------------------------------
// Entry points and the host's resolver

TEST_F(CheckHost, NullRecordIsLoggedByChkSettingsAndCheckFirst) {
  // 2 is the result for a missing record and differs from the codes of the rules.
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, nullptr, 0, 48000, 0, nullptr), 2);
  EXPECT_EQ(host.errors, Messages{"Invalid pcm_a_settings parameter"});
  host.errors.clear();
  EXPECT_EQ(pcmOutAudioCheckFirst(&qxtest::resolve, nullptr, 0, 48000), 2);
  EXPECT_EQ(host.errors, Messages{"Invalid pcm_a_settings parameter"});
}

TEST_F(CheckHost, CheckSettingsCallsNothing) {
  // This entry point takes no resolver, so it has no way to log; the empty asked list shows that
  // the host is not called at all.
  EXPECT_EQ(pcmOutAudioCheckSettings(nullptr, 0, 48000), 2);
  const pcm_a_settings bad = make_record({.type = 7});
  EXPECT_EQ(pcmOutAudioCheckSettings(&bad, 1, 44100), 0x40001);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_TRUE(host.asked.empty());
}

TEST_F(CheckHost, CheckNextReturnsZeroAndLogsNothing) {
  // The record breaks two format rules, type and rate. CheckFirst reports the type; CheckNext does
  // not go on to the rate but returns 0 both times.
  const pcm_a_settings bad = make_record({.type = 7});
  EXPECT_EQ(pcmOutAudioCheckFirst(&qxtest::resolve, &bad, 1, 44100), 0x40001);
  host.errors.clear();
  EXPECT_EQ(pcmOutAudioCheckNext(), 0);
  EXPECT_EQ(pcmOutAudioCheckNext(), 0);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(CheckHost, SinkIsResolvedAsErrPrintf) {
  const pcm_a_settings bad = make_record({.type = 7});
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &bad, 0, 48000, 0, nullptr), 0x40001);
  // A single lookup: the check asks for no allocator and for no other sink.
  EXPECT_EQ(host.asked, std::vector<std::string>{"err_printf"});
  EXPECT_TRUE(host.warnings.empty());
  EXPECT_TRUE(host.infos.empty());
}

TEST_F(CheckHost, NullResolverStillChecks) {
  const pcm_a_settings bad = make_record({.type = 7});
  // Without a sink the codes must be the same as with one, for format errors, a null record and a
  // preset error.
  EXPECT_EQ(pcmOutAudioChkSettings(nullptr, &bad, 1, 44100, kKeep, nullptr), 0x40001);
  EXPECT_EQ(pcmOutAudioCheckFirst(nullptr, &bad, 1, 44100), 0x40001);
  EXPECT_EQ(pcmOutAudioChkSettings(nullptr, nullptr, 0, 48000, 0, nullptr), 2);
  EXPECT_EQ(pcmOutAudioCheckFirst(nullptr, nullptr, 0, 48000), 2);
  const pcm_a_settings hdmv = make_record({.type = 13});
  EXPECT_EQ(pcmOutAudioCheckFirst(nullptr, &hdmv, 28, 48000), 0x14100);
  EXPECT_TRUE(host.errors.empty());
}

TEST_F(CheckHost, ResolverWithoutErrPrintfStillChecks) {
  // The resolver is present but lacks this one name. The loop at the end shows that no other sink
  // is asked for in its place.
  host.missing.insert("err_printf");
  const pcm_a_settings bad = make_record({.type = 7});
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &bad, 1, 44100, kKeep, nullptr), 0x40001);
  EXPECT_EQ(pcmOutAudioCheckFirst(&qxtest::resolve, &bad, 1, 44100), 0x40001);
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, nullptr, 0, 48000, 0, nullptr), 2);
  EXPECT_EQ(pcmOutAudioCheckFirst(&qxtest::resolve, nullptr, 0, 48000), 2);
  EXPECT_TRUE(host.errors.empty());
  EXPECT_FALSE(host.asked.empty());
  for (const std::string& name : host.asked) EXPECT_EQ(name, "err_printf");
}

// The checks read slots 0..8 only and write nothing.
TEST_F(CheckHost, ReservedSlotsAreIgnoredAndRecordUnchanged) {
  // DVD LPCM with 3 channels at 20 bits is allowed at 96000, so preset 4 passes. Preset 14 returns
  // 0x8009, the rate code, because the rate is the first DVD-VR limit it breaks. Preset 28 fails
  // on the type.
  pcm_a_settings s = make_record({.type = 4, .cmo = 2, .bits = 1});
  // The offset, its scale, lpcm_byte5 and the reserved slots get unusual values here; none of them
  // may influence a result.
  pcm_a_settings_set_time_offset(&s, -12345);
  s.time_offset_scale = -7;
  s.lpcm_byte5 = -1;
  for (size_t i = 0; i < std::size(s.reserved); ++i) s.reserved[i] = static_cast<int32_t>(i * 7919u);
  pcm_a_settings before = s;
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, 4, 96000, kKeep, nullptr), 0);
  EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, &s, 14, 96000, kKeep, nullptr), 0x8009);
  EXPECT_EQ(pcmOutAudioCheckSettings(&s, 28, 48000), 0x14100);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
}

TEST_F(CheckHost, MisalignedRecordIsRead) {
  alignas(16) std::array<uint8_t, sizeof(pcm_a_settings) + 8> buffer;
  for (size_t offset : {size_t{1}, size_t{2}, size_t{3}}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    uint8_t* at = buffer.data() + offset;
    auto* record = reinterpret_cast<pcm_a_settings*>(at);
    // Preset 28 leaves 8 channels of type 11. With the type changed to 13 the record fails preset
    // 28 but stays valid under preset 0, as 8 is even; a channels_minus_one of 6 then makes 7
    // channels and brings 0x100001.
    pcmOutAudioDefaults(record, 28);
    EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, record, 28, 48000, 0, nullptr), 0);
    // pcm_type is slot 1: make it HDMV in place.
    const int32_t hdmv = 13;
    // Slots are 4 bytes wide, so slot 1 begins at byte 4. The value goes in through memcpy because
    // record is not aligned for a field access.
    std::memcpy(at + 4, &hdmv, sizeof hdmv);
    host.errors.clear();
    EXPECT_EQ(pcmOutAudioChkSettings(&qxtest::resolve, record, 28, 48000, 0, nullptr), 0x14100);
    EXPECT_EQ(host.errors, Messages{kImxMsg});
    EXPECT_EQ(pcmOutAudioCheckFirst(&qxtest::resolve, record, 28, 48000), 0x14100);
    EXPECT_EQ(pcmOutAudioCheckSettings(record, 0, 48000), 0);
    // Seven channels of HDMV: an odd count.
    const int32_t six = 6;
    std::memcpy(at, &six, sizeof six);
    EXPECT_EQ(pcmOutAudioCheckSettings(record, 0, 48000), 0x100001);
  }
}

TEST(ReadRecord, CopiesFromAnyAddress) {
  pcm_a_settings source;
  auto* bytes = reinterpret_cast<uint8_t*>(&source);
  // Neighbouring bytes differ by 31 modulo 256, so a copy taken from an address one off, or a
  // swapped pair of bytes, does not compare equal.
  for (size_t i = 0; i < sizeof source; ++i) bytes[i] = static_cast<uint8_t>(i * 31u + 7u);
  alignas(16) std::array<uint8_t, sizeof(pcm_a_settings) + 8> buffer;
  for (size_t offset = 0; offset < 8; ++offset) {
    std::memcpy(buffer.data() + offset, &source, sizeof source);
    pcm_a_settings out;
    std::memset(&out, 0, sizeof out);
    qx::settings::read_record(buffer.data() + offset, &out);
    EXPECT_EQ(std::memcmp(&out, &source, sizeof out), 0) << "offset " << offset;
  }
}

// The check that creation runs: format rules only, stopping at the first.
TEST_F(CheckHost, CreationCheckSkipsPresetRules) {
  const auto sink = reinterpret_cast<pcm_printf_fn>(qxtest::resolve("err_printf"));
  const pcm_a_settings hdmv = make_record({.type = 13});
  EXPECT_EQ(qx::settings::check(sink, hdmv, 0, 48000, qx::settings::kSkipPresetChecks), 0);
  const pcm_a_settings bad = make_record({.type = 7});
  // Type and rate are both wrong here, and the single message shows that the check stops at the
  // type when kKeepChecking is not set.
  EXPECT_EQ(qx::settings::check(sink, bad, 0, 44100, qx::settings::kSkipPresetChecks), 0x40001);
  EXPECT_EQ(host.errors, Messages{kTypeMsg});
  // kKeep and kSkip above are written out by hand; these two lines tie them to the library's own
  // constants.
  EXPECT_EQ(qx::settings::kKeepChecking, 2);
  EXPECT_EQ(qx::settings::kSkipPresetChecks, 1);
}

}  // namespace
