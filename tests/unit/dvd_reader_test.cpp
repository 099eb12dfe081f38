// The DVD LPCM stream reader: known frames, every problem it reports with its
// offset and frame, and damaged input that must never crash it.
#include <gtest/gtest.h>

#include "recording_host.h"
#include "streamdec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes hand-built and damaged DVD LPCM streams and checks the samples, the frame list and the
// reported error position. The small cases join an 8-byte header to one group of sample bytes and
// fill the frame with zeros, so just the leading samples need working out by hand. The damage test
// takes a real stream from the encoder session, cuts it at each length, flips bits in it, and then
// tries random bytes behind a valid tag. Those results all pass through one consistency check,
// which holds whether decoding succeeds or fails.
Bytes header(uint8_t byte4) { return {'L', 'P', 'C', 'M', byte4, 0x80, 0x00, 0x00}; }

// A stream of one frame whose first group is `group`, the rest zero.
Bytes one_frame(uint8_t byte4, const Bytes& group, size_t frame_bytes) {
  Bytes s = header(byte4);
  s.insert(s.end(), group.begin(), group.end());
  s.resize(8 + frame_bytes, 0);
  return s;
}

TEST(DvdReader, ReadsTheWorkedGroups) {
  struct Case {
    const char* what;
    uint8_t byte4;
    size_t frame_bytes;
    Bytes group;
    std::vector<int32_t> first;
  };
  // A group stores the upper 16 bits of its samples first, big-endian, then their low bits. In the
  // 24-bit row 12 34 pairs with the later 56 to give 0x123456. In the 20-bit rows each low byte
  // serves two samples, high nibble first: 5E gives 5 to the first and E to the second, and the
  // result sits in the top of a 24-bit value. Subtracting 0x1000000 or 0x10000 writes the negative
  // value that sign extension must produce.
  const Case cases[] = {
      {"stereo 24-bit", 0x44, 480,
       {0x12, 0x34, 0xAB, 0xCD, 0x78, 0x9A, 0x13, 0x57, 0x56, 0xEF, 0xBC, 0x9B},
       {0x123456, 0xABCDEF - 0x1000000, 0x789ABC, 0x13579B}},
      {"stereo 20-bit", 0x24, 400,
       {0x12, 0x34, 0xAB, 0xCD, 0x78, 0x9A, 0x13, 0x57, 0x5E, 0xB9},
       {0x123450, 0xABCDE0 - 0x1000000, 0x789AB0, 0x135790}},
      {"mono 20-bit", 0x20, 200, {0x12, 0x34, 0x78, 0x9A, 0x5B}, {0x123450, 0x789AB0}},
      {"stereo 16-bit", 0x04, 320, {0x12, 0x34, 0xAB, 0xCD}, {0x1234, 0xABCD - 0x10000}},
      {"stereo 16-bit at 96 kHz", 0x05, 640, {0x12, 0x34, 0xAB, 0xCD}, {0x1234, 0xABCD - 0x10000}},
  };
  for (const Case& c : cases) {
    auto d = streamdec::decode(one_frame(c.byte4, c.group, c.frame_bytes));
    ASSERT_TRUE(d.ok) << c.what << ": " << d.error;
    ASSERT_EQ(d.frames.size(), 1u) << c.what;
    EXPECT_EQ(d.frames[0].offset, 8u);
    EXPECT_EQ(d.frames[0].size, c.frame_bytes);
    ASSERT_GE(d.samples.size(), c.first.size());
    const auto first = d.samples.begin();
    EXPECT_EQ(std::vector<int32_t>(first, first + static_cast<long>(c.first.size())), c.first)
        << c.what;
    // Bit 0 of byte 4 doubles the periods in a frame, and bits 2 to 4 hold the channel count less
    // one. For 0x44 that is 80 periods of 2 channels, so 160 samples from 480 bytes.
    const size_t periods = (c.byte4 & 1) != 0 ? 160 : 80;
    EXPECT_EQ(d.samples.size(), periods * static_cast<size_t>(((c.byte4 >> 2) & 7) + 1));
  }
}

TEST(DvdReader, AHeaderAloneIsAnEmptyStream) {
  auto d = streamdec::decode_dvd_lpcm(header(0x04));
  EXPECT_TRUE(d.ok) << d.error;
  EXPECT_TRUE(d.frames.empty());
  EXPECT_TRUE(d.samples.empty());
  EXPECT_EQ(d.info.pcm_type, 4);
  EXPECT_EQ(d.info.tag, "LPCM");
}

TEST(DvdReader, ReportsTheFirstProblem) {
  Bytes two_frames = header(0x04);
  two_frames.resize(8 + 2 * 320, 0);
  struct Case {
    const char* what;
    Bytes stream;
    size_t offset;
    int frame;
  };
  Bytes bad_width = header(0x64);
  Bytes bad_tail = header(0x04);
  bad_tail[7] = 0x01;
  // Frame -1 marks a problem found before any frame. A bad byte 7 is reported at offset 6, where
  // the pair of zero bytes starts. A cut frame is reported at its own start, not where the data
  // ends: the 647-byte stream fails at 328, in frame 1.
  const Case cases[] = {
      {"shorter than a header", Bytes{'L', 'P', 'C', 'M', 0x04}, 0, -1},
      {"width code 3", bad_width, 4, -1},
      {"byte 7 not zero", bad_tail, 6, -1},
      {"second frame cut short", Bytes(two_frames.begin(), two_frames.end() - 1), 8 + 320, 1},
      {"one byte of a frame", Bytes(two_frames.begin(), two_frames.begin() + 9), 8, 0},
  };
  for (const Case& c : cases) {
    auto d = streamdec::decode_dvd_lpcm(c.stream);
    EXPECT_FALSE(d.ok) << c.what;
    EXPECT_FALSE(d.error.empty()) << c.what;
    EXPECT_EQ(d.error_offset, c.offset) << c.what << ": " << d.error;
    EXPECT_EQ(d.error_frame, c.frame) << c.what << ": " << d.error;
  }
}

// Every outcome on damaged input is a clean result; the sanitizer builds
// catch any read outside the stream.
void expect_sane(const streamdec::decoded_stream& d, size_t size) {
  if (d.ok) {
    EXPECT_TRUE(d.error.empty());
    // A successful decode must account for the whole stream: the 8 header bytes plus the frame
    // sizes, with nothing left over.
    size_t covered = 8;
    for (const auto& f : d.frames) covered += f.size;
    EXPECT_EQ(covered, size);
  } else {
    EXPECT_FALSE(d.error.empty());
    EXPECT_LE(d.error_offset, size);
    EXPECT_GE(d.error_frame, -1);
    // The failing frame can be at most the one right after those already listed, so its index may
    // equal the list's size but not exceed it.
    EXPECT_LE(d.error_frame, static_cast<int>(d.frames.size()));
  }
}

TEST(DvdReader, DamagedInputNeverCrashes) {
  struct Config {
    int32_t channels, bits_code, rate;
  };
  for (const Config& c : {Config{1, 0, 48000}, Config{3, 1, 96000}, Config{5, 2, 48000}}) {
    qxtest::Session session;
    ASSERT_TRUE(session.open(qxtest::make_settings(PCM_TYPE_DVD_LPCM, c.channels, c.bits_code),
                             c.rate));
    const size_t in_frame = static_cast<size_t>(c.channels) * (c.bits_code == 0 ? 2 : 3) *
                            (c.rate == 48000 ? 80 : 160);
    // Two whole frames and 5 extra bytes make done() pad a third, so the stream ends up with three
    // equal frames.
    ASSERT_EQ(session.put(qxtest::random_bytes(2 * in_frame + 5, 1)), 0);
    ASSERT_EQ(session.done(), 0);
    const Bytes good = session.stream.bytes;
    for (size_t n = 0; n <= good.size(); n++) {
      // Each prefix is copied into a vector of its own, so a read past the cut leaves the
      // allocation instead of landing in the rest of the good stream.
      auto d = streamdec::decode_dvd_lpcm(Bytes(good.begin(), good.begin() + static_cast<long>(n)));
      expect_sane(d, n);
      // The frame size comes from the stream because 20-bit samples take 3 bytes going in but are
      // packed coming out: for 3 channels at 96 kHz, 1440 input bytes become 1200.
      const size_t frame = (good.size() - 8) / 3;
      EXPECT_EQ(d.ok, n >= 8 && (n - 8) % frame == 0)
          << "a cut at " << n << " leaves whole frames only there";
    }
    const Bytes noise = qxtest::random_bytes(4096, 77);
    for (size_t k = 0; k < 2000; k++) {
      Bytes bad = good;
      // A third of the damage in the stream header, where the reader decides most.
      const size_t at = k % 3 == 0 ? noise[k % noise.size()] % 8u : k % bad.size();
      // Setting the lowest bit keeps the mask from being zero, so the chosen byte really changes.
      bad[at] ^= static_cast<uint8_t>(noise[(k * 7) % noise.size()] | 1);
      bad.resize(bad.size() - k % 11);
      expect_sane(streamdec::decode(bad), bad.size());
    }
  }
  for (uint32_t seed = 0; seed < 300; seed++) {
    Bytes junk = qxtest::random_bytes(seed * 7 % 2000, seed);
    if (junk.size() >= 8) {
      // With the tag and the two zero bytes in place, junk gets past those checks, while bytes 4
      // and 5 stay random and choose the format.
      junk[0] = 'L', junk[1] = 'P', junk[2] = 'C', junk[3] = 'M', junk[6] = 0, junk[7] = 0;
    }
    expect_sane(streamdec::decode_dvd_lpcm(junk), junk.size());
  }
}

}  // namespace
