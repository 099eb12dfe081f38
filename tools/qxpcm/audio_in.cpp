/*
 * Turns audio input into doubles and those into integer samples. open_source picks a generated
 * tone, standard input or a file read through libsndfile, and returns it as an audio_source whose
 * read() fills interleaved periods and gives 0 at the end. The resampler takes and appends the
 * same interleaved doubles, and sample_converter rounds one value at a time and counts what it had
 * to clip. Failures are thrown as tool_error.
 */
#include "audio_in.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

#include "common.h"

#ifdef QXPCM_HAVE_SOXR
#include <soxr.h>
#endif

namespace qxpcm {
namespace {

struct raw_sample {
  const char* name;
  int subformat;
  int bits;  // 0: floating point
};

// The names accepted for raw input. raw_sample_names() lists them by hand for messages, so a new
// row has to be added there too.
constexpr raw_sample kRawSamples[] = {
    {"s8", SF_FORMAT_PCM_S8, 8},   {"u8", SF_FORMAT_PCM_U8, 8},   {"s16", SF_FORMAT_PCM_16, 16},
    {"s24", SF_FORMAT_PCM_24, 24}, {"s32", SF_FORMAT_PCM_32, 32}, {"f32", SF_FORMAT_FLOAT, 0},
    {"f64", SF_FORMAT_DOUBLE, 0},
};

// Significant bits of a subformat; 0 for floating point and lossy codecs.
int bits_of_subformat(int subformat) {
  switch (subformat) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_DWVW_12: return 12;
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_DWVW_16:
    // The companded and ADPCM codecs store fewer bits but decode to 16-bit samples, so they report
    // 16. Subformats not listed, floating point among them, fall to the default of 0.
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
    case SF_FORMAT_GSM610:
    case SF_FORMAT_DPCM_16: return 16;
    case SF_FORMAT_ALAC_20: return 20;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_DWVW_24: return 24;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_32: return 32;
    default: return 0;
  }
}

std::string container_name(int format) {
  SF_FORMAT_INFO info{};
  info.format = format & SF_FORMAT_TYPEMASK;
  // SFC_GET_FORMAT_INFO works without an open file, hence the null handle. An unknown format gets
  // the general word below.
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
    return info.name;
  return "audio";
}

std::string subformat_name(int format) {
  SF_FORMAT_INFO info{};
  // The container bits must go: if they were set, libsndfile would look up the container and not
  // the subformat.
  info.format = format & SF_FORMAT_SUBMASK;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name != nullptr)
    return info.name;
  return "samples";
}

// Owns the libsndfile handle from construction on and closes it in the destructor. Copying is
// deleted because two owners would close it twice.
class sndfile_source : public audio_source {
 public:
  sndfile_source(SNDFILE* file, const SF_INFO& info) : file_(file) {
    channels = info.channels;
    rate = info.samplerate;
    // A stream of unknown length can report no frames or a huge count; both become -1.
    periods_total = info.frames > 0 && info.frames < INT64_MAX / 2 ? info.frames : -1;
    source_bits = bits_of_subformat(info.format & SF_FORMAT_SUBMASK);
    // Sized before the query, because libsndfile writes one int per channel into it.
    channel_layout.assign(static_cast<size_t>(channels), 0);
    layout_known = sf_command(file_, SFC_GET_CHANNEL_MAP_INFO, channel_layout.data(),
                              static_cast<int>(channel_layout.size() * sizeof(int))) == SF_TRUE;
    // One position outside the valid range discards the whole map, so file positions and default
    // ones are never mixed.
    for (int p : channel_layout)
      if (p <= SF_CHANNEL_MAP_INVALID || p >= SF_CHANNEL_MAP_MAX) layout_known = false;
    if (!layout_known) channel_layout = default_layout(channels);
  }
  ~sndfile_source() override { sf_close(file_); }
  sndfile_source(const sndfile_source&) = delete;
  sndfile_source& operator=(const sndfile_source&) = delete;

  // out needs room for periods x channels doubles, as libsndfile counts whole periods here.
  size_t read(double* out, size_t periods) override {
    const sf_count_t n = sf_readf_double(file_, out, static_cast<sf_count_t>(periods));
    if (n < 0) return 0;
    // A short count can mean the end or an error, and only the handle's error state tells them
    // apart.
    if (sf_error(file_) != SF_ERR_NO_ERROR)
      throw tool_error(description + ": read error: " + sf_strerror(file_));
    return static_cast<size_t>(n);
  }

 private:
  SNDFILE* file_;
};

// A distinct tone per channel: 440 Hz times (channel + 1), half scale.
class tone_source : public audio_source {
 public:
  tone_source(int channel_count, int sample_rate, double seconds) {
    channels = channel_count;
    rate = sample_rate;
    // Rounded to the nearest period, so 0.5 s at 48000 Hz is 24000.
    periods_total = static_cast<int64_t>(std::llround(seconds * sample_rate));
    source_bits = 0;
    description = "built-in signal: " + std::to_string(channels) + " tones of 440 Hz x (channel + 1), " +
                  std::to_string(periods_total) + " sample periods";
    channel_layout = default_layout(channels);
    layout_known = true;
  }

  size_t read(double* out, size_t periods) override {
    const int64_t left = periods_total - position_;
    // The last block is cut to what is left, and once nothing is left each call returns 0.
    const size_t n = left < static_cast<int64_t>(periods) ? static_cast<size_t>(left) : periods;
    for (size_t i = 0; i < n; i++, position_++) {
      // Time comes from the running position, not from a sum of steps, so block sizes do not
      // change the signal and no rounding error builds up.
      const double t = static_cast<double>(position_) / rate;
      for (int ch = 0; ch < channels; ch++)
        *out++ = 0.5 * std::sin(2.0 * M_PI * 440.0 * (ch + 1) * t);
    }
    return n;
  }

 private:
  int64_t position_ = 0;
};

}  // namespace

const char* raw_sample_names() { return "s8, u8, s16, s24, s32, f32, f64"; }

std::unique_ptr<audio_source> open_source(const input_options& o) {
  if (o.path.empty()) {
    const int channels = o.channels > 0 ? o.channels : 2;
    const int rate = o.rate > 0 ? o.rate : 48000;
    if (channels > 8) throw tool_error("the built-in signal has 1 to 8 channels");
    // Written as a negated comparison so that NaN is refused as well.
    if (!(o.signal_seconds > 0.0) || o.signal_seconds > 24.0 * 3600.0)
      throw tool_error("--seconds must be above 0 and at most 86400");
    return std::make_unique<tone_source>(channels, rate, o.signal_seconds);
  }

  const std::string name = o.path == "-" ? std::string("standard input") : o.path;
  if (o.path != "-") {
    struct stat st{};
    // Checked before libsndfile opens the file, so a missing one is reported with the system's own
    // message.
    if (::stat(o.path.c_str(), &st) != 0) throw tool_error(o.path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) throw tool_error(o.path + ": is a directory, not an audio file");
  }

  // libsndfile wants a zero format when it is to detect the file type; only raw input fills in the
  // fields beforehand.
  SF_INFO info{};
  int raw_bits = 0;
  if (o.raw) {
    const raw_sample* kind = nullptr;
    for (const raw_sample& r : kRawSamples)
      if (o.raw_sample == r.name) kind = &r;
    if (kind == nullptr)
      throw tool_error("unknown raw sample type \"" + o.raw_sample + "\"; types: " + raw_sample_names());
    if (o.rate <= 0) throw tool_error("--raw needs --rate, the input's sample rate");
    if (o.channels < 1 || o.channels > 8) throw tool_error("--raw needs --channels, 1 to 8");
    info.samplerate = o.rate;
    info.channels = o.channels;
    info.format = SF_FORMAT_RAW | kind->subformat | (o.raw_big_endian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE);
    raw_bits = kind->bits;
  }
  // SF_FALSE leaves standard input open when the handle is closed.
  SNDFILE* file = o.path == "-" ? sf_open_fd(STDIN_FILENO, SFM_READ, &info, SF_FALSE)
                                : sf_open(o.path.c_str(), SFM_READ, &info);
  if (file == nullptr)
    throw tool_error(name + ": not an audio file libsndfile can read (" + sf_strerror(nullptr) +
                     "); for headerless PCM give --raw with --rate, --channels and --sample");
  if (info.channels < 1) {
    // No source owns the handle yet, so it is closed by hand before the throw.
    sf_close(file);
    throw tool_error(name + ": the file has no channels");
  }
  auto source = std::make_unique<sndfile_source>(file, info);
  if (o.raw) {
    source->source_bits = raw_bits;
    source->description = name + ": raw " + o.raw_sample + (o.raw_big_endian ? " big-endian" : " little-endian");
  } else {
    source->description = name + ": " + container_name(info.format) + ", " + subformat_name(info.format);
  }
  return source;
}

// For 16 bits the scale is 32768 and the range -32768 to 32767. The int shifts need bits between 1
// and 31.
sample_converter::sample_converter(int bits, bool dither)
    : bits_(bits),
      scale_(std::ldexp(1.0, bits - 1)),
      low_(-(1 << (bits - 1))),
      high_((1 << (bits - 1)) - 1),
      dither_(dither) {}

int32_t sample_converter::convert(double x) {
  double y = std::isnan(x) ? 0.0 : x * scale_;
  if (dither_) y += uniform_(rng_) - uniform_(rng_);  // triangular over +-1 LSB
  // Rounds to nearest with halves going up. At 16 bits 0.5 becomes 16384, while 1.0 becomes 32768,
  // is clipped to 32767 and counted.
  double r = std::floor(y + 0.5);
  // Tested after the dither, which can itself push a value near full scale over the edge, and
  // before the cast, which is undefined for NaN or a value outside int32_t. NaN becomes 0 and
  // counts as clipped.
  if (std::isnan(x) || r < low_ || r > high_) {
    clipped_++;
    r = std::isnan(x) ? 0.0 : r < low_ ? low_ : high_;
  }
  const auto v = static_cast<int32_t>(r);
  // A 20-bit value moves to the top of a 24-bit container: 0.5 gives 262144, then 4194304.
  return bits_ == 20 ? v * 16 : v;
}

#ifdef QXPCM_HAVE_SOXR
bool resampler::available() { return true; }

resampler::resampler(int from, int to, int channels)
    : channels_(channels), ratio_(static_cast<double>(to) / from) {
  soxr_error_t error = nullptr;
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  state_ = soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
  if (error != nullptr || state_ == nullptr)
    throw tool_error(std::string("resampler: ") + (error != nullptr ? error : "cannot start"));
}

resampler::~resampler() { soxr_delete(static_cast<soxr_t>(state_)); }

// Appends to out and keeps what is there. A null in means the input has ended and drains the
// samples still held inside.
void resampler::process(const double* in, size_t periods, std::vector<double>& out) {
  // At a ratio of 2, 100 periods get room for 1224. The fixed extra leaves space for output
  // delayed from earlier calls and for draining, where periods may be 0.
  const size_t room = static_cast<size_t>(static_cast<double>(periods) * ratio_) + 1024;
  for (;;) {
    const size_t start = out.size();
    out.resize(start + room * static_cast<size_t>(channels_));
    size_t used = 0, made = 0;
    soxr_error_t error = soxr_process(static_cast<soxr_t>(state_), in, periods, &used,
                                      out.data() + start, room, &made);
    // Cuts the buffer back to what was produced, before the error check, so no unfilled samples
    // remain at its end.
    out.resize(start + made * static_cast<size_t>(channels_));
    if (error != nullptr) throw tool_error(std::string("resampler: ") + error);
    if (in != nullptr) {
      in += used * static_cast<size_t>(channels_);
      // Input not yet taken is offered again on the next pass until none is left.
      periods -= used;
      if (periods == 0) return;
    } else if (made == 0) {
      return;  // drained
    }
  }
}
#else
bool resampler::available() { return false; }
// Always throws, so in this build no resampler object exists and the empty process() below is
// there only to satisfy the class.
resampler::resampler(int, int, int channels) : channels_(channels), ratio_(1.0) {
  throw tool_error("this qxpcm was built without libsoxr, so it cannot resample");
}
resampler::~resampler() = default;
void resampler::process(const double*, size_t, std::vector<double>&) {}
#endif

}  // namespace qxpcm
