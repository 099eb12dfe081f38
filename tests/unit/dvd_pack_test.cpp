// DVD LPCM sample packing, driven directly on an instance so that every
// channel count 1..8 is reached at every width, also where validation stops
// a host from asking for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "api/encoder.h"
#include "engines/dvd/dvd_lpcm.h"
#include "recording_host.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An instance set up by the engine itself, without New's checks.
class Packer {
 public:
  Packer(int32_t channels, int32_t bits_code, int32_t rate = 48000, bool big_endian = false) {
    enc_.settings.channels_minus_one = channels - 1;
    enc_.settings.bits_code = bits_code;
    enc_.sample_rate = rate;
    enc_.options = big_endian ? 1 : 0;
    enc_.malloc_fn = std::malloc;
    enc_.free_fn = std::free;
    ok_ = qx::dvd::dvd_lpcm_setup(&enc_) == 0;
  }
  ~Packer() {
    qx::release(&enc_, enc_.out_buf);
    qx::release(&enc_, enc_.in_buf);
  }
  Packer(const Packer&) = delete;
  Packer& operator=(const Packer&) = delete;

  bool ok() const { return ok_; }
  size_t in_size() const { return static_cast<size_t>(enc_.in_frame_bytes[0]); }
  size_t out_size() const { return static_cast<size_t>(enc_.out_frame_bytes[0]); }

  // Packs `in` at the start of an otherwise zero input frame. The output
  // buffer is filled with a marker first so that unwritten bytes show.
  Bytes pack(const Bytes& in) {
    std::fill(enc_.in_buf, enc_.in_buf + in_size(), uint8_t{0});
    std::copy(in.begin(), in.begin() + static_cast<long>(std::min(in.size(), in_size())),
              enc_.in_buf);
    std::fill(enc_.out_buf, enc_.out_buf + out_size(), uint8_t{0xEE});
    qx::dvd::dvd_lpcm_pack_frame(&enc_);
    return Bytes(enc_.out_buf, enc_.out_buf + out_size());
  }

 private:
  pcm_encoder enc_{};
  bool ok_ = false;
};

Bytes head(const Bytes& v, size_t n) { return Bytes(v.begin(), v.begin() + static_cast<long>(n)); }

Bytes reverse_samples(Bytes v, size_t width) {
  for (size_t k = 0; k + width <= v.size(); k += width)
    std::reverse(v.begin() + static_cast<long>(k), v.begin() + static_cast<long>(k + width));
  return v;
}

TEST(DvdPack, WorkedGroupExamples) {
  struct Case {
    const char* what;
    int32_t channels, bits_code;
    bool big_endian;
    Bytes in, out;
  };
  const Bytes stereo_group = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB,   // A_0, A_1
                              0xBC, 0x9A, 0x78, 0x9B, 0x57, 0x13};  // B_0, B_1
  const Case cases[] = {
      {"stereo 24-bit", 2, 2, false, stereo_group,
       {0x12, 0x34, 0xAB, 0xCD, 0x78, 0x9A, 0x13, 0x57, 0x56, 0xEF, 0xBC, 0x9B}},
      {"stereo 20-bit", 2, 1, false, stereo_group,
       {0x12, 0x34, 0xAB, 0xCD, 0x78, 0x9A, 0x13, 0x57, 0x5E, 0xB9}},
      {"mono 20-bit", 1, 1, false, {0x56, 0x34, 0x12, 0xBC, 0x9A, 0x78},
       {0x12, 0x34, 0x78, 0x9A, 0x5B}},
      {"stereo 16-bit", 2, 0, false, {0x34, 0x12, 0xCD, 0xAB}, {0x12, 0x34, 0xAB, 0xCD}},
      {"stereo 16-bit, big-endian input", 2, 0, true, {0x34, 0x12, 0xCD, 0xAB},
       {0x34, 0x12, 0xCD, 0xAB}},
      {"stereo 24-bit, big-endian input", 2, 2, true, reverse_samples(stereo_group, 3),
       {0x12, 0x34, 0xAB, 0xCD, 0x78, 0x9A, 0x13, 0x57, 0x56, 0xEF, 0xBC, 0x9B}},
      {"stereo 20-bit, big-endian input", 2, 1, true, reverse_samples(stereo_group, 3),
       {0x12, 0x34, 0xAB, 0xCD, 0x78, 0x9A, 0x13, 0x57, 0x5E, 0xB9}},
  };
  for (const Case& c : cases) {
    Packer p(c.channels, c.bits_code, 48000, c.big_endian);
    ASSERT_TRUE(p.ok());
    Bytes out = p.pack(c.in);
    EXPECT_EQ(head(out, c.out.size()), c.out) << c.what;
    // The rest of the frame is zero input and packs to zero.
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<long>(c.out.size()), out.end(),
                            [](uint8_t b) { return b == 0; }))
        << c.what;
  }
}

// Sample i of a group (A_0..A_(N-1), then B_0..B_(N-1)) carries i in every
// part, so each output byte names the samples it came from.
Bytes numbered_group(size_t channels) {
  Bytes in;
  for (size_t i = 0; i < 2 * channels; i++) {
    const auto n = static_cast<uint8_t>(i);
    in.push_back(static_cast<uint8_t>(n << 4 | 0x0C));  // L: bits 3-0 must not matter at 20 bits
    in.push_back(static_cast<uint8_t>(0x40 | n));       // M
    in.push_back(static_cast<uint8_t>(0x80 | n));       // H
  }
  return in;
}

// "A0/A1 A2/B0 ..." to nibble bytes, sample X_j numbered j for A, N + j for B.
Bytes nibble_bytes(const std::string& table, size_t channels) {
  auto number = [&](char period, char digit) {
    return static_cast<unsigned>((period == 'A' ? 0 : channels) + static_cast<size_t>(digit - '0'));
  };
  Bytes out;
  for (size_t k = 0; k + 5 <= table.size(); k += 6)
    out.push_back(static_cast<uint8_t>(number(table[k], table[k + 1]) << 4 |
                                       number(table[k + 3], table[k + 4])));
  return out;
}

TEST(DvdPack, TwentyBitNibblesPairInGroupOrderForEveryChannelCount) {
  const char* tables[] = {
      "A0/B0",
      "A0/A1 B0/B1",
      "A0/A1 A2/B0 B1/B2",
      "A0/A1 A2/A3 B0/B1 B2/B3",
      "A0/A1 A2/A3 A4/B0 B1/B2 B3/B4",
      "A0/A1 A2/A3 A4/A5 B0/B1 B2/B3 B4/B5",
      "A0/A1 A2/A3 A4/A5 A6/B0 B1/B2 B3/B4 B5/B6",
      "A0/A1 A2/A3 A4/A5 A6/A7 B0/B1 B2/B3 B4/B5 B6/B7",
  };
  for (size_t n = 1; n <= 8; n++) {
    Packer p(static_cast<int32_t>(n), 1);
    ASSERT_TRUE(p.ok());
    Bytes out = p.pack(numbered_group(n));
    Bytes expected;
    for (size_t i = 0; i < 2 * n; i++) {
      expected.push_back(static_cast<uint8_t>(0x80 | i));
      expected.push_back(static_cast<uint8_t>(0x40 | i));
    }
    Bytes nibbles = nibble_bytes(tables[n - 1], n);
    ASSERT_EQ(nibbles.size(), n);
    expected.insert(expected.end(), nibbles.begin(), nibbles.end());
    EXPECT_EQ(head(out, 5 * n), expected) << n << " channels";
    EXPECT_EQ(out[5 * n], 0) << "the next group starts right behind, " << n << " channels";
  }
}

TEST(DvdPack, TwentyFourBitLowBytesFollowBothPeriodsForEveryChannelCount) {
  for (size_t n = 1; n <= 8; n++) {
    Packer p(static_cast<int32_t>(n), 2);
    ASSERT_TRUE(p.ok());
    Bytes out = p.pack(numbered_group(n));
    Bytes expected;
    for (size_t i = 0; i < 2 * n; i++) {
      expected.push_back(static_cast<uint8_t>(0x80 | i));
      expected.push_back(static_cast<uint8_t>(0x40 | i));
    }
    for (size_t i = 0; i < 2 * n; i++) expected.push_back(static_cast<uint8_t>(i << 4 | 0x0C));
    EXPECT_EQ(head(out, 6 * n), expected) << n << " channels";
  }
}

TEST(DvdPack, FrameSizesForEveryChannelCount) {
  struct Case {
    int32_t bits_code, rate;
    size_t in_per_channel, out_per_channel;
  };
  const Case cases[] = {
      {0, 48000, 160, 160}, {1, 48000, 240, 200}, {2, 48000, 240, 240},
      {0, 96000, 320, 320}, {1, 96000, 480, 400}, {2, 96000, 480, 480},
  };
  for (const Case& c : cases)
    for (size_t n = 1; n <= 8; n++) {
      Packer p(static_cast<int32_t>(n), c.bits_code, c.rate);
      ASSERT_TRUE(p.ok());
      const std::string what = std::to_string(n) + "ch bits " + std::to_string(c.bits_code) +
                               " " + std::to_string(c.rate);
      EXPECT_EQ(p.in_size(), c.in_per_channel * n) << what;
      EXPECT_EQ(p.out_size(), c.out_per_channel * n) << what;
    }
}

// Exercised over whole random frames at every width, channel count and rate.
TEST(DvdPack, WholeFrameProperties) {
  for (int32_t rate : {48000, 96000})
    for (int32_t bits_code : {0, 1, 2})
      for (int32_t n = 1; n <= 8; n++) {
        const std::string what = std::to_string(n) + "ch bits " + std::to_string(bits_code) +
                                 " " + std::to_string(rate);
        const size_t width = bits_code == 0 ? 2 : 3;
        Packer le(n, bits_code, rate, false);
        Packer be(n, bits_code, rate, true);
        ASSERT_TRUE(le.ok() && be.ok());
        const Bytes in =
            qxtest::random_bytes(le.in_size(), static_cast<uint32_t>(n * 7 + bits_code));

        EXPECT_EQ(le.pack(Bytes(le.in_size(), 0)), Bytes(le.out_size(), 0))
            << "zero input is silence, " << what;
        const Bytes out = le.pack(in);
        EXPECT_EQ(be.pack(reverse_samples(in, width)), out)
            << "big-endian input is the same samples, " << what;

        if (bits_code == 2) {
          // Only the order of the bytes changes.
          Bytes a = in, b = out;
          std::sort(a.begin(), a.end());
          std::sort(b.begin(), b.end());
          EXPECT_EQ(a, b) << what;
        }
        if (bits_code == 1) {
          Bytes noisy = in;
          for (size_t k = 0; k < noisy.size(); k += 3) noisy[k] ^= static_cast<uint8_t>(k % 15 + 1);
          EXPECT_EQ(le.pack(noisy), out) << "bits 3-0 of a 20-bit sample are not carried, " << what;
        }
      }
}

TEST(DvdPack, ThreeChannelsOfTwentyBitsAt48k) {
  Packer p(3, 1);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.in_size(), 720u);
  EXPECT_EQ(p.out_size(), 600u);
  // In every one of the 40 groups of 15 bytes the second nibble byte pairs
  // channel 2 of the first period with channel 0 of the second.
  Bytes in;
  for (int g = 0; g < 40; g++) {
    Bytes group = numbered_group(3);
    in.insert(in.end(), group.begin(), group.end());
  }
  Bytes out = p.pack(in);
  for (size_t g = 0; g < 40; g++) {
    EXPECT_EQ(out[g * 15 + 12], 0x01) << g;
    EXPECT_EQ(out[g * 15 + 13], 0x23) << g;
    EXPECT_EQ(out[g * 15 + 14], 0x45) << g;
  }
}

}  // namespace
