// AES3 streams read back by the independent stream reader: every input
// sample comes back, for every type, width, channel count, frame rate and
// sample rate, and the CHUNK_INFO times follow the audio actually carried.
#include <gtest/gtest.h>

#include "recording_host.h"
#include "streamdec.h"

namespace {

using Chunk = std::pair<uint32_t, int64_t>;

struct Config {
  int32_t pcm_type, bits_code, rate;
};

std::string config_name(const ::testing::TestParamInfo<Config>& info) {
  const Config& c = info.param;
  return "type" + std::to_string(c.pcm_type) + "_bits" + std::to_string(c.bits_code) + "_" +
         std::to_string(c.rate);
}

std::vector<int32_t> channel_counts(int32_t pcm_type) {
  if (pcm_type == PCM_TYPE_AES3_302M) return {2, 4, 6, 8};
  return {1, 2, 3, 4, 5, 6, 7, 8};
}

// What the stream carries of each input sample, as a container value: 302M
// drops the four lowest bits of a 20-bit container, the others keep them.
std::vector<int32_t> carried_samples(const std::vector<uint8_t>& pcm, int32_t pcm_type,
                                     int32_t bits_code, bool big_endian) {
  const size_t width = bits_code == 0 ? 2 : 3;
  std::vector<int32_t> out;
  for (size_t k = 0; k + width <= pcm.size(); k += width) {
    uint32_t v = 0;
    for (size_t j = 0; j < width; j++) v = (v << 8) | pcm[k + (big_endian ? j : width - 1 - j)];
    if (bits_code == 1 && pcm_type == PCM_TYPE_AES3_302M) v &= ~0xFu;
    out.push_back(streamdec::detail::sign_extend(v, static_cast<int>(width * 8)));
  }
  return out;
}

constexpr int kRows[8][5] = {
    {2002, 2002, 2002, 2002, 2002}, {2000, 2000, 2000, 2000, 2000}, {1920, 1920, 1920, 1920, 1920},
    {1602, 1601, 1602, 1601, 1602}, {1600, 1600, 1600, 1600, 1600}, {960, 960, 960, 960, 960},
    {801, 801, 800, 801, 801},      {800, 800, 800, 800, 800},
};

class Aes3RoundTrip : public ::testing::TestWithParam<Config> {};

TEST_P(Aes3RoundTrip, RecoversEverySampleAndTimesFramesOnTheSampleClock) {
  const Config& c = GetParam();
  const size_t width = c.bits_code == 0 ? 2 : 3;
  for (int32_t channels : channel_counts(c.pcm_type))
    for (int32_t code = 1; code <= 8; code++) {
      SCOPED_TRACE(std::to_string(channels) + "ch code " + std::to_string(code));
      qxtest::Session session;
      ASSERT_TRUE(
          session.open(qxtest::make_settings(c.pcm_type, channels, c.bits_code), c.rate, 0, code));
      // Six frames and part of a seventh: the cadence wraps, and the last
      // frame is zero-filled.
      size_t periods = 0;
      for (int k = 0; k < 6; k++) periods += static_cast<size_t>(kRows[code - 1][k % 5]);
      periods += 123;
      const size_t period_bytes = width * static_cast<size_t>(channels);
      auto pcm = qxtest::random_bytes(
          period_bytes * periods, static_cast<uint32_t>(c.pcm_type * 1000 + channels * 10 + code));
      ASSERT_EQ(session.put(pcm), 0);
      ASSERT_EQ(session.done(), 0);

      auto d = streamdec::decode(session.stream.bytes, {c.rate});
      ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset << " frame " << d.error_frame;
      EXPECT_EQ(d.info.pcm_type, c.pcm_type);
      EXPECT_EQ(d.info.channels, channels);
      EXPECT_EQ(d.info.frame_rate_code, code);
      EXPECT_EQ(d.info.bits, c.bits_code == 0 ? 16 : c.bits_code == 1 ? 20 : 24);
      ASSERT_EQ(d.frames.size(), 7u);

      auto expected = carried_samples(pcm, c.pcm_type, c.bits_code, false);
      const size_t carried = d.samples.size();
      ASSERT_GE(carried, expected.size());
      expected.resize(carried, 0);  // the zero-filled tail of the last frame
      EXPECT_EQ(d.samples, expected);
      EXPECT_EQ(carried, static_cast<size_t>(channels) *
                             (periods - 123 + static_cast<size_t>(kRows[code - 1][6 % 5])));

      // Frame k starts after the samples of frames 0 .. k-1, at 27e6 / rate
      // ticks per sample: 1125/2 or 1125/4, truncated.
      const auto chunks = session.stream.chunk_list();
      ASSERT_EQ(chunks.size(), 8u);
      EXPECT_EQ(chunks[0], (Chunk{8, -1}));
      int64_t samples_before = 0;
      for (size_t k = 0; k < d.frames.size(); k++) {
        const int64_t pts = samples_before * 1125 / (c.rate == 48000 ? 2 : 4);
        EXPECT_EQ(chunks[k + 1], (Chunk{static_cast<uint32_t>(d.frames[k].size), pts})) << k;
        samples_before += d.frames[k].samples;
      }
    }
}

std::vector<Config> all_configs() {
  std::vector<Config> out;
  for (int32_t type : {PCM_TYPE_AES3_302M, PCM_TYPE_AES3_331M, PCM_TYPE_AES3_382M})
    for (int32_t bits_code : {0, 1, 2})
      for (int32_t rate : {48000, 96000}) out.push_back({type, bits_code, rate});
  return out;
}

INSTANTIATE_TEST_SUITE_P(All, Aes3RoundTrip, ::testing::ValuesIn(all_configs()), config_name);

// Big-endian input holding the same values as little-endian input gives the
// same stream, byte for byte, for every packer and width.
TEST(Aes3ByteOrder, BigEndianInputGivesTheSameStream) {
  for (const Config& c : all_configs()) {
    if (c.rate != 48000) continue;
    for (int32_t channels : channel_counts(c.pcm_type)) {
      const size_t width = c.bits_code == 0 ? 2 : 3;
      auto little = qxtest::random_bytes(width * static_cast<size_t>(channels) * 2500, 77);
      auto big = little;
      for (size_t k = 0; k + width <= big.size(); k += width)
        std::reverse(big.begin() + static_cast<long>(k),
                     big.begin() + static_cast<long>(k + width));
      std::vector<uint8_t> streams[2];
      for (int options : {0, 1}) {
        qxtest::Session session;
        ASSERT_TRUE(session.open(qxtest::make_settings(c.pcm_type, channels, c.bits_code), 48000,
                                 options, 4));
        ASSERT_EQ(session.put(options == 0 ? little : big), 0);
        ASSERT_EQ(session.done(), 0);
        streams[options] = session.stream.bytes;
      }
      EXPECT_EQ(streams[0], streams[1])
          << "type " << c.pcm_type << " bits " << c.bits_code << " " << channels << "ch";
      auto d = streamdec::decode(streams[1]);
      ASSERT_TRUE(d.ok) << d.error;
      auto expected = carried_samples(big, c.pcm_type, c.bits_code, true);
      expected.resize(d.samples.size(), 0);
      EXPECT_EQ(d.samples, expected);
    }
  }
}

// Timestamps that agree with the audio leave the timeline as it was: the
// re-anchoring clock and the frame durations are the same clock, at both
// rates. Puts of four periods land on whole ticks at 96000 Hz too.
TEST(Aes3Timeline, TimestampsThatFollowTheAudioChangeNothing) {
  for (int32_t type : {PCM_TYPE_AES3_302M, PCM_TYPE_AES3_331M, PCM_TYPE_AES3_382M})
    for (int32_t rate : {48000, 96000})
      for (int32_t code : {4, 7}) {
        std::vector<Chunk> timelines[2];
        for (int stamped : {0, 1}) {
          qxtest::Session session;
          ASSERT_TRUE(session.open(qxtest::make_settings(type, 2, 0), rate, 0, code));
          const size_t period = 4;
          int64_t periods_so_far = 0;
          for (int call = 0; call < 40; call++) {
            const size_t n = 4 * static_cast<size_t>(37 + call * 11);
            std::vector<uint8_t> pcm(n * period, static_cast<uint8_t>(call));
            const int64_t ticks = periods_so_far * 1125 / (rate == 48000 ? 2 : 4);
            ASSERT_EQ(stamped ? session.put_at(pcm, ticks, 27000000) : session.put(pcm), 0);
            periods_so_far += static_cast<int64_t>(n);
          }
          ASSERT_EQ(session.done(), 0);
          timelines[stamped] = session.stream.chunk_list();
        }
        ASSERT_GT(timelines[0].size(), 6u);
        EXPECT_EQ(timelines[1], timelines[0]) << type << " " << rate << " code " << code;
      }
}

}  // namespace
