// The AES3 stream reader finds damage, names it with its byte offset and
// frame, and survives any input without reading out of bounds.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "recording_host.h"
#include "streamdec.h"

using Bytes = std::vector<uint8_t>;

namespace {

// A valid stream of three frames at the 29.97 cadence.
Bytes valid_stream(int32_t type, int32_t channels, int32_t bits_code) {
  qxtest::Session s;
  EXPECT_TRUE(s.open(qxtest::make_settings(type, channels, bits_code), 48000, 0, 4));
  const size_t width = bits_code == 0 ? 2 : 3;
  EXPECT_EQ(s.put(qxtest::random_bytes(width * static_cast<size_t>(channels) * (1602 + 1601 + 1000),
                                       static_cast<uint32_t>(type))),
            0);
  EXPECT_EQ(s.done(), 0);
  return s.stream.bytes;
}

// Frame offsets at code 4: 302M stereo 16 bits, 331M.
constexpr size_t k302Frame1 = 8 + 4 + 5 * 1602;
constexpr size_t k302Frame2 = k302Frame1 + 4 + 5 * 1601;
constexpr size_t k331Frame1 = 8 + 4 + 32 * 1602;
constexpr size_t k331Frame2 = k331Frame1 + 4 + 32 * 1601;

size_t group302(size_t frame_at, size_t period) { return frame_at + 4 + 5 * period; }
size_t word331(size_t frame_at, size_t period, size_t channel) {
  return frame_at + 4 + 32 * period + 4 * channel;
}

struct Damage {
  const char* what;
  int32_t type, channels;
  std::function<void(Bytes&)> apply;
  std::string error;  // a part of the message
  size_t offset;
  int frame;
};

TEST(Aes3Reader, ReportsTheFirstProblemWithItsOffsetAndFrame) {
  const Damage cases[] = {
      // Stream header.
      {"tag", 12, 2, [](Bytes& b) { b[3] = '4'; }, "\"AES3\"", 0, -1},
      {"type", 12, 2, [](Bytes& b) { b[4] = 0x0D; }, "type byte", 4, -1},
      {"width code", 12, 2, [](Bytes& b) { b[5] |= 0x18; }, "width code 3", 5, -1},
      {"odd 302M", 10, 2, [](Bytes& b) { b[5] = static_cast<uint8_t>(b[5] & ~1); }, "odd channel",
       5, -1},
      {"byte 7", 11, 3, [](Bytes& b) { b[7] = 1; }, "6-7", 6, -1},
      {"short", 11, 3, [](Bytes& b) { b.resize(5); }, "shorter than", 0, -1},
      // 302M packets and groups.
      {"302M size", 10, 2, [](Bytes& b) { b[k302Frame1 + 1] ^= 1; }, "packet size", k302Frame1, 1},
      {"302M channels", 10, 2, [](Bytes& b) { b[k302Frame1 + 2] = 0x40; }, "channel code",
       k302Frame1 + 2, 1},
      {"302M width", 10, 2, [](Bytes& b) { b[k302Frame2 + 3] = 0x20; }, "bits-per-sample",
       k302Frame2 + 3, 2},
      {"302M V of A", 10, 2, [](Bytes& b) { b[group302(k302Frame1, 5) + 2] &= 0x7F; }, "V bit",
       group302(k302Frame1, 5), 1},
      {"302M V of B", 10, 2, [](Bytes& b) { b[group302(k302Frame1, 7) + 4] &= 0xF7; },
       "V bit is not 1 in period 7, channel 1", group302(k302Frame1, 7), 1},
      {"302M U", 10, 2, [](Bytes& b) { b[group302(8, 3) + 2] |= 0x40; }, "U bit", group302(8, 3),
       0},
      {"302M C", 10, 2, [](Bytes& b) { b[group302(8, 3) + 4] |= 0x02; }, "C bit", group302(8, 3),
       0},
      {"302M F set", 10, 2, [](Bytes& b) { b[group302(8, 1) + 2] |= 0x10; }, "block-start bit set",
       group302(8, 1), 0},
      {"302M F missing", 10, 2, [](Bytes& b) { b[group302(8, 192) + 2] &= 0xEF; },
       "block-start bit missing", group302(8, 192), 0},
      {"302M truncated", 10, 2, [](Bytes& b) { b.pop_back(); }, "ends inside a 302M packet",
       k302Frame2 + 4, 2},
      {"302M extra byte", 10, 2, [](Bytes& b) { b.push_back(0); },
       "ends inside a 302M packet header", k302Frame2 + 4 + 5 * 1602, 3},
      // 331M elements and words.
      {"331M sequence", 11, 3, [](Bytes& b) { b[k331Frame1] = 0x81; }, "header byte 0", k331Frame1,
       1},
      {"331M count", 11, 3, [](Bytes& b) { b[k331Frame1 + 1] ^= 1; }, "sample count",
       k331Frame1 + 1, 1},
      {"331M mask", 11, 3, [](Bytes& b) { b[k331Frame2 + 3] = 0x0F; }, "channel mask",
       k331Frame2 + 3, 2},
      {"331M channel number", 11, 3, [](Bytes& b) { b[word331(8, 9, 1)] ^= 0x03; },
       "channel number", word331(8, 9, 1), 0},
      {"331M parity", 11, 3, [](Bytes& b) { b[word331(k331Frame1, 100, 2) + 1] ^= 0x10; }, "parity",
       word331(k331Frame1, 100, 2), 1},
      {"331M absent channel", 11, 3, [](Bytes& b) { b[word331(8, 4, 3) + 3] = 0x80; },
       "absent channel", word331(8, 4, 3), 0},
      {"331M F missing", 11, 3, [](Bytes& b) { b[word331(8, 192, 0)] &= 0xF7; },
       "block-start bit missing", word331(8, 192, 0), 0},
      {"331M F on channel 1", 11, 3, [](Bytes& b) { b[word331(8, 0, 1)] |= 0x08; },
       "block-start bit set", word331(8, 0, 1), 0},
      // V with P flipped too, so that only V is wrong.
      {"331M V", 11, 3, [](Bytes& b) { b[word331(8, 20, 0) + 3] ^= 0x90; }, "V bit",
       word331(8, 20, 0), 0},
      {"331M C of one channel", 11, 3, [](Bytes& b) { b[word331(8, 20, 1) + 3] ^= 0xC0; },
       "differs between the channels", word331(8, 20, 1), 0},
      // A whole block's C bit flipped: its CRC fails, reported at its start.
      {"331M C in a whole block", 11, 3,
       [](Bytes& b) {
         for (size_t n = 0; n < 3; n++) b[word331(8, 200, n) + 3] ^= 0xC0;
       },
       "CRC", word331(8, 192, 0), 0},
      // In the block cut short by the frame's end there is no CRC: the bit
      // itself is compared.
      {"331M C in a cut block", 11, 3,
       [](Bytes& b) {
         for (size_t n = 0; n < 3; n++) b[word331(8, 1536 + 4, n) + 3] ^= 0xC0;
       },
       "C bit 4 of the channel status block is 1", word331(8, 1540, 0), 0},
      // 16-bit samples have zeros in the low byte; two bits keep the parity.
      {"331M 16-bit low bits", 11, 3, [](Bytes& b) { b[word331(8, 2, 0)] ^= 0x30; }, "low bits",
       word331(8, 2, 0), 0},
      {"331M truncated", 11, 3, [](Bytes& b) { b.resize(b.size() - 4); },
       "ends inside a 331M element", k331Frame2 + 4, 2},
      // 382M: only the frame sizes can be checked.
      {"382M truncated", 12, 2, [](Bytes& b) { b.resize(b.size() - 1); },
       "ends inside a 382M frame", 8 + 4 * (1602 + 1601), 2},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Bytes stream = valid_stream(d.type, d.channels, 0);
    ASSERT_TRUE(streamdec::decode_aes3(stream, {}).ok);
    d.apply(stream);
    auto r = streamdec::decode_aes3(stream, {});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(d.error), std::string::npos) << r.error;
    EXPECT_EQ(r.error_offset, d.offset) << r.error;
    EXPECT_EQ(r.error_frame, d.frame) << r.error;
  }
}

TEST(Aes3Reader, ReportsFramesAndTheirCadenceSlots) {
  const Bytes stream = valid_stream(11, 2, 1);
  auto r = streamdec::decode(stream);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), 3u);
  EXPECT_EQ(r.frames[1].offset, k331Frame1);
  EXPECT_EQ(r.frames[1].size, 4u + 32 * 1601);
  EXPECT_EQ(r.frames[1].samples, 1601);
  EXPECT_EQ(r.frames[2].cadence_slot, 2);
  EXPECT_EQ(r.info.tag, "AES3");
  EXPECT_EQ(r.info.bits, 20);
}

// Damage of every kind: flipped bytes, cuts, runs of garbage behind a valid
// header. The reader answers each without reading out of bounds (the
// sanitizer builds watch), and what it reports lies inside the stream.
TEST(Aes3Reader, SurvivesDamagedInput) {
  std::mt19937 rng(7);
  for (int32_t type : {10, 11, 12})
    for (int32_t bits_code : {0, 1, 2}) {
      const Bytes valid = valid_stream(type, type == 10 ? 4 : 3, bits_code);
      for (int trial = 0; trial < 60; trial++) {
        Bytes b = valid;
        switch (trial % 4) {
          case 0:
            for (int k = 0; k < 1 + trial % 7; k++)
              b[rng() % b.size()] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
          case 1: b.resize(rng() % b.size()); break;
          case 2:
            for (size_t k = 8; k < b.size(); k++) b[k] = static_cast<uint8_t>(rng());
            break;
          default:
            b[5] = static_cast<uint8_t>(rng());
            b.resize(8 + rng() % 70000);
            break;
        }
        auto r = streamdec::decode_aes3(b, {});
        if (!r.ok) {
          EXPECT_LE(r.error_offset, b.size());
          EXPECT_LT(r.error_frame, static_cast<int>(r.frames.size()));
          EXPECT_FALSE(r.error.empty());
        }
      }
    }
}

}  // namespace
