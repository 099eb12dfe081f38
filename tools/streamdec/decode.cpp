/*
 * Picks a reader for a whole stream from its four-byte tag and, for LPCM, header byte 6, then
 * passes it the full span. Streams that match none come back as failures with empty info.
 */
#include "streamdec.h"

namespace streamdec {

namespace detail {
// Keeps what result already holds, so frames and samples decoded before the error still reach the
// caller.
decoded_stream fail(decoded_stream result, std::string error, size_t offset, int frame) {
  result.ok = false;
  result.error = std::move(error);
  result.error_offset = offset;
  result.error_frame = frame;
  return result;
}
}  // namespace detail

decoded_stream decode(std::span<const uint8_t> stream, const decode_options& options) {
  if (stream.size() < 8) return detail::fail({}, "stream shorter than its 8-byte header", 0, -1);
  std::string tag(reinterpret_cast<const char*>(stream.data()), 4);
  if (tag == "AES3") return decode_aes3(stream, options);
  if (tag == "HDMV") return decode_hdmv_lpcm(stream);
  if (tag == "LPCM") {
    // Byte 6 tells the two LPCM layouts apart.
    if (stream[6] == 0x80) return decode_std_lpcm(stream);
    if (stream[6] == 0x00) return decode_dvd_lpcm(stream);
    return detail::fail({}, "LPCM header byte 6 is neither 0x80 nor 0x00", 6, -1);
  }
  return detail::fail({}, "unknown stream tag \"" + tag + "\"", 0, -1);
}

}  // namespace streamdec
