// SMPTE 382M frames: no header, one little-endian plane per channel.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/encoder.h"
#include "recording_host.h"

using qxtest::make_settings;
using qxtest::Session;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes slice(const Bytes& v, size_t from, size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

// The frame written for one frame of input whose first periods are `head`
// and the rest `fill`.
Bytes frame_of(int32_t channels, int32_t bits_code, int32_t code, int32_t options,
               const Bytes& head, uint8_t fill = 0) {
  Session s;
  EXPECT_TRUE(s.open(make_settings(PCM_TYPE_AES3_382M, channels, bits_code), 48000, options, code));
  Bytes pcm(static_cast<size_t>(s.enc->in_frame_bytes[0]), fill);
  std::copy(head.begin(), head.end(), pcm.begin());
  EXPECT_EQ(s.put(pcm), 0);
  EXPECT_EQ(s.stream.bytes.size(), 8 + pcm.size());
  return slice(s.stream.bytes, 8, s.stream.bytes.size() - 8);
}

TEST(Aes3382m, ChannelPlanes) {
  struct Case {
    const char* what;
    int32_t channels, bits_code, code, options;
    Bytes head;
    std::vector<std::pair<size_t, Bytes>> expect;  // output offset, bytes
  };
  const Case cases[] = {
      {"stereo 16 bits",
       2,
       0,
       3,
       0,
       {0x34, 0x12, 0xCD, 0xAB, 0x78, 0x56, 0x01, 0xEF},
       {{0, {0x34, 0x12, 0x78, 0x56}}, {3840, {0xCD, 0xAB, 0x01, 0xEF}}}},
      {"stereo 16 bits big-endian",
       2,
       0,
       3,
       1,
       {0x12, 0x34, 0xAB, 0xCD, 0x56, 0x78, 0xEF, 0x01},
       {{0, {0x34, 0x12, 0x78, 0x56}}, {3840, {0xCD, 0xAB, 0x01, 0xEF}}}},
      {"three channels 24 bits big-endian",
       3,
       2,
       8,
       1,
       {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF, 0x0A, 0x0B, 0x0C},
       {{0, {0x56, 0x34, 0x12}}, {2400, {0xEF, 0xCD, 0xAB}}, {4800, {0x0C, 0x0B, 0x0A}}}},
      // The container's low four bits go out as they came.
      {"mono 20 bits", 1, 1, 3, 0, {0x5F, 0x34, 0x12}, {{0, {0x5F, 0x34, 0x12}}}},
      {"eight channels 24 bits at 23.976",
       8,
       2,
       1,
       0,
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
       {{0, {1, 2, 3}}, {6006, {4, 5, 6}}, {6006 * 7, {22, 23, 24}}, {6006 * 8 - 3, {0, 0, 0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes frame = frame_of(c.channels, c.bits_code, c.code, c.options, c.head);
    for (const auto& [at, bytes] : c.expect) EXPECT_EQ(slice(frame, at, bytes.size()), bytes) << at;
  }
}

// One channel: the frame is the input, or with big-endian input every sample
// reversed.
TEST(Aes3382m, MonoFrameIsTheInput) {
  for (int32_t bits_code : {0, 1, 2})
    for (int32_t options : {0, 1}) {
      Session s;
      ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_382M, 1, bits_code), 48000, options, 6));
      auto pcm = qxtest::random_bytes(static_cast<size_t>(s.enc->in_frame_bytes[0]), 21);
      ASSERT_EQ(s.put(pcm), 0);
      Bytes expected = pcm;
      const size_t width = bits_code == 0 ? 2 : 3;
      if (options != 0)
        for (size_t k = 0; k < expected.size(); k += width)
          std::reverse(expected.begin() + static_cast<long>(k),
                       expected.begin() + static_cast<long>(k + width));
      EXPECT_EQ(slice(s.stream.bytes, 8, pcm.size()), expected) << bits_code << " " << options;
    }
}

// A flushed frame zero-filled from period P on ends every plane with zeros;
// the zeros are not gathered at the end of the frame.
TEST(Aes3382m, ZeroFilledTailEndsEveryPlane) {
  Session s;
  ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_382M, 3, 2), 48000, 0, 8));
  const size_t periods = 500;
  ASSERT_EQ(s.put(Bytes(9 * periods, 0xA5)), 0);
  ASSERT_EQ(s.done(), 0);
  const Bytes frame = slice(s.stream.bytes, 8, 3 * 2400);
  for (size_t ch = 0; ch < 3; ch++)
    for (size_t k = 0; k < 800; k++)
      ASSERT_EQ(slice(frame, ch * 2400 + 3 * k, 3), Bytes(3, k < periods ? 0xA5 : 0x00))
          << "channel " << ch << " period " << k;
}

}  // namespace
