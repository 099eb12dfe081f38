// DVD LPCM frames decoded by pcm_dvd and HDMV LPCM frames by pcm_bluray.
#include <gtest/gtest.h>

#include "av_decoder.h"
#include "interop_support.h"

namespace qxinterop {
namespace {

struct Case {
  int32_t rate, channels, bits_code;
  bool big_endian, timestamped;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  return std::to_string(c.rate) + "_" + std::to_string(c.channels) + "ch_bits" +
         std::to_string(c.bits_code) + (c.big_endian ? "_be" : "_le") +
         (c.timestamped ? "_ts" : "");
}

// Every configuration the settings checks admit for a type.
std::vector<Case> admitted(int32_t pcm_type) {
  std::vector<Case> cases;
  for (int32_t rate : {48000, 96000})
    for (int32_t channels = 1; channels <= 8; channels++)
      for (int32_t bits_code : {0, 1, 2}) {
        pcm_a_settings s = qxtest::make_settings(pcm_type, channels, bits_code);
        if (pcmOutAudioCheckSettings(&s, 0, rate) != 0) continue;
        cases.push_back({rate, channels, bits_code, (channels + bits_code) % 2 == 1,
                         (channels + bits_code) % 3 == 0});
      }
  return cases;
}

struct EncodedRun {
  std::vector<uint8_t> pcm;
  Encoded encoded;
  EncodeJob job;
};

EncodedRun encode_case(int32_t pcm_type, const Case& c) {
  EncodedRun run;
  const int width = sample_width(c.bits_code);
  const size_t periods = static_cast<size_t>(c.rate) / 10 + 4 * 37;  // a zero-filled last frame
  run.pcm = qxtest::random_bytes(periods * static_cast<size_t>(width * c.channels),
                                 static_cast<uint32_t>(pcm_type * 100 + c.channels * 7 + c.bits_code));
  run.job = EncodeJob{pcm_type, c.channels, c.bits_code, c.rate};
  run.job.big_endian = c.big_endian;
  run.job.timestamped = c.timestamped;
  run.job.first_period = 96000;
  run.job.seed = static_cast<uint32_t>(c.channels + 10 * c.bits_code);
  run.encoded = encode(run.job, run.pcm);
  return run;
}

int64_t first_time(const EncodedRun& run) {
  return run.job.timestamped ? 27000000 * run.job.first_period / run.job.rate : 0;
}

// The last frame is zero-filled to full size: compare the input, then zeros.
std::vector<int32_t> with_zero_tail(std::vector<int32_t> samples, size_t total) {
  samples.resize(total, 0);
  return samples;
}

class DvdInterop : public ::testing::TestWithParam<Case> {};

// pcm_dvd reads the 3-byte audio frame header that a DVD program stream puts
// in front of each frame: byte 1 holds the quantisation (bits 7-6), the
// sampling frequency (bits 5-4) and the channel count minus one (bits 2-0).
// The stream header carries all of it.
std::vector<uint8_t> dvd_frame_header(const std::vector<uint8_t>& stream_header) {
  const uint8_t b4 = stream_header[4];
  const uint8_t quantisation = (b4 >> 5) & 3;
  const uint8_t frequency = b4 & 1;
  const uint8_t channels = (b4 >> 2) & 7;
  return {static_cast<uint8_t>(((b4 >> 1) & 1) << 7 | (b4 >> 7) << 6),
          static_cast<uint8_t>(quantisation << 6 | frequency << 4 | channels), stream_header[5]};
}

TEST_P(DvdInterop, DecodesEverySample) {
  const Case& c = GetParam();
  EncodedRun run = encode_case(PCM_TYPE_DVD_LPCM, c);
  ASSERT_GT(run.encoded.packets.size(), 2u);
  const int width = sample_width(c.bits_code);
  auto expected = input_samples(run.pcm, width, c.big_endian);
  if (c.bits_code == 1) expected = keep_20_bits(expected);

  // The library's own reader unpacks every configuration.
  streamdec::decoded_stream own = streamdec::decode(run.encoded.stream);
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(own.samples, with_zero_tail(expected, own.samples.size()));
  std::vector<int> periods;
  for (const auto& f : own.frames) periods.push_back(f.samples);
  EXPECT_TRUE(timeline_follows_audio(run.encoded, periods, c.rate, first_time(run)));

  // pcm_dvd groups 20- and 24-bit samples four at a time in interleaved
  // order, which is the DVD grouping of two sample periods only for one and
  // two channels; beyond that the reader above is the judge.
  if (c.bits_code != 0 && c.channels > 2) return;
  AvDecoder dec("pcm_dvd", c.rate, c.channels, 16 + 4 * c.bits_code, width == 2 ? 16 : 24);
  ASSERT_TRUE(dec.ok()) << dec.error();
  const std::vector<uint8_t> header = dvd_frame_header(run.encoded.packets[0].bytes);
  for (size_t i = 1; i < run.encoded.packets.size(); i++) {
    std::vector<uint8_t> packet = header;
    const auto& frame = run.encoded.packets[i].bytes;
    packet.insert(packet.end(), frame.begin(), frame.end());
    ASSERT_EQ(dec.decode(packet), periods[i - 1]) << "frame " << i - 1 << ": " << dec.error();
  }
  EXPECT_EQ(dec.channels(), c.channels);
  EXPECT_EQ(dec.sample_rate(), c.rate);
  EXPECT_EQ(dec.samples(), with_zero_tail(expected, dec.samples().size()));
}

INSTANTIATE_TEST_SUITE_P(Admitted, DvdInterop, ::testing::ValuesIn(admitted(PCM_TYPE_DVD_LPCM)),
                         case_name);

class HdmvInterop : public ::testing::TestWithParam<Case> {};

// pcm_bluray hands channels out in libavutil's native order of the layout the
// channel assignment code names: stereo, quad(side), 5.1(side) = FL FR FC LFE
// SL SR, 7.1 = FL FR FC LFE BL BR SL SR. The stream carries 5.1 as L R C Ls
// Rs LFE and 7.1 as L R C Ls Lb Rb Rs LFE (the host's order, unchanged by the
// library), so decoder channel k is stream channel decoder_from_stream[k].
const char* decoder_layout(int channels) {
  switch (channels) {
    case 2: return "stereo";
    case 4: return "quad(side)";
    case 6: return "5.1(side)";
    default: return "7.1";
  }
}

std::vector<int> decoder_from_stream(int channels) {
  switch (channels) {
    case 6: return {0, 1, 2, 5, 3, 4};
    case 8: return {0, 1, 2, 7, 4, 5, 3, 6};
    default: {
      std::vector<int> same(static_cast<size_t>(channels));
      for (int i = 0; i < channels; i++) same[static_cast<size_t>(i)] = i;
      return same;
    }
  }
}

TEST_P(HdmvInterop, DecodesEverySample) {
  const Case& c = GetParam();
  EncodedRun run = encode_case(PCM_TYPE_HDMV_LPCM, c);
  ASSERT_GT(run.encoded.packets.size(), 2u);
  const int width = sample_width(c.bits_code);
  const auto expected = input_samples(run.pcm, width, c.big_endian);

  // pcm_bluray refuses the 20-bit width code; the payload is the 3-byte
  // container it names, so a copy of the header is relabelled 24-bit.
  AvDecoder dec("pcm_bluray", c.rate, c.channels, 0, width == 2 ? 16 : 24);
  ASSERT_TRUE(dec.ok()) << dec.error();
  std::vector<int> periods;
  for (size_t i = 1; i < run.encoded.packets.size(); i++) {
    std::vector<uint8_t> packet = run.encoded.packets[i].bytes;
    if (c.bits_code == 1) packet[3] = static_cast<uint8_t>((packet[3] & 0x3F) | 0xC0);
    int got = dec.decode(packet);
    ASSERT_GT(got, 0) << "frame " << i - 1 << ": " << dec.error();
    periods.push_back(got);
  }
  ASSERT_EQ(dec.channels(), c.channels);
  ASSERT_EQ(dec.layout_name(), decoder_layout(c.channels));
  EXPECT_EQ(dec.sample_rate(), c.rate);
  EXPECT_TRUE(timeline_follows_audio(run.encoded, periods, c.rate, first_time(run)));

  // Back to stream order, then compare.
  const std::vector<int> map = decoder_from_stream(c.channels);
  const std::vector<int32_t>& out = dec.samples();
  std::vector<int32_t> in_stream_order(out.size());
  const size_t n = static_cast<size_t>(c.channels);
  for (size_t p = 0; p < out.size() / n; p++)
    for (size_t k = 0; k < n; k++) in_stream_order[p * n + static_cast<size_t>(map[k])] = out[p * n + k];
  EXPECT_EQ(in_stream_order, with_zero_tail(expected, in_stream_order.size()));

  // The library's own reader agrees, header checks included.
  streamdec::decoded_stream own = streamdec::decode(run.encoded.stream);
  ASSERT_TRUE(own.ok) << own.error;
  EXPECT_EQ(own.samples, with_zero_tail(expected, own.samples.size()));
}

INSTANTIATE_TEST_SUITE_P(Admitted, HdmvInterop, ::testing::ValuesIn(admitted(PCM_TYPE_HDMV_LPCM)),
                         case_name);

}  // namespace
}  // namespace qxinterop
