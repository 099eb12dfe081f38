// Exhaustive fault injection over a whole stream, for representative
// configurations of every format: each allocation fails in turn, and each
// write in turn comes back short (0, 1 and length - 1 bytes accepted).
//
// The oracle for a failed write is the failure rules themselves, checked
// against a clean run: after a short write the call's data counts only up to
// the end of the last frame it wrote (nothing when it completed no frame), a
// failed flush drops the staged tail, and the bytes of the failed emission
// that the stream took stay where they landed. So the faulty stream must equal
// a clean stream of the input cut that way, with those bytes spliced in, and
// the same CHUNK_INFO sequence, byte for byte, through a later Init and a
// second stream on the same instance.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "api/encoder.h"
#include "api/messages.h"
#include "recording_host.h"

namespace {

using qxtest::Session;
using qxtest::StreamEvent;

struct Config {
  int32_t pcm_type, channels, bits_code, rate, frame_rate_code, options;
};

std::string config_name(const ::testing::TestParamInfo<Config>& info) {
  const Config& c = info.param;
  return "type" + std::to_string(c.pcm_type) + "_" + std::to_string(c.channels) + "ch_bits" +
         std::to_string(c.bits_code) + "_" + std::to_string(c.rate) + "_frc" +
         std::to_string(c.frame_rate_code) + ((c.options & 1) != 0 ? "_be" : "");
}

const Config kConfigs[] = {
    {PCM_TYPE_STD_LPCM, 2, 0, 48000, 0, 0},  {PCM_TYPE_STD_LPCM, 3, 1, 96000, 0, 1},
    {PCM_TYPE_DVD_LPCM, 2, 0, 48000, 0, 0},  {PCM_TYPE_DVD_LPCM, 6, 1, 48000, 0, 0},
    {PCM_TYPE_DVD_LPCM, 2, 2, 96000, 0, 1},  {PCM_TYPE_HDMV_LPCM, 2, 0, 48000, 0, 0},
    {PCM_TYPE_HDMV_LPCM, 6, 2, 96000, 0, 1}, {PCM_TYPE_AES3_302M, 2, 0, 48000, 3, 0},
    {PCM_TYPE_AES3_302M, 4, 2, 48000, 7, 1}, {PCM_TYPE_AES3_331M, 4, 1, 48000, 4, 0},
    {PCM_TYPE_AES3_382M, 2, 0, 48000, 4, 0}, {PCM_TYPE_AES3_382M, 1, 2, 48000, 8, 1},
};

qx::msg write_failed_message(int32_t pcm_type) {
  switch (pcm_type) {
    case PCM_TYPE_STD_LPCM: return qx::msg::std_write_failed;
    case PCM_TYPE_DVD_LPCM: return qx::msg::dvd_write_failed;
    case PCM_TYPE_HDMV_LPCM: return qx::msg::hdmv_write_failed;
    default: return qx::msg::aes3_write_failed;
  }
}

bool is_aes3(int32_t pcm_type) {
  return pcm_type == PCM_TYPE_AES3_302M || pcm_type == PCM_TYPE_AES3_331M ||
         pcm_type == PCM_TYPE_AES3_382M;
}

enum class Op { kPut, kDone, kAbort, kInit };

struct Step {
  Op op;
  size_t offset = 0;   // kPut: first input byte
  uint32_t bytes = 0;  // kPut: length
  bool timed = false;  // kPut: with the time of its first sample period
};

struct Geometry {
  uint32_t frame;   // input bytes of the first frame
  uint32_t period;  // input bytes of a sample period
};

Geometry geometry_of(const Config& c) {
  Session s;
  pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
  EXPECT_TRUE(s.open(settings, c.rate, c.options, c.frame_rate_code));
  return {static_cast<uint32_t>(s.enc->in_frame_bytes[0]),
          static_cast<uint32_t>(s.enc->in_bytes_per_sample_frame)};
}

// Staging, completing a staged frame, whole frames and a remainder, one-byte
// calls, a flush, then a second stream on the same instance. With `timed`,
// the first stream's calls carry the time of their first sample period, which
// agrees with the frames' own clock.
std::vector<Step> scenario(const Geometry& g, bool timed) {
  const uint32_t f = g.frame;
  std::vector<Step> steps;
  size_t offset = 0;
  auto put = [&](uint32_t n, bool with_time) {
    steps.push_back({Op::kPut, offset, n, with_time});
    offset += n;
  };
  put(f / 2 + 1, timed);
  put(f / 3, timed);
  put(3 * f + 5, timed);
  put(1, timed);
  put(2 * f, timed);
  put(f / 4 + 3, timed);
  steps.push_back({Op::kDone});
  steps.push_back({Op::kInit});
  put(f + 7, false);
  put(1, false);
  put(f / 2, false);
  steps.push_back({Op::kDone});
  return steps;
}

size_t input_bytes(const std::vector<Step>& steps) {
  size_t n = 0;
  for (const Step& s : steps) n = std::max(n, s.offset + s.bytes);
  return n;
}

// Where the instance stood when a step began.
struct Trace {
  uint32_t pending = 0;
  int32_t cadence = 0;
  long chunks = 0;
  long writes = 0;
};

// A timed step carries the time of its first whole sample period, in units
// of the sample rate, where that time is a whole number of ticks: ticks are
// truncated, so any other would move the clock.
bool timed(const Config& c, const Geometry& g, const Step& step) {
  const uint64_t periods = step.offset / g.period;
  return step.timed && periods * 27000000u % static_cast<uint64_t>(c.rate) == 0;
}

struct Outcome {
  std::vector<int32_t> results;
  std::vector<Trace> traces;
};

Outcome execute(Session& s, const Config& c, const Geometry& g, const std::vector<Step>& steps,
            const std::vector<uint8_t>& pcm) {
  Outcome run;
  for (const Step& step : steps) {
    run.traces.push_back({s.enc->pending_bytes, s.enc->cadence_index,
                          s.stream.count_info(CHUNK_INFO), s.stream.writes});
    switch (step.op) {
      case Op::kPut:
        run.results.push_back(
            timed(c, g, step) ? pcmOutAudioPutBytesEx(s.enc, pcm.data() + step.offset, step.bytes,
                                               static_cast<int64_t>(step.offset / g.period), c.rate)
                       : pcmOutAudioPutBytes(s.enc, pcm.data() + step.offset, step.bytes));
        break;
      case Op::kDone: run.results.push_back(s.done()); break;
      case Op::kAbort: run.results.push_back(s.done(1)); break;
      case Op::kInit: run.results.push_back(pcmOutAudioInit(s.enc, s.stream.get())); break;
    }
  }
  return run;
}

struct Output {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, int64_t>> chunks;
  long format_infos = 0;
  long ends = 0;
};

Output clean_run(const Config& c, const Geometry& g, const std::vector<Step>& steps,
                 const std::vector<uint8_t>& pcm) {
  Session s;
  pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
  EXPECT_TRUE(s.open(settings, c.rate, c.options, c.frame_rate_code));
  Outcome run = execute(s, c, g, steps, pcm);
  for (int32_t r : run.results) EXPECT_EQ(r, 0);
  s.free_encoder();
  EXPECT_TRUE(s.host.live.empty());
  return {s.stream.bytes, s.stream.chunk_list(), s.stream.count_info(STREAM_FORMAT_INFO),
          s.stream.count_info(END_OF_STREAM_INFO)};
}

class FaultInjection : public ::testing::TestWithParam<Config> {
 protected:
  void SetUp() override {
    g_ = geometry_of(GetParam());
    pcm_ = qxtest::random_bytes(input_bytes(scenario(g_, false)), 7);
  }
  Geometry g_{};
  std::vector<uint8_t> pcm_;
};

// The timestamps agree with the frames' clock, so they change nothing; the
// model of a dropped timed call rests on that.
TEST_P(FaultInjection, ConsistentTimestampsChangeNothing) {
  const Config& c = GetParam();
  Output untimed = clean_run(c, g_, scenario(g_, false), pcm_);
  Output timed = clean_run(c, g_, scenario(g_, true), pcm_);
  EXPECT_EQ(timed.bytes, untimed.bytes);
  EXPECT_EQ(timed.chunks, untimed.chunks);
  EXPECT_GT(untimed.chunks.size(), 8u);
}

TEST_P(FaultInjection, EveryShortWriteLosesOnlyWhatTheRulesDrop) {
  const Config& c = GetParam();
  const std::string failed_text = qx::text(write_failed_message(c.pcm_type));
  long fault_points = 0;
  for (bool timed : {false, true}) {
    const std::vector<Step> steps = scenario(g_, timed);
    // The clean run's write lengths, to shape each short reply.
    std::vector<uint32_t> lengths;
    {
      Session s;
      pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
      ASSERT_TRUE(s.open(settings, c.rate, c.options, c.frame_rate_code));
      execute(s, c, g_, steps, pcm_);
      for (const StreamEvent& ev : s.stream.events)
        if (ev.kind == StreamEvent::kWrite) lengths.push_back(static_cast<uint32_t>(ev.data.size()));
    }
    for (long k = 0; k < static_cast<long>(lengths.size()); k++) {
      for (uint32_t accepts : {0u, 1u, lengths[static_cast<size_t>(k)] - 1}) {
        if (accepts == lengths[static_cast<size_t>(k)]) continue;  // a one-byte write taking one byte succeeds
        SCOPED_TRACE("write " + std::to_string(k) + " of " + std::to_string(lengths.size()) +
                     " accepts " + std::to_string(accepts) + (timed ? ", timed" : ""));
        fault_points++;

        Session s;
        pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
        ASSERT_TRUE(s.open(settings, c.rate, c.options, c.frame_rate_code));
        s.stream.fail_write_at = k;
        s.stream.fail_write_accepts = accepts;
        Outcome run = execute(s, c, g_, steps, pcm_);

        // The step that met the failure, and what of it the rules keep.
        size_t failed = 0;
        while (failed + 1 < steps.size() && run.traces[failed + 1].writes <= k) failed++;
        std::vector<Step> model = steps;
        const Step& step = steps[failed];
        ASSERT_NE(step.op, Op::kInit);
        for (size_t i = 0; i < run.results.size(); i++)
          EXPECT_EQ(run.results[i], i == failed ? 1 : 0) << "step " << i;
        if (step.op == Op::kPut) {
          const Trace& t = run.traces[failed];
          long frames = (failed + 1 < steps.size() ? run.traces[failed + 1].chunks
                                                   : s.stream.count_info(CHUNK_INFO)) -
                        t.chunks;
          // The header's CHUNK_INFO comes first of all and is no frame.
          if (t.chunks == 0 && frames > 0) frames--;
          uint32_t kept = 0;
          int32_t slot = t.cadence;
          for (long i = 0; i < frames; i++) {
            const auto size = static_cast<uint32_t>(s.enc->in_frame_bytes[slot]);
            kept += i == 0 && t.pending > 0 ? size - t.pending : size;
            if (is_aes3(c.pcm_type)) slot = (slot + 1) % kCadenceSlots;
          }
          ASSERT_LE(kept, step.bytes);
          if (kept == 0)
            model.erase(model.begin() + static_cast<ptrdiff_t>(failed));
          else
            model[failed].bytes = kept;
        } else {
          // A failed flush: the staged tail goes with the buffers, as when
          // Done aborts.
          model[failed].op = Op::kAbort;
        }
        const Output m = clean_run(c, g_, model, pcm_);

        // The bytes of the failed emission that the stream took, spliced in
        // after the last announced chunk.
        std::vector<uint8_t> leftover;
        size_t announced = 0;
        size_t total = 0;
        long writes = 0;
        for (const StreamEvent& ev : s.stream.events) {
          if (writes > k) break;
          if (ev.kind == StreamEvent::kInfo && ev.info_id == CHUNK_INFO) {
            announced = total;
            leftover.clear();
          } else if (ev.kind == StreamEvent::kWrite) {
            leftover.insert(leftover.end(), ev.data.begin(), ev.data.begin() + ev.accepted);
            total += ev.accepted;
            writes++;
          }
        }
        std::vector<uint8_t> expected = m.bytes;
        expected.insert(expected.begin() + static_cast<ptrdiff_t>(announced), leftover.begin(),
                        leftover.end());
        EXPECT_EQ(s.stream.bytes, expected);
        EXPECT_EQ(s.stream.chunk_list(), m.chunks);
        // A failed header write is retried with its STREAM_FORMAT_INFO.
        const bool header_failed = k == 0;
        EXPECT_EQ(s.stream.count_info(STREAM_FORMAT_INFO),
                  m.format_infos + (header_failed ? 1 : 0));
        EXPECT_EQ(s.stream.count_info(END_OF_STREAM_INFO), 2);  // a failed flush still ends
        EXPECT_EQ(s.host.errors, std::vector<std::string>{failed_text});

        s.free_encoder();
        EXPECT_TRUE(s.host.live.empty()) << s.host.live.size() << " allocations left";
        if (HasFailure()) return;
      }
    }
  }
  RecordProperty("fault_points", static_cast<int>(fault_points));
  std::printf("[ fault points ] %ld short writes\n", fault_points);
}

TEST_P(FaultInjection, EveryFailedAllocationLeavesTheInstanceUsable) {
  const Config& c = GetParam();
  const std::vector<Step> steps = scenario(g_, false);
  const Output clean = clean_run(c, g_, steps, pcm_);
  long allocations = 0;
  {
    Session s;
    pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
    ASSERT_TRUE(s.open(settings, c.rate, c.options, c.frame_rate_code));
    execute(s, c, g_, steps, pcm_);
    s.free_encoder();
    allocations = s.host.allocations;
  }
  // The instance, then its buffers at each Init; nothing on the data path.
  const long per_init = c.pcm_type == PCM_TYPE_STD_LPCM || c.pcm_type == PCM_TYPE_HDMV_LPCM ? 1 : 2;
  ASSERT_EQ(allocations, 1 + 2 * per_init);

  for (long k = 0; k < allocations; k++) {
    SCOPED_TRACE("allocation " + std::to_string(k));
    Session s;
    s.host.fail_alloc_at = k;
    pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
    s.enc = pcmOutAudioNew(qxtest::resolve, &settings, c.options, c.frame_rate_code, c.rate);
    if (k == 0) {
      EXPECT_EQ(s.enc, nullptr);
      ASSERT_EQ(s.host.errors.size(), 1u);
      EXPECT_EQ(s.host.errors[0], "Unable to allocate " + std::to_string(sizeof(pcm_encoder)) +
                                      " bytes for a PCM encoder object");
      EXPECT_TRUE(s.host.live.empty());
      continue;
    }
    ASSERT_NE(s.enc, nullptr);
    ASSERT_EQ(pcmOutAudioInit(s.enc, s.stream.get()), k <= per_init ? 1 : 0);
    // An Init that fails keeps nothing it allocated and leaves the instance
    // created: data is refused, and Init can be tried again.
    for (size_t i = 0; i < steps.size(); i++) {
      const Step& step = steps[i];
      if (step.op == Op::kInit) {
        const long before = s.host.allocations;
        if (pcmOutAudioInit(s.enc, s.stream.get()) != 0) {
          EXPECT_GT(s.host.allocations, before);
          ASSERT_EQ(pcmOutAudioInit(s.enc, s.stream.get()), 0);
        }
        continue;
      }
      if (i == 0 && s.enc->initialized == 0) {
        EXPECT_EQ(s.host.live.size(), 1u) << "buffers of the failed Init";
        EXPECT_EQ(s.enc->out_buf, nullptr);
        EXPECT_EQ(s.enc->in_buf, nullptr);
        EXPECT_EQ(pcmOutAudioPutBytes(s.enc, pcm_.data(), step.bytes), 1);
        EXPECT_EQ(s.host.errors.back(), "Encoder has not been initialized");
        EXPECT_TRUE(s.stream.events.empty());
        ASSERT_EQ(pcmOutAudioInit(s.enc, s.stream.get()), 0);
      }
      std::vector<Step> one = {step};
      Outcome run = execute(s, c, g_, one, pcm_);
      EXPECT_EQ(run.results[0], 0);
    }
    EXPECT_EQ(s.stream.bytes, clean.bytes);
    EXPECT_EQ(s.stream.chunk_list(), clean.chunks);
    const size_t expected_messages = k <= per_init ? 2 : 1;
    EXPECT_EQ(s.host.errors.size(), expected_messages);
    const std::string& alloc_message = s.host.errors[0];
    EXPECT_NE(alloc_message.find("Could not allocate "), std::string::npos) << alloc_message;
    EXPECT_NE(alloc_message.find(" bytes for an "), std::string::npos) << alloc_message;
    EXPECT_NE(alloc_message.find(std::to_string(s.host.alloc_sizes[static_cast<size_t>(k)]) + " bytes"),
              std::string::npos)
        << alloc_message;
    s.free_encoder();
    EXPECT_TRUE(s.host.live.empty()) << s.host.live.size() << " allocations left";
  }
  std::printf("[ fault points ] %ld allocations\n", allocations);
}

// A refused STREAM_FORMAT_INFO is a warning; the stream is unchanged.
TEST_P(FaultInjection, RefusedFormatDeliveryOnlyWarns) {
  const Config& c = GetParam();
  const std::vector<Step> steps = scenario(g_, false);
  const Output clean = clean_run(c, g_, steps, pcm_);
  Session s;
  s.stream.format_info_result = -1;
  pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
  ASSERT_TRUE(s.open(settings, c.rate, c.options, c.frame_rate_code));
  Outcome run = execute(s, c, g_, steps, pcm_);
  for (int32_t r : run.results) EXPECT_EQ(r, 0);
  EXPECT_EQ(s.stream.bytes, clean.bytes);
  EXPECT_EQ(s.stream.chunk_list(), clean.chunks);
  ASSERT_EQ(s.host.warnings.size(), 1u);
  EXPECT_EQ(s.host.warnings[0], "pcm_enc: STREAM_FORMAT_INFO delivery failed! qx_stream_type: " +
                                    std::to_string(s.enc->format_info.qx_stream_type));
  EXPECT_TRUE(s.host.errors.empty());
}

INSTANTIATE_TEST_SUITE_P(All, FaultInjection, ::testing::ValuesIn(kConfigs), config_name);

}  // namespace
