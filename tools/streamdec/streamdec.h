// Readers for the streams libqx_enc_pcm writes, written from the formats'
// descriptions and independent of the encoder: they parse a whole stream,
// verify what each format lets them verify, and return the samples. The
// qxpcm tool and the tests both use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace streamdec {

// What the 8-byte stream header says.
struct stream_info {
  std::string tag;          // "LPCM", "HDMV" or "AES3"
  int pcm_type = 0;         // 4, 10, 11, 12, 13 or 21
  int channels = 0;
  int bits = 0;             // 16, 20 or 24
  int sample_rate = 0;      // 48000 or 96000; AES3 headers carry none (0)
  int frame_rate_code = 0;  // AES3 only, 1..8
  bool emphasis = false;    // LPCM headers
  bool mute = false;        // LPCM headers
  int lpcm_byte5 = 0;       // LPCM headers
};

struct frame_info {
  size_t offset = 0;   // of the frame's first byte in the stream
  size_t size = 0;     // bytes, frame header included
  int samples = 0;     // sample periods carried
  int cadence_slot = 0;
};

struct decoded_stream {
  bool ok = false;
  std::string error;        // first problem found, empty when ok
  size_t error_offset = 0;  // byte offset of that problem
  int error_frame = -1;     // frame index of that problem, -1 for the stream header
  stream_info info;
  std::vector<frame_info> frames;
  // Interleaved samples as signed container values: 16-bit samples as
  // themselves, 20- and 24-bit samples as 24-bit values (a 20-bit sample in
  // bits 23-4). Bits a format does not carry are zero.
  std::vector<int32_t> samples;
};

// Options a stream header does not carry.
struct decode_options {
  int sample_rate = 48000;  // for AES3 streams
};

// Dispatches on the stream header's tag and pcm_type.
decoded_stream decode(std::span<const uint8_t> stream, const decode_options& options = {});

// One reader per format; each expects the whole stream, header included.
decoded_stream decode_std_lpcm(std::span<const uint8_t> stream);
decoded_stream decode_dvd_lpcm(std::span<const uint8_t> stream);
decoded_stream decode_hdmv_lpcm(std::span<const uint8_t> stream);
decoded_stream decode_aes3(std::span<const uint8_t> stream, const decode_options& options);

// Shared by the readers.
namespace detail {
decoded_stream fail(decoded_stream result, std::string error, size_t offset, int frame);
// Sign-extends the low `bits` bits of v.
inline int32_t sign_extend(uint32_t v, int bits) {
  uint32_t m = 1u << (bits - 1);
  v &= (bits == 32 ? ~0u : (1u << bits) - 1u);
  return static_cast<int32_t>((v ^ m) - m);
}
// Fields of the "LPCM" header shared by DVD and standard LPCM (bytes 0-5).
stream_info parse_lpcm_header(std::span<const uint8_t> header, int pcm_type);
// Reads a 2- or 3-byte big-endian sample as a container value.
inline int32_t read_be(const uint8_t* p, int width) {
  return width == 2 ? sign_extend((uint32_t{p[0]} << 8) | p[1], 16)
                    : sign_extend((uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2], 24);
}
}  // namespace detail

}  // namespace streamdec
