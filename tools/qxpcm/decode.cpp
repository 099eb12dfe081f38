// qxpcm decode: any stream the library writes back to PCM through libsndfile,
// read by the independent stream readers; optionally compared with a reference.
#include <sndfile.h>
#include <unistd.h>

#include <cinttypes>
#include <cstring>

#include "channels.h"
#include "commands.h"
#include "common.h"
#include "streamdec.h"

namespace qxpcm {
namespace {

struct container {
  const char* name;
  int major;
};

constexpr container kContainers[] = {
    {"wav", SF_FORMAT_WAV},   {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64},
    {"aiff", SF_FORMAT_AIFF}, {"aif", SF_FORMAT_AIFF},  {"caf", SF_FORMAT_CAF},
    {"flac", SF_FORMAT_FLAC}, {"raw", SF_FORMAT_RAW},   {"pcm", SF_FORMAT_RAW},
};

// An explicit choice has to match a table name exactly, or it throws. Without one the lower-cased
// extension decides: "take.FLAC" gives flac, an unknown extension gives wav, "out.d/take" also
// gives wav because a slash follows its last dot, and "-" gives raw.
int container_for(const std::string& path, const std::string& choice) {
  std::string key = choice;
  if (key.empty()) {
    const size_t dot = path.find_last_of('.');
    key = dot == std::string::npos || path.find('/', dot) != std::string::npos ? "wav" : path.substr(dot + 1);
    for (char& c : key) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool known = false;
    for (const container& c : kContainers) known = known || key == c.name;
    if (!known) key = "wav";
    if (path == "-") key = "raw";
  }
  for (const container& c : kContainers)
    if (key == c.name) return c.major;
  throw tool_error("unknown output file type \"" + choice + "\"; types: wav, w64, rf64, aiff, caf, flac, raw");
}

}  // namespace

std::string describe_failure(const streamdec::decoded_stream& d) {
  return d.error + " at byte " + std::to_string(d.error_offset) +
         (d.error_frame >= 0 ? " (frame " + std::to_string(d.error_frame) + ")" : " (stream header)");
}

// Periods of the frames before the one that failed.
size_t good_periods(const streamdec::decoded_stream& d) {
  size_t periods = 0;
  // error_frame is the index of the failed frame, so a failure in frame 3 counts frames 0 to 2; a
  // negative index means the header failed and nothing is counted.
  const size_t last = d.error_frame < 0 ? 0 : static_cast<size_t>(d.error_frame);
  for (size_t i = 0; i < d.frames.size() && i < last; i++) periods += static_cast<size_t>(d.frames[i].samples);
  return periods;
}

// Decodes the whole stream in memory, puts the channels in output order, then writes, reports and
// compares as asked. Returns 0 for a stream decoded in full that matches its reference, if one is
// given, and 1 for a partial decode or a difference; other failures throw.
int run_decode(const decode_options& o) {
  const std::string name = o.input == "-" ? "standard input" : o.input;
  const std::vector<uint8_t> bytes = read_all(o.input);
  if (bytes.empty()) throw tool_error(name + ": empty, not a stream");
  streamdec::decode_options options;
  options.sample_rate = o.rate > 0 ? o.rate : 48000;
  streamdec::decoded_stream d = streamdec::decode(bytes, options);
  const format_desc* format = find_format(d.info.pcm_type);
  const std::string label = format != nullptr ? std::string(format->label) + " " : "";
  if (!d.ok) {
    const std::string what = name + ": damaged " + label + "stream: " + describe_failure(d);
    // Even a partial decode needs a channel count, since the sample total is divided by it below.
    if (!o.partial || d.info.channels < 1) throw tool_error(what);
    note(what);
    const size_t keep = good_periods(d) * static_cast<size_t>(d.info.channels);
    // Samples beyond the whole good frames, such as part of the failed one, are cut off here.
    if (d.samples.size() > keep) d.samples.resize(keep);
    note("writing the " + std::to_string(good_periods(d)) + " sample periods of the frames before the damage");
  }

  int rate = d.info.sample_rate;
  // A rate of 0 means that the stream carries none. Otherwise the header wins over --rate, which
  // only draws a warning.
  if (rate == 0) rate = options.sample_rate;
  else if (o.rate > 0 && o.rate != rate)
    warn("--rate " + std::to_string(o.rate) + " ignored: the stream header says " + std::to_string(rate) + " Hz");
  const int channels = d.info.channels;
  const size_t periods = d.samples.size() / static_cast<size_t>(channels);
  const decode_plan plan = plan_decode(d.info.pcm_type, channels, o.passthrough);
  std::vector<int32_t> samples(periods * static_cast<size_t>(channels));
  // Output channel k of each period is taken from stream channel plan.source[k]: for HDMV 5.1, k =
  // 3 is LFE and reads stream channel 5.
  for (size_t p = 0; p < periods; p++)
    for (int k = 0; k < channels; k++)
      samples[p * static_cast<size_t>(channels) + static_cast<size_t>(k)] =
          d.samples[p * static_cast<size_t>(channels) + static_cast<size_t>(plan.source[static_cast<size_t>(k)])];
  // libsndfile's int calls use the full 32 bits, so samples are moved to the top: 16-bit 0x1234
  // becomes 0x12340000 and 24-bit 0x123456 becomes 0x12345600. The comparison shifts the reference
  // back by the same amount.
  const int shift = d.info.bits == 16 ? 16 : 8;

  if (!o.output.empty()) {
    const int major = container_for(o.output, o.output_format);
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    // The extensible header is where WAV keeps its channel mask.
    const int type = major == SF_FORMAT_WAV && channels > 2 && !plan.wav_layout.empty() ? SF_FORMAT_WAVEX : major;
    info.format = type | (d.info.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    if (major == SF_FORMAT_RAW) info.format |= o.raw_big_endian ? SF_ENDIAN_BIG : SF_ENDIAN_LITTLE;
    if (o.output == "-" && ::isatty(STDOUT_FILENO) != 0)
      throw tool_error("refusing to write audio to a terminal; give -o FILE, or redirect");
    // SF_FALSE keeps sf_close from closing standard output.
    SNDFILE* file = o.output == "-" ? sf_open_fd(STDOUT_FILENO, SFM_WRITE, &info, SF_FALSE)
                                    : sf_open(o.output.c_str(), SFM_WRITE, &info);
    if (file == nullptr) throw tool_error(o.output + ": cannot write: " + sf_strerror(nullptr));
    // sf_command takes a non-const pointer, hence the copy of the layout. Its result is not
    // checked, so a container that cannot hold a map still gets the audio.
    std::vector<int> map(plan.wav_layout.begin(), plan.wav_layout.end());
    if (!map.empty() && channels > 2)
      sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    std::vector<int> out(samples.size());
    // Shifting as unsigned carries the sign bit along as plain bits: -1 shifted by 16 is
    // 0xFFFF0000, which is -65536 as an int.
    for (size_t i = 0; i < samples.size(); i++) out[i] = static_cast<int>(static_cast<uint32_t>(samples[i]) << shift);
    const sf_count_t written = sf_writef_int(file, out.data(), static_cast<sf_count_t>(periods));
    // The message has to be fetched before sf_close, which frees the handle. Closing also finishes
    // the file, so its result counts as part of the write.
    const std::string error = sf_strerror(file);
    const int closed = sf_close(file);
    if (written != static_cast<sf_count_t>(periods) || closed != 0) {
      if (o.output != "-") std::remove(o.output.c_str());
      throw tool_error(o.output + ": " + error);
    }
  }

  if (!o.quiet) {
    // When standard output carries the audio, the report has to go to standard error or it would
    // end up among the samples.
    FILE* report = o.output == "-" ? stderr : stdout;
    std::fprintf(report, "%s: %sstream, %d channel%s, %d bits, %d Hz%s, %zu frames, %zu sample periods (%.6f s)\n",
                 name.c_str(), label.c_str(), channels, channels == 1 ? "" : "s", d.info.bits, rate,
                 d.info.sample_rate == 0 ? " (rate not carried: --rate)" : "", d.frames.size(), periods,
                 static_cast<double>(periods) / rate);
    if (!o.output.empty())
      std::fprintf(report, "  written to %s; %s\n", o.output == "-" ? "standard output" : o.output.c_str(),
                   plan.description.c_str());
  }

  // A partial decode ends with status 1 even if the comparison below finds no difference.
  int status = d.ok ? 0 : 1;
  if (!o.compare.empty()) {
    SF_INFO info{};
    SNDFILE* ref = sf_open(o.compare.c_str(), SFM_READ, &info);
    if (ref == nullptr) throw tool_error(o.compare + ": " + sf_strerror(nullptr));
    std::vector<int> want(static_cast<size_t>(info.frames > 0 ? info.frames : 0) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_int(ref, want.data(), info.frames);
    sf_close(ref);
    if (info.channels != channels)
      throw tool_error(o.compare + " has " + std::to_string(info.channels) + " channels, the stream " +
                       std::to_string(channels));
    if (info.samplerate != rate)
      throw tool_error(o.compare + " is at " + std::to_string(info.samplerate) + " Hz, the stream at " +
                       std::to_string(rate) + " Hz");
    const size_t ref_periods = got > 0 ? static_cast<size_t>(got) : 0;
    const size_t n = static_cast<size_t>(channels);
    size_t differ = 0, first = SIZE_MAX;
    for (size_t i = 0; i < std::min(ref_periods, periods) * n; i++) {
      // samples is already in output order, so the reference is expected in that order too. With a
      // 16-bit stream a 24-bit reference loses its low byte: 0x123456 is read as 0x12345600 and
      // compared as 0x1234.
      if (samples[i] != (want[i] >> shift)) {
        if (first == SIZE_MAX) first = i;
        differ++;
      }
    }
    // The stream may run past the reference, but only with zeros. If the reference is longer, this
    // loop does not run and the length test below reports the difference.
    size_t padding_nonzero = 0;
    for (size_t i = ref_periods * n; i < samples.size(); i++) padding_nonzero += samples[i] != 0 ? 1 : 0;
    if (differ == 0 && padding_nonzero == 0 && ref_periods <= periods) {
      std::printf("matches %s: %zu sample periods x %d channels identical", o.compare.c_str(), ref_periods, channels);
      if (periods > ref_periods) std::printf(", then %zu periods of zero padding", periods - ref_periods);
      std::printf("\n");
    } else {
      std::fprintf(stderr, "qxpcm: differs from %s:", o.compare.c_str());
      // first indexes interleaved samples: with 2 channels, first = 7 is period 3, channel 1, both
      // counted from 0.
      if (differ != 0)
        std::fprintf(stderr, " %zu samples differ, the first at period %zu, channel %zu (decoded %d, reference %d);",
                     differ, first / n, first % n, samples[first], want[first] >> shift);
      if (ref_periods > periods)
        std::fprintf(stderr, " the stream is %zu periods shorter;", ref_periods - periods);
      if (padding_nonzero != 0)
        std::fprintf(stderr, " %zu non-zero samples after the reference ends;", padding_nonzero);
      std::fprintf(stderr, "\n");
      status = 1;
    }
  }
  return status;
}

}  // namespace qxpcm
