// Standard LPCM read back by the independent stream reader recovers every
// input sample, for every channel count, width, rate and input byte order.
#include <gtest/gtest.h>

#include "recording_host.h"
#include "streamdec.h"

namespace {

// Container values of host input, little- or big-endian.
std::vector<int32_t> input_samples(const std::vector<uint8_t>& pcm, int width, bool big_endian) {
  std::vector<int32_t> out;
  for (size_t k = 0; k + static_cast<size_t>(width) <= pcm.size(); k += static_cast<size_t>(width)) {
    uint32_t v = 0;
    for (int j = 0; j < width; j++) {
      uint8_t b = pcm[k + static_cast<size_t>(big_endian ? j : width - 1 - j)];
      v = (v << 8) | b;
    }
    out.push_back(streamdec::detail::sign_extend(v, width * 8));
  }
  return out;
}

TEST(StdLpcmRoundTrip, EveryConfiguration) {
  for (int32_t rate : {48000, 96000})
    for (int32_t channels = 1; channels <= 8; channels++)
      for (int32_t bits_code : {0, 1, 2})
        for (int32_t options : {0, 1}) {
          qxtest::Session session;
          ASSERT_TRUE(session.open(qxtest::make_settings(PCM_TYPE_STD_LPCM, channels, bits_code),
                                   rate, options));
          const int width = bits_code == 0 ? 2 : 3;
          // A whole number of periods, not of frames: the last frame is short.
          auto pcm = qxtest::random_bytes(static_cast<size_t>(width * channels) * 1001,
                                          static_cast<uint32_t>(channels * 10 + bits_code));
          ASSERT_EQ(session.put(pcm), 0);
          ASSERT_EQ(session.done(), 0);
          auto d = streamdec::decode(session.stream.bytes);
          ASSERT_TRUE(d.ok) << d.error;
          EXPECT_EQ(d.info.channels, channels);
          EXPECT_EQ(d.info.sample_rate, rate);
          EXPECT_EQ(d.info.bits, bits_code == 0 ? 16 : bits_code == 1 ? 20 : 24);
          EXPECT_EQ(d.samples, input_samples(pcm, width, options & 1))
              << channels << "ch bits " << bits_code << " " << rate << " options " << options;
        }
}

}  // namespace
