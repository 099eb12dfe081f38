/*
 * Drives libavcodec codecs, chosen by name, one packet or one frame at a time. Each constructor
 * configures and opens a context and allocates the packet and frame only once that succeeds; a
 * failure leaves a text in error_, which turns ok() false and makes later decode or encode calls
 * return early. Decoding sends a packet, drains the frames and lets collect append them,
 * interleaved, to samples_, which grows from call to call. Encoding fills one frame from
 * interleaved values and returns copies of the packets.
 */
#include "av_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace qxinterop {
namespace {
// Refusals are reported through the results; the library's own notes on
// them would only clutter the test output.
const int kQuiet = (av_log_set_level(AV_LOG_FATAL), 0);
}  // namespace

AvDecoder::AvDecoder(const char* codec_name, int sample_rate, int channels,
                     int bits_per_coded_sample, int container_bits)
    : container_bits_(container_bits) {
  const AVCodec* codec = avcodec_find_decoder_by_name(codec_name);
  if (codec == nullptr) {
    error_ = std::string("no decoder ") + codec_name;
    return;
  }
  ctx_ = avcodec_alloc_context3(codec);
  ctx_->sample_rate = sample_rate;
  av_channel_layout_default(&ctx_->ch_layout, channels);
  ctx_->bits_per_coded_sample = bits_per_coded_sample;
  if (int r = avcodec_open2(ctx_, codec, nullptr); r < 0) {
    char text[128];
    av_strerror(r, text, sizeof text);
    error_ = std::string("cannot open ") + codec_name + ": " + text;
    return;
  }
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
}

// The free functions accept null pointers, so this also cleans up after a constructor that
// returned early.
AvDecoder::~AvDecoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&ctx_);
}

// Read from the context, not kept from the constructor, so a count the decoder takes from the
// stream shows here; 0 if the codec was not found.
int AvDecoder::channels() const { return ctx_ != nullptr ? ctx_->ch_layout.nb_channels : 0; }
int AvDecoder::sample_rate() const { return ctx_ != nullptr ? ctx_->sample_rate : 0; }
std::string AvDecoder::layout_name() const {
  if (ctx_ == nullptr) return "";
  char name[128] = "";
  av_channel_layout_describe(&ctx_->ch_layout, name, sizeof name);
  return name;
}

int AvDecoder::decode(std::span<const uint8_t> bytes) {
  if (!ok()) return -1;
  av_packet_unref(packet_);
  // The bytes are copied because decoders may read past the end of the data, and av_new_packet
  // adds the padding for that.
  if (av_new_packet(packet_, static_cast<int>(bytes.size())) < 0) return -1;
  std::copy(bytes.begin(), bytes.end(), packet_->data);
  if (avcodec_send_packet(ctx_, packet_) < 0) {
    // error_ is not cleared again, so after one refusal each later call returns -1.
    error_ = "packet refused";
    return -1;
  }
  int periods = 0;
  while (avcodec_receive_frame(ctx_, frame_) == 0) {
    periods += frame_->nb_samples;
    collect(frame_);
    av_frame_unref(frame_);
  }
  return periods;
}

void AvDecoder::collect(const AVFrame* frame) {
  const int n = frame->ch_layout.nb_channels;
  const auto fmt = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(fmt) != 0;
  for (int i = 0; i < frame->nb_samples; i++) {
    for (int ch = 0; ch < n; ch++) {
      const uint8_t* base = planar ? frame->extended_data[ch] : frame->extended_data[0];
      // In stereo, period 3 of channel 1 is index 3 of the second plane, or index 3 * 2 + 1 = 7 of
      // packed data.
      const int index = planar ? i : i * n + ch;
      int32_t v = 0;
      // Folding planar formats onto their packed twins lets one case serve both layouts.
      switch (av_get_packed_sample_fmt(fmt)) {
        case AV_SAMPLE_FMT_S16:
          v = reinterpret_cast<const int16_t*>(base)[index];
          // Shifting as unsigned avoids a left shift of a negative value; -1 becomes -256.
          if (container_bits_ == 24) v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8);
          break;
        case AV_SAMPLE_FMT_S32:
          // 32-bit samples are left-aligned: for a 24-bit container 0x12345600 becomes 0x123456.
          v = reinterpret_cast<const int32_t*>(base)[index] >> (32 - container_bits_);
          break;
        default:
          error_ = std::string("unexpected sample format ") + av_get_sample_fmt_name(fmt);
          return;
      }
      samples_.push_back(v);
    }
  }
}

AvEncoder::AvEncoder(const char* codec_name, int sample_rate, const char* layout, bool s32,
                     int frame_size, int bits_per_raw_sample)
    : s32_(s32) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codec_name);
  if (codec == nullptr) {
    error_ = std::string("no encoder ") + codec_name;
    return;
  }
  ctx_ = avcodec_alloc_context3(codec);
  ctx_->sample_rate = sample_rate;
  av_channel_layout_from_string(&ctx_->ch_layout, layout);
  ctx_->sample_fmt = s32 ? AV_SAMPLE_FMT_S32 : AV_SAMPLE_FMT_S16;
  ctx_->frame_size = frame_size;
  ctx_->bits_per_raw_sample = bits_per_raw_sample;
  // Without this avcodec_open2 refuses encoders marked experimental.
  ctx_->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
  if (int r = avcodec_open2(ctx_, codec, nullptr); r < 0) {
    char text[128];
    av_strerror(r, text, sizeof text);
    error_ = std::string("cannot open ") + codec_name + " " + layout + ": " + text;
    return;
  }
  packet_ = av_packet_alloc();
  frame_ = av_frame_alloc();
}

AvEncoder::~AvEncoder() {
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  avcodec_free_context(&ctx_);
}

int AvEncoder::frame_size() const { return ctx_ != nullptr ? ctx_->frame_size : 0; }

std::vector<std::vector<uint8_t>> AvEncoder::encode(std::span<const int32_t> samples, int periods) {
  std::vector<std::vector<uint8_t>> out;
  if (!ok()) return out;
  // Releases the previous call's buffer; the fields set next must be in place before
  // av_frame_get_buffer, which sizes the new one from them.
  av_frame_unref(frame_);
  frame_->nb_samples = periods;
  frame_->format = ctx_->sample_fmt;
  frame_->sample_rate = ctx_->sample_rate;
  av_channel_layout_copy(&frame_->ch_layout, &ctx_->ch_layout);
  if (av_frame_get_buffer(frame_, 0) < 0) {
    error_ = "no frame buffer";
    return out;
  }
  // samples must hold exactly periods times the channel count, as the buffer was sized from
  // periods. Both formats are packed, so data[0] takes all channels.
  for (size_t i = 0; i < samples.size(); i++) {
    if (s32_)
      reinterpret_cast<int32_t*>(frame_->data[0])[i] =
          static_cast<int32_t>(static_cast<uint32_t>(samples[i]) << 8);
    else
      reinterpret_cast<int16_t*>(frame_->data[0])[i] = static_cast<int16_t>(samples[i]);
  }
  if (int r = avcodec_send_frame(ctx_, frame_); r < 0) {
    char text[128];
    av_strerror(r, text, sizeof text);
    error_ = std::string("frame refused: ") + text;
    return out;
  }
  // One frame may yield no packet yet, so an empty result is an error only if ok() is false.
  while (avcodec_receive_packet(ctx_, packet_) == 0) {
    out.emplace_back(packet_->data, packet_->data + packet_->size);
    av_packet_unref(packet_);
  }
  return out;
}

bool has_decoder(const char* name) { return avcodec_find_decoder_by_name(name) != nullptr; }
bool has_encoder(const char* name) { return avcodec_find_encoder_by_name(name) != nullptr; }

}  // namespace qxinterop
