// Shared pieces of the qxpcm tool: the formats and presets it names, the
// library's message sinks, and the error type every command throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "qx_enc_pcm.h"

namespace qxpcm {

// Any failure the user must hear about; main prints it and exits with 1.
class tool_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct format_desc {
  int pcm_type;
  const char* name;   // command-line name
  const char* label;  // for people
  bool aes3;
};

inline constexpr format_desc kFormats[] = {
    {PCM_TYPE_STD_LPCM, "std", "standard LPCM", false},
    {PCM_TYPE_DVD_LPCM, "dvd", "DVD LPCM", false},
    {PCM_TYPE_HDMV_LPCM, "hdmv", "HDMV LPCM", false},
    {PCM_TYPE_AES3_302M, "302m", "AES3 302M", true},
    {PCM_TYPE_AES3_331M, "331m", "AES3 331M", true},
    {PCM_TYPE_AES3_382M, "382m", "AES3 382M", true},
};

const format_desc* find_format(int pcm_type);
// Accepts a name ("dvd") or a pcm_type number ("4"); throws on anything else.
const format_desc& parse_format(const std::string& text);
std::string format_names();  // "std, dvd, hdmv, 302m, 331m, 382m"

struct frame_rate_desc {
  int code;  // frameRateCode
  const char* name;
  double fps;
};

inline constexpr frame_rate_desc kFrameRates[] = {
    {1, "23.976", 24000.0 / 1001.0}, {2, "24", 24.0},   {3, "25", 25.0},
    {4, "29.97", 30000.0 / 1001.0},  {5, "30", 30.0},   {6, "50", 50.0},
    {7, "59.94", 60000.0 / 1001.0},  {8, "60", 60.0},
};

const frame_rate_desc* find_frame_rate(int code);
const frame_rate_desc& parse_frame_rate(const std::string& text);

// The preset families the settings checks know, with the format each one
// requires (0: the family carries no PCM).
struct preset_family {
  const char* name;      // for people
  const char* key;       // command-line name, mapped to first_code
  int first_code;
  int required_type;     // 0 for the families that take no PCM at all
  std::vector<int> codes;
};

const std::vector<preset_family>& preset_families();
// Every code with defaults or a family, ascending.
std::vector<int> all_preset_codes();
const preset_family* family_of(int code);
// Accepts a number or a family key; throws on anything else.
int parse_preset(const std::string& text);

// Library message sinks: messages are collected until taken.
pcm_callback_fn resolve_callback(const char* name);
std::vector<std::string> take_library_errors();
std::vector<std::string> take_library_warnings();

// "qxpcm: " + text on standard error.
void note(const std::string& text);
void warn(const std::string& text);

std::string library_version();

// Whole-file reads, "-" meaning standard input.
std::vector<uint8_t> read_all(const std::string& path);

std::string hex32(uint32_t v);
std::string json_escape(const std::string& text);

inline int width_of_bits(int bits) { return bits == 16 ? 2 : 3; }
inline int bits_of_code(int bits_code) { return bits_code == 1 ? 20 : bits_code == 2 ? 24 : 16; }

}  // namespace qxpcm
