// The subcommands; each returns the process exit status and throws
// tool_error for anything the user must hear about.
#pragma once

#include <optional>
#include <string>

#include "audio_in.h"
#include "streamdec.h"

namespace qxpcm {

struct encode_options {
  input_options input;
  std::string output;
  std::string format;      // name or pcm_type; empty: the preset's
  std::string preset;      // code or family; empty: none (code 0)
  std::optional<int> channels;
  std::optional<int> bits;
  std::optional<int> resample;
  std::string frame_rate;  // AES3 only; empty: 25
  std::optional<int> emphasis;
  std::optional<int> mute;
  std::optional<int> lpcm_byte5;
  std::optional<long long> time_offset;
  int time_offset_scale = 0;
  bool big_endian_input = false;
  bool dither = false;
  bool passthrough = false;
  std::string input_layout;
  std::string index;
  std::string index_format;  // csv or json; empty: from the extension
  int chunk = 0;             // sample periods per call; 0: 10 ms
  bool no_timestamps = false;
  std::string save_input;
  int progress = -1;  // -1: on a terminal, 0: never, 1: always
  bool quiet = false;
};

struct decode_options {
  std::string input;
  std::string output;
  std::string output_format;  // wav w64 rf64 aiff caf flac raw; empty: from the extension
  bool raw_big_endian = false;
  int rate = 0;  // AES3 streams carry none; 0: 48000
  bool passthrough = false;
  std::string compare;
  bool partial = false;
  bool quiet = false;
};

struct inspect_options {
  std::string input;
  std::string index;
  int rate = 0;
  bool frames = false;
  bool json = false;
};

struct check_options {
  std::string preset;
  std::string format;
  int rate = 48000;
  std::optional<int> channels;
  std::optional<int> bits;
  std::optional<int> emphasis;
  std::optional<int> mute;
  bool format_only = false;
  bool first_only = false;
};

// "<error> at byte N (frame K)" for a stream the readers refused.
std::string describe_failure(const streamdec::decoded_stream& d);
// Sample periods of the frames before the one that failed.
size_t good_periods(const streamdec::decoded_stream& d);

int run_encode(const encode_options& o);
int run_decode(const decode_options& o);
int run_inspect(const inspect_options& o);
int run_presets(bool json);
int run_check(const check_options& o);

}  // namespace qxpcm
