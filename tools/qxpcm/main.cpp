// qxpcm: encode audio into the library's PCM elementary streams, decode and
// inspect them, list the presets and run the settings checks.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <exception>

#include "commands.h"
#include "common.h"

namespace {

// Copies an option's value into an optional only when it was given.
template <class T>
void take(const CLI::Option* option, const T& value, std::optional<T>& target) {
  // count() is the number of times the option appeared, so an explicit zero still counts: `check
  // --mute 0` stores 0 and run_check overwrites the preset's mute_flag, while leaving --mute out
  // keeps the optional empty and the preset's value stands.
  if (option->count() > 0) target = value;
}

// Declares the subcommands, parses argv, then copies the plain locals into the option structs and
// calls one run_* function, whose result becomes the exit status. CLI11 keeps references to the
// bound variables and writes to them during parse, so they must stay alive in this scope until
// parse returns.
int run(int argc, char** argv) {
  using namespace qxpcm;
  CLI::App app{"qxpcm: PCM elementary streams (standard, DVD and HDMV LPCM; AES3 302M, 331M, 382M)\n"
               "through libqx_enc_pcm"};
  app.set_version_flag("--version", "qxpcm 1.0.0 (libqx_enc_pcm " + library_version() + ")");
  // Exactly one subcommand must be given. With none, parse throws, so the dispatch further down
  // can count on finding one parsed.
  app.require_subcommand(1);
  app.footer("Formats: " + format_names() +
             ".\nRun `qxpcm SUBCOMMAND --help` for each subcommand's options.\n"
             "Example: qxpcm encode in.wav -f hdmv -o out.hdmv --index out.csv && qxpcm inspect out.hdmv "
             "--index out.csv && qxpcm decode out.hdmv -o back.wav");

  // encode
  encode_options eo;
  // Targets for CLI11 to write to. For most of them a zero does not tell whether the option was
  // given; take() settles that from the option's count after parsing.
  int channels = 0, bits = 0, resample = 0, emphasis = 0, mute = 0, byte5 = 0;
  // Wider than int because of the units: at 27000000 per second a signed 32-bit value would run
  // out after about 79 seconds.
  long long time_offset = 0;
  std::string progress;
  CLI::App* encode = app.add_subcommand("encode", "Encode audio (a file, raw PCM, standard input or the built-in "
                                                  "signal) into an elementary stream");
  // Not marked required: a path still empty after parsing selects the built-in signal, so standard
  // input has to be asked for with '-'.
  encode->add_option("input", eo.input.path,
                     "Input audio: any file libsndfile reads (WAV, RF64, W64, AIFF, FLAC, CAF, ...), '-' for "
                     "standard input; omit for the built-in signal (a distinct tone per channel)");
  encode->add_option("-o,--output", eo.output, "Elementary stream to write, '-' for standard output")->required();
  encode->add_option("-f,--format", eo.format, "Output format: std, dvd, hdmv, 302m, 331m, 382m (or the pcm_type "
                                               "number); default: the preset's");
  encode->add_option("-p,--preset", eo.preset, "Preset code or family (vcd, svcd, dvd, dvd-vr, bluray, xdcam-imx, "
                                               "xdcam-hd, xdcam-ex); its defaults apply, options override them");
  // The bounds are inclusive. Since a typed 0 is refused, channels == 0 after parsing can only
  // mean that -c was absent, which the direct copies into eo.input.channels rely on.
  auto* o_channels = encode->add_option("-c,--channels", channels, "Channels: of raw input and the built-in signal "
                                                                   "(default 2); a file's must match")
                         ->check(CLI::Range(1, 8));
  auto* o_bits = encode->add_option("-b,--bits", bits, "Output sample width: 16, 20 or 24 (default: the preset's "
                                                       "with --preset, else the input's, 24 for float input)")
                     ->check(CLI::IsMember({16, 20, 24}));
  encode->add_option("-r,--rate", eo.input.rate, "Sample rate of raw input and the built-in signal (default 48000)")
      ->check(CLI::Range(1, 1000000));
  auto* o_resample = encode->add_option("--resample", resample, "Resample to 48000 or 96000 Hz first (libsoxr)")
                         ->check(CLI::IsMember({48000, 96000}));
  encode->add_option("--frame-rate", eo.frame_rate, "Video frame rate of the AES3 formats: 23.976, 24, 25, 29.97, "
                                                    "30, 50, 59.94, 60 (frameRateCode 1..8; default 25)");
  auto* o_emphasis = encode->add_option("--emphasis", emphasis, "emphasis setting (0 or 1)");
  auto* o_mute = encode->add_option("--mute", mute, "mute_flag setting (0 or 1)");
  auto* o_byte5 = encode->add_option("--lpcm-byte5", byte5, "lpcm_byte5 setting (default 128)");
  auto* o_offset = encode->add_option("--time-offset", time_offset, "time_offset added to every chunk time, in "
                                                                    "units of --time-offset-scale");
  // Sets what one unit of --time-offset is worth: an offset of 48000 at a scale of 48000 is one
  // second, and so is 27000000 at the default scale.
  encode->add_option("--time-offset-scale", eo.time_offset_scale, "Units per second of --time-offset "
                                                                  "(default 27000000)");
  // Concerns the samples passed to the library, not those in the input file, which
  // --raw-big-endian describes. The two flags are independent and may be combined.
  encode->add_flag("--big-endian-input", eo.big_endian_input, "Hand the library big-endian samples "
                                                              "(PCM_OPTION_BIG_ENDIAN_INPUT); the stream is the same");
  encode->add_flag("--raw", eo.input.raw, "The input is headerless PCM: give --rate, --channels and --sample");
  encode->add_option("--sample", eo.input.raw_sample, "Raw sample type: s8, u8, s16, s24, s32, f32, f64 (default s16)");
  encode->add_flag("--raw-big-endian", eo.input.raw_big_endian, "Raw input samples are big-endian");
  encode->add_option("--seconds", eo.input.signal_seconds, "Length of the built-in signal (default 1)");
  encode->add_flag("--dither", eo.dither, "TPDF dither when the sample width shrinks (float, 32-bit or wider input)");
  // Stays a word so that IsMember can check it, and becomes the eo.passthrough flag after parsing.
  // Without the option it remains "auto", which gives false.
  std::string order = "auto";
  encode->add_option("--channel-order", order, "auto: reorder the input's layout into the order the format defines "
                                               "(HDMV 5.1 L R C Ls Rs LFE, 7.1 L R C Ls Lb Rb Rs LFE); passthrough: "
                                               "as given")
      ->check(CLI::IsMember({"auto", "passthrough"}));
  encode->add_option("--input-layout", eo.input_layout, "Layout of an input that carries none (default: the WAV "
                                                        "order for its channel count): 5.1, 7.1, quad, ... or "
                                                        "FL,FR,FC,LFE,BL,BR");
  encode->add_option("--index", eo.index, "Write a chunk index: byte offset, size and 27 MHz time of every chunk");
  encode->add_option("--index-format", eo.index_format, "csv or json (default: json for *.json, else csv)")
      ->check(CLI::IsMember({"csv", "json"}));
  // The upper bound is 1048576 periods, nearly 22 seconds at 48000 Hz. A typed 0 is refused, so
  // the default is had by leaving the option out.
  encode->add_option("--chunk", eo.chunk, "Sample periods per library call (default: 10 ms)")
      ->check(CLI::Range(1, 1 << 20));
  encode->add_flag("--no-timestamps", eo.no_timestamps, "Feed without timestamps (pcmOutAudioPutBytes)");
  encode->add_option("--save-input", eo.save_input, "Also write the samples fed to the library, at the output "
                                                    "width and in input order, as a WAV file");
  encode->add_option("--progress", progress, "Progress bar: auto (on a terminal for long inputs), always, never")
      ->check(CLI::IsMember({"auto", "always", "never"}));
  encode->add_flag("-q,--quiet", eo.quiet, "No notes or summary; warnings and errors only");

  // decode
  decode_options dopt;
  std::string dorder = "auto";
  CLI::App* decode = app.add_subcommand("decode", "Decode a stream of any of the six formats back to PCM "
                                                  "(WAV or raw) through libsndfile");
  decode->add_option("input", dopt.input, "Elementary stream, '-' for standard input")->required();
  decode->add_option("-o,--output", dopt.output, "Audio file to write ('-': standard output, raw); type from the "
                                                 "extension (wav, w64, rf64, aiff, caf, flac, raw)");
  decode->add_option("--type", dopt.output_format, "Output file type: wav, w64, rf64, aiff, caf, flac, raw")
      ->check(CLI::IsMember({"wav", "w64", "rf64", "aiff", "caf", "flac", "raw"}));
  decode->add_flag("--raw-big-endian", dopt.raw_big_endian, "Raw output in big-endian byte order");
  // decode_aes3 ignores its options and expects the same sample counts at both rates, so this
  // value cannot change how an AES3 stream is split into frames.
  decode->add_option("-r,--rate", dopt.rate, "Sample rate of an AES3 stream, whose header carries none "
                                             "(default 48000)")
      ->check(CLI::IsMember({48000, 96000}));
  decode->add_option("--channel-order", dorder, "auto: HDMV channels back to WAV order; passthrough: stream order")
      ->check(CLI::IsMember({"auto", "passthrough"}));
  decode->add_option("--compare", dopt.compare, "Compare the decoded samples with this audio file (exit 1 when "
                                                "they differ); zero padding of the last frame is allowed");
  decode->add_flag("--partial", dopt.partial, "On a damaged stream, still write the frames before the damage "
                                              "(the exit status stays 1)");
  decode->add_flag("-q,--quiet", dopt.quiet, "No summary");

  // inspect
  inspect_options io;
  CLI::App* inspect = app.add_subcommand("inspect", "Show a stream's header and frames and verify everything the "
                                                    "format lets one verify; exit 1 when something is wrong");
  inspect->add_option("input", io.input, "Elementary stream, '-' for standard input")->required();
  inspect->add_option("--index", io.index, "Chunk index written by `qxpcm encode --index`: frame times, checked "
                                           "against the frames");
  inspect->add_option("-r,--rate", io.rate, "Sample rate of an AES3 stream (default 48000)")
      ->check(CLI::IsMember({48000, 96000}));
  inspect->add_flag("--frames", io.frames, "List every frame");
  inspect->add_flag("--json", io.json, "Machine-readable output");

  // presets
  bool presets_json = false;
  CLI::App* presets = app.add_subcommand("presets", "List every preset code with its family, format and defaults");
  presets->add_flag("--json", presets_json, "Machine-readable output");

  // check
  check_options co;
  // Separate from encode's locals because both subcommands are declared on every run, and each
  // option needs a target of its own.
  int cchannels = 0, cbits = 0, cemphasis = 0, cmute = 0;
  CLI::App* check = app.add_subcommand("check", "Run the library's settings checks and print their messages "
                                                "and code; exit 1 when they fail");
  check->add_option("-p,--preset", co.preset, "Preset code or family (default 0)");
  check->add_option("-f,--format", co.format, "Output format (default: the preset's)");
  check->add_option("-r,--rate", co.rate, "Sample rate (default 48000)");
  // Unlike encode's --channels and --bits, these accept any integer, so a bad value gets past the
  // parser and reaches the library's checks. For example, --bits 18 arrives there as bits_code 18.
  auto* c_channels = check->add_option("-c,--channels", cchannels, "Channels (default: the preset's)");
  auto* c_bits = check->add_option("-b,--bits", cbits, "Sample width 16, 20 or 24 (default: the preset's)");
  auto* c_emphasis = check->add_option("--emphasis", cemphasis, "emphasis setting");
  auto* c_mute = check->add_option("--mute", cmute, "mute_flag setting");
  check->add_flag("--format-only", co.format_only, "Skip the preset's rules (check_options bit 0)");
  // Works in reverse: run_check sets bit 1 of the check options unless this flag is given.
  check->add_flag("--first", co.first_only, "Stop at the first problem (otherwise all are reported)");

  // A mistyped subcommand would otherwise read as a missing one.
  const std::string first = argc > 1 ? argv[1] : "";
  // Looks at argv[1] alone. A leading '-' is let through so that --help and --version reach the
  // parser, and so is an empty word. The names repeat those given to add_subcommand: a new
  // subcommand missing from this list would be rejected here before parsing. The throw is outside
  // the try below, so main reports it and exits with 1.
  if (!first.empty() && first[0] != '-' && first != "encode" && first != "decode" && first != "inspect" &&
      first != "presets" && first != "check")
    throw tool_error(std::string("unknown subcommand \"") + argv[1] +
                     "\"; subcommands: encode, decode, inspect, presets, check (see qxpcm --help)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also delivers --help and --version as ParseError. exit() prints the matching text and
    // returns 0 for those two, nonzero for real mistakes.
    return app.exit(e);
  }

  if (encode->parsed()) {
    take(o_channels, channels, eo.channels);
    // Headerless input cannot state its channel count, so -c supplies it, unless a count is
    // already set. For other files the number travels in eo.channels alone.
    if (eo.input.raw && eo.input.channels == 0) eo.input.channels = channels;
    // An empty path means the built-in signal, which takes its channel count from -c; without -c
    // this stores 0.
    if (eo.input.path.empty()) eo.input.channels = channels;
    take(o_bits, bits, eo.bits);
    take(o_resample, resample, eo.resample);
    take(o_emphasis, emphasis, eo.emphasis);
    take(o_mute, mute, eo.mute);
    take(o_byte5, byte5, eo.lpcm_byte5);
    take(o_offset, time_offset, eo.time_offset);
    eo.passthrough = order == "passthrough";
    // Three states: 1 forces the bar, 0 suppresses it, and -1 leaves the choice open, both for
    // "auto" and for the empty string left when the option is absent.
    eo.progress = progress == "always" ? 1 : progress == "never" ? 0 : -1;
    // Without a path the built-in signal would be chosen, and --raw would have no input to
    // describe.
    if (eo.input.raw && eo.input.path.empty()) throw tool_error("--raw needs an input file or '-'");
    return run_encode(eo);
  }
  if (decode->parsed()) {
    dopt.passthrough = dorder == "passthrough";
    return run_decode(dopt);
  }
  if (inspect->parsed()) return run_inspect(io);
  if (presets->parsed()) return run_presets(presets_json);
  if (check->parsed()) {
    // Options left out stay empty in co, which lets run_check keep the preset's defaults for them.
    take(c_channels, cchannels, co.channels);
    take(c_bits, cbits, co.bits);
    take(c_emphasis, cemphasis, co.emphasis);
    take(c_mute, cmute, co.mute);
    return run_check(co);
  }
  // A fallback that require_subcommand(1) keeps from being reached as long as each declared
  // subcommand has a branch above.
  return 1;
}

}  // namespace

// Turns every exception that escapes run() into a message and exit status 1. Messages go to
// stderr, so they do not mix with a stream being written to standard output.
int main(int argc, char** argv) {
  // A closed pipe is a write error to report, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return run(argc, argv);
  } catch (const qxpcm::tool_error& e) {
    std::fprintf(stderr, "qxpcm: error: %s\n", e.what());
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its handler has to come before the general one or
    // this message would never appear.
    std::fprintf(stderr, "qxpcm: error: out of memory\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qxpcm: error: %s\n", e.what());
  } catch (...) {
    // Catches what does not derive from std::exception; uncaught, it would end the process through
    // std::terminate.
    std::fprintf(stderr, "qxpcm: error: unexpected failure\n");
  }
  return 1;
}
