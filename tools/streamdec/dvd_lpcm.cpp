// DVD LPCM: "LPCM" header with byte 6 = 0x00, then full frames of 1/600 s.
// A frame is a run of groups, each holding two consecutive sample periods:
// first the top 16 bits of every sample of both periods in stream order, most
// significant byte first; then, at 24 bits, the low byte of each of those
// samples in the same order, or at 20 bits their low nibbles, two to a byte
// with the earlier sample in the upper half.
#include <string>

#include "streamdec.h"

namespace streamdec {

decoded_stream decode_dvd_lpcm(std::span<const uint8_t> stream) {
  decoded_stream out;
  if (stream.size() < 8) return detail::fail(out, "stream shorter than its 8-byte header", 0, -1);
  out.info = detail::parse_lpcm_header(stream, 4);
  if (out.info.bits == 0) return detail::fail(out, "invalid sample width code 3", 4, -1);
  if (stream[6] != 0x00 || stream[7] != 0x00)
    return detail::fail(out, "header bytes 6-7 are not 00 00", 6, -1);

  const size_t channels = static_cast<size_t>(out.info.channels);
  const size_t periods = out.info.sample_rate == 48000 ? 80 : 160;
  const size_t per_group = 2 * channels;  // samples in a group
  const size_t low_bytes = out.info.bits == 16 ? 0 : out.info.bits == 20 ? channels : per_group;
  const size_t group = 2 * per_group + low_bytes;
  const size_t frame = periods / 2 * group;

  size_t at = 8;
  while (at < stream.size()) {
    const int index = static_cast<int>(out.frames.size());
    if (stream.size() - at < frame)
      return detail::fail(out,
                          "stream ends inside a frame: " + std::to_string(stream.size() - at) +
                              " of " + std::to_string(frame) + " bytes",
                          at, index);
    frame_info f;
    f.offset = at;
    f.size = frame;
    f.samples = static_cast<int>(periods);
    out.frames.push_back(f);
    for (size_t g = at; g < at + frame; g += group) {
      const uint8_t* high = &stream[g];
      const uint8_t* low = high + 2 * per_group;
      for (size_t i = 0; i < per_group; i++) {
        uint32_t top = (uint32_t{high[2 * i]} << 8) | high[2 * i + 1];
        if (out.info.bits == 16) {
          out.samples.push_back(detail::sign_extend(top, 16));
          continue;
        }
        uint32_t bottom = out.info.bits == 24 ? low[i]
                          : i % 2 == 0       ? low[i / 2] & 0xF0u
                                             : (low[i / 2] & 0x0Fu) << 4;
        out.samples.push_back(detail::sign_extend((top << 8) | bottom, 24));
      }
    }
    at += frame;
  }
  out.ok = true;
  return out;
}

}  // namespace streamdec
