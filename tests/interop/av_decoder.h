// libavcodec's decoders through their public API, as an independent judge of
// the streams the library writes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct AVCodecContext;
struct AVPacket;
struct AVFrame;

namespace qxinterop {

class AvDecoder {
 public:
  // `container_bits` is 16 or 24: the scale samples are returned in.
  AvDecoder(const char* codec_name, int sample_rate, int channels, int bits_per_coded_sample,
            int container_bits);
  ~AvDecoder();
  AvDecoder(const AvDecoder&) = delete;
  AvDecoder& operator=(const AvDecoder&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Decodes one packet; returns the number of sample periods it produced, or
  // -1 on an error.
  int decode(std::span<const uint8_t> packet);

  // Interleaved samples decoded so far, in the decoder's channel order.
  const std::vector<int32_t>& samples() const { return samples_; }
  int channels() const;
  int sample_rate() const;
  // The decoder's channel layout, as libavutil names it ("5.1(side)").
  std::string layout_name() const;

 private:
  void collect(const AVFrame* frame);

  AVCodecContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  int container_bits_;
  std::string error_;
  std::vector<int32_t> samples_;
};

// A libavcodec encoder fed interleaved container values (16-bit, or 24-bit
// scale sent as 32-bit samples), one frame of `frame_size` periods at a time.
class AvEncoder {
 public:
  AvEncoder(const char* codec_name, int sample_rate, const char* layout, bool s32, int frame_size,
            int bits_per_raw_sample);
  ~AvEncoder();
  AvEncoder(const AvEncoder&) = delete;
  AvEncoder& operator=(const AvEncoder&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  // The encoder's frame size in periods (0: any).
  int frame_size() const;
  // Encodes `periods` sample periods; returns the packets that came out.
  std::vector<std::vector<uint8_t>> encode(std::span<const int32_t> samples, int periods);

 private:
  AVCodecContext* ctx_ = nullptr;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  bool s32_;
  std::string error_;
};

// Whether libavcodec of this build has a codec.
bool has_decoder(const char* name);
bool has_encoder(const char* name);

}  // namespace qxinterop
