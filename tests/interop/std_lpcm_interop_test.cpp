// Standard LPCM frames decoded by libavcodec's big-endian PCM decoders.
#include <gtest/gtest.h>

#include "av_decoder.h"
#include "interop_support.h"

namespace qxinterop {
namespace {

// bits_code picks the sample container through sample_width: 0 means 2 bytes, while 1 and 2 both
// mean 3 bytes.
struct Case {
  int32_t rate, channels, bits_code;
  bool big_endian, timestamped;
};

class StdLpcmInterop : public ::testing::TestWithParam<Case> {};

TEST_P(StdLpcmInterop, DecodesEverySample) {
  const Case& c = GetParam();
  const int width = sample_width(c.bits_code);
  // At 48 kHz this is 4837 periods, or 60 frames of 80 and a remainder of 37; at 96 kHz it is 60
  // frames of 160 and the same 37.
  const size_t periods = static_cast<size_t>(c.rate) / 10 + 37;  // a short last frame
  auto pcm = qxtest::random_bytes(periods * static_cast<size_t>(width * c.channels),
                                  static_cast<uint32_t>(c.channels * 7 + c.bits_code));
  EncodeJob job{PCM_TYPE_STD_LPCM, c.channels, c.bits_code, c.rate};
  job.big_endian = c.big_endian;
  job.timestamped = c.timestamped;
  job.first_period = 48000;
  job.seed = static_cast<uint32_t>(c.channels);
  Encoded e = encode(job, pcm);
  // encode returns no packets when a library call fails, so this also catches a failed encode.
  // Packet 0 is the stream header, hence the loop below starts at 1.
  ASSERT_GT(e.packets.size(), 2u);

  AvDecoder dec(width == 2 ? "pcm_s16be" : "pcm_s24be", c.rate, c.channels, width * 8,
                width == 2 ? 16 : 24);
  ASSERT_TRUE(dec.ok()) << dec.error();
  const int64_t frame_ticks = 45000;
  // Period 48000 falls at 27000000 ticks at 48 kHz and at 13500000 at 96 kHz; untimed runs start
  // at 0.
  const int64_t first = c.timestamped ? 27000000 * job.first_period / c.rate : 0;
  for (size_t i = 1; i < e.packets.size(); i++) {
    const Packet& p = e.packets[i];
    int got = dec.decode(p.bytes);
    ASSERT_GE(got, 0) << dec.error();
    // Each frame starts where the audio before it ends: 1/600 s per frame.
    EXPECT_EQ(p.pts, first + static_cast<int64_t>(i - 1) * frame_ticks) << "frame " << i - 1;
    // The last packet holds only the 37 leftover periods, so its duration is not checked.
    if (i + 1 < e.packets.size()) {
      EXPECT_EQ(static_cast<int64_t>(got) * 27000000 / c.rate, frame_ticks);
    }
  }
  // No keep_20_bits here: for bits_code 1 the low four bits of the container must come through as
  // well.
  EXPECT_EQ(dec.samples(), input_samples(pcm, width, c.big_endian));
}

// Timestamps go to 3 and 6 channels only; byte order alternates with the parity of channels +
// bits_code.
std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (int32_t rate : {48000, 96000})
    for (int32_t channels = 1; channels <= 8; channels++)
      for (int32_t bits_code : {0, 1, 2})
        cases.push_back({rate, channels, bits_code, (channels + bits_code) % 2 == 1,
                         channels % 3 == 0});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, StdLpcmInterop, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           const Case& c = info.param;
                           return std::to_string(c.rate) + "_" + std::to_string(c.channels) +
                                  "ch_bits" + std::to_string(c.bits_code) +
                                  (c.big_endian ? "_be" : "_le") + (c.timestamped ? "_ts" : "");
                         });

}  // namespace
}  // namespace qxinterop
