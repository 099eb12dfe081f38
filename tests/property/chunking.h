// The chunking invariant: the same input gives the same stream bytes and
// CHUNK_INFO sequence whatever the sizes of the calls that carry it. Each
// program that includes this instantiates the suite for its formats with
// QX_CHUNKING_SUITE.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "recording_host.h"

namespace qxtest {

// Encodes one pseudo-random input several times, split into calls of different sizes, and compares
// each result with the encoding that took it all in a single call. random_calls picks a split,
// encode_in_calls feeds it through a fresh session, and the parameterized test compares the
// outputs. The macro at the end binds a program's list of settings to that test.
struct ChunkConfig {
  int32_t pcm_type, channels, bits_code, rate, frame_rate_code, options;
};

inline std::string chunk_config_name(const ::testing::TestParamInfo<ChunkConfig>& info) {
  const ChunkConfig& c = info.param;
  return "type" + std::to_string(c.pcm_type) + "_" + std::to_string(c.channels) + "ch_bits" +
         std::to_string(c.bits_code) + "_" + std::to_string(c.rate) + "_frc" +
         std::to_string(c.frame_rate_code) + (c.options & 1 ? "_be" : "");
}

struct ChunkedResult {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, int64_t>> chunks;
};

// The call sizes must not add up to more than pcm holds, since the read position simply advances
// by each one.
inline ChunkedResult encode_in_calls(const ChunkConfig& c, const std::vector<uint8_t>& pcm,
                                     const std::vector<size_t>& calls) {
  Session session;
  pcm_a_settings s = make_settings(c.pcm_type, c.channels, c.bits_code);
  EXPECT_TRUE(session.open(s, c.rate, c.options, c.frame_rate_code));
  size_t at = 0;
  for (size_t n : calls) {
    EXPECT_EQ(pcmOutAudioPutBytes(session.enc, pcm.data() + at, static_cast<uint32_t>(n)), 0);
    at += n;
  }
  EXPECT_EQ(session.done(), 0);
  return {session.stream.bytes, session.stream.chunk_list()};
}

// Sizes run from 1 to max_call, and the last is cut to what is left, so they add up to exactly
// total. A total of 0 gives no calls.
inline std::vector<size_t> random_calls(size_t total, uint32_t seed, size_t max_call) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<size_t> size(1, max_call);
  std::vector<size_t> calls;
  for (size_t left = total; left > 0;) {
    size_t n = std::min(left, size(rng));
    calls.push_back(n);
    left -= n;
  }
  return calls;
}

class Chunking : public ::testing::TestWithParam<ChunkConfig> {};

TEST_P(Chunking, SameBytesWhateverTheCallSizes) {
  const ChunkConfig& c = GetParam();
  // Several frames of every format; ends inside a sample and inside a frame.
  const size_t total = 200000 + 7;
  auto pcm = random_bytes(total, 42);
  ChunkedResult whole = encode_in_calls(c, pcm, {total});
  ASSERT_GT(whole.chunks.size(), 2u);
  std::vector<size_t> ones(12007, 1);
  // The size is read before the push, so the last call carries 200007 - 12007 = 188000 bytes.
  ones.push_back(total - ones.size());
  EXPECT_EQ(encode_in_calls(c, pcm, ones).bytes, whole.bytes) << "one byte per call, then the rest";
  for (uint32_t seed = 1; seed <= 4; seed++) {
    for (size_t max_call : {size_t{7}, size_t{700}, size_t{70000}}) {
      ChunkedResult r = encode_in_calls(c, pcm, random_calls(total, seed, max_call));
      EXPECT_EQ(r.bytes, whole.bytes) << "seed " << seed << " max " << max_call;
      EXPECT_EQ(r.chunks, whole.chunks) << "seed " << seed << " max " << max_call;
    }
  }
}

}  // namespace qxtest

// The variadic part is needed because the preprocessor splits ChunkConfig{...} at its commas. Use
// this at global scope, as it opens namespace qxtest itself.
#define QX_CHUNKING_SUITE(prefix, ...)                                                   \
  namespace qxtest {                                                                    \
  INSTANTIATE_TEST_SUITE_P(prefix, Chunking, ::testing::Values(__VA_ARGS__), chunk_config_name); \
  }
