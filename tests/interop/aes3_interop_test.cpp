// AES3 streams: 302M packets decoded by s302m, 382M frames by the planar
// little-endian PCM decoders, 331M elements by the library's own reader,
// which checks parity, channel numbers, block-start flags and the channel
// status CRC of every 192-period block (libavcodec has no 331M decoder).
#include <gtest/gtest.h>

#include "av_decoder.h"
#include "interop_support.h"

namespace qxinterop {
namespace {

struct Case {
  int32_t pcm_type, channels, bits_code, rate;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return "type" + std::to_string(c.pcm_type) + "_" + std::to_string(c.channels) + "ch_bits" +
         std::to_string(c.bits_code) + "_" + std::to_string(c.rate);
}

// Samples per channel of the five cadence slots, by frame rate code.
constexpr int kCadence[9][5] = {{},
                                {2002, 2002, 2002, 2002, 2002},
                                {2000, 2000, 2000, 2000, 2000},
                                {1920, 1920, 1920, 1920, 1920},
                                {1602, 1601, 1602, 1601, 1602},
                                {1600, 1600, 1600, 1600, 1600},
                                {960, 960, 960, 960, 960},
                                {801, 801, 800, 801, 801},
                                {800, 800, 800, 800, 800}};

class Aes3Interop : public ::testing::TestWithParam<Case> {};

TEST_P(Aes3Interop, EveryFrameRate) {
  const Case& c = GetParam();
  const int width = sample_width(c.bits_code);
  for (int32_t code = 1; code <= 8; code++) {
    SCOPED_TRACE("frame rate code " + std::to_string(code));
    // Seven frames and a part: the cadence wraps and the last frame is zero-filled.
    size_t periods = 0;
    for (int k = 0; k < 7; k++) periods += static_cast<size_t>(kCadence[code][k % 5]);
    periods += 333;
    auto pcm = qxtest::random_bytes(periods * static_cast<size_t>(width * c.channels),
                                    static_cast<uint32_t>(code * 1000 + c.channels * 10 + c.bits_code));
    EncodeJob job{c.pcm_type, c.channels, c.bits_code, c.rate, code};
    job.big_endian = (code + c.channels) % 2 == 1;
    job.timestamped = code % 3 == 0;
    job.first_period = 96000;
    job.seed = static_cast<uint32_t>(code);
    job.max_call = 20000;
    Encoded e = encode(job, pcm);
    ASSERT_GT(e.packets.size(), 7u);
    auto expected = input_samples(pcm, width, job.big_endian);
    // 302M carries 20 bits of a 20-bit container; 331M and 382M all of it.
    if (c.pcm_type == PCM_TYPE_AES3_302M && c.bits_code == 1) expected = keep_20_bits(expected);

    streamdec::decode_options options;
    options.sample_rate = c.rate;
    streamdec::decoded_stream own = streamdec::decode(e.stream, options);
    ASSERT_TRUE(own.ok) << own.error << " at byte " << own.error_offset;
    std::vector<int> frame_periods;
    for (size_t i = 0; i < own.frames.size(); i++) {
      frame_periods.push_back(own.frames[i].samples);
      EXPECT_EQ(own.frames[i].samples, kCadence[code][i % 5]) << "frame " << i;
    }
    const int64_t first = job.timestamped ? 27000000 * job.first_period / c.rate : 0;
    EXPECT_TRUE(timeline_follows_audio(e, frame_periods, c.rate, first));
    expected.resize(own.samples.size(), 0);
    EXPECT_EQ(own.samples, expected);

    if (c.pcm_type == PCM_TYPE_AES3_331M) continue;
    const bool s302m = c.pcm_type == PCM_TYPE_AES3_302M;
    const char* codec = s302m ? "s302m" : width == 2 ? "pcm_s16le_planar" : "pcm_s24le_planar";
    AvDecoder dec(codec, c.rate, c.channels, width * 8, width == 2 ? 16 : 24);
    ASSERT_TRUE(dec.ok()) << dec.error();
    for (size_t i = 1; i < e.packets.size(); i++)
      ASSERT_EQ(dec.decode(e.packets[i].bytes), frame_periods[i - 1])
          << codec << " frame " << i - 1 << ": " << dec.error();
    EXPECT_EQ(dec.channels(), c.channels);
    EXPECT_EQ(dec.samples(), expected) << codec;
  }
}

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (int32_t type : {PCM_TYPE_AES3_302M, PCM_TYPE_AES3_331M, PCM_TYPE_AES3_382M})
    for (int32_t rate : {48000, 96000})
      for (int32_t channels = 1; channels <= 8; channels++)
        for (int32_t bits_code : {0, 1, 2}) {
          if (type == PCM_TYPE_AES3_302M && channels % 2 != 0) continue;
          cases.push_back({type, channels, bits_code, rate});
        }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(All, Aes3Interop, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
}  // namespace qxinterop
