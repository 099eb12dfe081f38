// Standard LPCM: stream header, big-endian frames of 1/600 s, the short last
// frame, the timeline and every failure rule.
#include <gtest/gtest.h>

#include "api/encoder.h"
#include "engines/lpcm/swap.h"
#include "recording_host.h"

using qxtest::make_settings;
using qxtest::Session;
using qxtest::StreamEvent;
using Chunk = std::pair<uint32_t, int64_t>;

namespace {

// Big-endian reference written from the format description: every whole
// sample of width w reversed, a trailing partial sample left as it is.
std::vector<uint8_t> to_big_endian(std::vector<uint8_t> bytes, size_t width) {
  // A last group shorter than width is never reversed: with 1000 bytes and width 3 the final
  // reversal is at k = 996, and byte 999 stays where it is.
  for (size_t k = 0; k + width <= bytes.size(); k += width)
    std::reverse(bytes.begin() + static_cast<long>(k), bytes.begin() + static_cast<long>(k + width));
  return bytes;
}

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The caller keeps from + n within v.size(), because the iterators are not range-checked.
std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

// Puts exactly one frame per case, so header and frame come out without a flush. A frame size
// larger than expected would leave the input pending and the stream short.
TEST(StdLpcm, StreamHeaderAndFrameSize) {
  struct Case {
    int32_t rate, channels, bits_code, emphasis, mute, byte5;
    uint8_t header[8];
    uint32_t frame_bytes;
  };
  // Header byte 4 packs the settings: mute in bit 7, bits_code from bit 5, channels - 1 from bit
  // 2, emphasis in bit 1 and 96 kHz in bit 0. For the second row that is 0x80 + 0x40 + 0x1C + 0x02
  // + 0x01 = 0xDF. A mute of 2 leaves its bit clear, and byte 5 keeps the low eight bits of its
  // setting, so 0x1A5 gives 0xA5. The frame is 1/600 s: 160 periods x 8 channels x 3 bytes = 3840.
  const Case cases[] = {
      {48000, 2, 0, 0, 0, 128, {0x4C, 0x50, 0x43, 0x4D, 0x04, 0x80, 0x80, 0x00}, 320},
      {96000, 8, 2, 1, 1, 128, {0x4C, 0x50, 0x43, 0x4D, 0xDF, 0x80, 0x80, 0x00}, 3840},
      {48000, 6, 1, 1, 0, 128, {0x4C, 0x50, 0x43, 0x4D, 0x36, 0x80, 0x80, 0x00}, 1440},
      {48000, 2, 0, 0, 2, 128, {0x4C, 0x50, 0x43, 0x4D, 0x04, 0x80, 0x80, 0x00}, 320},
      {48000, 2, 0, 5, 0, 128, {0x4C, 0x50, 0x43, 0x4D, 0x06, 0x80, 0x80, 0x00}, 320},
      {48000, 1, 0, 0, 3, 0x1A5, {0x4C, 0x50, 0x43, 0x4D, 0x80, 0xA5, 0x80, 0x00}, 160},
      {96000, 1, 1, 0, 0, 0, {0x4C, 0x50, 0x43, 0x4D, 0x21, 0x00, 0x80, 0x00}, 480},
      {96000, 3, 0, 0, 0, -1, {0x4C, 0x50, 0x43, 0x4D, 0x09, 0xFF, 0x80, 0x00}, 960},
  };
  for (const Case& c : cases) {
    Session session;
    pcm_a_settings s = make_settings(PCM_TYPE_STD_LPCM, c.channels, c.bits_code);
    s.emphasis = c.emphasis;
    s.mute_flag = c.mute;
    s.lpcm_byte5 = c.byte5;
    ASSERT_TRUE(session.open(s, c.rate));
    ASSERT_EQ(session.put(std::vector<uint8_t>(c.frame_bytes)), 0);
    // An assertion, because the slice below needs the eight header bytes to exist.
    ASSERT_EQ(session.stream.bytes.size(), 8u + c.frame_bytes) << c.channels << "ch " << c.rate;
    EXPECT_EQ(slice(session.stream.bytes, 0, 8), std::vector<uint8_t>(c.header, c.header + 8))
        << c.channels << "ch " << c.rate;
    EXPECT_EQ(session.enc->pending_bytes, 0u);
  }
}

TEST(StdLpcm, FramesAreTheInputWithEverySampleBigEndian) {
  struct Case {
    int32_t bits_code, options;
    std::vector<uint8_t> in, out;
  };
  // With options 0 the samples come out reversed; with options 1 they keep the input's byte order.
  // The 20-bit and 24-bit codes both use three bytes per sample.
  const Case cases[] = {
      {0, 0, {0x34, 0x12, 0xCD, 0xAB}, {0x12, 0x34, 0xAB, 0xCD}},
      {0, 1, {0x34, 0x12, 0xCD, 0xAB}, {0x34, 0x12, 0xCD, 0xAB}},
      {2, 0, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}, {0x12, 0x34, 0x56, 0xAB, 0xCD, 0xEF}},
      {2, 1, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}, {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}},
      // 20-bit containers keep their low nibble: nothing is masked.
      {1, 0, {0x5F, 0x34, 0x12, 0xE3, 0xCD, 0xAB}, {0x12, 0x34, 0x5F, 0xAB, 0xCD, 0xE3}},
  };
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, c.bits_code), 48000, c.options));
    std::vector<uint8_t> frame;
    // The patterns are 4 or 6 bytes and the frames 320 or 480, so 80 repeats fill a frame exactly.
    // The check of the frame's last bytes depends on this.
    while (frame.size() < static_cast<size_t>(session.enc->in_frame_bytes[0]))
      frame.insert(frame.end(), c.in.begin(), c.in.end());
    const std::vector<uint8_t> host_copy = frame;
    ASSERT_EQ(session.put(frame), 0);
    EXPECT_EQ(frame, host_copy) << "the host's buffer is never modified";
    EXPECT_EQ(slice(session.stream.bytes, 8, c.out.size()), c.out);
    EXPECT_EQ(slice(session.stream.bytes, session.stream.bytes.size() - c.out.size(), c.out.size()),
              c.out);
  }
}

// 1000 bytes are three frames of 320 and 40 left over, which stay staged until done() writes them
// as a short frame.
TEST(StdLpcm, FirstPutOfAThousandBytesThenDone) {
  Session session;
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  auto pcm = qxtest::random_bytes(1000, 1);
  ASSERT_EQ(session.put(pcm), 0);
  EXPECT_EQ(session.enc->pending_bytes, 40u);
  ASSERT_EQ(session.done(), 0);

  const auto& ev = session.stream.events;
  // One STREAM_FORMAT_INFO, five pairs of write and CHUNK_INFO (header, three frames, the short
  // one) and one END_OF_STREAM_INFO make twelve.
  ASSERT_EQ(ev.size(), 12u);
  EXPECT_EQ(ev[0].info_id, STREAM_FORMAT_INFO);
  EXPECT_EQ(ev[1].kind, StreamEvent::kWrite);
  EXPECT_EQ(ev[1].data.size(), 8u);
  EXPECT_EQ(ev[11].info_id, END_OF_STREAM_INFO);
  EXPECT_EQ(session.stream.chunk_list(),
            (std::vector<Chunk>{{8, -1}, {320, 0}, {320, 45000}, {320, 90000}, {40, 135000}}));
  // Each chunk's bytes are written by one call just before its CHUNK_INFO.
  for (size_t i = 1; i < ev.size() - 1; i += 2) {
    EXPECT_EQ(ev[i].kind, StreamEvent::kWrite);
    EXPECT_EQ(ev[i + 1].info_id, CHUNK_INFO);
    EXPECT_EQ(ev[i].data.size(), ev[i + 1].chunk_size);
  }
  // Reversing the whole input at once is a fair reference because a 320-byte frame never splits a
  // 2-byte sample.
  EXPECT_EQ(slice(session.stream.bytes, 8, 1000), to_big_endian(pcm, 2));
}

// The first put sends the header even when it completes no frame; the 100 bytes wait for the other
// 220.
TEST(StdLpcm, StagesAShortFirstPut) {
  Session session;
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  ASSERT_EQ(session.put(std::vector<uint8_t>(100)), 0);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}}));
  EXPECT_EQ(session.enc->pending_bytes, 100u);
}

TEST(StdLpcm, ATimestampDatesTheFirstStagedByte) {
  struct Case {
    int32_t rate, channels, bits_code;
    uint32_t pending;
    int64_t expected;
  };
  // The expected time is the timestamp less the whole periods already staged. 160 bytes of 16-bit
  // stereo are 40 periods, or 22500 ticks, so 27000000 becomes 26977500. With 41 bytes the odd
  // byte is dropped by the division and the result equals that for 40.
  const Case cases[] = {
      {48000, 2, 0, 160, 26977500},  // 40 periods of 562.5 ticks back
      {48000, 2, 0, 40, 26994375},
      {48000, 2, 0, 41, 26994375},                // a partial period does not count
      {96000, 2, 2, 600, 26971875},  // 100 periods of 281.25 ticks
      {48000, 2, 0, 0, 27000000},
  };
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, c.channels, c.bits_code), c.rate));
    if (c.pending > 0) {
      ASSERT_EQ(session.put(std::vector<uint8_t>(c.pending)), 0);
    }
    // A whole frame is enough to complete the staged one whatever is pending, so the chunk read
    // below exists. It follows the header in the list and begins with the staged bytes.
    uint32_t frame = static_cast<uint32_t>(session.enc->in_frame_bytes[0]);
    ASSERT_EQ(session.put_at(std::vector<uint8_t>(frame), 27000000, 27000000), 0);
    EXPECT_EQ(session.stream.chunk_list()[1].second, c.expected) << c.pending;
  }
}

TEST(StdLpcm, FramesLast45000TicksAtBothRates) {
  for (int32_t rate : {48000, 96000}) {
    Session session;
    ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 1, 0), rate));
    // 80 periods of 562.5 ticks and 160 of 281.25 both make 45000.
    uint32_t periods = rate == 48000 ? 80 : 160;
    ASSERT_EQ(session.put(std::vector<uint8_t>(periods * 2 * 3)), 0);
    EXPECT_EQ(session.stream.chunk_list(),
              (std::vector<Chunk>{{8, -1}, {periods * 2, 0}, {periods * 2, 45000},
                                  {periods * 2, 90000}}));
    EXPECT_EQ(session.enc->frames_written, 3u);
  }
}

TEST(StdLpcm, TimeOffsetIsAddedWhenPositive) {
  struct Case {
    int64_t offset;
    int32_t scale;
    int64_t first;
  };
  // The offset is scaled to 27 MHz, so 1/2 s gives 13500000. A negative offset counts as none, and
  // a scale of 0 passes the value on as ticks, so 45 stays 45.
  const Case cases[] = {
      {1, 2, 13500000}, {-5, 1, 0}, {0, 1, 0}, {90000, 90000, 27000000}, {45, 0, 45},
  };
  for (const Case& c : cases) {
    Session session;
    pcm_a_settings s = make_settings(PCM_TYPE_STD_LPCM, 2, 0);
    pcm_a_settings_set_time_offset(&s, c.offset);
    s.time_offset_scale = c.scale;
    ASSERT_TRUE(session.open(s));
    ASSERT_EQ(session.put(std::vector<uint8_t>(640)), 0);
    auto chunks = session.stream.chunk_list();
    EXPECT_EQ(chunks[0], (Chunk{8, -1})) << "the stream header carries no time";
    EXPECT_EQ(chunks[1].second, c.first) << c.offset << "/" << c.scale;
    // The second frame shows that the offset moves the whole timeline, not just its start.
    EXPECT_EQ(chunks[2].second, c.first + 45000);
  }
}

// The header is sent by a put, so a stream that never had one ends with the closing event alone.
TEST(StdLpcm, FlushWithNothingPendingWritesNothing) {
  Session session;
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  ASSERT_EQ(session.done(), 0);
  ASSERT_EQ(session.stream.events.size(), 1u);
  EXPECT_EQ(session.stream.events[0].info_id, END_OF_STREAM_INFO);
}

TEST(StdLpcm, ALastFrameEndingInsideASampleKeepsItsLength) {
  Session session;
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 2)));
  auto pcm = qxtest::random_bytes(1000, 3);  // 6-byte periods: 2 bytes of a sample left over
  ASSERT_EQ(session.put(pcm), 0);
  ASSERT_EQ(session.done(), 0);
  // Two frames of 480 bytes leave 40, starting at 2 x 45000 ticks. Those 40 bytes hold 13 whole
  // samples and one further byte, which goes out unreversed.
  EXPECT_EQ(session.stream.chunk_list().back(), (Chunk{1000 - 960, 90000}));
  EXPECT_EQ(slice(session.stream.bytes, 8, 1000), to_big_endian(pcm, 3));
}

TEST(StdLpcm, AllocationFailureIsReported) {
  Session session;
  // Has to be set before open(), which makes the allocations. The 320 bytes in the message are one
  // frame of 16-bit stereo at 48 kHz.
  session.host.fail_alloc_at = 1;
  EXPECT_FALSE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  EXPECT_EQ(session.host.errors,
            std::vector<std::string>{
                "Could not allocate 320 bytes for an output STD PCM audio sample buffer"});
  // The encoder is still readable after the failed open, with no buffer attached.
  EXPECT_EQ(session.enc->out_buf, nullptr);
}

TEST(StdLpcm, AShortHeaderWriteIsRetriedByTheNextPut) {
  Session session;
  session.stream.fail_write_at = 0;
  // Seven of the header's eight bytes are accepted, and a partial write counts as a failure.
  session.stream.fail_write_accepts = 7;
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  // 900 at 90 kHz would be 270000 ticks, yet the frame written after the retry starts at 0. The
  // 1000 bytes of this call are dropped, not staged.
  EXPECT_EQ(session.put_at(std::vector<uint8_t>(1000), 900, 90000), 1);
  EXPECT_EQ(session.host.errors,
            std::vector<std::string>{"Could not write STD PCM buffer to audio bufstream"});
  EXPECT_EQ(session.stream.count_info(CHUNK_INFO), 0);
  EXPECT_EQ(session.enc->pending_bytes, 0u);
  EXPECT_EQ(session.enc->next_pts, 0.0) << "the call's timestamp is not used";
  EXPECT_EQ(session.enc->header_written, 0);
  ASSERT_EQ(session.put(std::vector<uint8_t>(320)), 0);
  // The retry repeats the whole header step, so the format event is sent a second time.
  EXPECT_EQ(session.stream.count_info(STREAM_FORMAT_INFO), 2);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {320, 0}}));
}

TEST(StdLpcm, AFailedWholeFrameDropsTheRestOfTheCall) {
  Session session;
  session.stream.fail_write_at = 2;  // header, first frame, then the second frame fails
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  // 320 bytes are written; the failed frame, the third one and the 40-byte tail are all discarded,
  // which is why nothing is pending afterwards.
  EXPECT_EQ(session.put(std::vector<uint8_t>(1000)), 1);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {320, 0}}));
  EXPECT_EQ(session.enc->frames_written, 1u);
  EXPECT_EQ(session.enc->pending_bytes, 0u);
  // Only a written frame advances the clock, so it stands one frame in.
  EXPECT_EQ(session.enc->next_pts, 45000.0);
  // The stream goes on at the time of the failed frame.
  ASSERT_EQ(session.put(std::vector<uint8_t>(320)), 0);
  EXPECT_EQ(session.stream.chunk_list().back(), (Chunk{320, 45000}));
}

// Completing a staged frame fails: the staged bytes stay counted and, when a
// later call completes the frame, go out reversed exactly once.
TEST(StdLpcm, AFailedCompletionKeepsStagedBytesIntact) {
  for (int32_t bits_code : {0, 2}) {
    Session session;
    session.stream.fail_write_at = 1;  // the frame after the header
    ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, bits_code)));
    const size_t frame = static_cast<size_t>(session.enc->in_frame_bytes[0]);
    // Must match the encoder's bytes per sample, since both the staged length and the reference
    // reversal use it.
    const size_t width = bits_code == 0 ? 2 : 3;
    auto staged = qxtest::random_bytes(12 * width, 10);  // six stereo periods
    auto lost = qxtest::random_bytes(frame, 11);
    auto later = qxtest::random_bytes(frame, 12);
    ASSERT_EQ(session.put(staged), 0);
    EXPECT_EQ(session.put_at(lost, 1, 600), 1);
    // The part of the lost buffer that filled up the frame is not counted: 24 bytes stay pending
    // at 16 bits, 36 at 24 bits.
    EXPECT_EQ(session.enc->pending_bytes, staged.size());
    EXPECT_EQ(session.enc->frames_written, 0u);
    // The new data continues right after the staged bytes. Had the failed attempt left those
    // reversed, a second reversal would put them back in input order and the comparison below
    // would fail.
    ASSERT_EQ(session.put(later), 0);
    // The failed write offered the frame; the stream kept none of it.
    auto expected = concat({to_big_endian(concat({staged, slice(later, 0, frame - staged.size())}),
                                          width)});
    EXPECT_EQ(slice(session.stream.bytes, 8, frame), expected) << bits_code;
    // The failing call re-anchored (1/600 s, less six staged periods) before
    // its write, and that stays.
    EXPECT_EQ(session.stream.chunk_list()[1], (Chunk{static_cast<uint32_t>(frame), 41625}));
  }
}

// The flush is called directly to see its own return value. Write 0 is the header, so write 1 is
// the 40-byte last frame, of which 39 bytes are accepted.
TEST(StdLpcm, AFailedFlushKeepsPendingAndReportsIt) {
  Session session;
  session.stream.fail_write_at = 1;
  session.stream.fail_write_accepts = 39;
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  ASSERT_EQ(session.put(std::vector<uint8_t>(40)), 0);
  EXPECT_EQ(session.enc->engine_flush(session.enc), 1);
  EXPECT_EQ(session.enc->pending_bytes, 40u);
  // The one CHUNK_INFO belongs to the header; the failed frame gets none.
  EXPECT_EQ(session.stream.count_info(CHUNK_INFO), 1);
}

TEST(SwapSampleBytes, ReversesWholeSamplesOnly) {
  // No session is needed: the swap is given a zeroed encoder in which bits_code, and so the sample
  // width, is the only setting filled in.
  pcm_encoder enc{};
  struct Case {
    int32_t bits_code;
    std::vector<uint8_t> in, out;
    int32_t length;
  };
  // The length limits the work, not the buffer: with length 2 the second sample of four bytes is
  // untouched. A length of zero or below changes nothing.
  const Case cases[] = {
      {0, {1, 2, 3, 4, 5}, {2, 1, 4, 3, 5}, 5},
      {1, {1, 2, 3, 4, 5, 6, 7}, {3, 2, 1, 6, 5, 4, 7}, 7},
      {2, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 2, 1, 6, 5, 4, 7, 8}, 8},
      {0, {1, 2, 3, 4}, {2, 1, 3, 4}, 2},
      {0, {1, 2}, {1, 2}, 0},
      {0, {1, 2}, {1, 2}, -4},
  };
  for (const Case& c : cases) {
    enc.settings.bits_code = c.bits_code;
    auto buffer = c.in;
    qx::lpcm::swap_sample_bytes(&enc, buffer.data(), c.length);
    EXPECT_EQ(buffer, c.out) << c.bits_code << " " << c.length;
  }
}

}  // namespace
