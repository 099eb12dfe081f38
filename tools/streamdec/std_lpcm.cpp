// Standard LPCM: "LPCM" header with byte 6 = 0x80, then frames of 1/600 s of
// big-endian interleaved samples; the last frame may be short.
#include <algorithm>

#include "streamdec.h"

namespace streamdec {

namespace detail {

// Needs at least 6 bytes in h, so callers test the length first. A width code of 3 yields bits =
// 0, which they must reject. For example, byte 4 = 0x45 gives width code 2, channel field 1 and
// the rate bit set: 24 bits, 2 channels, 96000 Hz.
stream_info parse_lpcm_header(std::span<const uint8_t> h, int pcm_type) {
  stream_info info;
  info.tag = "LPCM";
  info.pcm_type = pcm_type;
  info.mute = (h[4] & 0x80) != 0;
  int bits_code = (h[4] >> 5) & 3;
  info.bits = bits_code == 0 ? 16 : bits_code == 1 ? 20 : bits_code == 2 ? 24 : 0;
  info.channels = ((h[4] >> 2) & 7) + 1;
  info.emphasis = (h[4] & 0x02) != 0;
  info.sample_rate = (h[4] & 0x01) != 0 ? 96000 : 48000;
  info.lpcm_byte5 = h[5];
  return info;
}

}  // namespace detail

decoded_stream decode_std_lpcm(std::span<const uint8_t> stream) {
  decoded_stream out;
  if (stream.size() < 8) return detail::fail(out, "stream shorter than its 8-byte header", 0, -1);
  out.info = detail::parse_lpcm_header(stream, 21);
  if (out.info.bits == 0) return detail::fail(out, "invalid sample width code 3", 4, -1);
  if (stream[6] != 0x80 || stream[7] != 0x00)
    return detail::fail(out, "header bytes 6-7 are not 80 00", 6, -1);

  const int width = out.info.bits == 16 ? 2 : 3;
  const size_t period = static_cast<size_t>(width * out.info.channels);
  // 80 periods at 48000 Hz and 160 at 96000 Hz both last 1/600 s; 24-bit stereo at 48000 Hz gives
  // 6 * 80 = 480 bytes.
  const size_t frame = period * (out.info.sample_rate == 48000 ? 80 : 160);
  size_t at = 8;
  while (at < stream.size()) {
    // Only the last frame can come out shorter than the full length; size is at least 1 here, so
    // the loop always advances.
    size_t size = std::min(frame, stream.size() - at);
    frame_info f;
    f.offset = at;
    f.size = size;
    f.samples = static_cast<int>(size / period);
    out.frames.push_back(f);
    if (size % period != 0 && at + size != stream.size())
      return detail::fail(out, "frame ends inside a sample period", at, static_cast<int>(out.frames.size() - 1));
    for (size_t k = 0; k + static_cast<size_t>(width) <= size; k += static_cast<size_t>(width))
      out.samples.push_back(detail::read_be(&stream[at + k], width));
    at += size;
  }
  out.ok = true;
  return out;
}

}  // namespace streamdec
