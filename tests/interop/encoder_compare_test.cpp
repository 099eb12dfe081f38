// Frame bytes against libavcodec's encoders for the same input, where they
// write the same layout; each known difference is stated where it is masked.
#include <gtest/gtest.h>

#include "av_decoder.h"
#include "interop_support.h"

namespace qxinterop {
namespace {

struct Source {
  std::vector<uint8_t> pcm;       // host bytes, little-endian
  std::vector<int32_t> samples;   // the same as container values
};

Source make_source(int channels, int bits_code, size_t periods, uint32_t seed) {
  Source s;
  const int width = sample_width(bits_code);
  s.pcm = qxtest::random_bytes(periods * static_cast<size_t>(width * channels), seed);
  s.samples = input_samples(s.pcm, width, false);
  return s;
}

// The frames the library writes for the whole input in one call.
std::vector<Packet> library_frames(int32_t pcm_type, int channels, int bits_code, int rate,
                                   int frame_rate_code, const std::vector<uint8_t>& pcm) {
  EncodeJob job{pcm_type, channels, bits_code, rate, frame_rate_code};
  job.max_call = pcm.size();
  Encoded e = encode(job, pcm);
  if (e.packets.empty()) return {};
  return {e.packets.begin() + 1, e.packets.end()};
}

const char* default_layout(int channels) {
  static const char* const names[] = {"",   "mono", "stereo", "3.0", "quad",
                                      "5.0", "5.1",  "6.1",    "7.1"};
  return names[channels];
}

std::span<const int32_t> frame_samples(const Source& s, size_t frame, size_t per_frame) {
  return std::span<const int32_t>(s.samples).subspan(frame * per_frame, per_frame);
}

TEST(EncoderCompare, StdLpcmEqualsBigEndianPcm) {
  for (int rate : {48000, 96000})
    for (int channels = 1; channels <= 8; channels++)
      for (int bits_code : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(channels) + "ch bits " +
                     std::to_string(bits_code));
        const int periods = rate == 48000 ? 80 : 160;
        Source src = make_source(channels, bits_code, static_cast<size_t>(periods) * 10, 5);
        auto ours = library_frames(PCM_TYPE_STD_LPCM, channels, bits_code, rate, 0, src.pcm);
        ASSERT_EQ(ours.size(), 10u);
        // A 20-bit container is three big-endian bytes like a 24-bit sample.
        AvEncoder enc(bits_code == 0 ? "pcm_s16be" : "pcm_s24be", rate, default_layout(channels),
                      bits_code != 0, 0, 0);
        ASSERT_TRUE(enc.ok()) << enc.error();
        for (size_t f = 0; f < ours.size(); f++) {
          auto theirs = enc.encode(frame_samples(src, f, static_cast<size_t>(periods * channels)), periods);
          ASSERT_EQ(theirs.size(), 1u);
          EXPECT_EQ(ours[f].bytes, theirs[0]) << "frame " << f;
        }
      }
}

// libavcodec's pcm_bluray takes its input in native channel order and writes
// the stream order, with the same 4-byte frame header. It frames differently
// by design: 240 periods at 16 bits and 360 at 24 bits whatever the rate,
// where the library's frames last 1/200 s. So the payloads are compared as
// one run of samples, and the header's channel, rate and width bytes frame by
// frame.
TEST(EncoderCompare, HdmvEqualsPcmBluray) {
  struct Layout {
    int channels;
    const char* name;
    std::vector<int> native_from_stream;
  };
  const Layout layouts[] = {
      {2, "stereo", {0, 1}},
      {4, "quad(side)", {0, 1, 2, 3}},
      {6, "5.1(side)", {0, 1, 2, 5, 3, 4}},
      {8, "7.1", {0, 1, 2, 7, 4, 5, 3, 6}},
  };
  for (int rate : {48000, 96000})
    for (const Layout& l : layouts)
      for (int bits_code : {0, 2}) {  // pcm_bluray writes no 20-bit frames
        // pcm_bluray of this generation takes the low 24 bits of 32-bit 7.1
        // input instead of the high ones; nothing to compare there.
        if (l.channels == 8 && bits_code == 2) continue;
        SCOPED_TRACE(std::to_string(rate) + " " + l.name + " bits " + std::to_string(bits_code));
        const size_t periods = 1440;  // whole frames on both sides
        Source src = make_source(l.channels, bits_code, periods, 9);
        auto ours = library_frames(PCM_TYPE_HDMV_LPCM, l.channels, bits_code, rate, 0, src.pcm);
        AvEncoder enc("pcm_bluray", rate, l.name, bits_code != 0, 0, bits_code == 0 ? 16 : 24);
        ASSERT_TRUE(enc.ok()) << enc.error();
        const size_t n = static_cast<size_t>(l.channels);
        std::vector<int32_t> native(src.samples.size());
        for (size_t p = 0; p < periods; p++)
          for (size_t k = 0; k < n; k++)
            native[p * n + k] = src.samples[p * n + static_cast<size_t>(l.native_from_stream[k])];
        const size_t fs = static_cast<size_t>(enc.frame_size());
        ASSERT_EQ(periods % fs, 0u);
        std::vector<uint8_t> their_payload, our_payload;
        for (size_t at = 0; at < periods; at += fs) {
          auto packets = enc.encode(std::span<const int32_t>(native).subspan(at * n, fs * n),
                                    static_cast<int>(fs));
          ASSERT_EQ(packets.size(), 1u) << enc.error();
          EXPECT_EQ(packets[0][2], ours[0].bytes[2]);
          EXPECT_EQ(packets[0][3], ours[0].bytes[3]);
          their_payload.insert(their_payload.end(), packets[0].begin() + 4, packets[0].end());
        }
        for (const Packet& p : ours) our_payload.insert(our_payload.end(), p.bytes.begin() + 4, p.bytes.end());
        EXPECT_EQ(our_payload, their_payload);
      }
}

// pcm_dvd puts the 3-byte audio frame header in front of each packet and
// writes 16-bit and 24-bit samples only; its 24-bit grouping is the DVD
// grouping for one and two channels.
TEST(EncoderCompare, DvdEqualsPcmDvdPayload) {
  int opened = 0;
  for (int rate : {48000, 96000})
    for (int channels = 1; channels <= 8; channels++)
      for (int bits_code : {0, 2}) {
        pcm_a_settings s = qxtest::make_settings(PCM_TYPE_DVD_LPCM, channels, bits_code);
        if (pcmOutAudioCheckSettings(&s, 0, rate) != 0) continue;
        if (bits_code == 2 && channels > 2) continue;
        SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(channels) + "ch bits " +
                     std::to_string(bits_code));
        const int periods = rate == 48000 ? 80 : 160;
        Source src = make_source(channels, bits_code, static_cast<size_t>(periods) * 6, 3);
        auto ours = library_frames(PCM_TYPE_DVD_LPCM, channels, bits_code, rate, 0, src.pcm);
        ASSERT_EQ(ours.size(), 6u);
        AvEncoder enc("pcm_dvd", rate, default_layout(channels), bits_code != 0, periods,
                      bits_code == 0 ? 16 : 24);
        // pcm_dvd opens for a few layouts only; the others it cannot write.
        if (!enc.ok()) continue;
        opened++;
        for (size_t f = 0; f < ours.size(); f++) {
          auto theirs = enc.encode(frame_samples(src, f, static_cast<size_t>(periods * channels)), periods);
          ASSERT_EQ(theirs.size(), 1u);
          ASSERT_EQ(theirs[0].size(), ours[f].bytes.size() + 3);
          const uint8_t expected_byte1 = static_cast<uint8_t>(
              bits_code << 6 | (rate == 96000 ? 0x10 : 0) | (channels - 1));
          EXPECT_EQ(theirs[0][1], expected_byte1);
          EXPECT_EQ(std::vector<uint8_t>(theirs[0].begin() + 3, theirs[0].end()), ours[f].bytes)
              << "frame " << f;
        }
      }
  EXPECT_GE(opened, 6);
}

// Two differences by design. The library sets the validity bit V of both
// subframes; libavcodec's s302m leaves it 0. And the library counts its
// block-start flag in channel pairs, 192 pairs to a block, so with Q pairs it
// marks the first pair of every (192 / Q)-th period; s302m marks every pair
// of every 192nd period. The samples and the other flag bits must agree, and
// for stereo, where both count the same, the block-start flags too.
TEST(EncoderCompare, Aes3302mEqualsS302mButForValidity) {
  struct Width {
    int bits_code, group_bytes;
    std::vector<std::pair<int, uint8_t>> v_bits;  // (byte in group, mask)
    std::pair<int, uint8_t> f_bit;
  };
  const Width widths[] = {
      {0, 5, {{2, 0x80}, {4, 0x08}}, {2, 0x10}},
      {1, 6, {{2, 0x08}, {5, 0x08}}, {2, 0x01}},
      {2, 7, {{3, 0x80}, {6, 0x08}}, {3, 0x10}},
  };
  for (int channels : {2, 4, 6, 8})
    for (const Width& w : widths) {
      SCOPED_TRACE(std::to_string(channels) + "ch bits " + std::to_string(w.bits_code));
      const int periods = 1920;  // 25 frames per second
      Source src = make_source(channels, w.bits_code, static_cast<size_t>(periods) * 3, 4);
      auto ours = library_frames(PCM_TYPE_AES3_302M, channels, w.bits_code, 48000, 3, src.pcm);
      ASSERT_EQ(ours.size(), 3u);
      AvEncoder enc("s302m", 48000, default_layout(channels), w.bits_code != 0, periods,
                    w.bits_code == 0 ? 16 : w.bits_code == 1 ? 20 : 24);
      ASSERT_TRUE(enc.ok()) << enc.error();
      for (size_t f = 0; f < ours.size(); f++) {
        auto theirs = enc.encode(frame_samples(src, f, static_cast<size_t>(periods * channels)), periods);
        ASSERT_EQ(theirs.size(), 1u);
        std::vector<uint8_t> mine = ours[f].bytes;
        ASSERT_EQ(mine.size(), theirs[0].size());
        for (size_t g = 4; g + static_cast<size_t>(w.group_bytes) <= mine.size();
             g += static_cast<size_t>(w.group_bytes))
        {
          for (const auto& [byte, mask] : w.v_bits) {
            ASSERT_EQ(mine[g + static_cast<size_t>(byte)] & mask, mask) << "V not set at " << g;
            mine[g + static_cast<size_t>(byte)] &= static_cast<uint8_t>(~mask);
          }
          if (channels > 2) {
            const size_t at = g + static_cast<size_t>(w.f_bit.first);
            mine[at] &= static_cast<uint8_t>(~w.f_bit.second);
            theirs[0][at] &= static_cast<uint8_t>(~w.f_bit.second);
          }
        }
        EXPECT_EQ(mine, theirs[0]) << "frame " << f;
      }
    }
}

}  // namespace
}  // namespace qxinterop
