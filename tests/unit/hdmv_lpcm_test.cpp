// HDMV LPCM engine: stream and frame headers, frame geometry, big-endian
// payload, the zero-filled last frame, the timeline and every failure rule.
#include <gtest/gtest.h>

#include <algorithm>

#include "api/encoder.h"
#include "recording_host.h"

using qxtest::make_settings;
using qxtest::Session;
using qxtest::StreamEvent;
using Bytes = std::vector<uint8_t>;
using Chunk = std::pair<uint32_t, int64_t>;

namespace {

// Runs the HDMV LPCM encoder against a recording host and stream, then compares the writes, chunk
// records, errors and encoder fields with worked values. A test opens a Session with settings,
// feeds it through put or put_at, and ends it with done, which flushes what is still staged.
// Expected payloads are built from the same input by cutting, joining and byte-reversing it; a cut
// must lie within its source, as its range is not checked. Failure tests pick the write to fail by
// an index from 0: the stream header is write 0, and each frame then takes two, its 4-byte header
// and its payload.
Bytes slice(const Bytes& v, size_t from, size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Every whole sample of `width` bytes reversed.
Bytes to_big_endian(Bytes v, size_t width) {
  // A trailing piece shorter than one sample is left as it is, so a caller that expects a
  // zero-completed sample must append the zeros before calling this.
  for (size_t k = 0; k + width <= v.size(); k += width)
    std::reverse(v.begin() + static_cast<long>(k), v.begin() + static_cast<long>(k + width));
  return v;
}

pcm_a_settings hdmv(int32_t channels, int32_t bits_code) {
  return make_settings(PCM_TYPE_HDMV_LPCM, channels, bits_code);
}

// The pointers refer to events inside the recording stream, so use them before another put or done
// adds events.
std::vector<const StreamEvent*> writes(const qxtest::RecordingStream& s) {
  std::vector<const StreamEvent*> out;
  for (const auto& ev : s.events)
    if (ev.kind == StreamEvent::kWrite) out.push_back(&ev);
  return out;
}

TEST(HdmvLpcm, StreamAndFrameHeaders) {
  struct Case {
    int32_t rate, channels, bits_code;
    uint8_t byte5;
    Bytes frame_header;
  };
  // Byte 5 is built from bit 5 for 96 kHz, the width code in bits 3 and 4, and the channel count
  // less one below: 96 kHz, code 2 and 8 channels give 0x20 + 0x10 + 7 = 0x37. A frame header
  // starts with the payload size, big-endian, so 03 C0 is 960. Its third byte joins a channel
  // nibble to a rate nibble, 1 for 48 kHz and 4 for 96 kHz, and its last byte is 40, 80 or C0 by
  // width.
  const Case cases[] = {
      {48000, 2, 0, 0x01, {0x03, 0xC0, 0x31, 0x40}},
      {96000, 8, 2, 0x37, {0x2D, 0x00, 0xB4, 0xC0}},
      {48000, 6, 1, 0x0D, {0x10, 0xE0, 0x91, 0x80}},
      {48000, 4, 0, 0x03, {0x07, 0x80, 0x71, 0x40}},
      {96000, 2, 0, 0x21, {0x07, 0x80, 0x34, 0x40}},
      {96000, 4, 1, 0x2B, {0x16, 0x80, 0x74, 0x80}},
      {48000, 8, 2, 0x17, {0x16, 0x80, 0xB1, 0xC0}},
  };
  for (const Case& c : cases) {
    // Option 1 leaves the payload in input byte order. The headers must come out the same either
    // way.
    for (int32_t options : {0, 1}) {
      Session session;
      ASSERT_TRUE(session.open(hdmv(c.channels, c.bits_code), c.rate, options));
      const auto payload = static_cast<size_t>(session.enc->out_frame_bytes[0]);
      ASSERT_EQ(session.put(Bytes(2 * payload)), 0);
      auto w = writes(session.stream);
      // One stream header, then a frame header and a payload for each of the two frames.
      ASSERT_EQ(w.size(), 5u);
      EXPECT_EQ(w[0]->data, (Bytes{0x48, 0x44, 0x4D, 0x56, 0x0D, c.byte5, 0x00, 0x00}))
          << c.channels << "ch " << c.rate;
      EXPECT_EQ(w[1]->data, c.frame_header) << c.channels << "ch " << c.rate;
      EXPECT_EQ(w[2]->data.size(), payload);
      EXPECT_EQ(w[3]->data, c.frame_header) << "every frame carries its own";
      const auto chunk = static_cast<uint32_t>(payload + 4);
      // The stream header has a chunk of its own with time -1, meaning none. A frame's chunk
      // covers its header and payload together, and times count 27 MHz ticks.
      EXPECT_EQ(session.stream.chunk_list(),
                (std::vector<Chunk>{{8, -1}, {chunk, 0}, {chunk, 135000}}));
    }
  }
}

TEST(HdmvLpcm, FrameGeometryForEveryRateWidthAndChannelCount) {
  struct Case {
    int32_t rate, bits_code;
    int32_t payload[4];  // 2, 4, 6, 8 channels
  };
  // A payload is 240 periods at 48 kHz or 480 at 96 kHz. Samples of 20 bits travel in 3-byte
  // containers, so their rows equal the 24-bit ones: 240 x 2 channels x 3 bytes = 1440.
  const Case cases[] = {
      {48000, 0, {960, 1920, 2880, 3840}},   {48000, 1, {1440, 2880, 4320, 5760}},
      {48000, 2, {1440, 2880, 4320, 5760}},  {96000, 0, {1920, 3840, 5760, 7680}},
      {96000, 1, {2880, 5760, 8640, 11520}}, {96000, 2, {2880, 5760, 8640, 11520}},
  };
  for (const Case& c : cases)
    for (int i = 0; i < 4; i++) {
      const int32_t channels = 2 * (i + 1);
      Session session;
      ASSERT_TRUE(session.open(hdmv(channels, c.bits_code), c.rate));
      const pcm_encoder* e = session.enc;
      const int32_t period = (c.bits_code == 0 ? 2 : 3) * channels;
      // A frame holds a whole number of periods at both rates, so every cadence slot has the same
      // size, and input and output sizes agree.
      for (int k = 0; k < kCadenceSlots; k++) {
        EXPECT_EQ(e->out_frame_bytes[k], c.payload[i]) << channels << "ch " << c.rate;
        EXPECT_EQ(e->in_frame_bytes[k], c.payload[i]) << channels << "ch " << c.rate;
      }
      EXPECT_EQ(e->in_bytes_per_sample_frame, period);
      EXPECT_EQ(e->out_bytes_per_sample_frame, period);
      EXPECT_EQ(e->in_buf, nullptr);
      // The first allocation is the encoder itself. The second is the single buffer for a frame
      // header and its payload; there is no separate input buffer.
      ASSERT_EQ(session.host.alloc_sizes.size(), 2u);
      EXPECT_EQ(session.host.alloc_sizes[1], static_cast<size_t>(c.payload[i]) + 4);
      EXPECT_EQ(e->audio_format.byte_rate, static_cast<uint32_t>(c.rate * period));
      ASSERT_EQ(session.put(Bytes(static_cast<size_t>(c.payload[i]))), 0);
      EXPECT_EQ(session.stream.events[0].stream_type, 203u);
      EXPECT_EQ(session.stream.last_format.byte_rate, static_cast<uint32_t>(c.rate * period));
      EXPECT_EQ(session.stream.chunk_list().back(),
                (Chunk{static_cast<uint32_t>(c.payload[i]) + 4, 0}));
    }
}

TEST(HdmvLpcm, ByteRateWordExamples) {
  Session stereo;
  ASSERT_TRUE(stereo.open(hdmv(2, 0)));
  // The rate counts payload alone: 48000 periods of 4 bytes. The 4-byte header on each of the 200
  // frames a second is left out.
  EXPECT_EQ(stereo.enc->audio_format.byte_rate, 192000u);
  Session eight;
  ASSERT_TRUE(eight.open(hdmv(8, 2), 96000));
  EXPECT_EQ(eight.enc->audio_format.byte_rate, 2304000u);
}

TEST(HdmvLpcm, EmphasisMuteAndByte5ChangeNothing) {
  // 3000 bytes make three whole frames and leave 120 staged, so the comparison covers directly
  // written frames as well as a flushed one.
  const Bytes pcm = qxtest::random_bytes(3000, 5);
  Session plain, other;
  ASSERT_TRUE(plain.open(hdmv(2, 0)));
  pcm_a_settings s = hdmv(2, 0);
  s.emphasis = 1;
  s.mute_flag = 1;
  s.lpcm_byte5 = 0x5A;
  ASSERT_TRUE(other.open(s));
  ASSERT_EQ(plain.put(pcm), 0);
  ASSERT_EQ(other.put(pcm), 0);
  ASSERT_EQ(plain.done(), 0);
  ASSERT_EQ(other.done(), 0);
  EXPECT_EQ(plain.stream.bytes, other.stream.bytes);
}

TEST(HdmvLpcm, PayloadIsTheInputWithEverySampleBigEndian) {
  struct Case {
    int32_t bits_code, options;
    Bytes in, out;
  };
  const Case cases[] = {
      {0, 0, {0x34, 0x12}, {0x12, 0x34}},
      {0, 1, {0x34, 0x12}, {0x34, 0x12}},
      {2, 0, {0x56, 0x34, 0x12}, {0x12, 0x34, 0x56}},
      {2, 1, {0x56, 0x34, 0x12}, {0x56, 0x34, 0x12}},
      // 20-bit containers keep all their bits.
      {1, 0, {0x5F, 0x34, 0x12}, {0x12, 0x34, 0x5F}},
  };
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(session.open(hdmv(2, c.bits_code), 48000, c.options));
    const auto payload = static_cast<size_t>(session.enc->out_frame_bytes[0]);
    Bytes frame;
    while (frame.size() < payload) frame.insert(frame.end(), c.in.begin(), c.in.end());
    const Bytes host_copy = frame;
    ASSERT_EQ(session.put(frame), 0);
    EXPECT_EQ(frame, host_copy) << "the host's buffer is never modified";
    Bytes expected;
    while (expected.size() < payload) expected.insert(expected.end(), c.out.begin(), c.out.end());
    // The payload starts at 12, after the 8-byte stream header and the 4-byte frame header.
    EXPECT_EQ(slice(session.stream.bytes, 12, payload), expected)
        << "bits " << c.bits_code << " options " << c.options;
  }
}

TEST(HdmvLpcm, FirstPutOfAThousandBytesThenDone) {
  Session session;
  ASSERT_TRUE(session.open(hdmv(2, 0)));
  const Bytes pcm = qxtest::random_bytes(1000, 1);
  ASSERT_EQ(session.put(pcm), 0);
  // The first 960 of the 1000 bytes leave as a frame and 40 wait for more input. done() later pads
  // them with 920 zeros to a full frame, which still lasts 135000 ticks.
  EXPECT_EQ(session.enc->pending_bytes, 40u);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {964, 0}}));
  ASSERT_EQ(session.done(), 0);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {964, 0}, {964, 135000}}));

  // Format info, header and its chunk, then per frame: frame header, payload,
  // one CHUNK_INFO for both.
  const auto& ev = session.stream.events;
  ASSERT_EQ(ev.size(), 10u);
  EXPECT_EQ(ev[0].info_id, STREAM_FORMAT_INFO);
  for (size_t f : {3u, 6u}) {
    EXPECT_EQ(ev[f].kind, StreamEvent::kWrite);
    EXPECT_EQ(ev[f].data, (Bytes{0x03, 0xC0, 0x31, 0x40}));
    EXPECT_EQ(ev[f + 1].kind, StreamEvent::kWrite);
    EXPECT_EQ(ev[f + 1].data.size(), 960u);
    EXPECT_EQ(ev[f + 2].info_id, CHUNK_INFO);
  }
  EXPECT_EQ(ev[9].info_id, END_OF_STREAM_INFO);
  EXPECT_EQ(ev[4].data, to_big_endian(slice(pcm, 0, 960), 2));
  EXPECT_EQ(ev[7].data, concat(to_big_endian(slice(pcm, 960, 40), 2), Bytes(920, 0)));
}

TEST(HdmvLpcm, AShortFirstPutStagesItsData) {
  Session session;
  ASSERT_TRUE(session.open(hdmv(2, 0)));
  ASSERT_EQ(session.put(Bytes(100)), 0);
  // The stream header goes out with the first put even though 100 bytes are too few for a frame.
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}}));
  EXPECT_EQ(session.stream.bytes.size(), 8u);
  EXPECT_EQ(session.enc->pending_bytes, 100u);
}

TEST(HdmvLpcm, ATimestampDatesTheFirstStagedByte) {
  struct Case {
    int32_t rate, channels, bits_code;
    uint32_t pending;
    int64_t expected;
  };
  // The expected time is the given one less the length of the whole periods already staged. With
  // 40 bytes pending at 4 bytes a period, 10 x 562.5 = 5625 ticks come off 27000000. 43 bytes
  // still count as 10 periods, since the division drops the remainder.
  const Case cases[] = {
      {48000, 2, 0, 40, 26994375},  // 10 periods of 562.5 ticks back
      {48000, 2, 0, 0, 27000000},
      {48000, 2, 0, 43, 26994375},   // a partial period does not count
      {96000, 4, 2, 1200, 26971875},  // 100 periods of 281.25 ticks
  };
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(session.open(hdmv(c.channels, c.bits_code), c.rate));
    if (c.pending > 0) {
      ASSERT_EQ(session.put(Bytes(c.pending)), 0);
    }
    const auto frame = static_cast<size_t>(session.enc->in_frame_bytes[0]);
    // The two numbers are a time and its scale, here exactly one second. The data just fills the
    // frame, so its chunk appears during this call.
    ASSERT_EQ(session.put_at(Bytes(frame - c.pending), 27000000, 27000000), 0);
    EXPECT_EQ(session.stream.chunk_list().at(1).second, c.expected) << c.pending;
  }
}

TEST(HdmvLpcm, FramesLast135000TicksAtBothRates) {
  for (int32_t rate : {48000, 96000}) {
    Session session;
    ASSERT_TRUE(session.open(hdmv(2, 0), rate));
    const uint32_t payload = rate == 48000 ? 960 : 1920;  // 240 or 480 stereo periods
    ASSERT_EQ(session.put(Bytes(3 * payload)), 0);
    // Without new timestamps each frame starts where the last one ended: 240 periods of 562.5
    // ticks or 480 of 281.25 both come to 135000.
    EXPECT_EQ(session.stream.chunk_list(),
              (std::vector<Chunk>{
                  {8, -1}, {payload + 4, 0}, {payload + 4, 135000}, {payload + 4, 270000}}));
    EXPECT_EQ(session.enc->frames_written, 3u);
    EXPECT_EQ(session.enc->cadence_index, 0);
  }
}

TEST(HdmvLpcm, TimeOffsetIsAddedWhenPositive) {
  Session session;
  pcm_a_settings s = hdmv(2, 0);
  pcm_a_settings_set_time_offset(&s, 1);
  // The offset is a fraction, 1 over 2 seconds, which is 13500000 ticks. It moves the frame times
  // but not the stream header's chunk, which stays at -1.
  s.time_offset_scale = 2;
  ASSERT_TRUE(session.open(s));
  ASSERT_EQ(session.put(Bytes(1920)), 0);
  EXPECT_EQ(session.stream.chunk_list(),
            (std::vector<Chunk>{{8, -1}, {964, 13500000}, {964, 13635000}}));
}

// The last sample is completed with zero bytes and reversed as a whole.
TEST(HdmvLpcm, APartialLastSampleIsCompletedWithZeros) {
  struct Case {
    int32_t bits_code;
    Bytes tail, out;
  };
  // Zeros are added before the reversal, so they end up in front: D1 becomes D1 00 and is written
  // as 00 D1. Reversing first would leave D1 in the high-order position of the input sample and
  // change its value.
  const Case cases[] = {
      {0, {0xD1}, {0x00, 0xD1}},
      {2, {0xD1}, {0x00, 0x00, 0xD1}},
      {2, {0xD1, 0xE2}, {0x00, 0xE2, 0xD1}},
      {1, {0xD1, 0xE2}, {0x00, 0xE2, 0xD1}},
  };
  for (const Case& c : cases) {
    for (int32_t options : {0, 1}) {
      Session session;
      ASSERT_TRUE(session.open(hdmv(2, c.bits_code), 48000, options));
      const size_t width = c.bits_code == 0 ? 2 : 3;
      // Seven whole periods put the tail at the start of a sample, so its bytes are the low-order
      // ones.
      const Bytes whole = qxtest::random_bytes(2 * width * 7, 3);  // seven periods
      ASSERT_EQ(session.put(concat(whole, c.tail)), 0);
      ASSERT_EQ(session.done(), 0);
      const auto payload = static_cast<size_t>(session.enc->out_frame_bytes[0]);
      Bytes tail_out = options == 0 ? c.out : c.tail;
      // This lengthens just the input-order case, where the zeros stay behind the tail; the
      // reversed outputs already have full width.
      tail_out.resize(width, 0);
      Bytes expected = concat(options == 0 ? to_big_endian(whole, width) : whole, tail_out);
      expected.resize(payload, 0);
      ASSERT_EQ(session.stream.bytes.size(), 8u + 4 + payload);
      EXPECT_EQ(slice(session.stream.bytes, 12, payload), expected)
          << "bits " << c.bits_code << " options " << options;
      EXPECT_EQ(session.stream.chunk_list().back(), (Chunk{static_cast<uint32_t>(payload) + 4, 0}));
    }
  }
}

TEST(HdmvLpcm, FlushWithNothingPendingWritesNothing) {
  Session session;
  ASSERT_TRUE(session.open(hdmv(2, 0)));
  ASSERT_EQ(session.done(), 0);
  // Neither opening nor ending the session writes a stream header or format info. Those wait for
  // the first put.
  ASSERT_EQ(session.stream.events.size(), 1u);
  EXPECT_EQ(session.stream.events[0].info_id, END_OF_STREAM_INFO);
}

TEST(HdmvLpcm, OddChannelCountsNeverReachTheEngine) {
  qxtest::Host host;
  qxtest::HostScope scope(host);
  pcm_a_settings s = hdmv(3, 0);
  // The odd count is refused when the encoder is created, so null comes back and there is nothing
  // to initialize.
  EXPECT_EQ(pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 48000), nullptr);
  EXPECT_EQ(host.errors,
            std::vector<std::string>{"Invalid number of PCM audio channels (3) for AES3-302M or "
                                     "HDMV formats, must be even"});
}

TEST(HdmvLpcm, AllocationFailureIsReported) {
  struct Case {
    int32_t rate, channels, bits_code;
    std::string message;
  };
  // The size in the message is the payload plus its 4-byte frame header: 960 + 4 and 11520 + 4.
  const Case cases[] = {
      {48000, 2, 0, "Could not allocate 964 bytes for an output HDMV PCM audio sample buffer"},
      {96000, 8, 2, "Could not allocate 11524 bytes for an output HDMV PCM audio sample buffer"},
  };
  for (const Case& c : cases) {
    Session session;
    // Allocations are counted from 0, so the encoder itself is created and the output buffer is
    // the one that fails.
    session.host.fail_alloc_at = 1;
    pcm_a_settings s = hdmv(c.channels, c.bits_code);
    session.enc = pcmOutAudioNew(qxtest::resolve, &s, 0, 0, c.rate);
    ASSERT_NE(session.enc, nullptr);
    // The encoder is created and initialized in separate steps here so that its engine functions
    // can be noted in between. A failed init must leave them unchanged, along with a null buffer
    // and a cleared initialized field.
    const engine_put_fn put_before = session.enc->engine_put;
    const engine_flush_fn flush_before = session.enc->engine_flush;
    EXPECT_EQ(pcmOutAudioInit(session.enc, session.stream.get()), 1);
    EXPECT_EQ(session.host.errors, std::vector<std::string>{c.message});
    EXPECT_EQ(session.enc->out_buf, nullptr);
    EXPECT_EQ(session.enc->engine_put, put_before);
    EXPECT_EQ(session.enc->engine_flush, flush_before);
    EXPECT_EQ(session.enc->initialized, 0);
    // The encoder's own block is the one still allocated.
    EXPECT_EQ(session.host.live.size(), 1u);
  }
}

TEST(HdmvLpcm, AShortStreamHeaderWriteIsRetriedByTheNextPut) {
  Session session;
  session.stream.fail_write_at = 0;
  // Seven of the eight header bytes are accepted, and a short write counts as a failure just like
  // a refused one.
  session.stream.fail_write_accepts = 7;
  ASSERT_TRUE(session.open(hdmv(2, 0)));
  EXPECT_EQ(session.put_at(Bytes(1000), 900, 90000), 1);
  EXPECT_EQ(session.host.errors,
            std::vector<std::string>{"Could not write HDMV PCM buffer to audio bufstream"});
  EXPECT_EQ(session.stream.count_info(CHUNK_INFO), 0);
  // The 1000 bytes of the failed call are dropped, not staged, so the caller cannot expect them in
  // a later frame.
  EXPECT_EQ(session.enc->pending_bytes, 0u);
  EXPECT_EQ(session.enc->next_pts, 0.0) << "the call's timestamp is not used";
  EXPECT_EQ(session.enc->header_written, 0);
  ASSERT_EQ(session.put(Bytes(960)), 0);
  // Because header_written is still 0, the next put repeats the whole opening step, format info
  // included.
  EXPECT_EQ(session.stream.count_info(STREAM_FORMAT_INFO), 2);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {964, 0}}));
}

// Write 1 is the first frame header, write 2 its payload.
TEST(HdmvLpcm, AFailedFrameWriteDeliversNoChunk) {
  struct Case {
    const char* what;
    long fail_at;
    uint32_t accepts;
    size_t stream_bytes;  // what the stream holds after the failed put
    size_t write_calls;
  };
  // Accepted bytes stay in the stream after a failure, so a payload cut at 959 leaves 8 + 4 + 959.
  // If the frame header fails, even partly, the payload write is not tried, which is why those
  // rows stop at two write calls.
  const Case cases[] = {
      {"frame header refused", 1, 0, 8, 2},
      {"frame header short", 1, 3, 8 + 3, 2},
      {"frame header accepted, payload refused", 2, 0, 8 + 4, 3},
      {"frame header accepted, payload short", 2, 959, 8 + 4 + 959, 3},
  };
  for (const Case& c : cases) {
    Session session;
    session.stream.fail_write_at = c.fail_at;
    session.stream.fail_write_accepts = c.accepts;
    ASSERT_TRUE(session.open(hdmv(2, 0)));
    EXPECT_EQ(session.put(Bytes(2000)), 1) << c.what;
    EXPECT_EQ(session.host.errors,
              std::vector<std::string>{"Could not write HDMV PCM buffer to audio bufstream"});
    EXPECT_EQ(session.stream.bytes.size(), c.stream_bytes) << c.what;
    EXPECT_EQ(static_cast<size_t>(session.stream.writes), c.write_calls) << c.what;
    EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}})) << c.what;
    EXPECT_EQ(session.enc->frames_written, 0u);
    // Time and frame count move on only once a frame is fully written, so the next good frame
    // takes time 0 in place of the lost one.
    EXPECT_EQ(session.enc->next_pts, 0.0);
    EXPECT_EQ(session.enc->pending_bytes, 0u);
    // The next frame writes a frame header of its own.
    ASSERT_EQ(session.put(Bytes(960)), 0);
    EXPECT_EQ(slice(session.stream.bytes, c.stream_bytes, 4), (Bytes{0x03, 0xC0, 0x31, 0x40}));
    EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {964, 0}}));
  }
}

TEST(HdmvLpcm, AFailedWholeFrameDropsTheRestOfTheCall) {
  Session session;
  session.stream.fail_write_at = 4;  // header, frame 1 (two writes), frame 2's header fails
  ASSERT_TRUE(session.open(hdmv(2, 0)));
  // The call holds three frames and 120 bytes. Once the second frame fails, the third is not
  // attempted and the 120 bytes are not staged.
  EXPECT_EQ(session.put(Bytes(3000)), 1);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {964, 0}}));
  EXPECT_EQ(session.enc->frames_written, 1u);
  EXPECT_EQ(session.enc->pending_bytes, 0u);
  // The one delivered frame advanced the clock. The lost data leaves no gap in time, so the next
  // frame carries 135000.
  EXPECT_EQ(session.enc->next_pts, 135000.0);
  ASSERT_EQ(session.put(Bytes(960)), 0);
  EXPECT_EQ(session.stream.chunk_list().back(), (Chunk{964, 135000}));
}

// Completing a staged frame fails, at the frame header or at the payload: the
// staged bytes stay counted and leave reversed exactly once when a later call
// completes the frame.
TEST(HdmvLpcm, AFailedCompletionKeepsStagedBytesIntact) {
  for (int32_t bits_code : {0, 2})
    for (long fail_at : {1L, 2L}) {
      Session session;
      session.stream.fail_write_at = fail_at;
      ASSERT_TRUE(session.open(hdmv(2, bits_code)));
      const auto frame = static_cast<size_t>(session.enc->in_frame_bytes[0]);
      const size_t width = bits_code == 0 ? 2 : 3;
      const Bytes staged = qxtest::random_bytes(12 * width, 10);  // six stereo periods
      const Bytes lost = qxtest::random_bytes(frame, 11);
      const Bytes later = qxtest::random_bytes(frame, 12);
      ASSERT_EQ(session.put(staged), 0);
      EXPECT_EQ(session.put_at(lost, 1, 200), 1);
      // The failing call adds nothing to the staged bytes, and its own data is lost. Counting any
      // of it would shift the next frame.
      EXPECT_EQ(session.enc->pending_bytes, staged.size());
      EXPECT_EQ(session.enc->frames_written, 0u);
      ASSERT_EQ(session.put(later), 0);
      // The frame must be the staged bytes followed by the start of the later put. Had the failed
      // attempt left the staged part reversed in the buffer, the retry would turn it back to input
      // order and this comparison would fail.
      const Bytes expected =
          to_big_endian(concat(staged, slice(later, 0, frame - staged.size())), width);
      const auto& bytes = session.stream.bytes;
      EXPECT_EQ(slice(bytes, bytes.size() - frame, frame), expected)
          << "bits " << bits_code << " failing write " << fail_at;
      // The failing call re-anchored (1/200 s, less six staged periods)
      // before its write, and that stays.
      EXPECT_EQ(session.stream.chunk_list()[1],
                (Chunk{static_cast<uint32_t>(frame) + 4, 135000 - 3375}));
    }
}

// A failed flush leaves the staged bytes in input order: a second flush
// writes them reversed once.
TEST(HdmvLpcm, AFailedFlushKeepsPendingIntact) {
  Session session;
  session.stream.fail_write_at = 2;  // the payload of the flushed frame
  ASSERT_TRUE(session.open(hdmv(2, 0)));
  // 41 bytes are 20 whole 16-bit samples and one odd byte, so the retry has to get the
  // zero-completed sample right as well.
  const Bytes staged = qxtest::random_bytes(41, 6);
  ASSERT_EQ(session.put(staged), 0);
  // The engine's flush is called directly because done() would also end the stream and release the
  // buffer, leaving nothing to flush again.
  EXPECT_EQ(session.enc->engine_flush(session.enc), 1);
  EXPECT_EQ(session.enc->pending_bytes, 41u);
  EXPECT_EQ(session.stream.count_info(CHUNK_INFO), 1);
  EXPECT_EQ(session.enc->engine_flush(session.enc), 0);
  EXPECT_EQ(session.enc->pending_bytes, 0u);
  // One zero completes the last sample so that it is reversed as a pair. The rest of the frame is
  // zero padding, where byte order makes no difference.
  Bytes expected = to_big_endian(concat(staged, Bytes(1, 0)), 2);
  expected.resize(960, 0);
  const auto& bytes = session.stream.bytes;
  EXPECT_EQ(slice(bytes, bytes.size() - 960, 960), expected);
  EXPECT_EQ(session.stream.chunk_list().back(), (Chunk{964, 0}));
}

TEST(HdmvLpcm, AFailedFlushInDoneStillEnds) {
  Session session;
  session.stream.fail_write_at = 1;
  ASSERT_TRUE(session.open(hdmv(2, 0)));
  ASSERT_EQ(session.put(Bytes(40)), 0);
  // done() reports the failed flush but still sends the end-of-stream record and frees the output
  // buffer, so unlike a failed engine flush it cannot be retried. The 40 staged bytes are lost.
  EXPECT_EQ(session.done(), 1);
  EXPECT_EQ(session.stream.events.back().info_id, END_OF_STREAM_INFO);
  // The one chunk belongs to the stream header; the frame that failed to flush gets none.
  EXPECT_EQ(session.stream.count_info(CHUNK_INFO), 1);
  EXPECT_EQ(session.enc->out_buf, nullptr);
  EXPECT_EQ(session.host.live.size(), 1u);
}

}  // namespace
