// Entry points: resolver fallbacks, argument checks and their messages, the
// stream-level info records, Done and Free, and the queries.
#include <gtest/gtest.h>

#include <cstring>

#include "api/encoder.h"
#include "recording_host.h"

using qxtest::Host;
using qxtest::HostScope;
using qxtest::make_settings;
using qxtest::RecordingStream;
using qxtest::Session;
using qxtest::StreamEvent;

namespace {

// A 48 kHz frame of this format is 320 bytes, 80 sample pairs of 4 bytes, and the tests below size
// their puts by it. A put of 100 bytes stays staged, while 320 is written at once.
pcm_a_settings std_stereo16() { return make_settings(PCM_TYPE_STD_LPCM, 2, 0); }

TEST(New, WithoutResolverUsesLibraryDefaultsAndPrintsNothing) {
  Host host;
  // The host is in scope but is not passed to New, so its counters must stay at zero.
  HostScope scope(host);
  pcm_a_settings s = std_stereo16();
  pcm_encoder* enc = pcmOutAudioNew(nullptr, &s, 0, 0, 48000);
  ASSERT_NE(enc, nullptr);
  RecordingStream stream;
  ASSERT_EQ(pcmOutAudioInit(enc, stream.get()), 0);
  std::vector<uint8_t> pcm(1000);
  EXPECT_EQ(pcmOutAudioPutBytes(enc, pcm.data(), 1000), 0);
  EXPECT_EQ(pcmOutAudioPutBytes(enc, nullptr, 1000), 1);  // would log, to nobody
  pcmOutAudioFree(enc);
  EXPECT_EQ(host.allocations, 0);
  EXPECT_TRUE(host.errors.empty());
}

TEST(New, AsksTheResolverForEachNameInOrder) {
  Host host;
  HostScope scope(host);
  pcm_a_settings s = std_stereo16();
  pcm_encoder* enc = pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 48000);
  ASSERT_NE(enc, nullptr);
  pcmOutAudioFree(enc);
  // The format check asks for its own sink first.
  std::vector<std::string> expected = {"err_printf", "malloc",     "free",
                                       "err_printf", "wrn_printf", "inf_printf"};
  // Compared after Free, which shows that releasing the instance looks up no further names.
  EXPECT_EQ(host.asked, expected);
  EXPECT_EQ(host.allocations, 1);
  EXPECT_TRUE(host.live.empty());
}

TEST(New, MallocAndFreeFallBackTogether) {
  // A block from the host's malloc must not go to the library's default free, or the reverse. One
  // missing name therefore switches both functions to the defaults, for the instance and for the
  // buffers that Init allocates.
  for (const char* absent : {"malloc", "free"}) {
    Host host;
    host.missing = {absent};
    HostScope scope(host);
    pcm_a_settings s = std_stereo16();
    pcm_encoder* enc = pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 48000);
    ASSERT_NE(enc, nullptr);
    RecordingStream stream;
    ASSERT_EQ(pcmOutAudioInit(enc, stream.get()), 0);
    pcmOutAudioFree(enc);
    EXPECT_EQ(host.allocations, 0) << absent << " missing: the host allocator must not be used";
    EXPECT_EQ(host.frees, 0) << absent;
  }
}

TEST(New, FrameRateCodeMattersForAes3TypesOnly) {
  struct Case {
    int32_t pcm_type, channels, code;
    bool created;
  };
  // For the AES3 types the accepted codes run from 1 to 8: both ends are created here, while 0, 9
  // and -3 are refused. The other types ignore the code, so 99 and -1 pass.
  const Case cases[] = {
      {PCM_TYPE_HDMV_LPCM, 2, 0, true},  {PCM_TYPE_STD_LPCM, 2, 99, true},
      {PCM_TYPE_DVD_LPCM, 2, -1, true},  {PCM_TYPE_AES3_302M, 2, 0, false},
      {PCM_TYPE_AES3_331M, 8, 9, false}, {PCM_TYPE_AES3_382M, 2, -3, false},
      {PCM_TYPE_AES3_382M, 2, 1, true},  {PCM_TYPE_AES3_302M, 2, 8, true},
  };
  for (const Case& c : cases) {
    Host host;
    HostScope scope(host);
    pcm_a_settings s = make_settings(c.pcm_type, c.channels, 0);
    pcm_encoder* enc = pcmOutAudioNew(qxtest::resolve, &s, 0, c.code, 48000);
    EXPECT_EQ(enc != nullptr, c.created) << c.pcm_type << " code " << c.code;
    if (!c.created) {
      ASSERT_EQ(host.errors.size(), 1u);
      EXPECT_EQ(host.errors[0],
                "Invalid frameRateCode (" + std::to_string(c.code) + ") for AES3 audio");
      // The code is checked before the instance is allocated.
      EXPECT_EQ(host.allocations, 0);
    }
    // A refused case passes null here, which Free accepts.
    pcmOutAudioFree(enc);
    EXPECT_TRUE(host.live.empty());
  }
}

TEST(New, RefusesFormatErrorsButNotPresetConflicts) {
  Host host;
  HostScope scope(host);
  pcm_a_settings s = std_stereo16();
  EXPECT_EQ(pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 32000), nullptr);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "Invalid PCM audio sample rate (32000), should be 48000 or 96000");

  host.errors.clear();
  EXPECT_EQ(pcmOutAudioNew(qxtest::resolve, nullptr, 0, 0, 48000), nullptr);
  EXPECT_EQ(host.errors, std::vector<std::string>{"Invalid pcm_a_settings parameter"});

  // Eight channels of 24-bit standard LPCM break the DVD-VR rules, which New
  // does not apply.
  host.errors.clear();
  s = make_settings(PCM_TYPE_STD_LPCM, 8, 2);
  pcm_encoder* enc = pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 96000);
  EXPECT_NE(enc, nullptr);
  EXPECT_TRUE(host.errors.empty());
  pcmOutAudioFree(enc);
}

TEST(New, ReportsAFailedInstanceAllocation) {
  Host host;
  // Allocations are numbered from 0, and the instance is the first. The failed request still
  // appears in alloc_sizes, which is how its size is checked below.
  host.fail_alloc_at = 0;
  HostScope scope(host);
  pcm_a_settings s = std_stereo16();
  EXPECT_EQ(pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 48000), nullptr);
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_EQ(host.errors[0], "Unable to allocate " + std::to_string(sizeof(pcm_encoder)) +
                                " bytes for a PCM encoder object");
  EXPECT_EQ(host.alloc_sizes, std::vector<size_t>{sizeof(pcm_encoder)});
}

TEST(New, CopiesTheRecordAndDefaultsTheOffsetScaleInTheCopyOnly) {
  Session session;
  pcm_a_settings s = std_stereo16();
  pcm_a_settings_set_time_offset(&s, 27000000);
  // A scale of 0 stands for 27 MHz, so an offset of 27000000 is one second and becomes the first
  // frame's timestamp. The caller's record keeps its 0.
  s.time_offset_scale = 0;
  ASSERT_TRUE(session.open(s));
  EXPECT_EQ(s.time_offset_scale, 0);
  EXPECT_EQ(session.enc->settings.time_offset_scale, 27000000);
  s.channels_minus_one = 5;  // the instance no longer reads the host's record
  ASSERT_EQ(session.put(std::vector<uint8_t>(320)), 0);
  EXPECT_EQ(session.stream.chunk_list().back(), (std::pair<uint32_t, int64_t>{320, 27000000}));
}

TEST(Init, ChecksItsArguments) {
  Session session;
  // Without an instance there is no resolved sink, so this failure is silent; the null stream
  // below is logged through the encoder's own.
  EXPECT_EQ(pcmOutAudioInit(nullptr, session.stream.get()), 1);
  EXPECT_TRUE(session.host.errors.empty());
  pcm_a_settings s = std_stereo16();
  session.enc = pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 48000);
  EXPECT_EQ(pcmOutAudioInit(session.enc, nullptr), 1);
  EXPECT_EQ(session.host.errors, std::vector<std::string>{"Invalid bufstream_tt parameter"});
  EXPECT_EQ(session.enc->initialized, 0);
}

// A second Init would set the engine up over live buffers; it is refused and
// the staged audio is still delivered at the end.
TEST(Init, RefusesASecondInitWithoutDone) {
  Session session;
  ASSERT_TRUE(session.open(std_stereo16()));
  ASSERT_EQ(session.put(std::vector<uint8_t>(100, 0x11)), 0);
  // The number of live blocks must not move: a change would mean that Init had allocated over the
  // buffer holding the 100 staged bytes.
  size_t live = session.host.live.size();
  EXPECT_EQ(pcmOutAudioInit(session.enc, session.stream.get()), 1);
  EXPECT_EQ(session.host.errors.back(),
            "Encoder is already initialized, call pcmOutAudioDone first");
  EXPECT_EQ(session.host.live.size(), live);
  EXPECT_EQ(session.done(), 0);
  EXPECT_EQ(session.stream.chunk_list().back(), (std::pair<uint32_t, int64_t>{100, 0}));
  session.free_encoder();
  EXPECT_TRUE(session.host.live.empty());
}

TEST(Init, FailedSetupLeavesTheInstanceCreated) {
  Session session;
  session.host.fail_alloc_at = 1;  // 0 is the instance, 1 the frame buffer
  EXPECT_FALSE(session.open(std_stereo16()));
  // A failed Init does not destroy the instance. It stays with the caller, refuses data, and can
  // be initialised again.
  ASSERT_NE(session.enc, nullptr);
  EXPECT_EQ(session.enc->initialized, 0);
  EXPECT_EQ(session.put(std::vector<uint8_t>(4)), 1);
  EXPECT_EQ(session.host.errors.back(), "Encoder has not been initialized");
  EXPECT_TRUE(session.stream.events.empty());
  // A later Init with memory available works.
  session.host.fail_alloc_at = -1;
  EXPECT_EQ(pcmOutAudioInit(session.enc, session.stream.get()), 0);
}

TEST(Put, ChecksArgumentsInOrder) {
  Session session;
  pcm_a_settings s = std_stereo16();
  session.enc = pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 48000);
  uint8_t byte = 0;
  struct Case {
    pcm_encoder* enc;
    const uint8_t* data;
    uint32_t length;
    const char* message;  // nullptr: none
  };
  // Each row gets one check further than the row before. In the second both the pointer and the
  // length are bad, and the message names the pointer, which fixes the order of those two checks.
  // The last row needs an encoder that has been through New but not Init.
  const Case cases[] = {
      {nullptr, nullptr, 0, nullptr},
      {session.enc, nullptr, 0, "Invalid audioBuffer parameter"},
      {session.enc, &byte, 0, "Invalid numAudioBytes parameter"},
      {session.enc, &byte, 1, "Encoder has not been initialized"},
  };
  for (const Case& c : cases) {
    for (bool ex : {false, true}) {
      session.host.errors.clear();
      int32_t r = ex ? pcmOutAudioPutBytesEx(c.enc, c.data, c.length, 5, 90000)
                     : pcmOutAudioPutBytes(c.enc, c.data, c.length);
      EXPECT_EQ(r, 1);
      if (c.message == nullptr)
        EXPECT_TRUE(session.host.errors.empty());
      else
        EXPECT_EQ(session.host.errors, std::vector<std::string>{c.message});
    }
  }
  EXPECT_TRUE(session.stream.events.empty());
}

TEST(Put, DeliversStreamFormatInfoUntilTheHeaderIsWritten) {
  Session session;
  session.stream.fail_write_at = 0;  // the first header write
  // Seven of the 8 header bytes are accepted, so the header does not count as written. The first
  // put fails, the second announces the format again and writes the header, and the third
  // announces nothing: two records for three puts.
  session.stream.fail_write_accepts = 7;
  ASSERT_TRUE(session.open(std_stereo16()));
  EXPECT_EQ(session.put(std::vector<uint8_t>(100)), 1);
  EXPECT_EQ(session.put(std::vector<uint8_t>(100)), 0);
  EXPECT_EQ(session.put(std::vector<uint8_t>(100)), 0);
  EXPECT_EQ(session.stream.count_info(STREAM_FORMAT_INFO), 2);
  const StreamEvent& first = session.stream.events[0];
  EXPECT_EQ(first.info_id, STREAM_FORMAT_INFO);
  EXPECT_EQ(first.info_size, static_cast<int32_t>(sizeof(stream_format_info)));
  EXPECT_EQ(first.stream_type, 201u);
}

TEST(Put, AFailedStreamFormatDeliveryIsOnlyAWarning) {
  Session session;
  session.stream.format_info_result = -1;
  ASSERT_TRUE(session.open(std_stereo16()));
  EXPECT_EQ(session.put(std::vector<uint8_t>(320)), 0);
  EXPECT_EQ(session.host.warnings,
            std::vector<std::string>{"pcm_enc: STREAM_FORMAT_INFO delivery failed! qx_stream_type: 201"});
  EXPECT_TRUE(session.host.errors.empty());
  EXPECT_EQ(session.stream.bytes.size(), 8u + 320u);
}

TEST(Put, NormalisesTimestampsTo27MHz) {
  struct Case {
    int64_t timestamp;
    int32_t timescale;
    int64_t expected;
  };
  // The result is timestamp * 27000000 / timescale: 3 at 1000 gives 81000. With a timescale of
  // zero or below the value is taken as 27 MHz ticks already and passes unchanged.
  const Case cases[] = {
      {90000, 90000, 27000000},        {1, 1, 27000000},
      {48000, 48000, 27000000},        {123456789, 27000000, 123456789},
      {123456789, 0, 123456789},       {123456789, -5, 123456789},
      {3, 1000, 81000},
  };
  for (const Case& c : cases) {
    Session session;
    ASSERT_TRUE(session.open(std_stereo16()));
    ASSERT_EQ(session.put_at(std::vector<uint8_t>(320), c.timestamp, c.timescale), 0);
    EXPECT_EQ(session.stream.chunk_list().back().second, c.expected)
        << c.timestamp << " @ " << c.timescale;
  }
}

TEST(Done, FlushesAnnouncesTheEndAndReleases) {
  Session session;
  ASSERT_TRUE(session.open(std_stereo16()));
  ASSERT_EQ(session.put(std::vector<uint8_t>(100)), 0);
  // The 100 staged bytes go out as a short frame, and the end-of-stream record, which has no
  // payload, follows as the last event. Afterwards the output buffer is gone and the instance is
  // back in its uninitialised state.
  EXPECT_EQ(session.done(), 0);
  EXPECT_EQ(session.stream.events.back().info_id, END_OF_STREAM_INFO);
  EXPECT_EQ(session.stream.events.back().info_size, 0);
  EXPECT_EQ(session.enc->out_buf, nullptr);
  EXPECT_EQ(session.enc->initialized, 0);
  EXPECT_EQ(session.host.live.size(), 1u);  // the instance itself
  // Done again, and Done on a created instance, change nothing.
  size_t events = session.stream.events.size();
  EXPECT_EQ(session.done(), 0);
  EXPECT_EQ(session.stream.events.size(), events);
  EXPECT_EQ(pcmOutAudioDone(nullptr, 0), 1);
}

TEST(Done, AbortWritesNothing) {
  Session session;
  ASSERT_TRUE(session.open(std_stereo16()));
  ASSERT_EQ(session.put(std::vector<uint8_t>(100)), 0);
  size_t events = session.stream.events.size();
  // The abort flag drops the 100 staged bytes and also leaves out the end-of-stream record, so the
  // event count stands still. The buffer is released as in a normal Done.
  EXPECT_EQ(session.done(1), 0);
  EXPECT_EQ(session.stream.events.size(), events);
  EXPECT_EQ(session.enc->out_buf, nullptr);
  EXPECT_EQ(session.enc->initialized, 0);
}

TEST(Done, ReturnsAFailedFlushYetEndsTheStream) {
  Session session;
  session.stream.fail_write_at = 1;  // the flushed frame after the header
  ASSERT_TRUE(session.open(std_stereo16()));
  ASSERT_EQ(session.put(std::vector<uint8_t>(100)), 0);
  // The write error becomes the return value but does not cut Done short: the end-of-stream record
  // is still sent and the buffer released.
  EXPECT_EQ(session.done(), 1);
  EXPECT_EQ(session.host.errors.back(), "Could not write STD PCM buffer to audio bufstream");
  EXPECT_EQ(session.stream.events.back().info_id, END_OF_STREAM_INFO);
  EXPECT_EQ(session.enc->out_buf, nullptr);
}

TEST(Free, FlushesAnInitialisedInstanceAndReleasesEverything) {
  Session session;
  ASSERT_TRUE(session.open(std_stereo16()));
  ASSERT_EQ(session.put(std::vector<uint8_t>(100)), 0);
  session.free_encoder();
  EXPECT_EQ(session.stream.chunk_list().back(), (std::pair<uint32_t, int64_t>{100, 0}));
  EXPECT_EQ(session.stream.events.back().info_id, END_OF_STREAM_INFO);
  EXPECT_TRUE(session.host.live.empty());
  pcmOutAudioFree(nullptr);
}

TEST(Lifecycle, InitAfterDoneContinuesTheSameStream) {
  Session session;
  ASSERT_TRUE(session.open(std_stereo16()));
  ASSERT_EQ(session.put(std::vector<uint8_t>(640)), 0);
  ASSERT_EQ(session.done(), 0);
  ASSERT_EQ(pcmOutAudioInit(session.enc, session.stream.get()), 0);
  ASSERT_EQ(session.put(std::vector<uint8_t>(320)), 0);
  // The stream was already announced and its 8-byte header written, so the second Init repeats
  // neither.
  EXPECT_EQ(session.stream.count_info(STREAM_FORMAT_INFO), 1);
  auto chunks = session.stream.chunk_list();
  ASSERT_EQ(chunks.size(), 4u);
  EXPECT_EQ(chunks[0], (std::pair<uint32_t, int64_t>{8, -1}));
  // One frame lasts 80 / 48000 s, or 45000 ticks at 27 MHz. The two frames before Done took 0 and
  // 45000, so the next starts at 90000. Time carries over Done and Init, while frames_written has
  // started again and counts one.
  EXPECT_EQ(chunks[3], (std::pair<uint32_t, int64_t>{320, 90000}));
  EXPECT_EQ(session.enc->frames_written, 1u);
}

TEST(Lifecycle, FillsTheFormatRecordsAtInit) {
  Session session;
  pcm_a_settings s = make_settings(PCM_TYPE_STD_LPCM, 6, 1);
  // These values are wider than the fields of the format record, which keep the low bits: 8 for
  // emphasis and mute_flag, 16 for lpcm_byte5. So 0x101 becomes 0x01, 0x1FE becomes 0xFE and
  // 0x12345 becomes 0x2345.
  s.emphasis = 0x101;
  s.mute_flag = 0x1FE;
  s.lpcm_byte5 = 0x12345;
  ASSERT_TRUE(session.open(s, 96000));
  const pcm_audio_format& af = session.enc->audio_format;
  EXPECT_EQ(af.format_tag, 0);
  EXPECT_EQ(af.channels, 6);
  EXPECT_EQ(af.sample_rate, 96000u);
  // A 20-bit sample counts as 3 bytes, which makes 1728000 bytes a second.
  EXPECT_EQ(af.byte_rate, 96000u * 6u * 3u);
  EXPECT_EQ(af.bits_per_sample, 20u);
  EXPECT_EQ(af.emphasis, 0x01);
  EXPECT_EQ(af.mute_flag, 0xFE);
  EXPECT_EQ(af.lpcm_byte5, 0x2345);
  EXPECT_EQ(session.enc->format_info.qx_stream_type, 201u);
  // The pointer leads into the instance itself, so it is good only as long as the encoder lives.
  EXPECT_EQ(session.enc->format_info.audio_format, &session.enc->audio_format);
  const auto* words = reinterpret_cast<const uint8_t*>(&af);
  // Bytes from 20 on must be zero rather than leftovers of the allocation.
  for (size_t i = 20; i < sizeof af; i++) EXPECT_EQ(words[i], 0) << i;
}

TEST(Lifecycle, TheDataPathAllocatesNothing) {
  Session session;
  ASSERT_TRUE(session.open(make_settings(PCM_TYPE_STD_LPCM, 8, 2)));
  long after_init = session.host.allocations;
  // At 8 channels of 3 bytes a sample frame takes 24 bytes, and 100003 = 4166 * 24 + 19. The puts
  // therefore mostly end inside a sample frame, so that leftover bytes are carried from one call
  // to the next.
  auto pcm = qxtest::random_bytes(100003, 7);
  for (int i = 0; i < 50; i++) ASSERT_EQ(session.put_at(pcm, i * 1000, 90000), 0);
  ASSERT_EQ(session.done(), 0);
  EXPECT_EQ(session.host.allocations, after_init);
}

TEST(Queries, ApiExtension) {
  EXPECT_EQ(pcmOutAudioGetAPIExt(0), nullptr);
  EXPECT_EQ(pcmOutAudioGetAPIExt(2), nullptr);
  pcm_api_ext_query_fn query = pcmOutAudioGetAPIExt(1);
  ASSERT_NE(query, nullptr);

  int32_t capability = 0;
  EXPECT_EQ(query(3, &capability), 0);
  EXPECT_EQ(capability, 1);

  uint8_t buffer[32];
  // The 0xFF fill shows how much is written: 11 characters and no terminator, since byte 11 keeps
  // its fill. A caller must know the length itself, and the same goes for the 15 characters of id
  // 5.
  std::memset(buffer, 0xFF, sizeof buffer);
  EXPECT_EQ(query(4, buffer), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 11), "9.6.10.3247");
  EXPECT_EQ(buffer[11], 0xFF);

  std::memset(buffer, 0xFF, sizeof buffer);
  EXPECT_EQ(query(5, buffer), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 15), "QXPLATFORM_IA32");
  EXPECT_EQ(buffer[15], 0xFF);

  for (int32_t id : {0, 1, 2, 6, -1}) {
    std::memset(buffer, 0xAB, sizeof buffer);
    EXPECT_EQ(query(id, buffer), 1) << id;
    EXPECT_EQ(buffer[0], 0xAB) << id;
  }
  // Null output is refused, for the known ids too.
  for (int32_t id : {3, 4, 5, 7}) EXPECT_EQ(query(id, nullptr), 1) << id;
}

TEST(Queries, LastErrorStringIsAlwaysEmpty) {
  Session session;
  pcm_a_settings s = std_stereo16();
  EXPECT_EQ(pcmOutAudioNew(qxtest::resolve, &s, 0, 0, 44100), nullptr);
  // Even after a refused New the text is empty but not null, so it tells the caller nothing about
  // the cause.
  ASSERT_NE(pcmOutAudioGetLastErrString(), nullptr);
  EXPECT_STREQ(pcmOutAudioGetLastErrString(), "");
}

}  // namespace
