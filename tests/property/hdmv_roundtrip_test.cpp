// HDMV LPCM read back by the independent stream reader recovers every input
// sample, for every channel count, width, rate and input byte order; every
// frame header agrees with the stream header.
#include <gtest/gtest.h>

#include <string>

#include "recording_host.h"
#include "streamdec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Container values of host input; every bit of a 3-byte sample is carried.
std::vector<int32_t> input_samples(const Bytes& pcm, size_t width, bool big_endian) {
  std::vector<int32_t> out;
  for (size_t k = 0; k + width <= pcm.size(); k += width) {
    uint32_t v = 0;
    for (size_t j = 0; j < width; j++) v = (v << 8) | pcm[k + (big_endian ? j : width - 1 - j)];
    out.push_back(streamdec::detail::sign_extend(v, static_cast<int>(width * 8)));
  }
  return out;
}

TEST(HdmvRoundTrip, EveryConfiguration) {
  for (int32_t rate : {48000, 96000})
    for (int32_t channels : {2, 4, 6, 8})
      for (int32_t bits_code : {0, 1, 2})
        for (int32_t options : {0, 1}) {
          const std::string what = std::to_string(channels) + "ch bits " +
                                   std::to_string(bits_code) + " " + std::to_string(rate) +
                                   " options " + std::to_string(options);
          qxtest::Session session;
          ASSERT_TRUE(session.open(qxtest::make_settings(PCM_TYPE_HDMV_LPCM, channels, bits_code),
                                   rate, options))
              << what;
          const size_t width = bits_code == 0 ? 2 : 3;
          // Ends inside a sample: the last frame completes it with zeros.
          const Bytes pcm = qxtest::random_bytes(width * static_cast<size_t>(channels) * 1001 + 1,
                                                 static_cast<uint32_t>(channels * 10 + bits_code));
          ASSERT_EQ(session.put(pcm), 0);
          ASSERT_EQ(session.done(), 0);

          auto d = streamdec::decode(session.stream.bytes);
          ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset << ", " << what;
          EXPECT_EQ(d.info.tag, "HDMV");
          EXPECT_EQ(d.info.pcm_type, PCM_TYPE_HDMV_LPCM);
          EXPECT_EQ(d.info.channels, channels);
          EXPECT_EQ(d.info.sample_rate, rate);
          EXPECT_EQ(d.info.bits, bits_code == 0 ? 16 : bits_code == 1 ? 20 : 24);
          const size_t periods = rate == 48000 ? 240 : 480;
          const size_t frames = (1001 + periods) / periods;
          ASSERT_EQ(d.frames.size(), frames) << what;
          const auto chunks = session.stream.chunk_list();
          for (size_t f = 0; f < frames; f++) EXPECT_EQ(d.frames[f].size, chunks[f + 1].first);

          Bytes padded = pcm;
          padded.resize(pcm.size() + width - 1, 0);  // the partial sample, completed
          auto expected = input_samples(padded, width, options & 1);
          expected.resize(frames * periods * static_cast<size_t>(channels), 0);
          EXPECT_EQ(d.samples, expected) << what;
        }
}

}  // namespace
