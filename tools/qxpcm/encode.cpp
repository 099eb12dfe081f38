// qxpcm encode: audio in, one elementary stream out, through the library as a
// host drives it (defaults, checks, New, Init, timed puts, Done).
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <memory>

#include "commands.h"
#include "common.h"
#include "index.h"

namespace qxpcm {
namespace {

// The host's stream: bufstream_tt first, so the library's pointer leads here.
struct file_stream {
  bufstream_tt bs{};
  FILE* file = nullptr;
  // Keeps the errno of the first failed write. run_encode shows it in place of the general library
  // failure, so a full disk is named as such.
  int write_errno = 0;
  uint64_t bytes = 0;
  // Value of bytes when the last CHUNK_INFO came in, so bytes - chunk_start is what has been
  // written since.
  uint64_t chunk_start = 0;
  uint64_t chunks = 0;
  uint64_t untimed = 0;
  uint64_t size_mismatches = 0;
  int64_t first_time = -1;
  int64_t last_time = -1;
  uint32_t stream_type = 0;
  pcm_audio_format format{};
  bool have_format = false;
  index_writer* index = nullptr;
};

// A short write goes back as the short count, and bytes grows by what was accepted: 4096 asked and
// 1000 written adds 1000. When errno is 0 the code stores EIO, so a nonzero write_errno is enough
// to mark a failed write.
uint32_t stream_write(bufstream_tt* bs, const uint8_t* data, uint32_t length) {
  auto* s = reinterpret_cast<file_stream*>(bs);
  const size_t n = std::fwrite(data, 1, length, s->file);
  if (n != length && s->write_errno == 0) s->write_errno = errno != 0 ? errno : EIO;
  s->bytes += n;
  return static_cast<uint32_t>(n);
}

// Records other than the two handled here are ignored, and 0 is returned for them too. memcpy into
// locals avoids reading through a pointer whose alignment is not known.
int32_t stream_info(bufstream_tt* bs, int32_t, uint32_t id, void* record, int32_t size) {
  auto* s = reinterpret_cast<file_stream*>(bs);
  if (id == STREAM_FORMAT_INFO && record != nullptr &&
      static_cast<size_t>(size) >= offsetof(stream_format_info, audio_format) + sizeof(void*)) {
    stream_format_info info;
    std::memcpy(&info, record, sizeof info);
    s->stream_type = info.qx_stream_type;
    if (info.audio_format != nullptr) {
      std::memcpy(&s->format, info.audio_format, sizeof s->format);
      s->have_format = true;
    }
  } else if (id == CHUNK_INFO && record != nullptr && size == static_cast<int32_t>(sizeof(chunk_info))) {
    chunk_info chunk;
    std::memcpy(&chunk, record, sizeof chunk);
    // Has to be compared before chunk_start moves on. With chunk_start 8 and bytes 1000, a size of
    // 992 agrees and another value counts as a mismatch.
    if (chunk.size != s->bytes - s->chunk_start) s->size_mismatches++;
    // CHUNK_INFO follows the bytes it describes, so the start is found by counting back from the
    // end: 1000 - 992 = 8.
    const uint64_t offset = s->bytes - chunk.size;
    s->chunk_start = s->bytes;
    s->chunks++;
    if (chunk.timestamp < 0) {
      s->untimed++;
    } else {
      if (s->first_time < 0) s->first_time = chunk.timestamp;
      s->last_time = chunk.timestamp;
    }
    if (s->index != nullptr) s->index->add({offset, chunk.size, chunk.timestamp});
  }
  return 0;
}

void print_library_messages() {
  for (const std::string& m : take_library_warnings()) warn(m);
  for (const std::string& m : take_library_errors()) note(m);
}

// Runs when run_encode leaves by an exception; the normal end releases the pointer first and calls
// Done itself to see its result. The encoder is declared after the stream and the output file, so
// both are still alive while Done runs here.
struct encoder_deleter {
  void operator()(pcm_encoder* enc) const {
    pcmOutAudioDone(enc, 1);  // nothing more to flush on the way out of a failure
    pcmOutAudioFree(enc);
  }
};

// A file given with -o, removed again when the encode fails.
class output_file {
 public:
  explicit output_file(const std::string& path) : path_(path) {
    if (path == "-") {
      if (::isatty(STDOUT_FILENO) != 0)
        throw tool_error("refusing to write a binary stream to a terminal; give -o FILE, or redirect");
      file_ = stdout;
      return;
    }
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) throw tool_error(path + ": " + std::strerror(errno));
  }
  // file_ is still set here only when close() was not reached, so the encode failed; a partial
  // stream could pass for a finished one and is removed.
  ~output_file() {
    if (file_ != nullptr && file_ != stdout) {
      std::fclose(file_);
      std::remove(path_.c_str());
    }
  }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  FILE* get() const { return file_; }
  void close() {
    // Buffered bytes may fail as late as the flush, and ferror remembers errors from earlier
    // writes, so both are asked before the output counts as written.
    bool failed = std::fflush(file_) != 0 || std::ferror(file_) != 0;
    int err = errno;
    // fclose stands before !failed so that the file is closed even after a failed flush; the first
    // error keeps its errno.
    if (file_ != stdout && std::fclose(file_) != 0 && !failed) {
      failed = true;
      err = errno;
    }
    // Cleared before the throw, or the destructor would close the same FILE again.
    file_ = nullptr;
    if (failed) {
      if (path_ != "-") std::remove(path_.c_str());
      throw tool_error(display() + ": " + (err != 0 ? std::strerror(err) : "write error"));
    }
  }
  std::string display() const { return path_ == "-" ? "standard output" : path_; }

 private:
  std::string path_;
  FILE* file_ = nullptr;
};

// The samples fed to the library, before any reordering, as a WAV file.
class input_saver {
 public:
  input_saver(const std::string& path, int channels, int rate, int bits, const layout& l) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    // The extensible header is where WAV keeps its channel mask.
    info.format = (channels > 2 ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | (bits == 16 ? SF_FORMAT_PCM_16 : SF_FORMAT_PCM_24);
    file_ = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) throw tool_error(path + ": " + sf_strerror(nullptr));
    std::vector<int> map(l.begin(), l.end());
    if (channels > 2) sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    // libsndfile takes int samples as 32-bit full scale, so the value moves to the top: 0x1234
    // becomes 0x12340000 for 16 bits, 0x123456 becomes 0x12345600 for 24.
    shift_ = bits == 16 ? 16 : 8;
    path_ = path;
  }
  ~input_saver() { sf_close(file_); }
  input_saver(const input_saver&) = delete;
  input_saver& operator=(const input_saver&) = delete;
  void write(const std::vector<int32_t>& samples, size_t periods) {
    buffer_.resize(samples.size());
    for (size_t i = 0; i < samples.size(); i++)
      buffer_[i] = static_cast<int>(static_cast<uint32_t>(samples[i]) << shift_);
    if (sf_writef_int(file_, buffer_.data(), static_cast<sf_count_t>(periods)) != static_cast<sf_count_t>(periods))
      throw tool_error(path_ + ": " + sf_strerror(file_));
  }

 private:
  SNDFILE* file_ = nullptr;
  int shift_ = 0;
  std::string path_;
  std::vector<int> buffer_;
};

class progress_bar {
 public:
  // A total of 0 or less turns the bar off, which also keeps update() from dividing by zero.
  progress_bar(bool on, int64_t total) : on_(on && total > 0), total_(total) {}
  void update(int64_t done) {
    if (!on_) return;
    const auto now = std::chrono::steady_clock::now();
    // At most one redraw in 200 ms, except that reaching the total is drawn at once so the bar
    // ends at 100%.
    if (now - last_ < std::chrono::milliseconds(200) && done < total_) return;
    last_ = now;
    const int width = 40;
    // Capped because more periods than announced would make width - filled negative, and its cast
    // to size_t a huge length. Half way gives 20 hashes, 20 dots and 50%.
    const double f = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
    const int filled = static_cast<int>(f * width);
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<size_t>(filled), '#').c_str(),
                 std::string(static_cast<size_t>(width - filled), '.').c_str(), static_cast<int>(f * 100.0));
    std::fflush(stderr);
    drawn_ = true;
  }
  void clear() {
    if (drawn_) std::fprintf(stderr, "\r%*s\r", 48, "");
    drawn_ = false;
  }

 private:
  bool on_;
  int64_t total_;
  bool drawn_ = false;
  std::chrono::steady_clock::time_point last_{};
};

// A width other than 2 is packed as 3 bytes, from the low bits of the sample. 0x123456 becomes 56
// 34 12 in little-endian order and 12 34 56 in big-endian; with width 2, -2 becomes FE FF in
// little-endian order.
void pack(const std::vector<int32_t>& samples, int width, bool big_endian, std::vector<uint8_t>& out) {
  out.resize(samples.size() * static_cast<size_t>(width));
  uint8_t* p = out.data();
  for (int32_t v : samples) {
    const auto u = static_cast<uint32_t>(v);
    if (width == 2) {
      p[big_endian ? 0 : 1] = static_cast<uint8_t>(u >> 8);
      p[big_endian ? 1 : 0] = static_cast<uint8_t>(u);
    } else {
      p[big_endian ? 0 : 2] = static_cast<uint8_t>(u >> 16);
      p[1] = static_cast<uint8_t>(u >> 8);
      p[big_endian ? 2 : 0] = static_cast<uint8_t>(u);
    }
    p += width;
  }
}

std::string seconds(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.6f s", s);
  return buffer;
}

// A depth of 0 or less gives 24, as does anything above 16 except exactly 20: 8 gives 16, 18 gives
// 24, 32 gives 24.
int default_bits(int source_bits) {
  if (source_bits > 0 && source_bits <= 16) return 16;
  if (source_bits == 20) return 20;
  return 24;
}

}  // namespace

// Settles and checks the settings, opens the outputs, creates the encoder, feeds it in chunks,
// then finishes in a fixed order. Failures leave as exceptions and the destructors of the locals
// clean up, so their order of declaration matters.
int run_encode(const encode_options& o) {
  const auto started = std::chrono::steady_clock::now();
  if (o.format.empty() && o.preset.empty())
    throw tool_error("choose the output with --format (" + format_names() + ") or --preset (see `qxpcm presets`)");

  // Defaults first, then every option given overrides its slot.
  const int preset = o.preset.empty() ? 0 : parse_preset(o.preset);
  pcm_a_settings s;
  // With --format alone, preset 0 supplies the defaults. A null name is not yet an error, because
  // the number may still belong to a family.
  const char* preset_name = pcmOutAudioDefaults(&s, preset);
  if (!o.preset.empty() && preset_name == nullptr && family_of(preset) == nullptr)
    throw tool_error("preset " + std::to_string(preset) + " is unknown; see `qxpcm presets`");
  if (!o.format.empty()) s.pcm_type = parse_format(o.format).pcm_type;
  const format_desc* format = find_format(s.pcm_type);
  if (format == nullptr)
    throw tool_error("preset " + std::to_string(preset) + " carries no PCM; give --format");

  input_options in = o.input;
  const bool builtin = in.path.empty();
  if (builtin) {
    if (in.channels <= 0) in.channels = o.channels.value_or(s.channels_minus_one + 1);
  } else if (!in.raw && in.channels > 0) {
    in.channels = 0;  // a file says how many channels it has
  }
  std::unique_ptr<audio_source> source = open_source(in);
  if (o.channels && *o.channels != source->channels)
    throw tool_error(source->description + " has " + std::to_string(source->channels) +
                     " channels, --channels says " + std::to_string(*o.channels) +
                     " (the tool neither mixes nor drops channels)");
  if (source->channels < 1 || source->channels > 8)
    throw tool_error(source->description + " has " + std::to_string(source->channels) +
                     " channels; the library takes 1 to 8");

  const int rate = o.resample.value_or(source->rate);
  if (rate != 48000 && rate != 96000) {
    std::string hint = resampler::available() ? "; convert it with --resample 48000 or --resample 96000"
                                              : "; resample it first (this qxpcm was built without libsoxr)";
    if (o.resample)
      throw tool_error("--resample " + std::to_string(rate) + ": the library takes 48000 or 96000 Hz only");
    throw tool_error(source->description + ": sample rate " + std::to_string(source->rate) +
                     " Hz is not one the library takes (48000 or 96000 Hz)" + hint);
  }
  std::unique_ptr<resampler> converter_rate;
  if (rate != source->rate) converter_rate = std::make_unique<resampler>(source->rate, rate, source->channels);

  int bits = 0;
  if (o.bits) bits = *o.bits;
  else if (!o.preset.empty()) bits = bits_of_code(s.bits_code);
  else bits = builtin ? 16 : default_bits(source->source_bits);
  if (bits != 16 && bits != 20 && bits != 24) throw tool_error("--bits must be 16, 20 or 24");
  s.bits_code = bits == 16 ? 0 : bits == 20 ? 1 : 2;
  s.channels_minus_one = source->channels - 1;
  if (o.emphasis) s.emphasis = *o.emphasis;
  if (o.mute) s.mute_flag = *o.mute;
  if (o.lpcm_byte5) s.lpcm_byte5 = *o.lpcm_byte5;
  if (o.time_offset) pcm_a_settings_set_time_offset(&s, *o.time_offset);
  if (o.time_offset_scale != 0) s.time_offset_scale = o.time_offset_scale;

  // The library's checks judge the settings; their messages are the reasons.
  take_library_errors();
  const int32_t check = pcmOutAudioChkSettings(resolve_callback, &s, preset, rate, 2, nullptr);
  // Taken before a later call can add to the list, while the discard ahead of the check keeps
  // older messages out, so these belong to this check.
  const std::vector<std::string> problems = take_library_errors();
  if (check != 0) {
    for (const std::string& p : problems) note(p);
    throw tool_error("the library rejects these settings (check code " + hex32(static_cast<uint32_t>(check)) + ")");
  }

  int frame_rate_code = 0;
  if (format->aes3) {
    frame_rate_code = parse_frame_rate(o.frame_rate.empty() ? "25" : o.frame_rate).code;
  } else if (!o.frame_rate.empty()) {
    warn("--frame-rate applies to the AES3 formats only; ignored for " + std::string(format->label));
  }

  layout input_layout = source->channel_layout;
  bool layout_known = source->layout_known;
  if (!o.input_layout.empty()) {
    input_layout = parse_layout(o.input_layout, source->channels);
    layout_known = true;
  }
  const channel_plan plan = plan_channels(s.pcm_type, input_layout, layout_known, o.passthrough);
  const int width = width_of_bits(bits);
  // A source depth of 0 counts as shrinking, since there is no depth that is known to fit; 24 to
  // 16 shrinks, 16 to 24 does not. Without shrinking, --dither has no effect.
  const bool shrinks = source->source_bits == 0 || source->source_bits > bits;
  const bool verbose = !o.quiet;
  if (verbose) {
    note(source->description);
    note("channel order: " + plan.description);
    if (converter_rate) note("resampling " + std::to_string(source->rate) + " Hz to " + std::to_string(rate) + " Hz");
    if (shrinks && source->source_bits != 0)
      note("reducing " + std::to_string(source->source_bits) + "-bit samples to " + std::to_string(bits) +
           " bits" + (o.dither ? " with TPDF dither" : " by rounding (--dither adds TPDF dither)"));
  }

  // Opening truncates an existing file, so it waits until the settings and the channel plan have
  // passed. If the index or the saved input then cannot be opened, the destructor removes the new
  // file.
  output_file out(o.output);
  std::unique_ptr<index_writer> index;
  if (!o.index.empty()) index = std::make_unique<index_writer>(o.index, index_format_for(o.index, o.index_format));
  std::unique_ptr<input_saver> saver;
  if (!o.save_input.empty())
    saver = std::make_unique<input_saver>(o.save_input, source->channels, rate, bits, input_layout);

  file_stream stream;
  stream.bs.write_bytes = stream_write;
  stream.bs.deliver_info = stream_info;
  stream.file = out.get();
  stream.index = index.get();

  std::unique_ptr<pcm_encoder, encoder_deleter> enc(
      pcmOutAudioNew(resolve_callback, &s, o.big_endian_input ? PCM_OPTION_BIG_ENDIAN_INPUT : 0,
                     frame_rate_code, rate));
  if (!enc) {
    print_library_messages();
    throw tool_error("the library could not create an encoder");
  }
  if (pcmOutAudioInit(enc.get(), &stream.bs) != 0) {
    print_library_messages();
    throw tool_error("the library could not start the " + std::string(format->label) + " encoder");
  }

  const size_t channels = static_cast<size_t>(source->channels);
  // Counted in sample periods; the default is 10 ms, 480 at 48000 Hz and 960 at 96000 Hz.
  const size_t chunk = o.chunk > 0 ? static_cast<size_t>(o.chunk) : static_cast<size_t>(rate / 100);
  sample_converter convert(bits, o.dither && shrinks);
  std::vector<double> read_buffer(chunk * channels);
  std::vector<double> pending;  // resampled, not yet fed
  std::vector<int32_t> samples, ordered;
  std::vector<uint8_t> bytes;
  int64_t fed = 0;
  // 1 asks for the bar outright. -1 shows it when the run is not quiet, standard error is a
  // terminal and there are more than 10 s of audio, which is over 480000 periods at 48000 Hz.
  const bool show_progress = o.progress == 1 || (o.progress == -1 && verbose && ::isatty(STDERR_FILENO) != 0 &&
                                                  source->periods_total > 10 * source->rate);
  progress_bar bar(show_progress, source->periods_total);
  int64_t read_periods = 0;

  const auto feed = [&](const double* data, size_t periods) {
    samples.resize(periods * channels);
    for (size_t i = 0; i < samples.size(); i++) samples[i] = convert.convert(data[i]);
    if (saver) saver->write(samples, periods);
    const std::vector<int32_t>* send = &samples;
    if (plan.reordered) {
      // plan.source[k] is the input channel that goes to output place k: with {2, 0, 1}, a period
      // a b c becomes c a b. Copying in place would overwrite values still to be read, hence the
      // second buffer.
      ordered.resize(samples.size());
      for (size_t p = 0; p < periods; p++)
        for (size_t k = 0; k < channels; k++)
          ordered[p * channels + k] = samples[p * channels + static_cast<size_t>(plan.source[k])];
      send = &ordered;
    }
    pack(*send, width, o.big_endian_input, bytes);
    // Each call carries the time of its first sample in 1/rate s units.
    const int32_t rc = o.no_timestamps
                           ? pcmOutAudioPutBytes(enc.get(), bytes.data(), static_cast<uint32_t>(bytes.size()))
                           : pcmOutAudioPutBytesEx(enc.get(), bytes.data(), static_cast<uint32_t>(bytes.size()), fed, rate);
    // Moves on after the put, which needs the time of the chunk's first sample: chunks of 480 go
    // in at 0, 480, 960. The count is taken after resampling, so it is in the output rate.
    fed += static_cast<int64_t>(periods);
    if (rc != 0) {
      // Cleared first so that the messages do not land on the bar's line. A write error recorded
      // by stream_write is more telling than the library's failure, so it is shown instead.
      bar.clear();
      print_library_messages();
      if (stream.write_errno != 0) throw tool_error(out.display() + ": " + std::strerror(stream.write_errno));
      throw tool_error("the library failed while encoding");
    }
  };

  // The pass with n == 0 still runs the body, because the resampler has to hand out what it holds
  // back before the loop ends.
  for (;;) {
    const size_t n = source->read(read_buffer.data(), chunk);
    read_periods += static_cast<int64_t>(n);
    bar.update(read_periods);
    if (converter_rate) {
      // A null pointer with n == 0 marks the end of the input.
      converter_rate->process(n > 0 ? read_buffer.data() : nullptr, n, pending);
      size_t at = 0;
      // Feeds whole chunks and keeps the rest for the next pass: with chunk 480 and stereo, 2500
      // pending values give two chunks of 960 values and leave 580.
      while (pending.size() - at >= chunk * channels) {
        feed(pending.data() + at, chunk);
        at += chunk * channels;
      }
      // At the end the remainder goes out as a shorter chunk, in that example 580 / 2 = 290
      // periods.
      if (n == 0 && pending.size() > at) {
        feed(pending.data() + at, (pending.size() - at) / channels);
        at = pending.size();
      }
      pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (n > 0) {
      feed(read_buffer.data(), n);
    }
    if (n == 0) break;
  }
  bar.clear();

  // Released so that the deleter does not call Done a second time. Done may still write, so it
  // comes before out.close(), and the encoder is freed before the result is judged so that the
  // throws below do not leak it.
  pcm_encoder* raw_enc = enc.release();
  const int32_t done = pcmOutAudioDone(raw_enc, 0);
  pcmOutAudioFree(raw_enc);
  if (done != 0) {
    print_library_messages();
    if (stream.write_errno != 0) throw tool_error(out.display() + ": " + std::strerror(stream.write_errno));
    throw tool_error("the library failed writing the last frame");
  }
  print_library_messages();
  if (fed == 0) warn("the input holds no audio; the stream has its header only");
  // Once this has returned the stream file stays, even if finishing the index throws.
  out.close();
  if (index) index->finish();
  if (stream.size_mismatches != 0)
    warn(std::to_string(stream.size_mismatches) + " CHUNK_INFO sizes disagree with the bytes written");

  if (convert.clipped() != 0)
    warn("clipped " + std::to_string(convert.clipped()) + " of " + std::to_string(static_cast<uint64_t>(fed) * channels) +
         " samples to the " + std::to_string(bits) + "-bit range");
  if (verbose) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const double duration = static_cast<double>(fed) / rate;
    // With the stream on standard output the report moves to standard error, so that no text gets
    // into the stream.
    FILE* report = o.output == "-" ? stderr : stdout;
    std::fprintf(report, "%s: %s, %d channel%s, %d bits, %d Hz", out.display().c_str(), format->label,
                 source->channels, source->channels == 1 ? "" : "s", bits, rate);
    if (format->aes3) std::fprintf(report, ", %s frames/s", find_frame_rate(frame_rate_code)->name);
    std::fprintf(report, " (stream type %u)\n", stream.stream_type);
    // The first chunk is the stream header, not a frame; the test keeps 0 chunks from wrapping to
    // a huge unsigned number.
    std::fprintf(report, "  frames %" PRIu64 ", bytes %" PRIu64 ", duration %s (%" PRId64 " sample periods)\n",
                 stream.chunks > 0 ? stream.chunks - 1 : 0, stream.bytes, seconds(duration).c_str(), fed);
    std::fprintf(report, "  first time %" PRId64 ", last time %" PRId64 " (27 MHz ticks)\n", stream.first_time,
                 stream.last_time);
    std::fprintf(report, "  speed %.1fx real time\n", elapsed > 0 ? duration / elapsed : 0.0);
  }
  return 0;
}

}  // namespace qxpcm
