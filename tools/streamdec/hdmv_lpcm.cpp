// HDMV LPCM: "HDMV" header (byte 4 the type 0x0D, byte 5 the rate, width and
// channel fields), then frames of 1/200 s, each a 4-byte frame header
// (payload size, channel assignment and rate codes, width code) followed by
// big-endian interleaved samples. Every frame is full.
#include <cstring>
#include <string>

#include "streamdec.h"

namespace streamdec {
namespace {

// Formats only the low eight bits, as two digits: 13 gives 0x0D.
std::string hex(unsigned v) {
  const char* digits = "0123456789ABCDEF";
  return std::string("0x") + digits[(v >> 4) & 15] + digits[v & 15];
}

// Maps a channel count to the code that frame headers must carry. The -1 for other counts makes
// the reader reject a stream header with 1, 3, 5 or 7 channels before it reads a frame.
int channel_assignment(int channels) {
  switch (channels) {
    case 2: return 3;
    case 4: return 7;
    case 6: return 9;
    case 8: return 11;
    default: return -1;
  }
}

}  // namespace

decoded_stream decode_hdmv_lpcm(std::span<const uint8_t> stream) {
  decoded_stream out;
  if (stream.size() < 8) return detail::fail(out, "stream shorter than its 8-byte header", 0, -1);
  if (std::memcmp(stream.data(), "HDMV", 4) != 0)
    return detail::fail(out, "stream tag is not \"HDMV\"", 0, -1);
  if (stream[4] != 0x0D)
    return detail::fail(out, "header byte 4 is " + hex(stream[4]) + ", not 0x0D", 4, -1);
  // Byte 5 holds the rate in bits 7-5, the width in bits 4-3 and the channel count less one in
  // bits 2-0. For example, 0x31 gives rate field 1, width code 2 and count field 1: 96000 Hz, 24
  // bits, 2 channels.
  const unsigned rate_field = stream[5] >> 5;
  const unsigned bits_code = (stream[5] >> 3) & 3;
  if (rate_field > 1)
    return detail::fail(out, "invalid sample-rate field " + std::to_string(rate_field), 5, -1);
  if (bits_code == 3) return detail::fail(out, "invalid sample width code 3", 5, -1);
  out.info.tag = "HDMV";
  out.info.pcm_type = 13;
  out.info.sample_rate = rate_field == 0 ? 48000 : 96000;
  out.info.bits = bits_code == 0 ? 16 : bits_code == 1 ? 20 : 24;
  out.info.channels = (stream[5] & 7) + 1;
  const int assignment = channel_assignment(out.info.channels);
  if (assignment < 0)
    return detail::fail(out, "no channel assignment for " + std::to_string(out.info.channels) +
                                 " channels",
                        5, -1);
  if (stream[6] != 0x00 || stream[7] != 0x00)
    return detail::fail(out, "header bytes 6-7 are not 00 00", 6, -1);

  // 20-bit samples fill three bytes, just as 24-bit ones do.
  const int width = out.info.bits == 16 ? 2 : 3;
  const size_t periods = out.info.sample_rate == 48000 ? 240 : 480;
  // 16-bit stereo at 48000 Hz gives 240 * 4 = 960 bytes. The largest case, 480 * 24 = 11520, still
  // fits the 16-bit size field of a frame header.
  const size_t payload = periods * static_cast<size_t>(width * out.info.channels);
  // Frame headers code the rate differently from the stream header, 1 and 4 instead of 0 and 1,
  // and the width as one more than bits_code.
  const unsigned rate_code = out.info.sample_rate == 48000 ? 1 : 4;
  const unsigned width_code = bits_code + 1;

  size_t at = 8;
  while (at < stream.size()) {
    const int index = static_cast<int>(out.frames.size());
    // All four header bytes must be present before h is read; this also keeps the later
    // subtraction of 4 from wrapping around.
    if (stream.size() - at < 4)
      return detail::fail(out, "stream ends inside a frame header", at, index);
    const uint8_t* h = &stream[at];
    const size_t size = (size_t{h[0]} << 8) | h[1];
    if (size != payload)
      return detail::fail(out,
                          "frame header gives a payload of " + std::to_string(size) +
                              " bytes, the stream header " + std::to_string(payload),
                          at, index);
    if ((h[2] >> 4) != assignment)
      return detail::fail(out,
                          "channel assignment code " + std::to_string(h[2] >> 4) + ", expected " +
                              std::to_string(assignment),
                          at + 2, index);
    if ((h[2] & 15u) != rate_code)
      return detail::fail(out,
                          "sample-rate code " + std::to_string(h[2] & 15u) + ", expected " +
                              std::to_string(rate_code),
                          at + 2, index);
    if ((h[3] >> 6) != width_code)
      return detail::fail(out,
                          "sample-width code " + std::to_string(h[3] >> 6) + ", expected " +
                              std::to_string(width_code),
                          at + 3, index);
    if ((h[3] & 0x3Fu) != 0)
      return detail::fail(out, "frame header byte 3 has reserved bits set: " + hex(h[3]), at + 3,
                          index);
    if (stream.size() - at - 4 < payload)
      return detail::fail(out,
                          "stream ends inside a frame payload: " +
                              std::to_string(stream.size() - at - 4) + " of " +
                              std::to_string(payload) + " bytes",
                          at + 4, index);
    // A frame is recorded only after its checks pass, so on failure index is the position the bad
    // frame would have had in out.frames.
    frame_info f;
    f.offset = at;
    f.size = 4 + payload;
    f.samples = static_cast<int>(periods);
    out.frames.push_back(f);
    for (size_t k = at + 4; k < at + 4 + payload; k += static_cast<size_t>(width))
      out.samples.push_back(detail::read_be(&stream[k], width));
    at += 4 + payload;
  }
  // Reached only when the last frame ends exactly at the end of the stream; a bare header also
  // passes, with no frames.
  out.ok = true;
  return out;
}

}  // namespace streamdec
