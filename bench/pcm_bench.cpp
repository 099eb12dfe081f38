// Input throughput of every format, beside two baselines measured on the
// same data in the same run: memcpy of the format's larger volume (input or
// output) through a frame-sized buffer, and libavcodec's encoder for the
// format at the format's framing. Prints the ratios at the end.
// --variant=scalar|sse4|avx2|avx512 runs the library at that packer variant
// in place of the fastest one the CPU runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "api/encoder.h"
#include "engines/simd/dispatch.h"
#include "qx_enc_pcm.h"

namespace {

// One row of the benchmark matrix. It is copied by value into each registered benchmark; the two
// strings are literals, so the copies stay valid for the whole run. frame_rate_code is 0 for
// formats without an AES3 frame rate.
struct Config {
  const char* format;  // short name for the table
  int32_t pcm_type, channels, bits_code, frame_rate_code;
  const char* peer;    // libavcodec encoder, or nullptr
};

// Stereo 16-bit, 6 channels 20-bit and the largest admitted channel count at
// 24 bits, 48 kHz; AES3 at 25 and 29.97 frames per second.
const std::vector<Config>& configs() {
  // Built on the first call and constant after that, so main and print_table walk the same rows in
  // the same order.
  static const std::vector<Config> all = [] {
    std::vector<Config> v;
    struct Format {
      const char* name;
      int32_t type;
      // Channel count of the 24-bit row; the 2 and 6 channel rows are the same for all formats.
      int max24;
      const char* peer16;
      const char* peer24;
    };
    const Format formats[] = {
        {"std_lpcm", PCM_TYPE_STD_LPCM, 8, "pcm_s16be", "pcm_s24be"},
        {"dvd_lpcm", PCM_TYPE_DVD_LPCM, 5, "pcm_dvd", "pcm_dvd"},
        {"hdmv_lpcm", PCM_TYPE_HDMV_LPCM, 8, "pcm_bluray", "pcm_bluray"},
        {"aes3_302m", PCM_TYPE_AES3_302M, 8, "s302m", "s302m"},
        {"aes3_331m", PCM_TYPE_AES3_331M, 8, nullptr, nullptr},
        {"aes3_382m", PCM_TYPE_AES3_382M, 8, "pcm_s16le_planar", "pcm_s24le_planar"},
    };
    for (const Format& f : formats) {
      // The range test relies on the three AES3 type constants lying next to each other in value,
      // with no other type between them.
      const bool aes3 = f.type >= PCM_TYPE_AES3_302M && f.type <= PCM_TYPE_AES3_382M;
      // Formats outside AES3 get one pass and three rows, AES3 formats two passes and six, so the
      // six formats give 3 * 3 + 3 * 6 = 27 configurations.
      for (int32_t code : aes3 ? std::vector<int32_t>{3, 4} : std::vector<int32_t>{0}) {
        v.push_back({f.name, f.type, 2, 0, code, f.peer16});
        // The 20-bit row takes the 24-bit peer, since both depths arrive in three-byte samples
        // here and in 32-bit samples at libavcodec.
        v.push_back({f.name, f.type, 6, 1, code, f.peer24});
        v.push_back({f.name, f.type, f.max24, 2, code, f.peer24});
      }
    }
    return v;
  }();
  return all;
}

// The name is also the key that joins registration in main with the lookups in print_table, so it
// must differ between rows. The 6 channel row of 302M at code 4 becomes
// "aes3_302m/6ch20/29.97fps".
std::string config_name(const Config& c) {
  std::string name = std::string(c.format) + "/" + std::to_string(c.channels) + "ch" +
                     (c.bits_code == 0 ? "16" : c.bits_code == 1 ? "20" : "24");
  if (c.frame_rate_code == 3) name += "/25fps";
  if (c.frame_rate_code == 4) name += "/29.97fps";
  return name;
}

// Input bytes per sample: 20-bit samples occupy three bytes, the same as 24-bit ones.
int sample_width(const Config& c) { return c.bits_code == 0 ? 2 : 3; }

// The benchmarks round this down to whole sample periods. With 6 channels at 20 bits a period is
// 18 bytes, so 8388608 becomes 466033 * 18 = 8388594.
constexpr size_t kVolume = size_t{8} << 20;  // PCM bytes per iteration

// Returns at least the requested number of pseudo-random bytes. A larger request refills the whole
// vector from the same seed, so earlier content repeats as a prefix, but the storage may move: a
// data() pointer taken before such a call must not be used after it.
const std::vector<uint8_t>& source(size_t bytes) {
  static std::vector<uint8_t> data;
  if (data.size() < bytes) {
    data.resize(bytes);
    uint32_t x = 12345;
    for (auto& b : data) {
      // A linear congruential step modulo 2^32 by unsigned wraparound. The top byte is used
      // because the low bits of such a generator repeat after short periods.
      x = x * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(x >> 24);
    }
  }
  return data;
}

// ---- the library ------------------------------------------------------------

struct CountingStream {
  // Must stay the first member: the callbacks get a pointer to it and cast that back to the
  // CountingStream around it.
  bufstream_tt bs{};
  uint64_t bytes = 0;
  uint64_t checksum = 0;
};

// Leaves the data unread, so the timing holds the library's own work and not a consumer's.
// Returning the full length reports the write as complete.
uint32_t count_bytes(bufstream_tt* bs, const uint8_t*, uint32_t length) {
  reinterpret_cast<CountingStream*>(bs)->bytes += length;
  return length;
}

// A host that reads what it is given: one pass over every byte.
uint32_t checksum_bytes(bufstream_tt* bs, const uint8_t* data, uint32_t length) {
  auto* s = reinterpret_cast<CountingStream*>(bs);
  uint64_t sum = s->checksum;
  uint32_t i = 0;
  // Whole 8-byte words go through memcpy, as the library's pointer need not be aligned. A length
  // of 20 takes two words here and leaves four bytes to the loop below.
  for (; i + 8 <= length; i += 8) {
    uint64_t w;
    std::memcpy(&w, data + i, 8);
    sum += w;
  }
  for (; i < length; i++) sum += data[i];
  s->checksum = sum;
  s->bytes += length;
  return length;
}

// Accepts each announcement by answering 0, without looking at the record.
int32_t ignore_info(bufstream_tt*, int32_t, uint32_t, void*, int32_t) { return 0; }

// The packer variant the library runs at: -1 for the one Init picks.
using Variant = int32_t;

// Times pcmOutAudioPutBytes alone: the encoder is set up before the loop and lives across all
// iterations, so each iteration continues the same stream. Data goes in by chunks of the given
// size, and the stream callbacks count what comes out.
void library(benchmark::State& state, Config c, size_t chunk, bool checksum, Variant variant) {
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, 0);
  s.pcm_type = c.pcm_type;
  s.channels_minus_one = c.channels - 1;
  s.bits_code = c.bits_code;
  pcm_encoder* enc = pcmOutAudioNew(nullptr, &s, 0, c.frame_rate_code, 48000);
  CountingStream stream;
  stream.bs.write_bytes = checksum ? checksum_bytes : count_bytes;
  stream.bs.deliver_info = ignore_info;
  // On a refusal enc may be null; pcmOutAudioFree accepts that, so one path serves both failures.
  if (enc == nullptr || pcmOutAudioInit(enc, &stream.bs) != 0) {
    state.SkipWithError("encoder refused the configuration");
    pcmOutAudioFree(enc);
    return;
  }
  // Has to follow Init, which picks a packer itself. A variant that the CPU or the format lacks is
  // reported as an error, so its numbers can't be mistaken for those of another packer.
  if (variant >= 0 && !qx::simd::install_packer(enc, static_cast<qx::simd::variant>(variant))) {
    state.SkipWithError("no packer at that variant for this format and CPU");
    pcmOutAudioFree(enc);
    return;
  }
  const size_t period = static_cast<size_t>(sample_width(c) * c.channels);
  // Whole periods keep the samples aligned from one iteration to the next. Chunks need not be
  // aligned: 4096 bytes hold 227 periods of 18 bytes and 10 bytes of the next, so the encoder also
  // has to join split samples.
  const size_t volume = kVolume / period * period;
  const uint8_t* pcm = source(volume).data();
  for (auto _ : state) {
    for (size_t at = 0; at < volume; at += chunk) {
      // The last chunk of an iteration is shorter when the volume is not a multiple of the chunk
      // size.
      uint32_t n = static_cast<uint32_t>(std::min(chunk, volume - at));
      if (pcmOutAudioPutBytes(enc, pcm + at, n) != 0) state.SkipWithError("put failed");
    }
  }
  benchmark::DoNotOptimize(stream.checksum);
  // The rate counts input bytes whatever the output volume is. The two baselines do the same,
  // which makes the ratios in the table meaningful.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(volume));
  // Read before Free, so output that the encoder still holds back is not in the ratio.
  state.counters["out/in"] =
      static_cast<double>(stream.bytes) / static_cast<double>(state.iterations() * volume);
  pcmOutAudioFree(enc);
}

// Output bytes per input byte and the input frame size, measured on a short
// stream of the configuration.
struct Geometry {
  double out_per_in = 1;
  size_t frame_in = 0;
};

// Runs one second of audio through a fresh encoder with the counting stream and derives the ratio
// from the bytes that came out.
Geometry geometry(const Config& c) {
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, 0);
  s.pcm_type = c.pcm_type;
  s.channels_minus_one = c.channels - 1;
  s.bits_code = c.bits_code;
  pcm_encoder* enc = pcmOutAudioNew(nullptr, &s, 0, c.frame_rate_code, 48000);
  CountingStream stream;
  stream.bs.write_bytes = count_bytes;
  stream.bs.deliver_info = ignore_info;
  Geometry g;
  if (enc == nullptr || pcmOutAudioInit(enc, &stream.bs) != 0) return g;
  const size_t period = static_cast<size_t>(sample_width(c) * c.channels);
  const size_t periods = 48000;  // one second: whole frames of every cadence
  pcmOutAudioPutBytes(enc, source(periods * period).data(), static_cast<uint32_t>(periods * period));
  // Takes off the 8 header bytes, which occur once per stream and would distort the ratio of such
  // a short run.
  g.out_per_in = static_cast<double>(stream.bytes - 8) / static_cast<double>(periods * period);
  // Indexed by frame_rate_code, with fractional rates rounded up: code 4 is 29.97 in config_name
  // but 30 here, which makes a frame of 48000 / 30 = 1600 periods.
  const int frames_per_second[] = {0, 24, 24, 25, 30, 30, 50, 60, 60};
  // 200 frames per second give HDMV frames of 240 periods; 600 give the STD and DVD formats frames
  // of 80.
  const size_t fps = c.pcm_type == PCM_TYPE_HDMV_LPCM ? 200
                     : c.frame_rate_code > 0       ? static_cast<size_t>(frames_per_second[c.frame_rate_code])
                                                   : 600;
  g.frame_in = periods / fps * period;
  pcmOutAudioFree(enc);
  return g;
}

// ---- memcpy through a frame-sized buffer -------------------------------------

void memcpy_baseline(benchmark::State& state, Config c) {
  const Geometry g = geometry(c);
  const size_t period = static_cast<size_t>(sample_width(c) * c.channels);
  const size_t volume = kVolume / period * period;
  const size_t copied = static_cast<size_t>(static_cast<double>(volume) * std::max(1.0, g.out_per_in));
  const size_t frame = static_cast<size_t>(static_cast<double>(g.frame_in) * std::max(1.0, g.out_per_in));
  // Fetched after geometry(), which calls source() itself; a pointer taken earlier could be left
  // dangling when the data grows.
  const uint8_t* src = source(copied).data();
  std::vector<uint8_t> buffer(frame);
  for (auto _ : state) {
    for (size_t at = 0; at < copied; at += frame) {
      std::memcpy(buffer.data(), src + at, std::min(frame, copied - at));
      benchmark::ClobberMemory();
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(volume));
}

// ---- libavcodec's encoder at the format's framing ----------------------------

const char* layout_name(int32_t pcm_type, int channels) {
  if (pcm_type == PCM_TYPE_HDMV_LPCM) {
    switch (channels) {
      case 2: return "stereo";
      case 4: return "quad(side)";
      case 6: return "5.1(side)";
      default: return "7.1";
    }
  }
  static const char* const names[] = {"", "mono", "stereo", "3.0", "quad", "5.0", "5.1", "6.1", "7.1"};
  return names[channels];
}

// Periods per frame sent to the peer. Call it after avcodec_open2, which may set frame_size. The
// fallbacks match the library's framing: 80 is 48000 / 600, 1920 is 48000 / 25, and 1602 is 48000
// / 29.97 rounded up from 1601.6.
int peer_frame_size(const Config& c, const AVCodecContext* ctx) {
  if (ctx->frame_size > 0) return ctx->frame_size;
  switch (c.pcm_type) {
    case PCM_TYPE_STD_LPCM:
    case PCM_TYPE_DVD_LPCM: return 80;
    default: return c.frame_rate_code == 3 ? 1920 : 1602;
  }
}

// One deleter for all four libav types, chosen by overload. The free functions want the address of
// a pointer and set it to null, which here touches just the local parameter.
struct AvDeleter {
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
  void operator()(AVFrame* p) const { av_frame_free(&p); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(SwrContext* p) const { swr_free(&p); }
};

// Encodes the same amount of audio with libavcodec, one frame at a time. c.peer must not be null;
// main registers this benchmark for rows that have a peer.
void peer(benchmark::State& state, Config c) {
  av_log_set_level(AV_LOG_QUIET);
  const AVCodec* codec = avcodec_find_encoder_by_name(c.peer);
  if (codec == nullptr) {
    state.SkipWithError("no such encoder");
    return;
  }
  std::unique_ptr<AVCodecContext, AvDeleter> ctx(avcodec_alloc_context3(codec));
  // The peers for 382M take planar samples, so for them the timed loop includes splitting the
  // channels.
  const bool planar = c.pcm_type == PCM_TYPE_AES3_382M;
  const bool s32 = c.bits_code != 0;
  ctx->sample_rate = 48000;
  av_channel_layout_from_string(&ctx->ch_layout, layout_name(c.pcm_type, c.channels));
  ctx->sample_fmt = planar ? (s32 ? AV_SAMPLE_FMT_S32P : AV_SAMPLE_FMT_S16P)
                           : (s32 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16);
  // If opening the encoder clears this value, peer_frame_size falls back to the same two numbers.
  if (c.pcm_type == PCM_TYPE_AES3_302M) ctx->frame_size = c.frame_rate_code == 3 ? 1920 : 1602;
  // Tells 20-bit from 24-bit input, as both are passed in 32-bit samples.
  ctx->bits_per_raw_sample = c.bits_code == 0 ? 16 : c.bits_code == 1 ? 20 : 24;
  // avcodec_open2 refuses encoders marked experimental unless compliance is lowered this far.
  ctx->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
    state.SkipWithError("encoder does not take this configuration");
    return;
  }
  const int periods = peer_frame_size(c, ctx.get());
  const AVSampleFormat packed = s32 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;

  // Input frames in the encoder's sample format (packed for the planar
  // encoders: libswresample splits them inside the timed loop).
  const size_t period_in = static_cast<size_t>(sample_width(c) * c.channels);
  // Whole frames per iteration: stereo 16-bit at 80 periods gives 8388608 / 4 / 80 = 26214, and
  // the bytes reported below are computed from that rounded count.
  const int frames = static_cast<int>(kVolume / period_in / static_cast<size_t>(periods));
  std::vector<std::unique_ptr<AVFrame, AvDeleter>> inputs;
  // At most 64 frames are prepared; the timed loop cycles through them, which bounds the memory
  // held.
  for (int f = 0; f < std::min(frames, 64); f++) {
    std::unique_ptr<AVFrame, AvDeleter> frame(av_frame_alloc());
    frame->nb_samples = periods;
    frame->format = packed;
    frame->sample_rate = 48000;
    av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(frame.get(), 0);
    const size_t bytes = static_cast<size_t>(periods * c.channels * (s32 ? 4 : 2));
    std::memcpy(frame->data[0], source(bytes).data() + static_cast<size_t>(f) * 7, bytes);
    inputs.push_back(std::move(frame));
  }
  std::unique_ptr<SwrContext, AvDeleter> swr;
  std::unique_ptr<AVFrame, AvDeleter> split(av_frame_alloc());
  if (planar) {
    // Both sides have the same layout and rate, so the converter changes nothing but packed to
    // planar.
    SwrContext* raw = nullptr;
    swr_alloc_set_opts2(&raw, &ctx->ch_layout, ctx->sample_fmt, 48000, &ctx->ch_layout, packed, 48000, 0,
                        nullptr);
    swr.reset(raw);
    swr_init(swr.get());
    split->nb_samples = periods;
    split->format = ctx->sample_fmt;
    split->sample_rate = 48000;
    av_channel_layout_copy(&split->ch_layout, &ctx->ch_layout);
    av_frame_get_buffer(split.get(), 0);
  }
  std::unique_ptr<AVPacket, AvDeleter> packet(av_packet_alloc());
  uint64_t out_bytes = 0;
  int64_t pts = 0;
  for (auto _ : state) {
    for (int f = 0; f < frames; f++) {
      AVFrame* in = inputs[static_cast<size_t>(f) % inputs.size()].get();
      if (planar) {
        // The encoder may still hold a reference to the buffer of the previous send; this gives
        // split a buffer of its own before it is overwritten.
        av_frame_make_writable(split.get());
        swr_convert(swr.get(), split->data, periods, const_cast<const uint8_t**>(in->data), periods);
        in = split.get();
      }
      // Timestamps count sample periods and keep rising across iterations, even though the frames
      // themselves are reused.
      in->pts = pts;
      pts += periods;
      if (avcodec_send_frame(ctx.get(), in) < 0) {
        state.SkipWithError("frame refused");
        return;
      }
      // Drains the encoder after each frame, since one that is left full refuses the next. A
      // nonzero result, normally a request for more input, ends the loop.
      while (avcodec_receive_packet(ctx.get(), packet.get()) == 0) {
        out_bytes += static_cast<uint64_t>(packet->size);
        av_packet_unref(packet.get());
      }
    }
  }
  benchmark::DoNotOptimize(out_bytes);
  // Counted as the library's input for the same audio.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * frames * periods *
                          static_cast<int64_t>(period_in));
}

// ---- the table --------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Prints as usual, then stores each rate by run name. Single repetitions and the library's own
  // median go to separate maps, and rate() chooses between them later.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      // The counter that SetBytesProcessed produces; failed runs and runs without it add no entry.
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      if (r.run_type == Run::RT_Iteration)
        repetitions_[r.run_name.str()].push_back(it->second);
      else if (r.aggregate_name == "median")
        medians_[r.run_name.str()] = it->second;
    }
  }

  void print_table(const char* packers) const {
    std::printf("\npackers: %s\n", packers);
    std::printf("%-32s %10s %10s %10s %10s %9s %9s\n", "configuration", "lib 4K", "lib 1M", "memcpy",
                "ffmpeg", "lib/mcpy", "lib/ff");
    for (const Config& c : configs()) {
      const std::string n = config_name(c);
      const double lib4 = rate("lib/" + n + "/4KiB");
      const double lib1 = rate("lib/" + n + "/1MiB");
      const double mem = rate("memcpy/" + n);
      const double ff = rate("ffmpeg/" + n);
      if (lib4 == 0 || lib1 == 0 || mem == 0) continue;  // filtered out or failed
      // The slower chunk size stands for the library, so the ratios don't flatter it.
      const double lib = std::min(lib4, lib1);
      std::printf("%-32s %8.2f G %8.2f G %8.2f G ", n.c_str(), lib4 / 1e9, lib1 / 1e9, mem / 1e9);
      // A zero means the row has no peer or its run failed or was filtered out; the row then keeps
      // its memcpy ratio.
      if (ff > 0)
        std::printf("%8.2f G %9.2f %9.2f\n", ff / 1e9, lib / mem, lib / ff);
      else
        std::printf("%10s %9.2f %9s\n", "n/a", lib / mem, "n/a");
    }
    std::printf("(input PCM bytes per second, median of the repetitions; ratios use the slower of the\n"
                " two chunk sizes)\n");
  }

 private:
  // The median over repetitions: with --benchmark_repetitions and random
  // interleaving, a burst of load from other tenants lands on one repetition
  // of each benchmark rather than on one benchmark's whole measurement.
  double rate(const std::string& name) const {
    // A median that the benchmark library computed takes precedence; otherwise it is worked out
    // from the repetitions. Zero means no result.
    if (auto it = medians_.find(name); it != medians_.end()) return it->second;
    auto it = repetitions_.find(name);
    if (it == repetitions_.end() || it->second.empty()) return 0;
    // Sorted as a copy, because the method is const and the map keeps the order of arrival.
    std::vector<double> v = it->second;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    // An even count averages the middle two: for rates 1, 2, 3, 4 that is (v[1] + v[2]) / 2 = 2.5.
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  }
  std::map<std::string, std::vector<double>> repetitions_;
  std::map<std::string, double> medians_;
};

}  // namespace

// The value of --variant=NAME, taken out of the arguments; -1 without one,
// -2 for a name that is none.
Variant take_variant(int* argc, char** argv) {
  // Closes the gaps in argv as it goes, so benchmark::Initialize later sees the arguments without
  // this one. If the option is repeated the last one decides, and an unknown last name gives -2
  // even after a valid one.
  Variant chosen = -1;
  int kept = 1;
  for (int i = 1; i < *argc; i++) {
    const std::string arg = argv[i];
    // Searching backwards from position 0 can match at the start alone, which makes this a prefix
    // test. The prefix is 10 characters long, hence the substr(10) below.
    if (arg.rfind("--variant=", 0) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    chosen = -2;
    for (int32_t v = 0; v < qx::simd::kVariants; v++)
      if (arg.substr(10) == qx::simd::variant_name(static_cast<qx::simd::variant>(v))) chosen = v;
  }
  *argc = kept;
  return chosen;
}

int main(int argc, char** argv) {
  // Comes before registration, because the variant is bound into each library benchmark there.
  const Variant variant = take_variant(&argc, argv);
  if (variant == -2) {
    std::fprintf(stderr, "--variant: one of scalar, sse4, avx2, avx512\n");
    return 2;
  }
  for (const Config& c : configs()) {
    const std::string n = config_name(c);
    benchmark::RegisterBenchmark(("lib/" + n + "/4KiB").c_str(), library, c, size_t{4096}, false,
                                 variant);
    benchmark::RegisterBenchmark(("lib/" + n + "/1MiB").c_str(), library, c, size_t{1} << 20, false,
                                 variant);
    // Appears in the normal output but not in the final table, which doesn't look up this name.
    benchmark::RegisterBenchmark(("lib+checksum/" + n + "/1MiB").c_str(), library, c, size_t{1} << 20,
                                 true, variant);
    benchmark::RegisterBenchmark(("memcpy/" + n).c_str(), memcpy_baseline, c);
    if (c.peer != nullptr) benchmark::RegisterBenchmark(("ffmpeg/" + n).c_str(), peer, c);
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to wait until the run is over, as the reporter gathers its rates during it.
  reporter.print_table(variant < 0 ? "the fastest the CPU runs"
                                    : qx::simd::variant_name(static_cast<qx::simd::variant>(variant)));
  benchmark::Shutdown();
  return 0;
}
