// DVD LPCM engine: stream header, frame geometry, the zero-filled last frame,
// the timeline, the format record and every failure rule.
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

// The range from..from + n must lie inside v, because the iterators are formed without a bounds
// check.
Bytes slice(const Bytes& v, size_t from, size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

// 16-bit output reference: every 2-byte sample most significant byte first.
Bytes swap_pairs(Bytes v) {
  // The bound k + 2 <= size leaves an odd trailing byte where it is instead of reading past the
  // end.
  for (size_t k = 0; k + 2 <= v.size(); k += 2) std::swap(v[k], v[k + 1]);
  return v;
}

pcm_a_settings dvd(int32_t channels, int32_t bits_code) {
  return make_settings(PCM_TYPE_DVD_LPCM, channels, bits_code);
}

// Each row puts exactly one input frame of zeros, so the stream must hold the 8-byte header and
// one output frame with nothing left staged.
TEST(DvdLpcm, StreamHeaderAndFrameGeometry) {
  // in_frame and out_frame are bytes per frame and in_period is the bytes of one sample across all
  // channels. byte5 is wider than a byte on purpose, so that a setting above 255 can be tried.
  struct Case {
    int32_t rate, channels, bits_code, emphasis, mute, byte5;
    uint8_t byte4;
    int32_t in_frame, out_frame, in_period;
  };
  // A frame is 80 sample periods at 48000 and 160 at 96000. Six channels at bits_code 1 take 80 *
  // 6 * 3 = 1440 bytes in, and leave as 80 * 6 * 2.5 = 1200 because 20-bit samples pack into two
  // and a half bytes. In these rows byte4 equals mute << 7 | bits_code << 5 | (channels - 1) << 2
  // | emphasis << 1 | (1 at 96000); that same row gives 0x20 + 0x14 + 0x02 = 0x36.
  const Case cases[] = {
      {48000, 2, 0, 0, 0, 128, 0x04, 320, 320, 4},
      {96000, 2, 2, 0, 1, 128, 0xC5, 960, 960, 6},
      {48000, 6, 1, 1, 0, 128, 0x36, 1440, 1200, 18},
      {48000, 1, 0, 0, 0, 0x1A5, 0x00, 160, 160, 2},
      {96000, 1, 1, 0, 0, 7, 0x21, 480, 400, 3},
      {48000, 8, 0, 1, 1, 0, 0x9E, 1280, 1280, 16},
      {48000, 5, 2, 0, 0, 0, 0x50, 1200, 1200, 15},
      {96000, 4, 0, 0, 1, 255, 0x8D, 1280, 1280, 8},
      {96000, 3, 1, 0, 0, 0, 0x29, 1440, 1200, 9},
  };
  for (const Case& c : cases) {
    Session session;
    pcm_a_settings s = dvd(c.channels, c.bits_code);
    s.emphasis = c.emphasis;
    s.mute_flag = c.mute;
    s.lpcm_byte5 = c.byte5;
    ASSERT_TRUE(session.open(s, c.rate)) << c.channels << "ch " << c.rate;
    const pcm_encoder* e = session.enc;
    EXPECT_EQ(e->in_frame_bytes[0], c.in_frame);
    EXPECT_EQ(e->out_frame_bytes[0], c.out_frame);
    EXPECT_EQ(e->in_bytes_per_sample_frame, c.in_period);
    EXPECT_EQ(e->out_bytes_per_sample_frame, 0);
    // DVD frames have one fixed size, so slot 0 alone is filled and the other cadence slots must
    // stay zero.
    for (int k = 1; k < kCadenceSlots; k++) {
      EXPECT_EQ(e->in_frame_bytes[k], 0);
      EXPECT_EQ(e->out_frame_bytes[k], 0);
    }
    ASSERT_EQ(session.put(Bytes(static_cast<size_t>(c.in_frame))), 0);
    // Just the low eight bits of lpcm_byte5 reach the stream: the setting 0x1A5 is written as
    // 0xA5.
    const Bytes header = {0x4C, 0x50, 0x43, 0x4D, c.byte4, static_cast<uint8_t>(c.byte5 & 0xFF),
                          0x00, 0x00};
    ASSERT_EQ(session.stream.bytes.size(), 8u + static_cast<size_t>(c.out_frame));
    EXPECT_EQ(slice(session.stream.bytes, 0, 8), header) << c.channels << "ch " << c.rate;
    // A chunk is a pair of size and timestamp. The header carries -1, and the first frame starts
    // the timeline at 0.
    EXPECT_EQ(session.stream.chunk_list(),
              (std::vector<Chunk>{{8, -1}, {static_cast<uint32_t>(c.out_frame), 0}}));
    EXPECT_EQ(session.enc->pending_bytes, 0u);
  }
}

// The byte-rate word is the packed payload per second: 600 frames a second.
TEST(DvdLpcm, FormatRecordCarriesThePackedByteRate) {
  struct Case {
    int32_t rate, channels, bits_code;
    uint32_t byte_rate, bits;
  };
  // The rate counts output bytes, not input bytes: stereo 20-bit at 48000 gives 400 * 600 =
  // 240000, although the host supplies 480 bytes per frame.
  const Case cases[] = {
      {48000, 2, 1, 240000, 20},  // 200 bytes per channel and frame
      {48000, 2, 0, 192000, 16},  {96000, 2, 2, 576000, 24}, {48000, 6, 1, 720000, 20},
      {96000, 3, 1, 720000, 20},  {48000, 1, 1, 120000, 20}, {96000, 4, 0, 768000, 16},
  };
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(session.open(dvd(c.channels, c.bits_code), c.rate));
    EXPECT_EQ(session.enc->audio_format.byte_rate, c.byte_rate) << c.channels << "ch " << c.rate;
    EXPECT_EQ(session.enc->audio_format.byte_rate,
              static_cast<uint32_t>(session.enc->out_frame_bytes[0]) * 600u);
    // Eight bytes are far short of a frame, yet the first put already sends the format record,
    // ahead of any write.
    ASSERT_EQ(session.put(Bytes(8)), 0);
    ASSERT_EQ(session.stream.events[0].info_id, STREAM_FORMAT_INFO);
    EXPECT_EQ(session.stream.events[0].stream_type, 202u);
    EXPECT_EQ(session.stream.last_format.byte_rate, c.byte_rate);
    EXPECT_EQ(session.stream.last_format.bits_per_sample, c.bits);
    EXPECT_EQ(session.stream.last_format.channels, c.channels);
    EXPECT_EQ(session.stream.last_format.sample_rate, static_cast<uint32_t>(c.rate));
  }
}

// 1000 bytes are three frames of 320 and a tail of 40. The put writes the three, and the tail
// waits in the staging buffer until done pads it.
TEST(DvdLpcm, FirstPutOfAThousandBytesThenDone) {
  Session session;
  ASSERT_TRUE(session.open(dvd(2, 0)));
  const Bytes pcm = qxtest::random_bytes(1000, 1);
  ASSERT_EQ(session.put(pcm), 0);
  EXPECT_EQ(session.enc->pending_bytes, 40u);
  EXPECT_EQ(session.stream.chunk_list(),
            (std::vector<Chunk>{{8, -1}, {320, 0}, {320, 45000}, {320, 90000}}));
  ASSERT_EQ(session.done(), 0);

  const auto& ev = session.stream.events;
  // One format record, five chunks of two events each (header, three whole frames, the padded
  // frame) and the end-of-stream record make 12.
  ASSERT_EQ(ev.size(), 12u);
  EXPECT_EQ(ev[0].info_id, STREAM_FORMAT_INFO);
  EXPECT_EQ(ev[11].info_id, END_OF_STREAM_INFO);
  // Each chunk is one write followed by its CHUNK_INFO.
  for (size_t i = 1; i < ev.size() - 1; i += 2) {
    EXPECT_EQ(ev[i].kind, StreamEvent::kWrite);
    EXPECT_EQ(ev[i + 1].info_id, CHUNK_INFO);
    EXPECT_EQ(ev[i].data.size(), ev[i + 1].chunk_size);
  }
  // The padded frame continues the timeline at 3 * 45000, and its chunk has the full 320 bytes
  // rather than the 40 that held audio.
  EXPECT_EQ(session.stream.chunk_list().back(), (Chunk{320, 135000}));
  ASSERT_EQ(session.stream.bytes.size(), 8u + 4 * 320);
  EXPECT_EQ(slice(session.stream.bytes, 8, 4 * 320),
            swap_pairs(concat(pcm, Bytes(280, 0))))
      << "the last frame is the 40 staged bytes and 280 zero bytes";
}

// The header goes out with the first put even when no frame can be completed yet.
TEST(DvdLpcm, AShortFirstPutStagesItsData) {
  Session session;
  ASSERT_TRUE(session.open(dvd(2, 0)));
  ASSERT_EQ(session.put(Bytes(100)), 0);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}}));
  EXPECT_EQ(session.stream.bytes.size(), 8u);
  EXPECT_EQ(session.enc->pending_bytes, 100u);
}

// The timestamp passed to put_at belongs to the first byte of that call, but the frame it
// completes begins with bytes staged earlier. The engine therefore moves the time back by the
// whole sample periods already pending.
TEST(DvdLpcm, ATimestampDatesTheFirstStagedByte) {
  struct Case {
    int32_t rate, channels, bits_code;
    uint32_t pending;
    int64_t expected;
  };
  // Timestamps are in ticks of 27 MHz, so one period lasts 27000000 / 48000 = 562.5 ticks. With 40
  // bytes pending at 4 bytes a period the frame starts at 27000000 - 10 * 562.5 = 26994375.
  const Case cases[] = {
      {48000, 2, 0, 40, 26994375},  // 10 periods of 562.5 ticks back
      {48000, 2, 0, 0, 27000000},
      {48000, 2, 1, 61, 26994375},  // 10 whole 6-byte periods; the partial one does not count
      {96000, 1, 2, 300, 26971875},  // 100 periods of 281.25 ticks
  };
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(session.open(dvd(c.channels, c.bits_code), c.rate));
    if (c.pending > 0) {
      ASSERT_EQ(session.put(Bytes(c.pending)), 0);
    }
    const auto frame = static_cast<size_t>(session.enc->in_frame_bytes[0]);
    // The value and its scale are equal, which means one second. The size completes the pending
    // frame and leaves one byte over, so exactly one frame is written and next_pts has advanced
    // once.
    ASSERT_EQ(session.put_at(Bytes(frame - c.pending + 1), 27000000, 27000000), 0);
    EXPECT_EQ(session.stream.chunk_list().at(1).second, c.expected) << c.pending;
    EXPECT_EQ(session.enc->next_pts, static_cast<double>(c.expected) + 45000.0);
  }
}

// 27000000 / 600 gives 45000 ticks at either rate, since the period count of a frame doubles along
// with the sample rate.
TEST(DvdLpcm, FramesLast45000TicksAtBothRates) {
  for (int32_t rate : {48000, 96000}) {
    Session session;
    ASSERT_TRUE(session.open(dvd(1, 0), rate));
    const uint32_t frame = rate == 48000 ? 160 : 320;  // 80 or 160 mono periods
    ASSERT_EQ(session.put(Bytes(3 * frame)), 0);
    EXPECT_EQ(session.stream.chunk_list(),
              (std::vector<Chunk>{{8, -1}, {frame, 0}, {frame, 45000}, {frame, 90000}}));
    EXPECT_EQ(session.enc->frames_written, 3u);
    EXPECT_EQ(session.enc->cadence_index, 0);
  }
}

TEST(DvdLpcm, TimeOffsetIsAddedWhenPositive) {
  Session session;
  pcm_a_settings s = dvd(2, 0);
  pcm_a_settings_set_time_offset(&s, 1);
  s.time_offset_scale = 2;
  ASSERT_TRUE(session.open(s));
  ASSERT_EQ(session.put(Bytes(640)), 0);
  // An offset of 1 over a scale of 2 is half a second, or 13500000 ticks. It shifts the frames but
  // not the header's -1.
  EXPECT_EQ(session.stream.chunk_list(),
            (std::vector<Chunk>{{8, -1}, {320, 13500000}, {320, 13545000}}));
}

TEST(DvdLpcm, BigEndianInputGivesTheSameStream) {
  struct Case {
    int32_t rate, channels, bits_code;
  };
  const Case cases[] = {{48000, 2, 0}, {48000, 3, 1}, {48000, 5, 2}, {96000, 2, 2}, {96000, 1, 1}};
  for (const Case& c : cases) {
    const size_t width = c.bits_code == 0 ? 2 : 3;
    // 555 periods do not divide into frames of 80 or 160: both leave 75 periods over, so the
    // comparison also covers the tail that done pads.
    const Bytes le = qxtest::random_bytes(width * static_cast<size_t>(c.channels) * 555, 9);
    Bytes be = le;
    // Reversing each sample's bytes turns the little-endian data into the same samples in
    // big-endian order, which the last argument of open (1) announces.
    for (size_t k = 0; k + width <= be.size(); k += width)
      std::reverse(be.begin() + static_cast<long>(k), be.begin() + static_cast<long>(k + width));
    Session a, b;
    ASSERT_TRUE(a.open(dvd(c.channels, c.bits_code), c.rate, 0));
    ASSERT_TRUE(b.open(dvd(c.channels, c.bits_code), c.rate, 1));
    ASSERT_EQ(a.put(le), 0);
    ASSERT_EQ(b.put(be), 0);
    ASSERT_EQ(a.done(), 0);
    ASSERT_EQ(b.done(), 0);
    EXPECT_EQ(a.stream.bytes, b.stream.bytes) << c.channels << "ch bits " << c.bits_code;
    EXPECT_EQ(a.stream.chunk_list(), b.stream.chunk_list());
  }
}

TEST(DvdLpcm, TheHostBufferIsNeverModified) {
  Session session;
  ASSERT_TRUE(session.open(dvd(2, 1)));
  const Bytes pcm = qxtest::random_bytes(2000, 4);
  Bytes copy = pcm;
  // At 480 bytes a frame, 2000 bytes give four whole frames and 80 staged bytes, so neither direct
  // packing nor staging may write to the caller's memory.
  ASSERT_EQ(pcmOutAudioPutBytes(session.enc, copy.data(), static_cast<uint32_t>(copy.size())), 0);
  EXPECT_EQ(copy, pcm);
}

TEST(DvdLpcm, FlushWithNothingPendingWritesNothing) {
  Session session;
  ASSERT_TRUE(session.open(dvd(2, 0)));
  ASSERT_EQ(session.put(Bytes(320)), 0);
  const size_t before = session.stream.events.size();
  ASSERT_EQ(session.done(), 0);
  ASSERT_EQ(session.stream.events.size(), before + 1);
  EXPECT_EQ(session.stream.events.back().info_id, END_OF_STREAM_INFO);
}

// Allocation: the instance is allocation 0, out_buf 1, in_buf 2.
TEST(DvdLpcm, AllocationFailures) {
  struct Case {
    int32_t channels, bits_code;
    long fail_at;
    std::string message;
    std::vector<size_t> sizes_after_instance;
  };
  // sizes_after_instance includes the request that fails. At 20 bits the two buffers differ, 400
  // bytes out and 480 in, which shows which one was asked for first.
  const Case cases[] = {
      {2, 0, 1, "Could not allocate 320 bytes for an output DVD PCM audio sample buffer", {320}},
      {2, 1, 1, "Could not allocate 400 bytes for an output DVD PCM audio sample buffer", {400}},
      {2, 1, 2, "Could not allocate 480 bytes for an input DVD PCM audio sample buffer",
       {400, 480}},
      {2, 0, 2, "Could not allocate 320 bytes for an input DVD PCM audio sample buffer",
       {320, 320}},
  };
  for (const Case& c : cases) {
    Session session;
    // This must be set before New, whose own allocation is number 0 in the same count.
    session.host.fail_alloc_at = c.fail_at;
    pcm_a_settings s = dvd(c.channels, c.bits_code);
    session.enc = pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 48000);
    ASSERT_NE(session.enc, nullptr);
    // Taken between New and Init: a failed Init has to leave both engine pointers as New set them.
    const engine_put_fn put_before = session.enc->engine_put;
    const engine_flush_fn flush_before = session.enc->engine_flush;
    EXPECT_EQ(pcmOutAudioInit(session.enc, session.stream.get()), 1);
    EXPECT_EQ(session.host.errors, std::vector<std::string>{c.message});
    std::vector<size_t> sizes = {sizeof(pcm_encoder)};
    sizes.insert(sizes.end(), c.sizes_after_instance.begin(), c.sizes_after_instance.end());
    EXPECT_EQ(session.host.alloc_sizes, sizes) << c.message;
    EXPECT_EQ(session.enc->out_buf, nullptr);
    EXPECT_EQ(session.enc->in_buf, nullptr);
    // When the second buffer fails, the first one already exists and has to be given back,
    // otherwise two blocks would still be live here.
    EXPECT_EQ(session.host.live.size(), 1u) << "only the instance is still allocated";
    EXPECT_EQ(session.enc->engine_put, put_before);
    EXPECT_EQ(session.enc->engine_flush, flush_before);
    EXPECT_EQ(session.enc->initialized, 0);

    // With memory available a later Init works.
    session.host.errors.clear();
    session.host.fail_alloc_at = -1;
    ASSERT_EQ(pcmOutAudioInit(session.enc, session.stream.get()), 0);
    ASSERT_EQ(session.put(Bytes(static_cast<size_t>(session.enc->in_frame_bytes[0]))), 0);
    EXPECT_EQ(session.stream.chunk_list().size(), 2u);
  }
}

// A write that takes 7 of the 8 header bytes counts as failed. The call then gives up before
// staging any data or using its timestamp, so the next put starts again from the format record.
TEST(DvdLpcm, AShortHeaderWriteIsRetriedByTheNextPut) {
  Session session;
  session.stream.fail_write_at = 0;
  session.stream.fail_write_accepts = 7;
  ASSERT_TRUE(session.open(dvd(2, 0)));
  EXPECT_EQ(session.put_at(Bytes(1000), 900, 90000), 1);
  EXPECT_EQ(session.host.errors,
            std::vector<std::string>{"Could not write DVD PCM buffer to audio bufstream"});
  EXPECT_EQ(session.stream.count_info(CHUNK_INFO), 0);
  EXPECT_EQ(session.enc->pending_bytes, 0u);
  EXPECT_EQ(session.enc->next_pts, 0.0) << "the call's timestamp is not used";
  EXPECT_EQ(session.enc->header_written, 0);
  ASSERT_EQ(session.put(Bytes(320)), 0);
  // The record precedes the header, so retrying the header repeats it too.
  EXPECT_EQ(session.stream.count_info(STREAM_FORMAT_INFO), 2);
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {320, 0}}));
  EXPECT_EQ(slice(session.stream.bytes, 7, 8), (Bytes{0x4C, 0x50, 0x43, 0x4D, 0x04, 0x80, 0, 0}))
      << "the refused header's 7 bytes, then the header again";
}

TEST(DvdLpcm, AFailedWholeFrameDropsTheRestOfTheCall) {
  Session session;
  // Write indexes start at 0 with the header.
  session.stream.fail_write_at = 2;  // header, first frame, then the second frame fails
  ASSERT_TRUE(session.open(dvd(2, 0)));
  EXPECT_EQ(session.put(Bytes(1000)), 1);
  EXPECT_EQ(session.host.errors,
            std::vector<std::string>{"Could not write DVD PCM buffer to audio bufstream"});
  // The first frame stays written. The 680 bytes after it are dropped: the refused frame, the
  // third frame and the 40-byte tail, which is not staged.
  EXPECT_EQ(session.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {320, 0}}));
  EXPECT_EQ(session.enc->frames_written, 1u);
  EXPECT_EQ(session.enc->pending_bytes, 0u);
  EXPECT_EQ(session.enc->next_pts, 45000.0);
  ASSERT_EQ(session.put(Bytes(320)), 0);
  // The refused frame did not advance the clock, so the next frame takes the timestamp it would
  // have had.
  EXPECT_EQ(session.stream.chunk_list().back(), (Chunk{320, 45000}));
}

// Completing a staged frame fails: the staged bytes stay counted and a later
// call completes the frame with them, as if the failing call never came.
TEST(DvdLpcm, AFailedCompletionKeepsTheStagedBytes) {
  for (int32_t bits_code : {0, 1, 2}) {
    Session session, clean;
    session.stream.fail_write_at = 1;  // the frame after the header
    ASSERT_TRUE(session.open(dvd(2, bits_code)));
    ASSERT_TRUE(clean.open(dvd(2, bits_code)));
    const auto frame = static_cast<size_t>(session.enc->in_frame_bytes[0]);
    // Six periods plus one byte, 25 bytes at 16 bits and 37 at the wider formats, so the staged
    // data ends in the middle of a sample.
    const Bytes staged = qxtest::random_bytes(6 * session.enc->in_bytes_per_sample_frame + 1, 10);
    const Bytes lost = qxtest::random_bytes(frame, 11);
    const Bytes later = qxtest::random_bytes(frame, 12);
    ASSERT_EQ(session.put(staged), 0);
    EXPECT_EQ(session.put_at(lost, 1, 600), 1);
    EXPECT_EQ(session.enc->pending_bytes, staged.size());
    EXPECT_EQ(session.enc->frames_written, 0u);
    // later is a full frame long, so it completes the staged frame and leaves as many bytes as
    // were staged, which done then pads into a second frame. It carries no timestamp and so keeps
    // the anchor set by the failed call.
    ASSERT_EQ(session.put(later), 0);
    ASSERT_EQ(session.done(), 0);

    ASSERT_EQ(clean.put(concat(staged, later)), 0);
    ASSERT_EQ(clean.done(), 0);
    const size_t out = static_cast<size_t>(session.enc->out_frame_bytes[0]);
    // The refused write kept none of its frame.
    EXPECT_EQ(session.stream.bytes, clean.stream.bytes) << bits_code;
    // The failing call re-anchored (1/600 s, less six staged periods) before
    // its write, and that stays.
    EXPECT_EQ(session.stream.chunk_list()[1], (Chunk{static_cast<uint32_t>(out), 41625}));
  }
}

TEST(DvdLpcm, AFailedFlushKeepsPendingAndDoneStillEnds) {
  Session session;
  session.stream.fail_write_at = 1;
  session.stream.fail_write_accepts = 319;
  ASSERT_TRUE(session.open(dvd(2, 0)));
  ASSERT_EQ(session.put(Bytes(40)), 0);
  // Calling the engine's flush directly shows its result before done releases the buffers.
  EXPECT_EQ(session.enc->engine_flush(session.enc), 1);
  EXPECT_EQ(session.enc->pending_bytes, 40u);
  // The one CHUNK_INFO belongs to the header: a frame that is 319 bytes of 320 accepted is not
  // announced.
  EXPECT_EQ(session.stream.count_info(CHUNK_INFO), 1);
  EXPECT_EQ(session.host.errors,
            std::vector<std::string>{"Could not write DVD PCM buffer to audio bufstream"});

  session.stream.fail_write_at = 2;  // Done's flush fails too
  // Done passes the flush error on, but still sends the end-of-stream record and frees both
  // buffers, leaving just the instance allocated.
  EXPECT_EQ(session.done(), 1);
  EXPECT_EQ(session.stream.events.back().info_id, END_OF_STREAM_INFO);
  EXPECT_EQ(session.enc->out_buf, nullptr);
  EXPECT_EQ(session.enc->in_buf, nullptr);
  EXPECT_EQ(session.host.live.size(), 1u);
}

}  // namespace
