// SMPTE 331M elements: the element header with its five-frame sequence
// count, eight channel words per period, parity, and the C bits of the
// channel status block restarting with every element.
#include <gtest/gtest.h>

#include <bit>

#include "api/encoder.h"
#include "recording_host.h"

using qxtest::make_settings;
using qxtest::Session;
using Bytes = std::vector<uint8_t>;

namespace {

Bytes slice(const Bytes& v, size_t from, size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

const Bytes kZeroWord = {0, 0, 0, 0};

// A 331M stream whose every sample period holds `period`, `frames` frames long.
struct Stream331 : Session {
  Stream331(int32_t channels, int32_t bits_code, int32_t code, const Bytes& period, int frames,
            int32_t options = 0) {
    EXPECT_TRUE(open(make_settings(PCM_TYPE_AES3_331M, channels, bits_code), 48000, options, code));
    size_t total = 0;
    for (int k = 0; k < frames; k++) total += static_cast<size_t>(enc->in_frame_bytes[k % 5]);
    Bytes pcm;
    while (pcm.size() < total) pcm.insert(pcm.end(), period.begin(), period.end());
    pcm.resize(total);
    EXPECT_EQ(put(pcm), 0);
    EXPECT_EQ(stream.chunk_list().size(), static_cast<size_t>(frames) + 1);
  }
  // Offset of frame k's element.
  size_t element(int k) const {
    size_t at = 8;
    for (int j = 0; j < k; j++) at += 4 + 32 * static_cast<size_t>(enc->frame_samples[j % 5]);
    return at;
  }
  Bytes word(int frame, size_t period, size_t channel) const {
    return slice(stream.bytes, element(frame) + 4 + 32 * period + 4 * channel, 4);
  }
};

TEST(Aes3331m, ChannelStatusBlock) {
  Stream331 s(2, 0, 3, {0, 0, 0, 0}, 1);
  const Bytes expected = {0x85, 0x08, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,
                          0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0xE0, 0xD2};
  EXPECT_EQ(Bytes(s.enc->channel_status, s.enc->channel_status + 24), expected);
}

// Bit 7 flags valid bits; bits 2-0 count the five-frame sequence only at the
// 29.97 and 59.94 cadences; then the sample count and the channel mask.
TEST(Aes3331m, ElementHeaderPerSlot) {
  struct Case {
    int32_t channels, code;
    std::vector<Bytes> headers;  // frames 0-5
  };
  const Case cases[] = {
      {1,
       4,
       {{0x81, 0x42, 0x06, 0x01},
        {0x82, 0x41, 0x06, 0x01},
        {0x83, 0x42, 0x06, 0x01},
        {0x84, 0x41, 0x06, 0x01},
        {0x85, 0x42, 0x06, 0x01},
        {0x81, 0x42, 0x06, 0x01}}},
      {8,
       7,
       {{0x81, 0x21, 0x03, 0xFF},
        {0x82, 0x21, 0x03, 0xFF},
        {0x83, 0x20, 0x03, 0xFF},
        {0x84, 0x21, 0x03, 0xFF},
        {0x85, 0x21, 0x03, 0xFF},
        {0x81, 0x21, 0x03, 0xFF}}},
      {2,
       3,
       {{0x80, 0x80, 0x07, 0x03},
        {0x80, 0x80, 0x07, 0x03},
        {0x80, 0x80, 0x07, 0x03},
        {0x80, 0x80, 0x07, 0x03},
        {0x80, 0x80, 0x07, 0x03},
        {0x80, 0x80, 0x07, 0x03}}},
      {3,
       1,
       {{0x80, 0xD2, 0x07, 0x07},
        {0x80, 0xD2, 0x07, 0x07},
        {0x80, 0xD2, 0x07, 0x07},
        {0x80, 0xD2, 0x07, 0x07},
        {0x80, 0xD2, 0x07, 0x07},
        {0x80, 0xD2, 0x07, 0x07}}},
      {5,
       8,
       {{0x80, 0x20, 0x03, 0x1F},
        {0x80, 0x20, 0x03, 0x1F},
        {0x80, 0x20, 0x03, 0x1F},
        {0x80, 0x20, 0x03, 0x1F},
        {0x80, 0x20, 0x03, 0x1F},
        {0x80, 0x20, 0x03, 0x1F}}},
  };
  for (const Case& c : cases) {
    Stream331 s(c.channels, 0, c.code, {0, 0}, 6);
    for (int k = 0; k < 6; k++)
      EXPECT_EQ(slice(s.stream.bytes, s.element(k), 4), c.headers[static_cast<size_t>(k)])
          << "code " << c.code << " frame " << k;
  }
}

TEST(Aes3331m, ChannelWords) {
  struct Case {
    const char* what;
    int32_t channels, bits_code, code, options;
    Bytes period;
    std::vector<std::pair<size_t, std::vector<Bytes>>> periods;  // period, its eight words
  };
  const Bytes w0 = {0x08, 0x40, 0x23, 0x41}, w1 = {0x01, 0xD0, 0xBC, 0xCA};
  const Bytes w0_next = {0x00, 0x40, 0x23, 0x81}, w1_next = {0x01, 0xD0, 0xBC, 0x0A};
  const Bytes z = kZeroWord;
  const std::vector<Bytes> first = {w0, w1, z, z, z, z, z, z};
  const std::vector<Bytes> second = {w0_next, w1_next, z, z, z, z, z, z};
  const Case cases[] = {
      {"stereo 16 bits",
       2,
       0,
       3,
       0,
       {0x34, 0x12, 0xCD, 0xAB},
       {{0, first},
        {1, second},
        {192, first},
        {1919, {{0x00, 0x40, 0x23, 0x41}, w1, z, z, z, z, z, z}}}},
      {"stereo 16 bits big-endian",
       2,
       0,
       3,
       1,
       {0x12, 0x34, 0xAB, 0xCD},
       {{0, first}, {1, second}, {192, first}}},
      {"mono 24 bits",
       1,
       2,
       4,
       0,
       {0x56, 0x34, 0x12},
       {{0, {{0x68, 0x45, 0x23, 0x41}, z, z, z, z, z, z, z}}}},
      {"mono 24 bits big-endian",
       1,
       2,
       4,
       1,
       {0x12, 0x34, 0x56},
       {{0, {{0x68, 0x45, 0x23, 0x41}, z, z, z, z, z, z, z}}}},
      // A 20-bit container goes in whole, its low four bits included.
      {"20 bits",
       2,
       1,
       3,
       0,
       {0x5F, 0x34, 0x12, 0x00, 0x00, 0x80},
       {{0, {{0xF8, 0x45, 0x23, 0x41}, {0x01, 0x00, 0x00, 0x48}, z, z, z, z, z, z}}}},
      {"eight channels",
       8,
       0,
       8,
       0,
       {0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0xFF, 0xFF},
       {{0,
         {{0x08, 0x00, 0x00, 0xC0},
          {0x01, 0x10, 0x00, 0x40},
          {0x02, 0x20, 0x00, 0x40},
          {0x03, 0x30, 0x00, 0xC0},
          {0x04, 0x40, 0x00, 0x40},
          {0x05, 0x50, 0x00, 0xC0},
          {0x06, 0x60, 0x00, 0xC0},
          {0x07, 0xF0, 0xFF, 0xCF}}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Stream331 s(c.channels, c.bits_code, c.code, c.period, 1, c.options);
    for (const auto& [p, words] : c.periods)
      for (size_t n = 0; n < 8; n++)
        EXPECT_EQ(s.word(0, p, n), words[n]) << "period " << p << " word " << n;
  }
}

// The mono example of slot 2 at the 29.97 cadence.
TEST(Aes3331m, MonoSlot2Element) {
  Session s;
  ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_331M, 1, 2), 48000, 0, 4));
  ASSERT_EQ(s.put(Bytes(3 * (1602 + 1601))), 0);
  Bytes frame(3 * 1602, 0);
  frame[0] = 0x56;
  frame[1] = 0x34;
  frame[2] = 0x12;
  ASSERT_EQ(s.put(frame), 0);
  const size_t at = 8 + (4 + 32 * 1602) + (4 + 32 * 1601);
  ASSERT_EQ(s.stream.bytes.size(), at + 4 + 32 * 1602);
  EXPECT_EQ(slice(s.stream.bytes, at, 8), (Bytes{0x83, 0x42, 0x06, 0x01, 0x68, 0x45, 0x23, 0x41}));
  for (size_t n = 1; n < 8; n++) EXPECT_EQ(slice(s.stream.bytes, at + 4 + 4 * n, 4), kZeroWord);
}

// C bits follow the channel status block bit by bit, the same in every
// present channel; F marks each block's first period; each element starts a
// new block, so a block cut short by the frame's end is not continued.
TEST(Aes3331m, ChannelStatusBitsAcrossBlocksAndFrames) {
  Stream331 s(3, 0, 4, {0, 0, 0, 0, 0, 0}, 2);
  const auto c_bit = [&](int frame, size_t p, size_t n) {
    return (s.word(frame, p, n)[3] >> 6) & 1;
  };
  const auto f_bit = [&](int frame, size_t p, size_t n) {
    return (s.word(frame, p, n)[0] >> 3) & 1;
  };
  const struct {
    size_t first;
    std::vector<int> bits;
  } runs[] = {
      {0, {1, 0, 1, 0, 0, 0, 0, 1}},    {8, {0, 0, 0, 1, 0, 0, 0, 0}},
      {16, {0, 0, 0, 0, 0, 0, 0, 0}},   {176, {0, 0, 0, 0, 0, 1, 1, 1}},
      {184, {0, 1, 0, 0, 1, 0, 1, 1}},  {192, {1, 0, 1, 0, 0, 0, 0, 1}},
      {1536, {1, 0, 1, 0, 0, 0, 0, 1}},
  };
  for (const auto& run : runs)
    for (size_t i = 0; i < 8; i++)
      for (size_t n = 0; n < 3; n++)
        EXPECT_EQ(c_bit(0, run.first + i, n), run.bits[i])
            << "period " << run.first + i << " ch " << n;

  // Frame 0 holds 1602 periods: eight whole blocks and 66 periods of a ninth.
  std::vector<size_t> starts;
  for (size_t p = 0; p < 1602; p++) {
    if (f_bit(0, p, 0)) starts.push_back(p);
    EXPECT_EQ(f_bit(0, p, 1) + f_bit(0, p, 2), 0) << "only channel 0 carries F";
  }
  EXPECT_EQ(starts, (std::vector<size_t>{0, 192, 384, 576, 768, 960, 1152, 1344, 1536}));
  EXPECT_EQ(c_bit(0, 1601, 0), 0) << "bit 65 of the block";
  EXPECT_EQ(c_bit(0, 1536 + 11, 0), 1) << "bit 11: two-channel mode";
  // Frame 1 starts a block of its own.
  EXPECT_EQ(f_bit(1, 0, 0), 1);
  for (size_t i = 0; i < 8; i++) EXPECT_EQ(c_bit(1, i, 0), runs[0].bits[i]) << i;
  for (size_t p = 1; p < 192; p++) EXPECT_EQ(f_bit(1, p, 0), 0) << p;
}

// Frames of 1920 periods hold exactly ten blocks.
TEST(Aes3331m, TenBlocksPerFrameAt25) {
  Stream331 s(1, 0, 3, {0, 0}, 1);
  std::vector<size_t> starts;
  for (size_t p = 0; p < 1920; p++)
    if ((s.word(0, p, 0)[0] >> 3) & 1) starts.push_back(p);
  ASSERT_EQ(starts.size(), 10u);
  EXPECT_EQ(starts.back(), 1728u);
}

// P makes bits 4-31 of every word even, whatever the sample and C bit.
TEST(Aes3331m, ParityOverSampleAndChannelStatus) {
  for (int32_t bits_code : {0, 1, 2}) {
    Session s;
    ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_331M, 5, bits_code), 48000, 0, 6));
    ASSERT_EQ(s.put(qxtest::random_bytes(static_cast<size_t>(s.enc->in_frame_bytes[0]), 17)), 0);
    for (size_t at = 12; at < s.stream.bytes.size(); at += 4) {
      uint32_t w = 0;
      for (int j = 3; j >= 0; j--) w = (w << 8) | s.stream.bytes[at + static_cast<size_t>(j)];
      if (w == 0) continue;
      EXPECT_EQ(std::popcount(w >> 4) % 2, 0) << "word at " << at;
    }
  }
}

}  // namespace
