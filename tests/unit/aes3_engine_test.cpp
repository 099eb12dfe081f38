// AES3 framing shared by the three types: the stream header, frame sizes in
// the five-frame cadence, staging across calls, re-anchoring, the zero-filled
// last frame and every failure rule.
#include <gtest/gtest.h>

#include <cstring>

#include "api/encoder.h"
#include "recording_host.h"

using qxtest::make_settings;
using qxtest::Session;
using qxtest::StreamEvent;
using Chunk = std::pair<uint32_t, int64_t>;
using Bytes = std::vector<uint8_t>;

namespace {

// Cuts pieces out of both input and output. The range must lie inside v, as the iterators are not
// checked.
Bytes slice(const Bytes& v, size_t from, size_t n) {
  return {v.begin() + static_cast<long>(from), v.begin() + static_cast<long>(from + n)};
}

// Once the stream header has been accepted, entry 0 is its 8 bytes and the frames follow from
// entry 1.
std::vector<uint32_t> chunk_sizes(const Session& s) {
  std::vector<uint32_t> out;
  for (const auto& c : s.stream.chunk_list()) out.push_back(c.first);
  return out;
}

// Entry 0 is the stream header's -1; frame times start at entry 1.
std::vector<int64_t> chunk_times(const Session& s) {
  std::vector<int64_t> out;
  for (const auto& c : s.stream.chunk_list()) out.push_back(c.second);
  return out;
}

// An open AES3 session at 48000 Hz.
struct Aes3Session : Session {
  // The constructor already runs New and Init, so a test that must make an allocation or the
  // header write fail uses a plain Session and sets the failure before open. EXPECT is used
  // because a fatal assertion cannot return from a constructor.
  Aes3Session(int32_t type, int32_t channels, int32_t bits_code, int32_t code,
              int32_t rate = 48000) {
    EXPECT_TRUE(open(make_settings(type, channels, bits_code), rate, 0, code));
  }
  // The slot must be 0 to 4; callers that run past one cadence reduce their frame number modulo 5
  // first.
  uint32_t frame_in(int slot) const { return static_cast<uint32_t>(enc->in_frame_bytes[slot]); }
};

TEST(Aes3, StreamHeader) {
  struct Case {
    int32_t type, channels, bits_code, code, rate;
    Bytes header;
  };
  // Byte 5 packs three settings: channels - 1 in the low three bits, the bits code in the next two
  // and the frame rate code - 1 in the top three. Two channels, bits code 2 and code 4 give 0x01 +
  // 0x10 + 0x60 = 0x71. The 96000 Hz row shows that the sample rate leaves no trace here.
  const Case cases[] = {
      {PCM_TYPE_AES3_302M, 2, 0, 3, 48000, {0x41, 0x45, 0x53, 0x33, 0x0A, 0x41, 0x00, 0x00}},
      {PCM_TYPE_AES3_331M, 8, 0, 3, 48000, {0x41, 0x45, 0x53, 0x33, 0x0B, 0x47, 0x00, 0x00}},
      {PCM_TYPE_AES3_382M, 2, 2, 4, 48000, {0x41, 0x45, 0x53, 0x33, 0x0C, 0x71, 0x00, 0x00}},
      {PCM_TYPE_AES3_382M, 8, 1, 8, 48000, {0x41, 0x45, 0x53, 0x33, 0x0C, 0xEF, 0x00, 0x00}},
      {PCM_TYPE_AES3_382M, 1, 0, 1, 48000, {0x41, 0x45, 0x53, 0x33, 0x0C, 0x00, 0x00, 0x00}},
      {PCM_TYPE_AES3_331M, 3, 2, 7, 96000, {0x41, 0x45, 0x53, 0x33, 0x0B, 0xD2, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Aes3Session s(c.type, c.channels, c.bits_code, c.code, c.rate);
    // 100 bytes are less than a frame in each row, so the put writes the header and merely stages
    // the data.
    ASSERT_EQ(s.put(Bytes(100)), 0);
    // The three events are the format record, the header write and the header's CHUNK_INFO.
    ASSERT_EQ(s.stream.events.size(), 3u);
    EXPECT_EQ(s.stream.events[0].info_id, STREAM_FORMAT_INFO);
    EXPECT_EQ(s.stream.events[1].data, c.header) << c.type << " " << c.channels << "ch";
    EXPECT_EQ(s.stream.chunk_list(), (std::vector<Chunk>{{8, -1}})) << "header only";
    EXPECT_EQ(s.enc->pending_bytes, 100u);
  }
}

// Sizes in and out per slot, the buffers allocated for slot 0, and what the
// format records announce.
TEST(Aes3, FrameGeometry) {
  struct Case {
    int32_t type, channels, bits_code, code;
    std::vector<uint32_t> in, written;  // slots 0-4
    size_t out_buf, in_buf;
    int32_t channel_mask;
    uint32_t stream_type, byte_rate;
  };
  // Each row can be checked from samples per frame. For 331M with four 20-bit channels at code 4,
  // slot 0 takes 1602 x 12 = 19224 bytes and writes 4 + 32 x 1602 = 51268, since an element has
  // eight 4-byte words per period however few channels there are. The 302M and 331M byte rates
  // leave out the 4-byte frame header.
  const Case cases[] = {
      {PCM_TYPE_AES3_302M,
       2,
       0,
       3,
       {7680, 7680, 7680, 7680, 7680},
       {9604, 9604, 9604, 9604, 9604},
       9604,
       7680,
       0,
       210,
       48000 * 5},
      {PCM_TYPE_AES3_302M,
       8,
       2,
       1,
       {48048, 48048, 48048, 48048, 48048},
       {56060, 56060, 56060, 56060, 56060},
       56060,
       48048,
       0,
       210,
       48000 * 28},
      {PCM_TYPE_AES3_302M,
       4,
       1,
       7,
       {9612, 9612, 9600, 9612, 9612},
       {9616, 9616, 9604, 9616, 9616},
       9616,
       9612,
       0,
       210,
       48000 * 12},
      {PCM_TYPE_AES3_331M,
       4,
       1,
       4,
       {19224, 19212, 19224, 19212, 19224},
       {51268, 51236, 51268, 51236, 51268},
       51268,
       19224,
       0x0F,
       213,
       48000 * 32},
      {PCM_TYPE_AES3_331M,
       1,
       0,
       6,
       {1920, 1920, 1920, 1920, 1920},
       {30724, 30724, 30724, 30724, 30724},
       30724,
       1920,
       0x01,
       213,
       48000 * 32},
      {PCM_TYPE_AES3_382M,
       8,
       2,
       1,
       {48048, 48048, 48048, 48048, 48048},
       {48048, 48048, 48048, 48048, 48048},
       48048,
       48048,
       0,
       212,
       48000 * 24},
      {PCM_TYPE_AES3_382M,
       2,
       0,
       4,
       {6408, 6404, 6408, 6404, 6408},
       {6408, 6404, 6408, 6404, 6408},
       6408,
       6408,
       0,
       212,
       48000 * 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + " " + std::to_string(c.channels) + "ch");
    Aes3Session s(c.type, c.channels, c.bits_code, c.code);
    // The order is instance, output buffer, input buffer. The failure tests below rely on it when
    // they pick allocation 1 or 2.
    EXPECT_EQ(s.host.alloc_sizes, (std::vector<size_t>{sizeof(pcm_encoder), c.out_buf, c.in_buf}));
    EXPECT_EQ(s.enc->channel_mask, c.channel_mask);
    EXPECT_EQ(s.enc->format_info.qx_stream_type, c.stream_type);
    EXPECT_EQ(s.enc->audio_format.byte_rate, c.byte_rate);
    // Six frames in one call: the sixth is slot 0 again.
    uint32_t total = 0;
    for (int k = 0; k < 6; k++) total += c.in[static_cast<size_t>(k % 5)];
    ASSERT_EQ(s.put(Bytes(total)), 0);
    auto written = c.written;
    // The expected list becomes the stream header, slots 0 to 4, then slot 0 once more.
    written.insert(written.begin(), 8);
    written.push_back(c.written[0]);
    EXPECT_EQ(chunk_sizes(s), written);
    EXPECT_EQ(s.enc->pending_bytes, 0u);
    // cadence_index names the slot of the next frame, so six frames leave it at 1.
    EXPECT_EQ(s.enc->cadence_index, 1);
    // One write per chunk, each followed by its CHUNK_INFO.
    const auto& ev = s.stream.events;
    // Event 0 is the format record, which puts the writes at odd indexes with their CHUNK_INFO
    // right behind.
    for (size_t i = 1; i + 1 < ev.size(); i += 2) {
      ASSERT_EQ(ev[i].kind, StreamEvent::kWrite);
      EXPECT_EQ(ev[i].data.size(), ev[i + 1].chunk_size);
    }
  }
}

// Without timestamps frames are stamped with the running sum of their
// durations, truncated; at 96000 Hz a frame keeps its sample count and so
// lasts half as long.
TEST(Aes3, CadenceStampsOverMoreThanFiveFrames) {
  struct Case {
    int32_t code, rate;
    std::vector<int64_t> times;
  };
  // Times are in ticks of 1/27000000 s, so a sample period at 48000 Hz lasts 562.5. At code 4 the
  // frames last 901125 and 900562.5 in turn. The running sum keeps its fraction and is cut only
  // when stamped: four frames give 3603375, while cutting each duration first would give 3603374.
  const Case cases[] = {
      {4, 48000, {-1, 0, 901125, 1801687, 2702812, 3603375, 4504500, 5405625, 6306187}},
      {7, 48000, {-1, 0, 450562, 901125, 1351125, 1801687, 2252250, 2702812, 3153375}},
      {3, 48000, {-1, 0, 1080000, 2160000, 3240000, 4320000, 5400000, 6480000, 7560000}},
      {4, 96000, {-1, 0, 450562, 900843, 1351406, 1801687, 2252250, 2702812, 3153093}},
      {1, 96000, {-1, 0, 563062, 1126125, 1689187, 2252250, 2815312, 3378375, 3941437}},
  };
  for (const Case& c : cases) {
    Aes3Session s(PCM_TYPE_AES3_382M, 2, 0, c.code, c.rate);
    uint32_t total = 0;
    for (int k = 0; k < 8; k++) total += s.frame_in(k % 5);
    ASSERT_EQ(s.put(Bytes(total)), 0);
    EXPECT_EQ(chunk_times(s), c.times) << "code " << c.code << " at " << c.rate;
    EXPECT_EQ(s.enc->frames_written, 8u);
    // Eight frames are one full cadence and three more, so slot 3 comes next.
    EXPECT_EQ(s.enc->cadence_index, 3);
  }
}

TEST(Aes3, TimeOffsetIsAddedToEveryFrame) {
  Session s;
  pcm_a_settings settings = make_settings(PCM_TYPE_AES3_302M, 2, 0);
  // An offset of 1 at scale 2 is half a second, 13500000 ticks. The header chunk keeps its -1
  // regardless.
  pcm_a_settings_set_time_offset(&settings, 1);
  settings.time_offset_scale = 2;
  ASSERT_TRUE(s.open(settings, 48000, 0, 4));
  ASSERT_EQ(s.put(Bytes(6408 + 6404)), 0);
  EXPECT_EQ(chunk_times(s), (std::vector<int64_t>{-1, 13500000, 13500000 + 901125}));
}

TEST(Aes3, StagesAcrossCalls) {
  Aes3Session s(PCM_TYPE_AES3_382M, 2, 0, 3);
  auto pcm = qxtest::random_bytes(8000, 5);
  // Seven calls bring 7000 bytes, 680 short of the 7680-byte frame, so no frame may appear yet.
  for (int k = 0; k < 7; k++) ASSERT_EQ(s.put(slice(pcm, 1000 * static_cast<size_t>(k), 1000)), 0);
  EXPECT_EQ(s.stream.chunk_list(), (std::vector<Chunk>{{8, -1}}));
  EXPECT_EQ(s.enc->pending_bytes, 7000u);
  // This call crosses the frame boundary: 680 of its bytes complete the frame and 320 stay staged
  // for the next.
  ASSERT_EQ(s.put(slice(pcm, 7000, 1000)), 0);
  EXPECT_EQ(s.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {7680, 0}}));
  EXPECT_EQ(s.enc->pending_bytes, 320u);
  EXPECT_EQ(s.enc->cadence_index, 1);
  // The frame holds the first 7680 bytes, de-interleaved: plane 0 begins
  // with the first left sample, plane 1 with the first right one.
  EXPECT_EQ(slice(s.stream.bytes, 8, 2), slice(pcm, 0, 2));
  EXPECT_EQ(slice(s.stream.bytes, 8 + 3840, 2), slice(pcm, 2, 2));
  // The last period, 1919, starts at input byte 7676. Its left sample closes plane 0 and its right
  // sample closes plane 1.
  EXPECT_EQ(slice(s.stream.bytes, 8 + 3838, 2), slice(pcm, 7676, 2));
  EXPECT_EQ(slice(s.stream.bytes, 8 + 7678, 2), slice(pcm, 7678, 2));
}

// A timestamp dates the first staged byte; a partial sample period does not
// count. The cadence is not touched.
TEST(Aes3, ReanchoringDatesTheStagedBytes) {
  // Both counts hold 1750 whole 4-byte periods; the odd byte of 7001 must not move the time. 1750
  // x 562.5 = 984375 ticks, and 27000000 - 984375 = 26015625.
  for (uint32_t pending : {7000u, 7001u}) {
    Aes3Session s(PCM_TYPE_AES3_382M, 2, 0, 3);
    ASSERT_EQ(s.put(Bytes(pending)), 0);
    // Value and timescale are equal, so the timestamp means one second. It belongs to the first
    // byte of this call, not to the frame's first byte.
    ASSERT_EQ(s.put_at(Bytes(7680 - pending), 27000000, 27000000), 0);
    EXPECT_EQ(s.stream.chunk_list().back(), (Chunk{7680, 26015625})) << pending;
    // After the write next_pts has moved on by one whole frame, 1920 x 562.5 ticks.
    EXPECT_EQ(s.enc->next_pts, 26015625.0 + 1080000.0);
  }
}

TEST(Aes3, ReanchoringAt96kHzCountsItsOwnSamplePeriods) {
  Aes3Session s(PCM_TYPE_AES3_331M, 2, 0, 3, 96000);
  ASSERT_EQ(s.put(Bytes(4 * 1000)), 0);  // 1000 periods of 281.25 ticks
  // 920 periods complete the staged frame and 1920 more make a second one. The staged 1000 periods
  // lie 281250 ticks before the timestamp, and each frame lasts 540000.
  ASSERT_EQ(s.put_at(Bytes(4 * 920 + 4 * 1920), 27000000, 27000000), 0);
  EXPECT_EQ(s.stream.chunk_list(),
            (std::vector<Chunk>{{8, -1}, {4 + 32 * 1920, 26718750}, {4 + 32 * 1920, 27258750}}));
}

TEST(Aes3, ATimestampLeavesTheCadenceAlone) {
  Aes3Session s(PCM_TYPE_AES3_382M, 2, 0, 4);
  // Slot 0 is written and 100 bytes, or 25 periods, wait for slot 1.
  ASSERT_EQ(s.put(Bytes(6408 + 100)), 0);
  EXPECT_EQ(s.enc->cadence_index, 1);
  // The first 6304 bytes complete slot 1's 6404, and the rest are exactly slots 2 and 3. The first
  // stamp is 27000000 - 14062.5, cut to 26985937; the kept half tick makes the next one 27886500.
  ASSERT_EQ(s.put_at(Bytes(6304 + 6408 + 6404), 90000, 90000), 0);
  EXPECT_EQ(s.enc->cadence_index, 4);
  // 25 staged periods before 27000000 ticks, then slots 2 and 3 as usual.
  EXPECT_EQ(s.stream.chunk_list(),
            (std::vector<Chunk>{
                {8, -1}, {6408, 0}, {6404, 26985937}, {6408, 27886500}, {6404, 28787625}}));
}

// The last frame is zero-filled to the full size of its slot; the zeros end
// every channel plane.
TEST(Aes3, FlushZeroFillsTheLastFrame) {
  Aes3Session s(PCM_TYPE_AES3_382M, 2, 0, 4);
  // Two full frames come first so that the flush has to use slot 2, not slot 0.
  ASSERT_EQ(s.put(Bytes(6408 + 6404, 0x11)), 0);
  ASSERT_EQ(s.enc->cadence_index, 2);
  auto pcm = qxtest::random_bytes(5000, 9);
  // Setting the lowest bit makes each input byte nonzero, so a zero sample in the output can come
  // only from the fill.
  for (auto& b : pcm) b |= 1;  // no zero input bytes
  ASSERT_EQ(s.put(pcm), 0);
  ASSERT_EQ(s.enc->pending_bytes, 5000u);
  ASSERT_EQ(s.done(), 0);
  EXPECT_EQ(chunk_sizes(s), (std::vector<uint32_t>{8, 6408, 6404, 6408}));
  EXPECT_EQ(s.stream.chunk_list().back().second, 1801687);
  EXPECT_EQ(s.stream.events.back().info_id, END_OF_STREAM_INFO);
  EXPECT_EQ(s.enc->cadence_index, 3);
  EXPECT_EQ(s.enc->pending_bytes, 0u);
  const Bytes frame = slice(s.stream.bytes, s.stream.bytes.size() - 6408, 6408);
  // The planes are 3204 bytes each, half of 6408. The 5000 input bytes are 1250 periods, so zeros
  // begin at period 1250 in both planes.
  for (size_t plane : {0u, 3204u}) {
    for (size_t k = 0; k < 1602; k++) {
      const bool zero = frame[plane + 2 * k] == 0 && frame[plane + 2 * k + 1] == 0;
      ASSERT_EQ(zero, k >= 1250) << "plane at " << plane << ", period " << k;
    }
  }
}

TEST(Aes3, FlushWithNothingPendingWritesNothing) {
  Aes3Session s(PCM_TYPE_AES3_302M, 2, 0, 4);
  ASSERT_EQ(s.put(Bytes(6408)), 0);
  const size_t events = s.stream.events.size();
  // The flush is called directly because Done also sends END_OF_STREAM_INFO, which would change
  // the event count.
  EXPECT_EQ(s.enc->engine_flush(s.enc), 0);
  EXPECT_EQ(s.stream.events.size(), events);
  EXPECT_EQ(s.enc->cadence_index, 1);
}

// After Done the same instance goes on with the slot after its last frame,
// and its channel mask keeps its bits.
TEST(Aes3, InitAfterDoneContinuesTheCadence) {
  Aes3Session s(PCM_TYPE_AES3_331M, 4, 0, 4);
  // One full frame and a single extra period of 8 bytes, so that Done has something to flush.
  ASSERT_EQ(s.put(Bytes(8 * 1602 + 8)), 0);
  ASSERT_EQ(s.done(), 0);  // the flush writes slot 1
  ASSERT_EQ(pcmOutAudioInit(s.enc, s.stream.get()), 0);
  EXPECT_EQ(s.enc->channel_mask, 0x0F);
  ASSERT_EQ(s.put(Bytes(8 * 1602)), 0);
  // The second Init does not start a new stream: the format record and the 8-byte header are not
  // sent again, and the chunk list simply goes on.
  EXPECT_EQ(s.stream.count_info(STREAM_FORMAT_INFO), 1);
  EXPECT_EQ(chunk_sizes(s),
            (std::vector<uint32_t>{8, 4 + 32 * 1602, 4 + 32 * 1601, 4 + 32 * 1602}));
  // The offset skips the stream header and the elements of slots 0 and 1. The element's first byte
  // counts slots from 1, so slot 2 shows 0x83.
  EXPECT_EQ(s.stream.bytes[8 + 4 + 32 * 1602 + 4 + 32 * 1601], 0x83) << "slot 2";
  EXPECT_EQ(s.enc->cadence_index, 3);
}

TEST(Aes3, ChannelStatusIsBuiltWhenTheHeaderIsWritten) {
  const uint8_t zeros[24] = {};
  {
    Aes3Session s(PCM_TYPE_AES3_331M, 2, 0, 3);
    EXPECT_EQ(std::memcmp(s.enc->channel_status, zeros, 24), 0) << "not before the header";
    // Ten bytes are far below a frame, so the header write alone must cause the block to be built.
    ASSERT_EQ(s.put(Bytes(10)), 0);
    EXPECT_EQ(s.enc->channel_status[0], 0x85);
    EXPECT_EQ(s.enc->channel_status[23], 0xD2);
    EXPECT_EQ(s.enc->header_written, 1);
  }
  for (int32_t type : {PCM_TYPE_AES3_302M, PCM_TYPE_AES3_382M}) {
    Aes3Session s(type, 2, 0, 3);
    // 8000 bytes include one whole 7680-byte frame, so the block stays zero even after frame data
    // has been written.
    ASSERT_EQ(s.put(Bytes(8000)), 0);
    EXPECT_EQ(std::memcmp(s.enc->channel_status, zeros, 24), 0) << type;
  }
}

// ---- Failure rules --------------------------------------------------------

const std::string kWriteFailed = "Could not write AES3 PCM buffer to audio bufstream";

// Buffers are sized for slot 0, the largest frame of every cadence.
TEST(Aes3Failure, OutputBufferAllocation) {
  struct Case {
    int32_t type, channels, bits_code, code;
    size_t out_buf;
  };
  const Case cases[] = {
      {PCM_TYPE_AES3_302M, 2, 0, 3, 9604},
      {PCM_TYPE_AES3_331M, 1, 0, 7, 4 + 32 * 801},
      {PCM_TYPE_AES3_382M, 2, 2, 4, 6 * 1602},
  };
  for (const Case& c : cases) {
    Session s;
    // Allocation indexes start at 0 with the instance, so 1 is the output buffer. It has to be set
    // before open, which runs both New and Init.
    s.host.fail_alloc_at = 1;
    EXPECT_FALSE(s.open(make_settings(c.type, c.channels, c.bits_code), 48000, 0, c.code));
    EXPECT_EQ(s.host.errors,
              std::vector<std::string>{"Could not allocate " + std::to_string(c.out_buf) +
                                       " bytes for an output AES3 PCM audio sample buffer"});
    EXPECT_EQ(s.host.alloc_sizes, (std::vector<size_t>{sizeof(pcm_encoder), c.out_buf}))
        << "the input buffer is not tried";
    EXPECT_EQ(s.enc->out_buf, nullptr);
    EXPECT_EQ(s.enc->in_buf, nullptr);
    // Clearing the list lets the next check see just the message from the put.
    s.host.errors.clear();
    // A failed Init leaves an instance that refuses data, and the stream sees neither a record nor
    // a write.
    EXPECT_EQ(s.put(Bytes(100)), 1);
    EXPECT_EQ(s.host.errors, std::vector<std::string>{"Encoder has not been initialized"});
    EXPECT_TRUE(s.stream.events.empty());
  }
}

TEST(Aes3Failure, InputBufferAllocationReleasesTheOutputBuffer) {
  struct Case {
    int32_t type, channels, bits_code, code;
    size_t out_buf, in_buf;
  };
  const Case cases[] = {
      {PCM_TYPE_AES3_382M, 8, 2, 1, 48048, 48048},
      {PCM_TYPE_AES3_331M, 2, 0, 4, 4 + 32 * 1602, 4 * 1602},
      {PCM_TYPE_AES3_302M, 4, 1, 7, 4 + 12 * 801, 12 * 801},
  };
  for (const Case& c : cases) {
    Session s;
    // Index 2 is the input buffer, tried after the output buffer has been obtained.
    s.host.fail_alloc_at = 2;
    EXPECT_FALSE(s.open(make_settings(c.type, c.channels, c.bits_code), 48000, 0, c.code));
    EXPECT_EQ(s.host.errors,
              std::vector<std::string>{"Could not allocate " + std::to_string(c.in_buf) +
                                       " bytes for an input AES3 PCM audio sample buffer"});
    EXPECT_EQ(s.host.alloc_sizes, (std::vector<size_t>{sizeof(pcm_encoder), c.out_buf, c.in_buf}));
    EXPECT_EQ(s.enc->out_buf, nullptr);
    EXPECT_EQ(s.enc->in_buf, nullptr);
    // The output buffer must be given back at once: its pointer is NULL again and it accounts for
    // the one free.
    EXPECT_EQ(s.host.live.size(), 1u) << "only the instance is left";
    EXPECT_EQ(s.host.frees, 1);
    // Memory again: the next Init works.
    s.host.fail_alloc_at = -1;
    // The retry uses the same instance without another New, so the failed Init must leave nothing
    // that blocks a second one.
    EXPECT_EQ(pcmOutAudioInit(s.enc, s.stream.get()), 0);
  }
}

// The header is refused: nothing of the call is used, the channel status
// block stays unbuilt, and the next put starts again with the header.
TEST(Aes3Failure, ShortHeaderWriteIsRetried) {
  Session s;
  s.stream.fail_write_at = 0;
  // Seven of eight bytes is a short write and counts as a failure, just like zero.
  s.stream.fail_write_accepts = 7;
  ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_331M, 2, 0), 48000, 0, 3));
  // The call brings more than a frame and a timestamp, yet next_pts stays 0 and nothing is staged,
  // because the header comes before both staging and re-anchoring.
  EXPECT_EQ(s.put_at(Bytes(10000), 90000, 90000), 1);
  EXPECT_EQ(s.host.errors, std::vector<std::string>{kWriteFailed});
  EXPECT_EQ(s.stream.count_info(CHUNK_INFO), 0);
  EXPECT_EQ(s.enc->header_written, 0);
  EXPECT_EQ(s.enc->pending_bytes, 0u);
  EXPECT_EQ(s.enc->next_pts, 0.0);
  EXPECT_EQ(s.enc->channel_status[0], 0) << "not built";
  EXPECT_EQ(s.enc->channel_status[23], 0);
  // A full frame without a timestamp. Its stamp of 0 confirms that the refused call's one second
  // was not kept.
  ASSERT_EQ(s.put(Bytes(7680)), 0);
  EXPECT_EQ(s.stream.count_info(STREAM_FORMAT_INFO), 2);
  // Events 0 and 1 are the first format record and the refused write, 2 is the repeated record and
  // 3 the repeated header.
  EXPECT_EQ(s.stream.events[3].data.size(), 8u) << "the header again";
  EXPECT_EQ(s.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {4 + 32 * 1920, 0}}));
  EXPECT_EQ(s.enc->channel_status[23], 0xD2);
}

// The second frame of a call is refused: the first stays written, the rest
// of the call is dropped, and the next data fills a frame of the failed slot
// at the failed time.
TEST(Aes3Failure, ShortWriteOfAWholeFrame) {
  Session s;
  // Write 0 is the stream header, 1 the frame of slot 0 and 2 the frame of slot 1.
  s.stream.fail_write_at = 2;
  s.stream.fail_write_accepts = 100;
  ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_302M, 2, 0), 48000, 0, 4));
  // Three whole frames and 77 loose bytes. After the refusal neither the third frame nor the loose
  // bytes are staged, so pending_bytes is 0.
  EXPECT_EQ(s.put(Bytes(6408 + 6404 + 6408 + 77)), 1);
  EXPECT_EQ(s.host.errors, std::vector<std::string>{kWriteFailed});
  EXPECT_EQ(s.stream.chunk_list(), (std::vector<Chunk>{{8, -1}, {4 + 5 * 1602, 0}}));
  EXPECT_EQ(s.enc->frames_written, 1u);
  EXPECT_EQ(s.enc->cadence_index, 1);
  EXPECT_EQ(s.enc->pending_bytes, 0u);
  EXPECT_EQ(s.enc->next_pts, 901125.0);
  // 6404 bytes fill slot 1 exactly. Had the cadence moved on despite the refusal, slot 2 would
  // need 6408 and nothing would be written.
  ASSERT_EQ(s.put(Bytes(6404)), 0);
  EXPECT_EQ(s.stream.chunk_list().back(), (Chunk{4 + 5 * 1601, 901125}));
  EXPECT_EQ(s.enc->cadence_index, 2);
}

// Completing a staged frame is refused: the staged bytes stay staged, the
// failing call's data is dropped, and the next put completes the same frame.
TEST(Aes3Failure, ShortWriteWhileCompletingAStagedFrame) {
  Session s;
  // Write 2 is the first attempt at slot 1. fail_write_accepts keeps its default, so the sink
  // takes no bytes of it.
  s.stream.fail_write_at = 2;
  ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_382M, 2, 0), 48000, 0, 4));
  ASSERT_EQ(s.put(Bytes(6408, 0x22)), 0);  // slot 0 written
  auto staged = qxtest::random_bytes(1000, 3);
  // 6000 bytes are more than the 5404 needed to complete the frame, which makes the call attempt
  // the write.
  auto lost = qxtest::random_bytes(6000, 4);
  // Together with the 1000 staged bytes this gives exactly slot 1's 6404.
  auto later = qxtest::random_bytes(5404, 5);
  ASSERT_EQ(s.put(staged), 0);
  EXPECT_EQ(s.put_at(lost, 27000000, 27000000), 1);
  EXPECT_EQ(s.host.errors, std::vector<std::string>{kWriteFailed});
  EXPECT_EQ(s.enc->pending_bytes, 1000u);
  EXPECT_EQ(s.enc->cadence_index, 1);
  EXPECT_EQ(s.enc->frames_written, 1u);
  // The failing call re-anchored before its write; that stays.
  EXPECT_EQ(s.enc->next_pts, 27000000.0 - 250 * 562.5);
  ASSERT_EQ(s.put(later), 0);
  // The later put has no timestamp, so the frame uses the anchor left by the refused call:
  // 27000000 - 140625 = 26859375.
  EXPECT_EQ(s.stream.chunk_list().back(), (Chunk{6404, 26859375}));
  EXPECT_EQ(s.enc->cadence_index, 2);
  // The frame holds the staged bytes, then the later call's: 1601 periods,
  // planes of 3202 bytes.
  Bytes input = staged;
  input.insert(input.end(), later.begin(), later.end());
  // Refused bytes are not recorded, so slot 1's frame directly follows the 8-byte header and slot
  // 0's 6408 bytes.
  const Bytes frame = slice(s.stream.bytes, 8 + 6408, 6404);
  for (size_t k = 0; k < 1601; k++) {
    ASSERT_EQ(slice(frame, 2 * k, 2), slice(input, 4 * k, 2)) << k;
    ASSERT_EQ(slice(frame, 3202 + 2 * k, 2), slice(input, 4 * k + 2, 2)) << k;
  }
}

TEST(Aes3Failure, ShortWriteInTheFlush) {
  Session s;
  // Write 1 is the first frame. The 300 bytes put below are 100 periods, too few for a frame, so
  // that write happens in Done.
  s.stream.fail_write_at = 1;
  ASSERT_TRUE(s.open(make_settings(PCM_TYPE_AES3_331M, 1, 2), 48000, 0, 7));
  ASSERT_EQ(s.put(Bytes(300)), 0);
  // Done reports the failure but still ends the stream and releases both buffers. The staged count
  // and the cadence keep their values, as no frame was written.
  EXPECT_EQ(s.done(), 1);
  EXPECT_EQ(s.host.errors, std::vector<std::string>{kWriteFailed});
  EXPECT_EQ(s.enc->pending_bytes, 300u);
  EXPECT_EQ(s.enc->cadence_index, 0);
  // The one CHUNK_INFO belongs to the stream header.
  EXPECT_EQ(s.stream.count_info(CHUNK_INFO), 1);
  EXPECT_EQ(s.stream.events.back().info_id, END_OF_STREAM_INFO);
  EXPECT_EQ(s.enc->out_buf, nullptr);
  EXPECT_EQ(s.enc->in_buf, nullptr);
  EXPECT_EQ(s.host.live.size(), 1u);
}

// Settings that New refuses never reach the tables, even when an instance
// is altered behind New's back.
TEST(Aes3Failure, SetupRefusesWhatNewWouldRefuse) {
  Aes3Session s(PCM_TYPE_AES3_382M, 2, 0, 3);
  // Done first, so that the next Init has to run its setup again.
  ASSERT_EQ(s.done(), 0);
  const long allocations = s.host.allocations;
  s.enc->frame_rate_code = 9;
  EXPECT_EQ(pcmOutAudioInit(s.enc, s.stream.get()), 1);
  // The valid code is restored so that the second refusal is due to the type alone.
  s.enc->frame_rate_code = 3;
  s.enc->settings.pcm_type = 14;
  EXPECT_EQ(pcmOutAudioInit(s.enc, s.stream.get()), 1);
  EXPECT_EQ(s.host.errors,
            (std::vector<std::string>{"Invalid frameRateCode (9) for AES3 audio",
                                      "PCM audio type 14 is not available in this build"}));
  // An unchanged count shows that both refusals come before any buffer is requested.
  EXPECT_EQ(s.host.allocations, allocations);
}

TEST(Aes3, TheDataPathAllocatesNothing) {
  for (int32_t type : {PCM_TYPE_AES3_302M, PCM_TYPE_AES3_331M, PCM_TYPE_AES3_382M}) {
    Aes3Session s(type, 8, 2, 4);
    // The count is taken after Init, which makes the allocations the encoder needs for its
    // buffers.
    const long after_init = s.host.allocations;
    // A period is 24 bytes here, so 100003 leaves 19 over and the calls break off inside a period.
    // Each call is also longer than two frames, which brings in both the staged and the
    // whole-frame path.
    auto pcm = qxtest::random_bytes(100003, 7);
    for (int i = 0; i < 20; i++) ASSERT_EQ(s.put_at(pcm, i * 1000, 90000), 0);
    // Done comes before the comparison so that the flush is covered too.
    ASSERT_EQ(s.done(), 0);
    EXPECT_EQ(s.host.allocations, after_init) << type;
  }
}

}  // namespace
