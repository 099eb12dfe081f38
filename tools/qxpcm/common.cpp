/*
 * Looks up what the user typed in the format, frame-rate and preset tables, collects the library's
 * messages, and holds small input and text helpers. find_format, find_frame_rate and family_of
 * return a null pointer for an unknown code, while parse_format, parse_frame_rate and parse_preset
 * throw a tool_error that lists the choices. The message sinks append to two lists that keep
 * growing until the matching take_ function empties them, so messages have to be taken between
 * library calls if they are to be told apart.
 */
#include "common.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <utility>

namespace qxpcm {

const format_desc* find_format(int pcm_type) {
  for (const format_desc& f : kFormats)
    if (f.pcm_type == pcm_type) return &f;
  return nullptr;
}

std::string format_names() {
  std::string names;
  for (const format_desc& f : kFormats) names += (names.empty() ? "" : ", ") + std::string(f.name);
  return names;
}

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Base 0 lets strtoll read prefixes: "0x15" is 21 and "010" is 8. errno is cleared first because
// strtoll sets it on overflow but does not reset it on success, and text left after the number, as
// in "12x", is refused.
std::optional<long long> parse_integer(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || end == nullptr || *end != '\0') return std::nullopt;
  return v;
}

}  // namespace

const format_desc& parse_format(const std::string& text) {
  const std::string key = lower(text);
  for (const format_desc& f : kFormats) {
    if (key == f.name || key == "aes3-" + std::string(f.name)) return f;
  }
  if (auto n = parse_integer(text)) {
    if (const format_desc* f = find_format(static_cast<int>(*n))) return *f;
  }
  throw tool_error("unknown output format \"" + text + "\"; formats: " + format_names() +
                   " (or their pcm_type numbers 21, 4, 13, 10, 11, 12)");
}

const frame_rate_desc* find_frame_rate(int code) {
  for (const frame_rate_desc& r : kFrameRates)
    if (r.code == code) return &r;
  return nullptr;
}

const frame_rate_desc& parse_frame_rate(const std::string& text) {
  for (const frame_rate_desc& r : kFrameRates)
    if (text == r.name) return r;
  // Tolerate the usual spellings of the fractional rates.
  if (text == "23.98") return kFrameRates[0];
  // The subscripts are places in kFrameRates, not frameRateCode values: place 6 holds code 7.
  // Reordering the table would change what these spellings select.
  if (text == "59.94" || text == "59.940") return kFrameRates[6];
  if (text == "29.970") return kFrameRates[3];
  std::string names;
  for (const frame_rate_desc& r : kFrameRates) names += (names.empty() ? "" : ", ") + std::string(r.name);
  throw tool_error("unsupported frame rate \"" + text + "\"; frame rates: " + names);
}

const std::vector<preset_family>& preset_families() {
  // Built on the first call and kept until exit, so the references and pointers handed out by this
  // function and family_of stay valid.
  static const std::vector<preset_family> families = {
      {"VCD", "vcd", 1, 0, {1, 4096}},
      {"SVCD", "svcd", 3, 0, {3, 4097}},
      {"DVD", "dvd", 4, PCM_TYPE_DVD_LPCM, {4, 13, 4112, 4113}},
      {"DVD-VR", "dvd-vr", 14, PCM_TYPE_DVD_LPCM, {14, 15, 4114, 4115}},
      {"Blu-ray/AVCHD", "bluray", 26, PCM_TYPE_HDMV_LPCM, {26, 27, 44, 10240, 12288, 12289}},
      {"XDCAM IMX", "xdcam-imx", 28, PCM_TYPE_AES3_331M,
       {28, 29, 30, 31, 65536, 65537, 65538, 65539}},
      {"XDCAM HD", "xdcam-hd", 32, PCM_TYPE_AES3_382M,
       {32, 33, 34, 35, 36, 37, 38, 39, 40, 46, 65616, 65792, 65793, 65794, 65795, 65796, 65797,
        65811, 65812, 65813, 65814, 65815, 65816}},
      {"XDCAM EX", "xdcam-ex", 41, PCM_TYPE_STD_LPCM, {41, 42, 43, 65808, 65809, 65810}},
  };
  return families;
}

std::vector<int> all_preset_codes() {
  // Codes with defaults but no family of their own.
  std::vector<int> codes = {0, 16, 17, 4116, 4117, 10242, 10243, 10247, 10248, 69633, 69634};
  for (const preset_family& f : preset_families()) codes.insert(codes.end(), f.codes.begin(), f.codes.end());
  // std::unique drops only neighbouring duplicates, so the sort has to come first; it also gives
  // the ascending order.
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

const preset_family* family_of(int code) {
  for (const preset_family& f : preset_families())
    if (std::find(f.codes.begin(), f.codes.end(), code) != f.codes.end()) return &f;
  return nullptr;
}

int parse_preset(const std::string& text) {
  const std::string key = lower(text);
  for (const preset_family& f : preset_families())
    if (key == f.key) return f.first_code;
  // A number that fits in 32 bits is accepted even if no family lists it; 4294967296 is refused
  // instead of wrapping to 0 in the cast.
  if (auto n = parse_integer(text); n && *n >= INT32_MIN && *n <= INT32_MAX) return static_cast<int>(*n);
  std::string keys;
  for (const preset_family& f : preset_families()) keys += (keys.empty() ? "" : ", ") + std::string(f.key);
  throw tool_error("unknown preset \"" + text + "\"; give a preset code (see `qxpcm presets`) or one of: " +
                   keys);
}

namespace {

// Filled by the sinks and emptied by the take_ functions. No lock guards the two lists, so adding
// and taking have to happen on one thread at a time.
std::vector<std::string> g_errors;
std::vector<std::string> g_warnings;

std::string vformat(const char* format, va_list args) {
  char buffer[1024];
  const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) return format;
  // vsnprintf returns the length the full text would have, so a 1500-character message gives n =
  // 1500 while the buffer holds 1023 characters; the smaller number is used.
  return std::string(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
}

int sink_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_errors.push_back(vformat(format, args));
  va_end(args);
  return 0;
}

int sink_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_warnings.push_back(vformat(format, args));
  va_end(args);
  return 0;
}

}  // namespace

// Names other than these two get a null pointer. The cast changes only the pointer's type: whoever
// calls a sink has to call it as int(const char*, ...).
pcm_callback_fn resolve_callback(const char* name) {
  if (name == nullptr) return nullptr;
  if (std::strcmp(name, "err_printf") == 0) return reinterpret_cast<pcm_callback_fn>(sink_error);
  if (std::strcmp(name, "wrn_printf") == 0) return reinterpret_cast<pcm_callback_fn>(sink_warning);
  return nullptr;
}

std::vector<std::string> take_library_errors() { return std::exchange(g_errors, {}); }
std::vector<std::string> take_library_warnings() { return std::exchange(g_warnings, {}); }

void note(const std::string& text) { std::fprintf(stderr, "qxpcm: %s\n", text.c_str()); }
void warn(const std::string& text) { std::fprintf(stderr, "qxpcm: warning: %s\n", text.c_str()); }

std::string library_version() {
  pcm_api_ext_query_fn query = pcmOutAudioGetAPIExt(1);
  if (query == nullptr) return "unknown";
  char version[32] = {};
  if (query(4, version) != 0) return "unknown";
  return std::string(version, strnlen(version, 11));
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::vector<uint8_t> data;
  if (path == "-") {
    uint8_t buffer[65536];
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        throw tool_error("standard input: " + std::string(std::strerror(errno)));
      }
      data.insert(data.end(), buffer, buffer + n);
    }
    return data;
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) throw tool_error(path + ": " + std::strerror(errno));
  // On Linux a directory can be opened for reading and fails only when it is read, so it is
  // refused here with a clear message.
  if (S_ISDIR(st.st_mode)) throw tool_error(path + ": is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw tool_error(path + ": " + std::strerror(errno));
  data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) throw tool_error(path + ": read error");
  return data;
}

std::string hex32(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%X", v);
  return buffer;
}

std::string json_escape(const std::string& text) {
  std::string out = "\"";
  // The bytes are taken as unsigned because plain char may be signed: a UTF-8 byte such as 0xC3
  // would then be negative, pass the c < 0x20 test and be escaped instead of copied.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace qxpcm
