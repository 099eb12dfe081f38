// The same input gives the same stream bytes and CHUNK_INFO sequence whatever
// the sizes of the calls that carry it.
#include <gtest/gtest.h>

#include <random>

#include "recording_host.h"

namespace {

struct Config {
  int32_t pcm_type, channels, bits_code, rate, frame_rate_code, options;
};

struct Result {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, int64_t>> chunks;
};

Result encode(const Config& c, const std::vector<uint8_t>& pcm, const std::vector<size_t>& cuts) {
  qxtest::Session session;
  pcm_a_settings s = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
  EXPECT_TRUE(session.open(s, c.rate, c.options, c.frame_rate_code));
  size_t at = 0;
  for (size_t n : cuts) {
    EXPECT_EQ(pcmOutAudioPutBytes(session.enc, pcm.data() + at, static_cast<uint32_t>(n)), 0);
    at += n;
  }
  EXPECT_EQ(session.done(), 0);
  return {session.stream.bytes, session.stream.chunk_list()};
}

std::vector<size_t> random_cuts(size_t total, uint32_t seed, size_t max_call) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> size(1, max_call);
  std::vector<size_t> cuts;
  for (size_t left = total; left > 0;) {
    size_t n = std::min(left, size(rng));
    cuts.push_back(n);
    left -= n;
  }
  return cuts;
}

class Chunking : public ::testing::TestWithParam<Config> {};

TEST_P(Chunking, SameBytesWhateverTheCallSizes) {
  const Config& c = GetParam();
  const size_t total = 50000 + 7;  // ends inside a sample and inside a frame
  auto pcm = qxtest::random_bytes(total, 42);
  Result whole = encode(c, pcm, {total});
  ASSERT_GT(whole.chunks.size(), 2u);
  std::vector<size_t> ones(std::min<size_t>(total, 12007), 1);
  ones.push_back(total - ones.size());
  EXPECT_EQ(encode(c, pcm, ones).bytes, whole.bytes) << "one byte per call, then the rest";
  for (uint32_t seed = 1; seed <= 6; seed++) {
    for (size_t max_call : {size_t{7}, size_t{500}, size_t{20000}}) {
      Result r = encode(c, pcm, random_cuts(total, seed, max_call));
      EXPECT_EQ(r.bytes, whole.bytes) << "seed " << seed << " max " << max_call;
      EXPECT_EQ(r.chunks, whole.chunks) << "seed " << seed << " max " << max_call;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(StdLpcm, Chunking,
                         ::testing::Values(Config{PCM_TYPE_STD_LPCM, 2, 0, 48000, 0, 0},
                                           Config{PCM_TYPE_STD_LPCM, 1, 1, 96000, 0, 0},
                                           Config{PCM_TYPE_STD_LPCM, 5, 2, 48000, 0, 1},
                                           Config{PCM_TYPE_STD_LPCM, 8, 2, 96000, 0, 0}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           const Config& c = info.param;
                           return "type" + std::to_string(c.pcm_type) + "_" +
                                  std::to_string(c.channels) + "ch_bits" +
                                  std::to_string(c.bits_code) + "_" + std::to_string(c.rate) +
                                  "_frc" + std::to_string(c.frame_rate_code) +
                                  (c.options & 1 ? "_be" : "");
                         });

}  // namespace
