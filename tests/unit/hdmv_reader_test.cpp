// The HDMV LPCM stream reader: known frames, every problem it reports with its
// offset and frame, and damaged input that must never crash it.
#include <gtest/gtest.h>

#include "recording_host.h"
#include "streamdec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Three frames of 48 kHz stereo 16-bit audio from the library.
Bytes three_frames() {
  // Each 960-byte payload is 240 sample pairs of 4 bytes and gets a 4-byte header, so the result
  // is 8 + 3 * 964 = 2900 bytes. The checks are EXPECT because ASSERT cannot be used in a function
  // that returns a value.
  qxtest::Session session;
  EXPECT_TRUE(session.open(qxtest::make_settings(PCM_TYPE_HDMV_LPCM, 2, 0)));
  EXPECT_EQ(session.put(qxtest::random_bytes(3 * 960, 2)), 0);
  EXPECT_EQ(session.done(), 0);
  return session.stream.bytes;
}

TEST(HdmvReader, ReadsAKnownFrame) {
  // The size field 0x03C0 is 960, the payload that resize then pads with zeros. Samples are
  // big-endian and signed: 12 34 reads as 0x1234, while AB CD has its top bit set and reads as
  // 0xABCD - 0x10000 = -21555.
  Bytes s = {0x48, 0x44, 0x4D, 0x56, 0x0D, 0x01, 0x00, 0x00, 0x03, 0xC0, 0x31, 0x40,
             0x12, 0x34, 0xAB, 0xCD};
  s.resize(8 + 4 + 960, 0);
  auto d = streamdec::decode(s);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.info.tag, "HDMV");
  EXPECT_EQ(d.info.pcm_type, 13);
  EXPECT_EQ(d.info.channels, 2);
  EXPECT_EQ(d.info.bits, 16);
  EXPECT_EQ(d.info.sample_rate, 48000);
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0].offset, 8u);
  EXPECT_EQ(d.frames[0].size, 964u);
  EXPECT_EQ(d.frames[0].samples, 240);
  ASSERT_EQ(d.samples.size(), 480u);
  EXPECT_EQ(d.samples[0], 0x1234);
  EXPECT_EQ(d.samples[1], 0xABCD - 0x10000);

  Bytes eight = {0x48, 0x44, 0x4D, 0x56, 0x0D, 0x37, 0x00, 0x00, 0x2D, 0x00, 0xB4, 0xC0,
                 0x12, 0x34, 0x56, 0xFE, 0xDC, 0xBA};
  eight.resize(8 + 4 + 11520, 0);
  d = streamdec::decode(eight);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_EQ(d.info.channels, 8);
  EXPECT_EQ(d.info.bits, 24);
  EXPECT_EQ(d.info.sample_rate, 96000);
  ASSERT_EQ(d.samples.size(), 480u * 8);
  EXPECT_EQ(d.samples[0], 0x123456);
  EXPECT_EQ(d.samples[1], 0xFEDCBA - 0x1000000);
}

TEST(HdmvReader, ReportsTheFirstProblem) {
  const Bytes good = three_frames();
  ASSERT_EQ(good.size(), 8u + 3 * 964);
  const size_t second = 8 + 964;  // the frame damaged below
  struct Case {
    const char* what;
    size_t at;
    uint8_t value;
    size_t cut;  // bytes removed from the end
    size_t offset;
    // Index of the frame at fault, or -1 when the stream header itself is rejected.
    int frame;
  };
  // The cut rows write the 'H' that is already there, so the cut is their sole damage. Cutting 962
  // of the last 964 bytes leaves half a frame header and reports the frame start, 1936; cutting
  // 960 leaves the header and reports the payload start, 1940. Byte 5 set to 0x21 passes the
  // header checks and fails against frame 0, hence offset 8.
  const Case cases[] = {
      {"tag", 3, 'W', 0, 0, -1},
      {"type byte", 4, 0x0C, 0, 4, -1},
      {"rate field", 5, 0x41, 0, 5, -1},
      {"width code 3", 5, 0x19, 0, 5, -1},
      {"odd channel count", 5, 0x02, 0, 5, -1},
      {"byte 6", 6, 0x80, 0, 6, -1},
      {"payload size", second + 1, 0xC1, 0, second, 1},
      {"payload size high byte", second, 0x13, 0, second, 1},
      {"channel assignment", second + 2, 0x71, 0, second + 2, 1},
      {"rate code", second + 2, 0x34, 0, second + 2, 1},
      {"width code", second + 3, 0x80, 0, second + 3, 1},
      {"reserved bits", second + 3, 0x41, 0, second + 3, 1},
      {"header differs from the frames", 5, 0x21, 0, 8, 0},
      {"cut inside the last payload", 0, 'H', 1, 8 + 2 * 964 + 4, 2},
      {"cut inside the last frame header", 0, 'H', 962, 8 + 2 * 964, 2},
      {"cut right after a frame header", 0, 'H', 960, 8 + 2 * 964 + 4, 2},
  };
  for (const Case& c : cases) {
    Bytes s = good;
    s[c.at] = c.value;
    s.resize(s.size() - c.cut);
    auto d = streamdec::decode_hdmv_lpcm(s);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_FALSE(d.error.empty()) << c.what;
    EXPECT_EQ(d.error_offset, c.offset) << c.what << ": " << d.error;
    EXPECT_EQ(d.error_frame, c.frame) << c.what << ": " << d.error;
    // Frames before the damaged one are kept, so their count equals its index; the guard keeps -1
    // out of the cast.
    if (c.frame > 0) {
      EXPECT_EQ(d.frames.size(), static_cast<size_t>(c.frame)) << c.what;
    }
  }
}

void expect_sane(const streamdec::decoded_stream& d, size_t size) {
  if (d.ok) {
    EXPECT_TRUE(d.error.empty());
    // Success means that the 8-byte header and the frames account for the whole input, with
    // nothing left over.
    size_t covered = 8;
    for (const auto& f : d.frames) covered += f.size;
    EXPECT_EQ(covered, size);
  } else {
    EXPECT_FALSE(d.error.empty());
    EXPECT_LE(d.error_offset, size);
    EXPECT_GE(d.error_frame, -1);
    EXPECT_LE(d.error_frame, static_cast<int>(d.frames.size()));
  }
}

// The sanitizer builds catch any read outside the stream.
TEST(HdmvReader, DamagedInputNeverCrashes) {
  const Bytes good = three_frames();
  for (size_t n = 0; n <= good.size(); n++) {
    auto d = streamdec::decode_hdmv_lpcm(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
    expect_sane(d, n);
    // A bare 8-byte header counts as a valid stream with no frames. The n >= 8 test must come
    // first, as n - 8 wraps for smaller values.
    EXPECT_EQ(d.ok, n >= 8 && (n - 8) % 964 == 0)
        << "a cut at " << n << " leaves whole frames only there";
  }
  const Bytes noise = qxtest::random_bytes(4096, 78);
  for (size_t k = 0; k < 3000; k++) {
    Bytes bad = good;
    // Mostly the headers, where the reader takes its decisions.
    const size_t spots[] = {k % 8, 8 + k % 4, 972 + k % 4, k % bad.size()};
    // The | 1 makes the mask non-zero, so the chosen byte does change.
    bad[spots[k % 4]] ^= noise[k % noise.size()] | 1;
    bad.resize(bad.size() - k % 13);
    expect_sane(streamdec::decode(bad), bad.size());
  }
  for (uint32_t seed = 0; seed < 300; seed++) {
    Bytes junk = qxtest::random_bytes(seed * 11 % 3000, seed);
    // Tag, type and bytes 6 and 7 are made valid so that the junk can reach the frame parser;
    // shorter input stays as it is, which keeps these writes in bounds.
    if (junk.size() >= 8) {
      junk[0] = 'H', junk[1] = 'D', junk[2] = 'M', junk[3] = 'V', junk[4] = 0x0D;
      junk[5] = static_cast<uint8_t>(junk[5] & 0x1F);
      junk[6] = 0, junk[7] = 0;
    }
    expect_sane(streamdec::decode_hdmv_lpcm(junk), junk.size());
  }
}

}  // namespace
