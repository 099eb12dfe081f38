// qxpcm end to end: generated files through encode, decode and inspect, with
// the samples compared against what was generated, corrupted streams caught
// at the damaged byte, and bad input answered with a message, never a crash.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "av_decoder.h"
#include "qx_enc_pcm.h"
#include "streamdec.h"

namespace {

struct result {
  // Stays -1 when the process did not exit normally, so a test that expects 0 or 1 fails after a
  // signal as well.
  int status = -1;
  bool crashed = false;  // ended by a signal
  std::string out, err;
};

// A file that cannot be opened reads as an empty string, without an error of its own; callers
// notice it through the content they expect.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> read_bytes(const std::string& path) {
  const std::string s = slurp(path);
  return std::vector<uint8_t>(s.begin(), s.end());
}

// The temporary stream is flushed and closed at the end of the statement, so a qxpcm started next
// sees the whole file.
void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

// Gives each test a new directory and a way to run the real qxpcm binary in a child process. Tests
// exchange data with it only through files in that directory, the exit status and the two captured
// output streams.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, which is why the template is a mutable string
    // and dir_ is taken from it only afterwards.
    std::string templ = ::testing::TempDir() + "qxpcm-cli-XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ + "/";
  }
  void TearDown() override {
    // After a failure the directory stays, so the streams and the captured output can be examined.
    if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string path(const std::string& name) const { return dir_ + name; }

  // Runs qxpcm with `args`; stdin from `input` when given.
  result qxpcm(std::vector<std::string> args, const std::string& input = "") const {
    // Each run truncates and reuses these two files, so their content is copied into the result
    // before the function returns.
    const std::string out = path("stdout"), err = path("stderr");
    const pid_t pid = fork();
    if (pid == 0) {
      const int in_fd = open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
      const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in_fd, 0);
      dup2(out_fd, 1);
      dup2(err_fd, 2);
      std::vector<char*> argv;
      // execv takes pointers to mutable char, so the program name is a writable array rather than
      // a literal. The other entries point into args, the child's own copy.
      static char name[] = "qxpcm";
      argv.push_back(name);
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(QXPCM_PATH, argv.data());
      // Reached only if execv failed; the caller then sees status 127. _exit rather than exit
      // keeps the child from running the test program's exit handlers and flushing its buffered
      // output a second time.
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result r;
    // The two macros exclude each other here: a signal sets crashed and leaves the status at -1, a
    // normal exit gives the low eight bits of the exit code.
    r.crashed = WIFSIGNALED(status);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
  }

  std::string dir_;
};

std::string show(const result& r) { return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err; }

// Random samples at a width (as 16-bit values or 24-bit containers, 20-bit
// ones with a zero low nibble), with the extremes in the first periods.
std::vector<int32_t> random_samples(size_t periods, int channels, int bits, uint32_t seed) {
  std::mt19937 rng(seed);
  const int container = bits == 16 ? 16 : 24;
  // For 16 bits the range is -32768 to 32767, for the 24-bit container -8388608 to 8388607. 20-bit
  // samples are drawn over the 24-bit range too and cut down below.
  const int32_t lo = -(1 << (container - 1)), hi = (1 << (container - 1)) - 1;
  std::uniform_int_distribution<int32_t> dist(lo, hi);
  std::vector<int32_t> v(periods * static_cast<size_t>(channels));
  for (size_t i = 0; i < v.size(); i++) {
    // The first period is all minimum and the second all maximum: with 2 channels, samples 0 and 1
    // are lo, 2 and 3 are hi, and the random values begin at 4.
    int32_t x = i < static_cast<size_t>(channels) ? lo : i < static_cast<size_t>(2 * channels) ? hi : dist(rng);
    // Clears the four bits a 20-bit sample cannot carry, for negative values too: the maximum
    // 0x7FFFFF becomes 0x7FFFF0, while the minimum -0x800000 is unchanged. Without this a 20-bit
    // round trip could not return the input exactly.
    if (bits == 20) x &= ~0xF;
    v[i] = x;
  }
  return v;
}

// The WAV default masks by channel count. libsndfile names the front three
// positions LEFT, RIGHT and CENTER and writes a mask only from those names.
void default_mask_layout(int channels, std::vector<int>& map) {
  constexpr int L = SF_CHANNEL_MAP_LEFT, R = SF_CHANNEL_MAP_RIGHT, C = SF_CHANNEL_MAP_CENTER, LFE = SF_CHANNEL_MAP_LFE,
                BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT, BC = SF_CHANNEL_MAP_REAR_CENTER,
                SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT;
  // Indexed directly by channel count, with an empty entry for 0, so channels must lie within 0 to
  // 8. The order inside an entry is the order of the samples in the file.
  static const std::vector<int> layouts[9] = {
      {}, {C}, {L, R}, {L, R, C}, {L, R, BL, BR}, {L, R, C, BL, BR}, {L, R, C, LFE, BL, BR},
      {L, R, C, LFE, BC, SL, SR}, {L, R, C, LFE, BL, BR, SL, SR},
  };
  map = layouts[channels];
}

// Writes container values (16-bit, or 24-bit containers) as a WAV file of
// that width with the WAV default channel mask.
void write_wav(const std::string& path, const std::vector<int32_t>& samples, int channels, int rate, int bits) {
  SF_INFO info{};
  info.channels = channels;
  info.samplerate = rate;
  // More than two channels need the extensible WAV header, since the plain one has no place for a
  // channel mask.
  info.format = (channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
  SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
  std::vector<int> map;
  default_mask_layout(channels, map);
  if (channels > 2) {
    ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))), SF_TRUE);
  }
  // libsndfile's int calls work on full-scale 32-bit samples, so the values are moved to the top
  // bits: 16-bit -1 becomes 0xFFFF0000. The shift is done on the unsigned type because shifting a
  // negative value left is not defined in older C++ standards.
  std::vector<int> left(samples.size());
  for (size_t i = 0; i < samples.size(); i++)
    left[i] = static_cast<int>(static_cast<uint32_t>(samples[i]) << (bits == 16 ? 16 : 8));
  // The count is in frames, one sample for each channel, not in single samples; a short write ends
  // the helper with a failure.
  ASSERT_EQ(sf_writef_int(f, left.data(), static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels))),
            static_cast<sf_count_t>(samples.size() / static_cast<size_t>(channels)));
  sf_close(f);
}

struct wav {
  SF_INFO info{};
  std::vector<int> left;  // left-justified 32-bit samples
  std::vector<int> map;
};

// A file that cannot be opened gives a wav without samples or map, so the caller's own checks on
// sizes and channels report it.
wav read_wav(const std::string& path) {
  wav w;
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &w.info);
  if (f == nullptr) return w;
  w.left.resize(static_cast<size_t>(w.info.frames * w.info.channels));
  sf_readf_int(f, w.left.data(), w.info.frames);
  // The map needs one slot per channel before the query. If libsndfile has no map for the file the
  // vector is emptied, so callers can tell that from a map of zeros.
  w.map.assign(static_cast<size_t>(w.info.channels), 0);
  if (sf_command(f, SFC_GET_CHANNEL_MAP_INFO, w.map.data(), static_cast<int>(w.map.size() * sizeof(int))) != SF_TRUE)
    w.map.clear();
  sf_close(f);
  return w;
}

// Reverses the left justification of write_wav. The right shift keeps the sign, so 0xFFFF0000
// becomes -1 again at 16 bits; 20-bit samples use the 24-bit container and shift by 8.
std::vector<int32_t> containers(const wav& w, int bits) {
  std::vector<int32_t> v(w.left.size());
  for (size_t i = 0; i < v.size(); i++) v[i] = w.left[i] >> (bits == 16 ? 16 : 8);
  return v;
}

// The decoded samples are the input, then at most one frame of zeros.
void expect_input_then_padding(const std::vector<int32_t>& decoded, const std::vector<int32_t>& input,
                               size_t max_padding) {
  // Has to hold before the next line: the sizes are unsigned, and a shorter output would wrap the
  // difference to a huge number. max_padding counts samples over all channels, not periods.
  ASSERT_GE(decoded.size(), input.size());
  EXPECT_LE(decoded.size() - input.size(), max_padding);
  for (size_t i = 0; i < input.size(); i++)
    if (decoded[i] != input[i]) {
      // Stops at the first mismatch, because one lost sample would otherwise report nearly the
      // whole file.
      ADD_FAILURE() << "first difference at sample " << i << ": " << decoded[i] << " vs " << input[i];
      return;
    }
  for (size_t i = input.size(); i < decoded.size(); i++) ASSERT_EQ(decoded[i], 0) << "padding at " << i;
}

struct index_row {
  uint64_t offset, size;
  int64_t time;
};

// Returns a value, so it can use only EXPECT checks, as ASSERT needs a void function. A malformed
// line is reported and still added as a row, with zeros for the fields that did not parse.
std::vector<index_row> read_csv_index(const std::string& path) {
  std::vector<index_row> rows;
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "offset,size,time");
  while (std::getline(in, line)) {
    index_row r{};
    EXPECT_EQ(std::sscanf(line.c_str(), "%lu,%lu,%ld", &r.offset, &r.size, &r.time), 3) << line;
    rows.push_back(r);
  }
  return rows;
}

// ---- round trips through every format ----

struct round_trip_case {
  const char* format;
  int channels, bits, rate;
  const char* frame_rate;  // AES3 only
};

// gtest allows only letters, digits and underscores in a case name, so the point of a frame rate
// becomes p: 302m with 6 channels, 20 bits, 48000 Hz and 29.97 is named f302m_6ch_20b_48k_29p97.
std::string case_name(const ::testing::TestParamInfo<round_trip_case>& info) {
  const round_trip_case& c = info.param;
  std::string fr = c.frame_rate ? std::string("_") + c.frame_rate : "";
  for (char& ch : fr) ch = ch == '.' ? 'p' : ch;
  return std::string("f") + c.format + "_" + std::to_string(c.channels) + "ch_" + std::to_string(c.bits) + "b_" +
         std::to_string(c.rate / 1000) + "k" + fr;
}

// gtest finds this by argument type, so it must sit in the same namespace as the struct; without
// it a failing case would be shown as raw bytes.
void PrintTo(const round_trip_case& c, std::ostream* os) { *os << c.format << " " << c.channels << " ch " << c.bits << " bits"; }

class RoundTrip : public CliTest, public ::testing::WithParamInterface<round_trip_case> {};

// Judges the stream twice: the tool's own --compare must report a match, and the decoded WAV is
// then read through libsndfile and compared here, so a fault in --compare cannot hide a wrong
// decode. The index is checked against the file size first and then used to check inspect.
TEST_P(RoundTrip, DecodedSamplesEqualTheInputAndInspectAgreesWithTheIndex) {
  const round_trip_case& c = GetParam();
  // Not a whole number of frames, so the last frame is padded or short.
  const size_t periods = static_cast<size_t>(c.rate) * 37 / 100 + 3;
  // At 48000 Hz this is 48000 * 37 / 100 + 3 = 17763 periods. The seed comes from the case itself,
  // 2020 for 2 channels at 20 bits, so a failure repeats with the same samples.
  const auto input = random_samples(periods, c.channels, c.bits, static_cast<uint32_t>(c.channels * 1000 + c.bits));
  write_wav(path("in.wav"), input, c.channels, c.rate, c.bits);

  std::vector<std::string> args = {"encode", path("in.wav"), "-f", c.format, "-b", std::to_string(c.bits),
                                   "-o", path("out.es"), "--index", path("out.csv")};
  if (c.frame_rate) args.insert(args.end(), {"--frame-rate", c.frame_rate});
  result enc = qxpcm(args);
  ASSERT_EQ(enc.status, 0) << show(enc);
  EXPECT_NE(enc.out.find("frames"), std::string::npos) << enc.out;

  std::vector<std::string> dec_args = {"decode", path("out.es"), "-o", path("back.wav"), "--compare", path("in.wav")};
  // Only the AES3 cases at 96000 Hz tell decode the rate; the 96000 Hz cases of the other formats
  // must get it right without help, as the samplerate check below shows.
  if (c.frame_rate && c.rate != 48000) dec_args.insert(dec_args.end(), {"--rate", std::to_string(c.rate)});
  result dec = qxpcm(dec_args);
  ASSERT_EQ(dec.status, 0) << show(dec);
  EXPECT_NE(dec.out.find("matches"), std::string::npos) << dec.out;

  const wav back = read_wav(path("back.wav"));
  ASSERT_EQ(back.info.channels, c.channels);
  EXPECT_EQ(back.info.samplerate, c.rate);
  // There is no 20-bit WAV subtype in use here: 20-bit streams come back in 24-bit samples, which
  // is also how containers() unpacks them.
  EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK, c.bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
  // Padding: less than the largest frame (a video frame at 23.976 is 2002 periods).
  expect_input_then_padding(containers(back, c.bits), input, 2002u * static_cast<size_t>(c.channels));

  // The index covers the file chunk by chunk and inspect finds it consistent.
  const std::vector<index_row> rows = read_csv_index(path("out.csv"));
  // Row 0 is the 8-byte stream header, marked with time -1, and row 1 is the first frame at time
  // 0. More than two rows means at least two frames follow the header.
  ASSERT_GT(rows.size(), 2u);
  EXPECT_EQ(rows[0].offset, 0u);
  EXPECT_EQ(rows[0].size, 8u);
  EXPECT_EQ(rows[0].time, -1);
  EXPECT_EQ(rows[1].time, 0);
  // Each chunk starts where the one before ended. With the first offset at 0 and the last end at
  // the file size, this leaves no gap, overlap or uncovered tail.
  for (size_t i = 1; i < rows.size(); i++) EXPECT_EQ(rows[i].offset, rows[i - 1].offset + rows[i - 1].size);
  EXPECT_EQ(rows.back().offset + rows.back().size, read_bytes(path("out.es")).size());

  std::vector<std::string> ins = {"inspect", path("out.es"), "--index", path("out.csv"), "--json"};
  if (c.frame_rate) ins.insert(ins.end(), {"--rate", std::to_string(c.rate)});
  result insp = qxpcm(ins);
  ASSERT_EQ(insp.status, 0) << show(insp);
  EXPECT_NE(insp.out.find("\"channels\": " + std::to_string(c.channels)), std::string::npos) << insp.out;
  EXPECT_NE(insp.out.find("\"bits\": " + std::to_string(c.bits)), std::string::npos);
  // The header row is not a frame, hence the minus one. The comma closes the number, so an
  // expected 74 cannot match a reported 740.
  EXPECT_NE(insp.out.find("\"count\": " + std::to_string(rows.size() - 1) + ","), std::string::npos) << insp.out;
}

INSTANTIATE_TEST_SUITE_P(
    AllFormats, RoundTrip,
    ::testing::Values(round_trip_case{"std", 1, 16, 48000, nullptr}, round_trip_case{"std", 3, 24, 96000, nullptr},
                      round_trip_case{"std", 8, 20, 48000, nullptr}, round_trip_case{"dvd", 2, 20, 48000, nullptr},
                      round_trip_case{"dvd", 6, 16, 48000, nullptr}, round_trip_case{"dvd", 2, 24, 96000, nullptr},
                      round_trip_case{"hdmv", 2, 24, 96000, nullptr}, round_trip_case{"hdmv", 4, 20, 48000, nullptr},
                      round_trip_case{"hdmv", 6, 16, 48000, nullptr}, round_trip_case{"hdmv", 8, 24, 48000, nullptr},
                      round_trip_case{"302m", 2, 16, 48000, "25"}, round_trip_case{"302m", 6, 20, 48000, "29.97"},
                      round_trip_case{"302m", 8, 24, 96000, "59.94"}, round_trip_case{"331m", 8, 24, 48000, "25"},
                      round_trip_case{"331m", 2, 16, 48000, "23.976"}, round_trip_case{"382m", 4, 24, 48000, "50"},
                      round_trip_case{"382m", 1, 16, 96000, "60"}),
    case_name);

// ---- the same stream whatever way the samples arrive ----

TEST_F(CliTest, RawStandardInputBigEndianAndStandardOutputGiveTheSameStream) {
  const int channels = 6, rate = 48000;
  const auto input = random_samples(4000, channels, 24, 7);
  write_wav(path("in.wav"), input, channels, rate, 24);
  // The same samples as headerless big-endian 24-bit PCM.
  std::vector<uint8_t> raw;
  // Shifts of 16, 8 and 0 write the most significant byte first: 0x123456 becomes 12 34 56.
  for (int32_t v : input)
    for (int shift : {16, 8, 0}) raw.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> shift));
  write_bytes(path("in.raw"), raw);

  for (const char* format : {"hdmv", "302m"}) {
    SCOPED_TRACE(format);
    // The plain run from file to file is the reference. It goes to its own name, because the
    // variants overwrite v.es one after another.
    ASSERT_EQ(qxpcm({"encode", path("in.wav"), "-f", format, "-o", path("base.es")}).status, 0);
    const auto base = read_bytes(path("base.es"));
    // Each variant changes only the way in or out: byte order handed to the library, chunk size
    // without timestamps, headerless input, standard input, standard output. None may alter a byte
    // of the stream. A dash in second place marks piped input, one in last place piped output; the
    // loop below relies on these positions.
    const std::vector<std::vector<std::string>> variants = {
        {"encode", path("in.wav"), "-f", format, "-o", path("v.es"), "--big-endian-input"},
        {"encode", path("in.wav"), "-f", format, "-o", path("v.es"), "--chunk", "333", "--no-timestamps"},
        {"encode", path("in.raw"), "--raw", "--sample", "s24", "--raw-big-endian", "-r", "48000", "-c", "6",
         "--input-layout", "5.1", "-f", format, "-o", path("v.es")},
        {"encode", "-", "-f", format, "-o", path("v.es")},
        {"encode", path("in.wav"), "-f", format, "-o", "-"},
    };
    for (size_t k = 0; k < variants.size(); k++) {
      SCOPED_TRACE("variant " + std::to_string(k));
      const bool piped_in = variants[k][1] == "-";
      result r = qxpcm(variants[k], piped_in ? path("in.wav") : "");
      ASSERT_EQ(r.status, 0) << show(r);
      // With a piped output the captured text is the stream itself, so a single progress message
      // on standard output would make the comparison fail. The status check above keeps a v.es
      // left by an earlier variant from being compared after a failed run.
      const auto got = variants[k].back() == "-" ? std::vector<uint8_t>(r.out.begin(), r.out.end()) : read_bytes(path("v.es"));
      EXPECT_TRUE(got == base) << "stream differs, " << got.size() << " vs " << base.size() << " bytes";
    }
  }
}

// ---- channel order ----

// pcm_bluray hands channels out in the WAV order of its layout (FL FR FC LFE
// then the surrounds), so a correctly reordered stream decodes back to the
// input file's order; passthrough leaves the stream in file order.
TEST_F(CliTest, HdmvChannelOrderAsAnIndependentDecoderReadsIt) {
  for (int channels : {6, 8}) {
    SCOPED_TRACE(std::to_string(channels) + " channels");
    const auto input = random_samples(4800, channels, 16, static_cast<uint32_t>(channels));
    write_wav(path("in.wav"), input, channels, 48000, 16);
    result r = qxpcm({"encode", path("in.wav"), "-f", "hdmv", "-o", path("o.hdmv")});
    ASSERT_EQ(r.status, 0) << show(r);
    EXPECT_NE(r.err.find("(reordered)"), std::string::npos) << r.err;

    const auto stream = read_bytes(path("o.hdmv"));
    // This decoder supplies the frame boundaries as well: the libavcodec wrapper is fed one frame
    // at a time, cut out by offset and size.
    const streamdec::decoded_stream own = streamdec::decode(stream);
    ASSERT_TRUE(own.ok) << own.error;
    qxinterop::AvDecoder dec("pcm_bluray", 48000, channels, 0, 16);
    ASSERT_TRUE(dec.ok()) << dec.error();
    for (const streamdec::frame_info& f : own.frames)
      ASSERT_GT(dec.decode(std::span<const uint8_t>(stream).subspan(f.offset, f.size)), 0) << dec.error();
    // The input WAV marks its two six-channel surrounds as rear, while the name here says side.
    // Only the labels differ; the samples must still come out in the order of the input.
    EXPECT_EQ(dec.layout_name(), channels == 6 ? "5.1(side)" : "7.1");
    EXPECT_EQ(dec.samples(), input);

    // The tool's own decode undoes the order and labels the channels.
    ASSERT_EQ(qxpcm({"decode", path("o.hdmv"), "-o", path("back.wav"), "--compare", path("in.wav")}).status, 0);
    const std::vector<int> map = read_wav(path("in.wav")).map;
    // Makes sure a map was read at all, as two empty maps would compare equal below. The expected
    // map is read back from the input file, so both sides use libsndfile's naming.
    ASSERT_EQ(map.size(), static_cast<size_t>(channels));
    EXPECT_EQ(read_wav(path("back.wav")).map, map);

    ASSERT_EQ(qxpcm({"encode", path("in.wav"), "-f", "hdmv", "-o", path("p.hdmv"), "--channel-order", "passthrough"}).status, 0);
    const streamdec::decoded_stream pass = streamdec::decode(read_bytes(path("p.hdmv")));
    ASSERT_TRUE(pass.ok);
    // Compares only as many samples as the input has, which leaves room for padding behind them.
    // No reordering is undone here, so file order in the stream is what passes.
    EXPECT_TRUE(std::equal(input.begin(), input.end(), pass.samples.begin()));
  }
}

// ---- conversion to the output width ----

TEST_F(CliTest, FloatAndWideInputsAreRoundedClippedAndDitheredToTheOutputWidth) {
  const int rate = 48000, n = 4800;
  std::vector<float> f(static_cast<size_t>(n) * 2);
  // The fixed seed also fixes the clip count: a random value of 32767.5 / 32768 or more would
  // round past the top and be counted beside the three set by hand.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (auto& x : f) x = u(rng);
  const std::vector<float> overs = {1.5f, -2.0f, 1.0f, -1.0f};  // three clip at 16 bits: 1.0 is 32768
  std::copy(overs.begin(), overs.end(), f.begin());
  SF_INFO info{};
  info.channels = 2;
  info.samplerate = rate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* out = sf_open(path("f.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  sf_writef_float(out, f.data(), n);
  sf_close(out);

  result r = qxpcm({"encode", path("f.wav"), "-f", "std", "-b", "16", "-o", path("f.es")});
  ASSERT_EQ(r.status, 0) << show(r);
  // 4800 periods of 2 channels make the 9600 samples. -1.0 scales to exactly -32768, which fits,
  // so it is not among the three.
  EXPECT_NE(r.err.find("clipped 3 of 9600 samples"), std::string::npos) << r.err;
  const streamdec::decoded_stream d = streamdec::decode(read_bytes(path("f.es")));
  ASSERT_TRUE(d.ok);
  // Sizes must agree exactly, so this also shows that no padding was added.
  ASSERT_EQ(d.samples.size(), f.size());
  for (size_t i = 0; i < f.size(); i++) {
    // Scales, rounds halves upward and then clamps: 1.5 gives 49152 and ends at 32767, while a
    // value half a step below zero gives floor(0) = 0. The product is formed in double, so the
    // float sample loses nothing before rounding.
    const double want = std::min(32767.0, std::max(-32768.0, std::floor(f[i] * 32768.0 + 0.5)));
    ASSERT_EQ(d.samples[i], static_cast<int32_t>(want)) << "sample " << i;
  }

  // Dither moves samples by at most one step, and does move some.
  ASSERT_EQ(qxpcm({"encode", path("f.wav"), "-f", "std", "-b", "16", "--dither", "-o", path("d.es")}).status, 0);
  const streamdec::decoded_stream dd = streamdec::decode(read_bytes(path("d.es")));
  ASSERT_TRUE(dd.ok);
  size_t moved = 0;
  // Skips the four values set by hand at the start, where clipping takes part in the result, and
  // compares only the random ones with the undithered stream.
  for (size_t i = 4; i < f.size(); i++) {
    ASSERT_LE(std::abs(dd.samples[i] - d.samples[i]), 1) << "sample " << i;
    moved += dd.samples[i] != d.samples[i] ? 1 : 0;
  }
  // More than 2400 of the 9600 samples must differ, so an option that is accepted but does nothing
  // fails here.
  EXPECT_GT(moved, f.size() / 4);

  // 32-bit integers to 24 bits: rounded to the nearest step, no clipping.
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_32;
  // The values sit around the rounding point of 0x80, half a 24-bit step. 0x7FFFFF7F + 0x80 =
  // 0x7FFFFFFF still fits and gives 0x7FFFFF; 0x80 gives 1 and 0x7F gives 0; -0x81 gives -1, but
  // -0x80 lands on 0 because halves go upward.
  std::vector<int> wide = {INT32_MAX, INT32_MIN, 0x7FFFFF7F, 0x80, 0x7F, -0x81, -0x80, 0x12345678};
  out = sf_open(path("w.wav").c_str(), SFM_WRITE, &info);
  ASSERT_NE(out, nullptr);
  sf_writef_int(out, wide.data(), static_cast<sf_count_t>(wide.size() / 2));
  sf_close(out);
  r = qxpcm({"encode", path("w.wav"), "-f", "std", "-o", path("w.es")});
  ASSERT_EQ(r.status, 0) << show(r);
  EXPECT_NE(r.err.find("clipped 1 of 8"), std::string::npos) << r.err;  // INT32_MAX rounds up past the top
  const streamdec::decoded_stream dw = streamdec::decode(read_bytes(path("w.es")));
  ASSERT_TRUE(dw.ok);
  // No width was passed to encode, so this also pins the width chosen for a 32-bit input.
  EXPECT_EQ(dw.info.bits, 24);
  const std::vector<int32_t> want = {0x7FFFFF, -0x800000, 0x7FFFFF, 1, 0, -1, 0, 0x123456};
  EXPECT_EQ(std::vector<int32_t>(dw.samples.begin(), dw.samples.begin() + 8), want);
}

// ---- inspect finds the damaged byte ----

struct corruption_case {
  // One way to damage a clean stream and the report expected for it. The position is computed from
  // the decoded frames, not fixed, so a case still hits its field if frame sizes change.
  const char* name;
  const char* format;
  int channels, bits;
  // Byte to damage and its XOR mask, from the clean stream's frames.
  size_t (*where)(const streamdec::decoded_stream&);
  uint8_t mask;
  // A report may name the start of a field whose later byte was hit. With span 2 and damage at
  // byte 101, a report of 100 or 101 passes.
  size_t span;  // the reported offset lies within [offset - span + 1, offset]
  const char* message;
};

// A position is built from the frame offset, its header and the distance inside. For 331m_parity,
// 4 skips the element header, 32 * 77 skips 77 periods of eight 4-byte words, the next 4 skips the
// first channel's word and the last 1 picks the second byte of the second channel's word. Span 4
// then accepts a report of that word's start.
const corruption_case kCorruptions[] = {
    // 302M, 2 channels at 16 bits: 4-byte packet header, then 5-byte groups
    // of sample A, V U C F, sample B, V U C F.
    {"302m_packet_size", "302m", 2, 16, [](const streamdec::decoded_stream& d) { return d.frames[3].offset + 1; },
     0x01, 2, "302M packet size"},
    {"302m_channel_code", "302m", 2, 16, [](const streamdec::decoded_stream& d) { return d.frames[2].offset + 2; },
     0x40, 1, "302M channel code"},
    {"302m_v_bit", "302m", 2, 16,
     [](const streamdec::decoded_stream& d) { return d.frames[4].offset + 4 + 5 * 100 + 2; }, 0x80, 5,
     "302M V bit is not 1"},
    // 331M: 4-byte element header, then 32-bit little-endian words per channel.
    {"331m_parity", "331m", 2, 24,
     [](const streamdec::decoded_stream& d) { return d.frames[1].offset + 4 + 32 * 77 + 4 + 1; }, 0x10, 4,
     "331M parity error"},
    {"331m_channel_number", "331m", 2, 24,
     [](const streamdec::decoded_stream& d) { return d.frames[2].offset + 4 + 32 * 5 + 4; }, 0x01, 4,
     "331M channel number"},
    {"331m_element_header", "331m", 2, 24, [](const streamdec::decoded_stream& d) { return d.frames[3].offset; },
     0x01, 1, "331M element header"},
    // HDMV: 4-byte frame header (size, assignment and rate, width code).
    {"hdmv_payload_size", "hdmv", 2, 16, [](const streamdec::decoded_stream& d) { return d.frames[7].offset + 1; },
     0x02, 2, "frame header gives a payload"},
    {"hdmv_channel_assignment", "hdmv", 2, 16,
     [](const streamdec::decoded_stream& d) { return d.frames[9].offset + 2; }, 0x10, 1, "channel assignment"},
    {"hdmv_width_code", "hdmv", 6, 24, [](const streamdec::decoded_stream& d) { return d.frames[5].offset + 3; },
     0x40, 1, "sample-width code"},
    {"hdmv_reserved_bits", "hdmv", 2, 16, [](const streamdec::decoded_stream& d) { return d.frames[11].offset + 3; },
     0x01, 1, "reserved bits"},
};

void PrintTo(const corruption_case& c, std::ostream* os) { *os << c.name; }

class Corruption : public CliTest, public ::testing::WithParamInterface<corruption_case> {};

// Encodes a clean stream, flips bits in one byte and follows the same fault through three
// commands. The offset and frame that inspect reports become the expectation for decode and for
// --partial, so the tools must agree with each other as well as with the damage.
TEST_P(Corruption, InspectAndDecodeReportTheDamagedByte) {
  const corruption_case& c = GetParam();
  ASSERT_EQ(qxpcm({"encode", "-f", c.format, "-c", std::to_string(c.channels), "-b", std::to_string(c.bits), "-o",
                   path("clean.es"), "--seconds", "0.5"})
                .status,
            0);
  auto bytes = read_bytes(path("clean.es"));
  const streamdec::decoded_stream clean = streamdec::decode(bytes);
  ASSERT_TRUE(clean.ok) << clean.error;
  // The undamaged stream must pass both the test's decoder and inspect, so that the later error
  // can come only from the flipped bits.
  ASSERT_EQ(qxpcm({"inspect", path("clean.es")}).status, 0);

  const size_t at = c.where(clean);
  ASSERT_LT(at, bytes.size());
  // XOR with a non-zero mask changes the byte whatever its value was; storing a fixed value might
  // leave it as it is.
  bytes[at] ^= c.mask;
  write_bytes(path("bad.es"), bytes);

  result r = qxpcm({"inspect", path("bad.es"), "--json"});
  ASSERT_FALSE(r.crashed);
  EXPECT_EQ(r.status, 1) << show(r);
  std::smatch m;
  // Takes the first error in the JSON, with its message, offset and frame as groups 1 to 3. The
  // frame may carry a minus sign.
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"re("what": "([^"]*)", "offset": (\d+), "frame": (-?\d+))re")))
      << r.out;
  EXPECT_NE(m[1].str().find(c.message), std::string::npos) << m[1];
  const size_t offset = std::stoul(m[2]);
  // Together with the next check this means offset <= at < offset + span.
  EXPECT_LE(offset, at);
  EXPECT_GT(offset + c.span, at) << "reported " << offset << ", damaged " << at;

  // decode names the same place and writes nothing.
  result d = qxpcm({"decode", path("bad.es"), "-o", path("bad.wav")});
  EXPECT_EQ(d.status, 1);
  EXPECT_NE(d.err.find("at byte " + std::to_string(offset)), std::string::npos) << d.err;
  // A file that cannot be opened for reading counts as not written, so a failed decode without
  // --partial must leave no WAV behind.
  EXPECT_FALSE(std::ifstream(path("bad.wav")).good());
  // --partial keeps the frames before the damaged one.
  result p = qxpcm({"decode", path("bad.es"), "-o", path("part.wav"), "--partial"});
  EXPECT_EQ(p.status, 1);
  const wav part = read_wav(path("part.wav"));
  const int frame = std::stoi(m[3]);
  size_t periods = 0;
  // Adds up the clean stream's periods for the frames before the reported one, since frame lengths
  // can vary. If frame 0 is reported the sum is 0 and the partial WAV must hold no samples.
  for (int k = 0; k < frame; k++) periods += static_cast<size_t>(clean.frames[static_cast<size_t>(k)].samples);
  EXPECT_EQ(static_cast<size_t>(part.info.frames), periods);
}

INSTANTIATE_TEST_SUITE_P(Streams, Corruption, ::testing::ValuesIn(kCorruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// A tampered index is caught against the frames.
TEST_F(CliTest, InspectChecksTheIndexAgainstTheFrames) {
  // This index is handled as JSON text, while the ones named .csv elsewhere are read as
  // comma-separated rows.
  ASSERT_EQ(qxpcm({"encode", "-f", "302m", "--frame-rate", "29.97", "-o", path("s.es"), "--index", path("s.json")}).status, 0);
  result ok = qxpcm({"inspect", path("s.es"), "--index", path("s.json"), "--frames"});
  ASSERT_EQ(ok.status, 0) << show(ok);
  // The 29.97 cadence: 1602 1601 1602 1601 1602 periods; 1602 periods last 901125 ticks.
  EXPECT_NE(ok.out.find("slot 1 = 1601 periods"), std::string::npos) << ok.out;
  // At 48 kHz one period is 27000000 / 48000 = 562.5 ticks, and 1602 * 562.5 = 901125.
  EXPECT_NE(ok.out.find("901125"), std::string::npos) << ok.out;

  std::string json = slurp(path("s.json"));
  // This is the time of frame 1, right after the first frame of 1602 periods. The closing brace
  // keeps the pattern from matching the start of a longer number.
  const std::string second = "\"time\": 901125}";
  ASSERT_NE(json.find(second), std::string::npos) << json;
  // The new time is 125 ticks early and the stream itself is untouched, so only a comparison of
  // index and frame durations can notice it.
  json.replace(json.find(second), second.size(), "\"time\": 901000}");
  std::ofstream(path("bad.json")) << json;
  result bad = qxpcm({"inspect", path("s.es"), "--index", path("bad.json")});
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("frame 1 starts 901000 ticks after"), std::string::npos) << bad.err;

  // time_offset moves every time: one second in 90 kHz units.
  ASSERT_EQ(qxpcm({"encode", "-f", "std", "-o", path("t.es"), "--index", path("t.csv"), "--time-offset", "90000",
                   "--time-offset-scale", "90000"})
                .status,
            0);
  const auto rows = read_csv_index(path("t.csv"));
  ASSERT_GT(rows.size(), 2u);
  // 90000 units at 90000 per second are one second, 27000000 ticks. The second frame follows 45000
  // ticks later, which is 80 periods at 48 kHz.
  EXPECT_EQ(rows[1].time, 27000000);
  EXPECT_EQ(rows[2].time, 27000000 + 45000);
}

// ---- nothing crashes on damaged streams ----

TEST_F(CliTest, DamagedStreamsOfEveryFormatGiveAnErrorNeverACrash) {
  // One generator with a fixed seed runs through all formats and trials, so the damage is the same
  // each time; changing the order or number of draws changes every later trial.
  std::mt19937 rng(11);
  for (const char* format : {"std", "dvd", "hdmv", "302m", "331m", "382m"}) {
    SCOPED_TRACE(format);
    ASSERT_EQ(qxpcm({"encode", "-f", format, "-c", "2", "-b", "20", "-o", path("c.es"), "--seconds", "0.2"}).status, 0);
    const auto clean = read_bytes(path("c.es"));
    for (int trial = 0; trial < 24; trial++) {
      auto bytes = clean;
      // Every third trial cuts the stream. The new length runs from 0 to one below the old, so at
      // least one byte is lost and an empty file is possible.
      if (trial % 3 == 0) {
        bytes.resize(std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng));
      } else {
        // Overwrites 1 to 4 bytes: trial 7 writes 1 + 7 % 4 = 4. Even trials aim at the first 12
        // bytes, the 8-byte stream header and the start of the first frame, where sizes and codes
        // are read; odd trials hit any position.
        for (int k = 0; k < 1 + trial % 4; k++) {
          const size_t at = trial % 2 == 0 ? std::uniform_int_distribution<size_t>(0, 11)(rng)
                                           : std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(rng);
          bytes[at] = static_cast<uint8_t>(rng());
        }
      }
      write_bytes(path("m.es"), bytes);
      for (const std::string cmd : {"inspect", "decode"}) {
        const result r = cmd == "inspect" ? qxpcm({cmd, path("m.es"), "--json", "--frames"})
                                          : qxpcm({cmd, path("m.es"), "-o", path("m.wav")});
        ASSERT_FALSE(r.crashed) << cmd << " trial " << trial;
        // Success is allowed, because a changed byte may be plain sample data that no check can
        // tell from a valid sample. Any other status, including the 127 of a failed start, is an
        // error.
        ASSERT_TRUE(r.status == 0 || r.status == 1) << cmd << " trial " << trial << "\n" << show(r);
        if (r.status == 1) {
          // A refusal has to explain itself: status 1 without the program's own message prefix on
          // standard error fails.
          ASSERT_NE(r.err.find("qxpcm:"), std::string::npos) << show(r);
        }
      }
    }
  }
}

// ---- clear errors ----

struct error_case {
  const char* name;
  std::vector<std::string> args;  // "@dir/" is replaced by the test directory
  const char* message;
};

void PrintTo(const error_case& c, std::ostream* os) { *os << c.name; }

class Errors : public CliTest, public ::testing::WithParamInterface<error_case> {};

TEST_P(Errors, GoToStandardErrorWithAFailingStatus) {
  const error_case& c = GetParam();
  // Every case gets the same set of input files, and its arguments choose among them. The 100
  // equal bytes are neither audio nor a stream.
  write_bytes(path("garbage.wav"), std::vector<uint8_t>(100, 0x5A));
  write_bytes(path("empty.es"), {});
  // Only the four bytes of the tag, half of the 8-byte stream header, so reading stops inside the
  // header.
  write_bytes(path("header.es"), {'L', 'P', 'C', 'M'});
  const auto samples = random_samples(441, 2, 16, 1);
  write_wav(path("cd.wav"), samples, 2, 44100, 16);
  write_wav(path("odd.wav"), random_samples(480, 3, 16, 1), 3, 48000, 16);
  std::vector<std::string> args = c.args;
  // The table is built before a test directory exists, so its paths carry a marker that is
  // replaced here. rfind with position 0 tests for the prefix only, and substr(5) drops its five
  // characters.
  for (std::string& a : args)
    if (a.rfind("@dir/", 0) == 0) a = path(a.substr(5));
  result r = qxpcm(args);
  // Needed beside the status check, since a run ended by a signal has status -1 and would pass as
  // non-zero.
  EXPECT_FALSE(r.crashed);
  EXPECT_NE(r.status, 0) << show(r);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << show(r);
  // libstdc++ prints this when an exception is not caught, so the error must come from a handler
  // in the tool.
  EXPECT_EQ(r.err.find("terminate called"), std::string::npos);
}

// The expected texts are fragments searched for in standard error, not whole lines. Several hold
// the full wording of a rule with its numbers filled in, so a change of that wording has to be
// made here too.
const error_case kErrors[] = {
    {"no_subcommand", {}, "A subcommand is required"},
    {"unknown_subcommand", {"transcode"}, "transcode"},
    {"unknown_option", {"encode", "-f", "std", "-o", "@dir/o", "--loudness", "3"}, "--loudness"},
    {"missing_output", {"encode", "-f", "std"}, "--output is required"},
    {"no_format", {"encode", "-o", "@dir/o"}, "choose the output with --format"},
    {"unknown_format", {"encode", "-f", "mp3", "-o", "@dir/o"}, "unknown output format \"mp3\""},
    {"unknown_preset", {"encode", "-p", "blu", "-o", "@dir/o"}, "unknown preset \"blu\""},
    {"bad_frame_rate", {"encode", "-f", "302m", "--frame-rate", "26", "-o", "@dir/o"}, "unsupported frame rate \"26\""},
    {"bad_bits", {"encode", "-f", "std", "-b", "18", "-o", "@dir/o"}, "--bits"},
    {"too_many_channels", {"encode", "-f", "std", "-c", "9", "-o", "@dir/o"}, "--channels"},
    {"missing_input", {"encode", "@dir/nothing.wav", "-f", "std", "-o", "@dir/o"}, "No such file or directory"},
    {"directory_input", {"encode", "@dir/", "-f", "std", "-o", "@dir/o"}, "is a directory"},
    {"not_audio", {"encode", "@dir/garbage.wav", "-f", "std", "-o", "@dir/o"}, "not an audio file"},
    {"unsupported_rate", {"encode", "@dir/cd.wav", "-f", "std", "-o", "@dir/o"},
     "sample rate 44100 Hz is not one the library takes (48000 or 96000 Hz)"},
    {"odd_channels_hdmv", {"encode", "@dir/odd.wav", "-f", "hdmv", "-o", "@dir/o"},
     "Invalid number of PCM audio channels (3) for AES3-302M or HDMV formats, must be even"},
    {"channels_mismatch", {"encode", "@dir/odd.wav", "-f", "std", "-c", "2", "-o", "@dir/o"}, "has 3 channels"},
    {"dvd_rule", {"encode", "-f", "dvd", "-c", "6", "-b", "24", "-o", "@dir/o"},
     "Invalid DVD PCM audio bits per sample for 6 or more channels, must be 16 or 20 bits"},
    {"preset_rule", {"encode", "-p", "bluray", "-f", "std", "-o", "@dir/o"},
     "Invalid BluRay or AVVHD audio type, should be HDMV"},
    {"raw_without_rate", {"encode", "@dir/garbage.wav", "--raw", "-c", "2", "-f", "std", "-o", "@dir/o"},
     "--raw needs --rate"},
    {"bad_layout", {"encode", "@dir/odd.wav", "-f", "std", "--input-layout", "5.1", "-o", "@dir/o"},
     "names 6 channels; the input has 3"},
    {"unwritable_output", {"encode", "-f", "std", "-o", "@dir/no/such/dir/o"}, "No such file or directory"},
    {"decode_missing", {"decode", "@dir/nothing.es"}, "No such file or directory"},
    {"decode_empty", {"decode", "@dir/empty.es"}, "empty, not a stream"},
    {"decode_garbage", {"decode", "@dir/garbage.wav", "-o", "@dir/g.wav"}, "unknown stream tag"},
    {"decode_short_header", {"decode", "@dir/header.es"}, "at byte 0 (stream header)"},
    {"inspect_garbage", {"inspect", "@dir/garbage.wav"}, "unknown stream tag"},
    {"inspect_bad_index", {"inspect", "@dir/header.es", "--index", "@dir/garbage.wav"}, "expected offset,size,time"},
    {"check_fails", {"check", "-p", "dvd-vr", "-f", "dvd", "-r", "96000"}, ""},
    {"decode_bad_rate", {"decode", "@dir/header.es", "--rate", "44100"}, "--rate"},
};

INSTANTIATE_TEST_SUITE_P(Cli, Errors, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- presets and check ----

// Every listed code's defaults come from the library, and the format its
// family requires is exactly the one the library's preset check accepts.
TEST_F(CliTest, PresetsListTheLibraryDefaultsAndCheckAgreesWithTheFamilies) {
  // The JSON list is matched row by row, and each row is compared with the library called directly
  // from this process.
  result r = qxpcm({"presets", "--json"});
  ASSERT_EQ(r.status, 0) << show(r);
  // The string groups keep their quotes, so null stays different from a quoted name. A row whose
  // layout changes no longer matches and is skipped silently; the row count at the end catches
  // that.
  const std::regex row(R"re(\{"code": (\d+), "family": ("[^"]*"|null), "defaults_name": ("[^"]*"|null), "format": "(\w+)", "pcm_type": (\d+), "channels": (\d), "bits": (\d+), "requires": ("[^"]*"|null)\})re");
  int rows = 0;
  // The iterator refers to both the pattern and the searched text, so row and r.out have to
  // outlive the loop.
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), row); it != std::sregex_iterator(); ++it, ++rows) {
    const std::string code = (*it)[1], required = (*it)[8];
    pcm_a_settings s;
    const char* name = pcmOutAudioDefaults(&s, std::stoi(code));
    EXPECT_EQ((*it)[3].str(), name ? "\"" + std::string(name) + "\"" : "null") << code;
    EXPECT_EQ(std::stoi((*it)[5]), s.pcm_type) << code;
    EXPECT_EQ(std::stoi((*it)[6]), s.channels_minus_one + 1) << code;
    for (const char* format : {"std", "dvd", "hdmv", "302m", "331m", "382m"}) {
      // Stereo 16-bit at 48 kHz passes every format rule, so only the preset speaks.
      result c = qxpcm({"check", "-p", code, "-f", format, "-c", "2", "-b", "16"});
      ASSERT_FALSE(c.crashed);
      // A preset without a requirement must accept all six formats, one with a requirement exactly
      // that format. The quotes are added because group 8 still contains them.
      const bool should_pass = required == "null" || required == std::string("\"") + format + "\"";
      EXPECT_EQ(c.status == 0, should_pass) << "preset " << code << " format " << format << "\n" << c.out;
      // A rejection must name the preset check as its source; a format rule failing by accident
      // would give the right status for the wrong reason.
      EXPECT_NE(c.out.find(c.status == 0 ? "result: 0x0 (accepted)" : "(preset conformance)"), std::string::npos) << c.out;
    }
  }
  // Guards against an empty pass: without matching rows the loop above would check nothing. With
  // 66 rows it makes 66 * 6 = 396 check runs.
  EXPECT_EQ(rows, 66);
}

TEST_F(CliTest, CheckPrintsEveryMessageAndTheFirstCode) {
  // The settings break several rules at once: 20 bits with 4 channels at 96 kHz for DVD, and both
  // the rate and the channel count for DVD-VR.
  result r = qxpcm({"check", "-p", "dvd-vr", "-f", "dvd", "-c", "4", "-b", "20", "-r", "96000"});
  EXPECT_EQ(r.status, 1);
  // Format rule first, then the DVD-VR limits, all reported.
  EXPECT_NE(r.out.find("Invalid DVD PCM audio bits per sample for 4 or more channels at 96kHz, must be 16 bits"),
            std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Invalid DVD-VR PCM frequency, should be 48 kHz"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Invalid number of DVD-VR PCM audio channels (4), range is 1 .. 2"), std::string::npos);
  // The result carries the code of the format error although the DVD-VR messages were printed as
  // well.
  EXPECT_NE(r.out.find("result: 0x100003 (format error)"), std::string::npos) << r.out;
  result first = qxpcm({"check", "-p", "dvd-vr", "-f", "dvd", "-c", "4", "-b", "20", "-r", "96000", "--first"});
  // With --first the output ends after the format rule, so the frequency message that the full run
  // printed must be absent.
  EXPECT_EQ(first.out.find("DVD-VR PCM frequency"), std::string::npos) << first.out;
}

// ---- resampling ----

TEST_F(CliTest, ResamplingTurnsAnUnsupportedRateIntoAStream) {
  // One second of stereo at 44100 Hz, with the same sine of amplitude 8000 in both channels.
  std::vector<int32_t> tone(44100 * 2);
  for (size_t i = 0; i < tone.size() / 2; i++)
    tone[2 * i] = tone[2 * i + 1] = static_cast<int32_t>(std::lround(8000.0 * std::sin(2 * M_PI * 1000.0 * i / 44100.0)));
  write_wav(path("cd.wav"), tone, 2, 44100, 16);
  result r = qxpcm({"encode", path("cd.wav"), "-f", "hdmv", "--resample", "48000", "-o", path("r.hdmv")});
  // Checked before the status, because a build without the resampler cannot produce the stream and
  // should skip, not fail.
  if (r.err.find("without libsoxr") != std::string::npos) GTEST_SKIP() << "built without libsoxr";
  ASSERT_EQ(r.status, 0) << show(r);
  const streamdec::decoded_stream d = streamdec::decode(read_bytes(path("r.hdmv")));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.info.sample_rate, 48000);
  const size_t periods = d.samples.size() / 2;
  // One second stays one second: 44100 periods become 48000. Fewer than 240 further periods, 5 ms,
  // are accepted for padding the last frame.
  EXPECT_GE(periods, 48000u);
  EXPECT_LT(periods, 48000u + 240u);
  // Still a 1 kHz tone: 48 samples per cycle, amplitude kept.
  int32_t peak = 0;
  // Leaves out 4800 periods, 100 ms, at the start, and everything from period 43200 on, where the
  // resampling filter meets the edges of the tone. With 48 samples per cycle the nearest sample
  // lies at most 3.75 degrees from the crest, so the peak reads at least about 7983, well within
  // the tolerance of 40.
  for (size_t i = 4800; i < 43200; i++) peak = std::max(peak, std::abs(d.samples[2 * i]));
  EXPECT_NEAR(peak, 8000, 40);
  // Each sample must equal the one a full cycle later, which fails if the pitch drifts or samples
  // are dropped. The highest index used is 43199 + 48 = 43247, still inside the 48000 periods
  // asserted above.
  for (size_t i = 4800; i < 43200; i++) ASSERT_NEAR(d.samples[2 * i], d.samples[2 * (i + 48)], 40) << i;
}

}  // namespace
