// Where encode's audio comes from: any file libsndfile reads, raw PCM, standard
// input, or the built-in test signal; and the conversion to the output width.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "channels.h"

namespace qxpcm {

struct input_options {
  std::string path;  // empty: the built-in signal; "-": standard input
  bool raw = false;
  int rate = 0;      // raw input and the built-in signal
  int channels = 0;  // raw input and the built-in signal
  std::string raw_sample = "s16";  // s8 u8 s16 s24 s32 f32 f64
  bool raw_big_endian = false;
  double signal_seconds = 1.0;
};

class audio_source {
 public:
  virtual ~audio_source() = default;
  // Reads up to `periods` sample periods as interleaved doubles, full scale
  // [-1, 1); returns the periods read, 0 at the end.
  virtual size_t read(double* out, size_t periods) = 0;

  int channels = 0;
  int rate = 0;
  int64_t periods_total = -1;  // -1 when unknown (a pipe)
  int source_bits = 0;         // 0: floating point or a lossy codec
  std::string description;     // "in.wav: WAV, 24-bit PCM"
  layout channel_layout;
  bool layout_known = false;   // from the file, not assumed
};

std::unique_ptr<audio_source> open_source(const input_options& options);
const char* raw_sample_names();

// Rounds full-scale doubles to the output width, with clipping counted and
// TPDF dither when asked for and the width shrinks.
class sample_converter {
 public:
  sample_converter(int bits, bool dither);
  // The sample as the library takes it: a 16-bit value, or a 24-bit container
  // value (a 20-bit sample in bits 23-4).
  int32_t convert(double x);
  uint64_t clipped() const { return clipped_; }

 private:
  int bits_;
  double scale_;
  int32_t low_, high_;
  bool dither_;
  std::mt19937_64 rng_{0x5EED};
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
  uint64_t clipped_ = 0;
};

// Sample-rate conversion; available when the tool is built with libsoxr.
class resampler {
 public:
  static bool available();
  resampler(int from, int to, int channels);
  ~resampler();
  resampler(const resampler&) = delete;
  resampler& operator=(const resampler&) = delete;
  // Converts `periods` input periods (nullptr, 0 to drain); appends to out.
  void process(const double* in, size_t periods, std::vector<double>& out);

 private:
  void* state_ = nullptr;
  int channels_;
  double ratio_;
};

}  // namespace qxpcm
