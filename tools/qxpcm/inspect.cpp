// qxpcm inspect: the stream header's fields, the frames, and every check the
// stream readers make; with --index, the chunk times joined to the frames.
#include <cinttypes>
#include <cmath>
#include <map>

#include "commands.h"
#include "common.h"
#include "index.h"

namespace qxpcm {
namespace {

constexpr double kTicksPerSecond = 27000000.0;

struct problem {
  std::string what;
  int64_t offset = -1;  // -1: not tied to a byte
  int frame = -1;
};

// Compares the index with the frames the readers found: the header chunk,
// then one chunk per frame at the same offset and size, each time one frame
// duration after the one before.
std::vector<problem> check_index(const std::vector<index_entry>& index, const streamdec::decoded_stream& d,
                                 int rate, std::vector<int64_t>& times) {
  std::vector<problem> problems;
  // Sized before the first return, so times matches the frames even when the index is empty; -1
  // stays for frames without a usable entry.
  times.assign(d.frames.size(), -1);
  if (index.empty()) {
    problems.push_back({"the index is empty"});
    return problems;
  }
  if (index[0].offset != 0 || index[0].size != 8 || index[0].time != -1)
    problems.push_back({"index entry 0 is not the 8-byte stream header without time", 0, -1});
  // Entry 0 is the header, so entry k + 1 belongs to frame k.
  const size_t listed = index.size() - 1;
  if (listed != d.frames.size())
    problems.push_back({"the index lists " + std::to_string(listed) + " frames, the stream holds " +
                        std::to_string(d.frames.size())});
  // Stops at the shorter of the two lists; a difference in number has been reported above.
  for (size_t k = 0; k < d.frames.size() && k < listed; k++) {
    const index_entry& e = index[k + 1];
    const streamdec::frame_info& f = d.frames[k];
    const int frame = static_cast<int>(k);
    if (e.offset != f.offset || e.size != f.size) {
      problems.push_back({"index entry " + std::to_string(k + 1) + " says offset " + std::to_string(e.offset) +
                              ", size " + std::to_string(e.size) + "; the frame is at " +
                              std::to_string(f.offset) + ", " + std::to_string(f.size) + " bytes",
                          static_cast<int64_t>(f.offset), frame});
      // times[k] stays -1, so the step check of the next frame is skipped as well and one bad
      // entry does not cause a second report.
      continue;
    }
    times[k] = e.time;
    if (k > 0 && times[k - 1] >= 0 && e.time >= 0) {
      // samples counts sample periods per channel: 1920 of them at 48000 Hz last 1080000 ticks.
      const double expected = d.frames[k - 1].samples * kTicksPerSecond / rate;
      const double step = static_cast<double>(e.time - times[k - 1]);
      // One tick of slack, because times are whole ticks and durations need not be: 1601 periods
      // at 48000 Hz last 900562.5 ticks, so steps of 900562 and 900563 both pass.
      if (std::fabs(step - expected) > 1.0)
        problems.push_back({"frame " + std::to_string(k) + " starts " + std::to_string(e.time - times[k - 1]) +
                                " ticks after the one before, which lasts " +
                                std::to_string(static_cast<int64_t>(expected)) + " ticks",
                            static_cast<int64_t>(f.offset), frame});
    }
  }
  return problems;
}

std::string ms(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f ms", seconds * 1000.0);
  return buffer;
}

// Every problem on standard error; the exit status.
int report(const std::string& name, const std::vector<problem>& problems) {
  for (const problem& p : problems) {
    std::fprintf(stderr, "qxpcm: %s: %s", name.c_str(), p.what.c_str());
    if (p.offset >= 0) std::fprintf(stderr, " at byte %" PRId64, p.offset);
    // An offset without a frame is taken to lie in the stream header; a problem with neither, such
    // as a wrong number of frames, gets no place at all.
    if (p.frame >= 0) std::fprintf(stderr, " (frame %d)", p.frame);
    else if (p.offset >= 0) std::fprintf(stderr, " (stream header)");
    std::fprintf(stderr, "\n");
  }
  return problems.empty() ? 0 : 1;
}

}  // namespace

// Decodes the stream from memory, adds the index checks if asked, tallies the frames, then prints
// JSON or text. Stream and index mismatches are collected, not thrown, so what was decoded is
// still shown; the exit status is 1 when there is at least one.
int run_inspect(const inspect_options& o) {
  const std::string name = o.input == "-" ? "standard input" : o.input;
  const std::vector<uint8_t> bytes = read_all(o.input);
  streamdec::decode_options options;
  options.sample_rate = o.rate > 0 ? o.rate : 48000;
  const streamdec::decoded_stream d = streamdec::decode(bytes, options);
  const streamdec::stream_info& h = d.info;
  const format_desc* format = find_format(h.pcm_type);
  // When decoding stops early the header fields may be unset; an empty tag or no channels makes
  // both output forms say so instead of printing blank fields.
  const bool header_read = !h.tag.empty() && h.channels > 0;
  // The header's own rate wins; 0 there means that none is carried, and then --rate or 48000
  // serves for the durations and the index check.
  const int rate = h.sample_rate != 0 ? h.sample_rate : options.sample_rate;

  std::vector<problem> problems;
  // A decoding error comes first in the list, ahead of index mismatches that may follow from it.
  if (!d.ok) problems.push_back({d.error, static_cast<int64_t>(d.error_offset), d.error_frame});
  std::vector<int64_t> times;
  if (!o.index.empty()) {
    const std::vector<problem> more = check_index(read_index(o.index), d, rate, times);
    problems.insert(problems.end(), more.begin(), more.end());
  }

  // Ordered maps, so sizes, durations and slots print in rising order.
  std::map<size_t, int> sizes;
  std::map<int, int> periods_per_frame;
  std::map<int, std::pair<int, int>> slots;  // slot -> (samples, frames)
  int64_t total_periods = 0;
  for (const streamdec::frame_info& f : d.frames) {
    sizes[f.size]++;
    periods_per_frame[f.samples]++;
    // The last frame seen in a slot sets its sample count, while the second number counts the
    // frames in it.
    slots[f.cadence_slot].first = f.samples;
    slots[f.cadence_slot].second++;
    total_periods += f.samples;
  }
  const bool aes3 = format != nullptr && format->aes3;
  // Stays null for other formats and for a code that is not found; an AES3 stream then shows null
  // in JSON or ? in text.
  const frame_rate_desc* fr = aes3 ? find_frame_rate(h.frame_rate_code) : nullptr;

  if (o.json) {
    // "ok" turns false for index mismatches too, not just for a stream that fails to decode.
    std::printf("{\n  \"stream\": %s,\n  \"bytes\": %zu,\n  \"ok\": %s,\n", json_escape(name).c_str(), bytes.size(),
                problems.empty() ? "true" : "false");
    if (header_read) {
      std::printf("  \"header\": {\"tag\": %s, \"pcm_type\": %d, \"format\": %s, \"channels\": %d, \"bits\": %d, "
                  "\"sample_rate\": %d, \"sample_rate_carried\": %s",
                  json_escape(h.tag).c_str(), h.pcm_type, json_escape(format ? format->name : "").c_str(),
                  h.channels, h.bits, rate, h.sample_rate != 0 ? "true" : "false");
      // The name goes out without quotes, so 25 stays a JSON number, and an unknown code becomes
      // null.
      if (aes3) std::printf(", \"frame_rate_code\": %d, \"frame_rate\": %s", h.frame_rate_code, fr ? fr->name : "null");
      if (h.tag == "LPCM")
        std::printf(", \"emphasis\": %s, \"mute\": %s, \"lpcm_byte5\": %d", h.emphasis ? "true" : "false",
                    h.mute ? "true" : "false", h.lpcm_byte5);
      std::printf("},\n");
    } else {
      std::printf("  \"header\": null,\n");
    }
    std::printf("  \"frames\": {\"count\": %zu, \"sample_periods\": %" PRId64 ", \"duration_seconds\": %.9f, \"sizes\": [",
                d.frames.size(), total_periods, static_cast<double>(total_periods) / rate);
    bool first = true;
    for (const auto& [size, count] : sizes) {
      std::printf("%s{\"size\": %zu, \"count\": %d}", first ? "" : ", ", size, count);
      first = false;
    }
    std::printf("], \"cadence\": [");
    first = true;
    // The cadence array is printed in either case and stays empty for formats outside AES3.
    if (aes3)
      for (const auto& [slot, info] : slots) {
        std::printf("%s{\"slot\": %d, \"sample_periods\": %d, \"frames\": %d}", first ? "" : ", ", slot, info.first,
                    info.second);
        first = false;
      }
    std::printf("]}");
    if (o.frames) {
      std::printf(",\n  \"frame_list\": [");
      for (size_t k = 0; k < d.frames.size(); k++) {
        const streamdec::frame_info& f = d.frames[k];
        // times is empty without --index, so the bounds test then gives -1 for each frame.
        std::printf("%s\n    {\"frame\": %zu, \"offset\": %zu, \"size\": %zu, \"sample_periods\": %d, \"slot\": %d, "
                    "\"duration_seconds\": %.9f, \"time\": %" PRId64 "}",
                    k == 0 ? "" : ",", k, f.offset, f.size, f.samples, f.cadence_slot,
                    static_cast<double>(f.samples) / rate, k < times.size() ? times[k] : int64_t{-1});
      }
      std::printf("\n  ]");
    }
    std::printf(",\n  \"problems\": [");
    for (size_t k = 0; k < problems.size(); k++)
      std::printf("%s\n    {\"what\": %s, \"offset\": %" PRId64 ", \"frame\": %d}", k == 0 ? "" : ",",
                  json_escape(problems[k].what).c_str(), problems[k].offset, problems[k].frame);
    // After entries the closing bracket goes on a line of its own; with none the array prints as
    // [].
    std::printf("%s]\n}\n", problems.empty() ? "" : "\n  ");
    // Problems go to standard error as well, which leaves the JSON on standard output whole, and
    // the exit status is the same as for the text form.
    return report(name, problems);
  }

  std::printf("%s: %zu bytes\n", name.c_str(), bytes.size());
  if (header_read) {
    std::printf("stream header: \"%s\", %s (pcm_type %d)\n", h.tag.c_str(), format ? format->label : "unknown",
                h.pcm_type);
    std::printf("  channels %d, %d bits, ", h.channels, h.bits);
    if (h.sample_rate != 0) std::printf("%d Hz\n", h.sample_rate);
    else std::printf("sample rate not carried (taken as %d Hz; --rate to change)\n", rate);
    if (aes3) std::printf("  frame rate code %d (%s frames/s)\n", h.frame_rate_code, fr ? fr->name : "?");
    if (h.tag == "LPCM")
      std::printf("  emphasis %s, mute %s, byte 5 %d\n", h.emphasis ? "on" : "off", h.mute ? "on" : "off",
                  h.lpcm_byte5);
  } else {
    std::printf("stream header: not readable\n");
  }
  std::printf("frames: %zu, %" PRId64 " sample periods, %.6f s\n", d.frames.size(), total_periods,
              static_cast<double>(total_periods) / rate);
  for (const auto& [size, count] : sizes) std::printf("  %d x %zu bytes\n", count, size);
  // The duration follows from the rate: 1920 periods at 48000 Hz print as 40.000 ms.
  for (const auto& [periods, count] : periods_per_frame)
    std::printf("  %d x %d sample periods (%s)\n", count, periods, ms(static_cast<double>(periods) / rate).c_str());
  if (aes3) {
    std::printf("  cadence:");
    for (const auto& [slot, info] : slots) std::printf(" slot %d = %d periods (%d frames);", slot, info.first, info.second);
    std::printf("\n");
  }
  if (o.frames) {
    std::printf("%-8s %-10s %-7s %-8s %-5s %-12s %s\n", "frame", "offset", "bytes", "periods", "slot", "duration",
                "time (27 MHz)");
    for (size_t k = 0; k < d.frames.size(); k++) {
      const streamdec::frame_info& f = d.frames[k];
      std::printf("%-8zu %-10zu %-7zu %-8d %-5d %-12s %" PRId64 "\n", k, f.offset, f.size, f.samples, f.cadence_slot,
                  ms(static_cast<double>(f.samples) / rate).c_str(), k < times.size() ? times[k] : int64_t{-1});
    }
  }
  if (problems.empty()) {
    // The long wording is for the AES3 types apart from PCM_TYPE_AES3_382M, which gets the short
    // one like the other formats.
    std::printf("verified: %s\n", aes3 && h.pcm_type != PCM_TYPE_AES3_382M
                                      ? "stream header, every frame header, flag bits, channel numbers, parity and "
                                        "channel status as the format defines them"
                                      : "stream header and every frame");
    // An index mismatch would have been in problems, so getting here with --index means that
    // check_index found none.
    if (!o.index.empty()) std::printf("index: consistent with the frames\n");
  }
  return report(name, problems);
}

}  // namespace qxpcm
