// SMPTE 302M packets: the packet header, the pair groups with their bits in
// transmission order, V set, and the block-start flag counted in pairs.
#include <gtest/gtest.h>

#include "api/encoder.h"
#include "recording_host.h"

using qxtest::make_settings;
using qxtest::Session;
using Bytes = std::vector<uint8_t>;

namespace {

// The iterators are not range-checked, so from + n must stay within v; a stream shorter than a
// test expects would be read past its end.
Bytes slice(const Bytes& v, size_t from, size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

// The stream of one frame of slot 0 whose every sample period holds `period`.
Bytes one_frame(int32_t channels, int32_t bits_code, int32_t code, int32_t options,
                const Bytes& period) {
  // The session lives only inside this helper, so the recorded bytes are handed back by value
  // before its destructor frees the encoder. The result starts with the 8-byte stream header, then
  // the 4-byte packet header, then the pair groups.
  Session s;
  EXPECT_TRUE(s.open(make_settings(PCM_TYPE_AES3_302M, channels, bits_code), 48000, options, code));
  Bytes pcm;
  // The period sizes used in this file divide slot 0's frame exactly, so the loop stops at one
  // full frame: 7680 bytes for 16-bit stereo at code 3 is 1920 copies of a 4-byte period.
  while (pcm.size() < static_cast<size_t>(s.enc->in_frame_bytes[0]))
    pcm.insert(pcm.end(), period.begin(), period.end());
  EXPECT_EQ(s.put(pcm), 0);
  // One chunk for the stream header and one for the packet; a third would mean that more than one
  // frame was written.
  EXPECT_EQ(s.stream.chunk_list().size(), 2u);
  return s.stream.bytes;
}

// Pins the exact bits of a group. With the 16-bit pair 0x1234, 0xABCD the first sample goes out
// lowest bit first, so 0x34 becomes 0x2C and 0x12 becomes 0x48. The high nibble of 0x9B is V
// (0x80) with the block-start flag (0x10), and its low nibble begins the second sample. The
// closing 0x58 ends with that subframe's own V, 0x08.
TEST(Aes3302m, HeaderAndFirstGroups) {
  struct Case {
    const char* what;
    int32_t channels, bits_code, code, options;
    Bytes period, header, group0, group1;  // group1: the next period's first group
  };
  // The first two header bytes hold the payload size without the header itself: 0x2580 is 9600, or
  // 1920 groups of 5 bytes. Big-endian rows give the same samples byte-swapped and must yield the
  // same groups. group1 differs from group0 by the cleared flag bit alone, for example 0x8B
  // against 0x9B.
  const Case cases[] = {
      {"16 bits",
       2,
       0,
       3,
       0,
       {0x34, 0x12, 0xCD, 0xAB},
       {0x25, 0x80, 0x00, 0x00},
       {0x2C, 0x48, 0x9B, 0x3D, 0x58},
       {0x2C, 0x48, 0x8B, 0x3D, 0x58}},
      {"16 bits big-endian",
       2,
       0,
       3,
       1,
       {0x12, 0x34, 0xAB, 0xCD},
       {0x25, 0x80, 0x00, 0x00},
       {0x2C, 0x48, 0x9B, 0x3D, 0x58},
       {0x2C, 0x48, 0x8B, 0x3D, 0x58}},
      {"24 bits",
       2,
       2,
       3,
       0,
       {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB},
       {0x34, 0x80, 0x00, 0x20},
       {0x6A, 0x2C, 0x48, 0x9F, 0x7B, 0x3D, 0x58},
       {0x6A, 0x2C, 0x48, 0x8F, 0x7B, 0x3D, 0x58}},
      {"24 bits big-endian",
       2,
       2,
       3,
       1,
       {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF},
       {0x34, 0x80, 0x00, 0x20},
       {0x6A, 0x2C, 0x48, 0x9F, 0x7B, 0x3D, 0x58},
       {0x6A, 0x2C, 0x48, 0x8F, 0x7B, 0x3D, 0x58}},
      {"20 bits",
       2,
       1,
       3,
       0,
       {0x50, 0x34, 0x12, 0xE0, 0xCD, 0xAB},
       {0x2D, 0x00, 0x00, 0x10},
       {0xA2, 0xC4, 0x89, 0x7B, 0x3D, 0x58},
       {0xA2, 0xC4, 0x88, 0x7B, 0x3D, 0x58}},
      // The four lowest container bits are not carried.
      {"20 bits, low bits set",
       2,
       1,
       3,
       0,
       {0x5F, 0x34, 0x12, 0xE9, 0xCD, 0xAB},
       {0x2D, 0x00, 0x00, 0x10},
       {0xA2, 0xC4, 0x89, 0x7B, 0x3D, 0x58},
       {0xA2, 0xC4, 0x88, 0x7B, 0x3D, 0x58}},
      {"20 bits big-endian",
       2,
       1,
       3,
       1,
       {0x12, 0x34, 0x5F, 0xAB, 0xCD, 0xE0},
       {0x2D, 0x00, 0x00, 0x10},
       {0xA2, 0xC4, 0x89, 0x7B, 0x3D, 0x58},
       {0xA2, 0xC4, 0x88, 0x7B, 0x3D, 0x58}},
      // Negative full-scale and one: every bit position reaches its place.
      {"16 bits extremes",
       2,
       0,
       3,
       0,
       {0x00, 0x80, 0x01, 0x00},
       {0x25, 0x80, 0x00, 0x00},
       {0x00, 0x01, 0x98, 0x00, 0x08},
       {0x00, 0x01, 0x88, 0x00, 0x08}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes stream = one_frame(c.channels, c.bits_code, c.code, c.options, c.period);
    EXPECT_EQ(slice(stream, 8, 4), c.header);
    EXPECT_EQ(slice(stream, 12, c.group0.size()), c.group0);
    EXPECT_EQ(slice(stream, 12 + c.group0.size(), c.group1.size()), c.group1);
    // The last group of the frame carries no flag either.
    EXPECT_EQ(slice(stream, stream.size() - c.group1.size(), c.group1.size()), c.group1);
  }
}

TEST(Aes3302m, HeaderCodesChannelsWidthAndSize) {
  struct Case {
    int32_t channels, bits_code, code;
    Bytes header;
  };
  // Byte 2 steps by 0x40 for each further pair, from 0x00 for two channels to 0xC0 for eight. Byte
  // 3 is 0x00, 0x10 or 0x20 for bits codes 0, 1 and 2. In the first row 0xDAF8 is 56056, which is
  // 2002 x 28.
  const Case cases[] = {
      {8, 2, 1, {0xDA, 0xF8, 0xC0, 0x20}},  // 2002 x 4 x 7 payload bytes
      {4, 0, 3, {0x4B, 0x00, 0x40, 0x00}},
      {6, 1, 8, {0x38, 0x40, 0x80, 0x10}},
      {2, 2, 4, {0x2B, 0xCE, 0x00, 0x20}},  // slot 0: 1602 x 7
  };
  for (const Case& c : cases) {
    const Bytes stream = one_frame(c.channels, c.bits_code, c.code, 0, {0, 0, 0, 0, 0, 0});
    EXPECT_EQ(slice(stream, 8, 4), c.header) << c.channels << "ch bits " << c.bits_code;
  }
}

// The block-start flag marks the first pair of every 192/Q-th period of each
// frame, Q being the number of pairs, and nothing else; V is set in both
// subframes. Silence shows the flag bits alone.
TEST(Aes3302m, BlockStartFlagAcrossFrames) {
  struct Case {
    int32_t channels, bits_code, code;
  };
  const Case cases[] = {{2, 0, 4}, {8, 0, 4}, {4, 2, 3}, {6, 1, 7}, {8, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + "ch bits " + std::to_string(c.bits_code));
    Session s;
    ASSERT_TRUE(
        s.open(make_settings(PCM_TYPE_AES3_302M, c.channels, c.bits_code), 48000, 0, c.code));
    const size_t in0 = static_cast<size_t>(s.enc->in_frame_bytes[0]);
    const size_t in1 = static_cast<size_t>(s.enc->in_frame_bytes[1]);
    // Both frames go in with one call, each at its own slot's size, because at code 4 slot 1 is
    // one period shorter than slot 0.
    ASSERT_EQ(s.put(Bytes(in0 + in1)), 0);
    const size_t pairs = static_cast<size_t>(c.channels / 2);
    // Two channels give a flag every 192 periods, four every 96, six every 64 and eight every 48.
    const size_t every = 192 / pairs;
    // A group is two subframes of the sample width plus four flag bits: 2 x (16 + 4) bits are 5
    // bytes, 2 x 24 are 6 and 2 x 28 are 7.
    const size_t group_bytes = c.bits_code == 0 ? 5 : c.bits_code == 1 ? 6 : 7;
    const int32_t* samples = s.enc->frame_samples;
    size_t at = 8;
    for (int frame = 0; frame < 2; frame++) {
      at += 4;
      for (size_t p = 0; p < static_cast<size_t>(samples[frame]); p++)
        for (size_t q = 0; q < pairs; q++, at += group_bytes) {
          const bool f = q == 0 && p % every == 0;
          Bytes group(group_bytes, 0);
          // The first subframe's flag bits follow its sample, so they fill a high nibble after 16
          // or 24 bits but a low nibble after 20. That is why V and F are 0x80 and 0x10 in two
          // cases, 0x08 and 0x01 in the other.
          if (c.bits_code == 0)
            group = {0, 0, static_cast<uint8_t>(0x80 | (f ? 0x10 : 0)), 0, 0x08};
          if (c.bits_code == 1)
            group = {0, 0, static_cast<uint8_t>(0x08 | (f ? 1 : 0)), 0, 0, 0x08};
          if (c.bits_code == 2)
            group = {0, 0, 0, static_cast<uint8_t>(0x80 | (f ? 0x10 : 0)), 0, 0, 0x08};
          ASSERT_EQ(slice(s.stream.bytes, at, group_bytes), group)
              << "frame " << frame << " period " << p << " pair " << q;
        }
    }
    // Reaching the exact end shows that nothing follows the last group of frame 1.
    EXPECT_EQ(at, s.stream.bytes.size());
  }
}

TEST(Aes3302m, StereoAtCode4FlagsNineGroupsPerFrame) {
  Session s;
  ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_302M, 2, 0), 48000, 0, 4));
  ASSERT_EQ(s.put(Bytes(4 * (1602 + 1601))), 0);
  std::vector<size_t> flagged[2];
  size_t at = 8;
  for (int frame = 0; frame < 2; frame++) {
    at += 4;
    for (size_t p = 0; p < (frame == 0 ? 1602u : 1601u); p++, at += 5)
      if (s.stream.bytes[at + 2] & 0x10) flagged[frame].push_back(p);
  }
  // The next multiple, 1728, lies beyond both frame lengths. Frame 0 ends 66 periods into a block,
  // so a count carried over would put frame 1's first flag at period 126 instead of 0.
  const std::vector<size_t> expected = {0, 192, 384, 576, 768, 960, 1152, 1344, 1536};
  EXPECT_EQ(flagged[0], expected);
  EXPECT_EQ(flagged[1], expected) << "the next frame starts again at its first period";
}

}  // namespace
