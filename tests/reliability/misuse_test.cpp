// API misuse on every format: NULL arguments, calls out of order and zero
// lengths each give their defined result and message, change nothing they
// should not, and never crash, with a full resolver, a resolver that answers
// NULL for every name, and no resolver at all.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

#include "recording_host.h"

namespace {

using qxtest::Session;

// One audio format to create an instance with. open turns channels into a minus-one field, and the
// AES3 rows are the ones that carry a nonzero frame_rate_code.
struct Config {
  int32_t pcm_type, channels, bits_code, frame_rate_code;
};

const Config kConfigs[] = {
    {PCM_TYPE_STD_LPCM, 2, 0, 0},  {PCM_TYPE_DVD_LPCM, 2, 1, 0},  {PCM_TYPE_HDMV_LPCM, 2, 2, 0},
    {PCM_TYPE_AES3_302M, 2, 0, 3}, {PCM_TYPE_AES3_331M, 8, 0, 4}, {PCM_TYPE_AES3_382M, 2, 2, 7},
};

// The order matters: misuse_name uses the numeric value of each enumerator as an index into its
// table of names.
enum class Resolver { kFull, kAnswersNull, kNone };

// These texts are compared whole with what err_printf formatted, so a changed word or an added
// newline in the library fails the cases that expect them.
const char* const kNotInitialized = "Encoder has not been initialized";
const char* const kBadBuffer = "Invalid audioBuffer parameter";
const char* const kBadLength = "Invalid numAudioBytes parameter";
const char* const kBadStream = "Invalid bufstream_tt parameter";
const char* const kInitTwice = "Encoder is already initialized, call pcmOutAudioDone first";

// An instance, created by open and not yet initialised, and enough PCM for a
// few frames.
struct Fixture {
  Session s;
  // The cases index into this buffer by hand. The furthest read is 50000 bytes from the start, so
  // 60000 covers them all.
  std::vector<uint8_t> pcm = qxtest::random_bytes(60000, 3);
  const uint8_t* data() const { return pcm.data(); }
  int32_t init() { return pcmOutAudioInit(s.enc, s.stream.get()); }
  // Reads from the start of pcm on every call, so successive puts repeat the same bytes. A case
  // that needs continuous audio passes its own offsets.
  int32_t put(uint32_t n) { return pcmOutAudioPutBytes(s.enc, pcm.data(), n); }
  // A new instance of `c`, its host services found through `resolver`.
  void open(const Config& c, Resolver resolver) {
    // The names have to be in missing before resolve is handed to the library, because resolve
    // consults the set at the moment it is asked.
    if (resolver == Resolver::kAnswersNull)
      s.host.missing = {"malloc", "free", "err_printf", "wrn_printf", "inf_printf"};
    pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
    // Calls pcmOutAudioNew directly because Session::open would also run Init, and several cases
    // need the state before it.
    s.enc = pcmOutAudioNew(resolver == Resolver::kNone ? nullptr : qxtest::resolve, &settings, 0,
                           c.frame_rate_code, 48000);
  }
};

struct Case {
  const char* name;
  // Each lambda returns its results in a braced list. C++ evaluates such a list left to right, so
  // the calls run in the order written; the same calls as function arguments would have no fixed
  // order.
  std::function<std::vector<int32_t>(Fixture&)> calls;
  std::vector<int32_t> results;
  // Expected in full and in order, but only with Resolver::kFull; in the other two modes the test
  // expects an empty list.
  std::vector<std::string> errors;
  // An upper bound, not an exact count, since formats may write at different moments. Zero demands
  // that nothing is written, even by the final free.
  long writes_at_most;  // -1: any
  long ends;            // END_OF_STREAM_INFO deliveries
};

const Case kCases[] = {
    {"PutBeforeInit",
     [](Fixture& f) {
       return std::vector<int32_t>{f.put(100), pcmOutAudioPutBytesEx(f.s.enc, f.data(), 100, 0, 0)};
     },
     {1, 1}, {kNotInitialized, kNotInitialized}, 0, 0},
    {"NullBufferIsCheckedBeforeInitialisation",
     [](Fixture& f) { return std::vector<int32_t>{pcmOutAudioPutBytes(f.s.enc, nullptr, 100)}; },
     {1}, {kBadBuffer}, 0, 0},
    {"NullBufferIsCheckedBeforeLength",
     [](Fixture& f) {
       // Buffer and length are both wrong here, and the single kBadBuffer message shows which
       // check comes first. The one end delivery comes from the free in the test body, as no Done
       // is called.
       return std::vector<int32_t>{f.init(), pcmOutAudioPutBytesEx(f.s.enc, nullptr, 0, 5, 90000)};
     },
     {0, 1}, {kBadBuffer}, 0, 1},
    {"ZeroLengthWritesNothing",
     [](Fixture& f) {
       return std::vector<int32_t>{f.init(), f.put(0), pcmOutAudioPutBytesEx(f.s.enc, f.data(), 0, 1, 1)};
     },
     {0, 1, 1}, {kBadLength, kBadLength}, 0, 1},
    {"InitWithoutStreamThenWithOne",
     [](Fixture& f) {
       // A failed Init must leave the instance uninitialised but usable: the put after it is
       // refused, then a proper Init and put succeed, giving 1, 1, 0, 0.
       return std::vector<int32_t>{pcmOutAudioInit(f.s.enc, nullptr), f.put(100), f.init(),
                                   f.put(100)};
     },
     {1, 1, 0, 0}, {kBadStream, kNotInitialized}, -1, 1},
    {"InitTwiceKeepsTheStagedAudio",
     [](Fixture& f) {
       // Only the third call is refused. Done delivers the end, and the later free must not
       // deliver a second one.
       return std::vector<int32_t>{f.init(), f.put(101), f.init(), f.put(50000), pcmOutAudioDone(f.s.enc, 0)};
     },
     {0, 0, 1, 0, 0}, {kInitTwice}, -1, 1},
    {"PutAfterDone",
     [](Fixture& f) {
       // Done puts the instance back in its uninitialised state, so the last put gets the same
       // message as one made before Init.
       return std::vector<int32_t>{f.init(), f.put(100), pcmOutAudioDone(f.s.enc, 0), f.put(100)};
     },
     {0, 0, 0, 1}, {kNotInitialized}, -1, 1},
    {"DoneTwiceEndsOnce",
     [](Fixture& f) {
       return std::vector<int32_t>{f.init(), f.put(100), pcmOutAudioDone(f.s.enc, 0),
                                   pcmOutAudioDone(f.s.enc, 0), pcmOutAudioDone(f.s.enc, 1)};
     },
     {0, 0, 0, 0, 0}, {}, -1, 1},
    {"DoneBeforeInit",
     [](Fixture& f) {
       // Done without a stream to finish is accepted with either flag and must not spoil the Init
       // that follows. The end count of 1 belongs to the real stream.
       return std::vector<int32_t>{pcmOutAudioDone(f.s.enc, 0), pcmOutAudioDone(f.s.enc, 1), f.init(),
                                   f.put(100), pcmOutAudioDone(f.s.enc, 0)};
     },
     {0, 0, 0, 0, 0}, {}, -1, 1},
    {"AbortWritesNothingMore",
     [](Fixture& f) {
       // The flag 7 shows that abort is not tied to the value 1. The one write allowed is any that
       // put(100) caused; neither the abort nor the later free may add a write or an end delivery.
       return std::vector<int32_t>{f.init(), f.put(100), pcmOutAudioDone(f.s.enc, 7), f.put(1)};
     },
     {0, 0, 0, 1}, {kNotInitialized}, 1, 0},
    {"FreeOfAFreshInstance", [](Fixture& f) { f.s.free_encoder(); return std::vector<int32_t>{}; },
     {}, {}, 0, 0},
    {"FreeWithoutDataWritesNoHeader",
     [](Fixture& f) {
       std::vector<int32_t> r{f.init()};
       f.s.free_encoder();
       return r;
     },
     {0}, {}, 0, 1},
    {"FreeAfterAbortDoesNotEndAgain",
     [](Fixture& f) {
       // After an abort the free must stay silent too, which is why ends is 0 here but 1 in the
       // case above.
       std::vector<int32_t> r{f.init(), f.put(100), pcmOutAudioDone(f.s.enc, 1)};
       f.s.free_encoder();
       return r;
     },
     {0, 0, 0}, {}, 1, 0},
    {"NullInstanceEverywhere",
     [](Fixture& f) {
       // Seven calls, seven results of 1, and no message even with a full resolver. The fixture's
       // own instance is not touched, so its stream must stay empty.
       std::vector<int32_t> r{pcmOutAudioInit(nullptr, f.s.stream.get()),
                              pcmOutAudioInit(nullptr, nullptr),
                              pcmOutAudioPutBytes(nullptr, f.data(), 1),
                              pcmOutAudioPutBytes(nullptr, nullptr, 0),
                              pcmOutAudioPutBytesEx(nullptr, f.data(), 1, 0, 0),
                              pcmOutAudioDone(nullptr, 0),
                              pcmOutAudioDone(nullptr, 1)};
       pcmOutAudioFree(nullptr);
       return r;
     },
     {1, 1, 1, 1, 1, 1, 1}, {}, 0, 0},
    {"ExtremeTimestampsAndTimescales",
     [](Fixture& f) {
       // The offsets are running sums of the lengths: 999, then 999 + 10001 = 11000, 11007 and
       // 31007. The audio is therefore continuous, and only the times and scales are extreme,
       // including negative scales.
       return std::vector<int32_t>{
           f.init(),
           pcmOutAudioPutBytesEx(f.s.enc, f.data(), 999, INT64_MIN, INT32_MIN),
           pcmOutAudioPutBytesEx(f.s.enc, f.data() + 999, 10001, INT64_MAX, 1),
           pcmOutAudioPutBytesEx(f.s.enc, f.data() + 11000, 7, -1, INT32_MAX),
           pcmOutAudioPutBytesEx(f.s.enc, f.data() + 11007, 20000, INT64_MAX, -1),
           pcmOutAudioPutBytesEx(f.s.enc, f.data() + 31007, 3, 0, 27000000),
           pcmOutAudioDone(f.s.enc, 0)};
     },
     {0, 0, 0, 0, 0, 0, 0}, {}, -1, 1},
};

class Misuse : public ::testing::TestWithParam<std::tuple<Config, Resolver>> {};

TEST_P(Misuse, EachCaseHasItsDefinedResultAndMessage) {
  const auto& [c, resolver] = GetParam();
  for (const Case& k : kCases) {
    SCOPED_TRACE(k.name);
    // A new fixture for each case starts its counters and logs from zero, so no case can affect
    // the next.
    Fixture f;
    f.open(c, resolver);
    ASSERT_NE(f.s.enc, nullptr);
    EXPECT_EQ(k.calls(f), k.results);
    // Freed before the checks so that an end delivered by the free is counted and live can be
    // tested for leaks. Cases that already freed are unaffected, because free_encoder clears enc
    // and a NULL free is accepted.
    f.s.free_encoder();
    const std::vector<std::string> none;
    EXPECT_EQ(f.s.host.errors, resolver == Resolver::kFull ? k.errors : none);
    EXPECT_TRUE(f.s.host.warnings.empty());
    EXPECT_TRUE(f.s.host.infos.empty());
    if (k.writes_at_most >= 0) {
      EXPECT_LE(f.s.stream.writes, k.writes_at_most);
    }
    EXPECT_EQ(f.s.stream.count_info(END_OF_STREAM_INFO), k.ends);
    EXPECT_TRUE(f.s.host.live.empty());
    if (resolver != Resolver::kFull) {
      // Without host functions the library has to use its own allocator, so the counting one must
      // never have been reached.
      EXPECT_EQ(f.s.host.allocations, 0);
    }
    EXPECT_STREQ(pcmOutAudioGetLastErrString(), "");
  }
}

// Misuse around a stream changes none of its bytes: the refused Init keeps
// the 101 staged bytes, and timestamps however wild move only CHUNK_INFO times.
TEST_P(Misuse, RefusedCallsLeaveTheStreamAsACleanOne) {
  const Config c = std::get<0>(GetParam());
  const Resolver resolver = std::get<1>(GetParam());
  // Encodes the same 30101 bytes with or without refused calls in between, and returns the stream
  // bytes and chunk sizes for comparison.
  auto run = [&](bool misuse) {
    Fixture f;
    f.open(c, resolver);
    EXPECT_EQ(f.init(), 0);
    EXPECT_EQ(f.put(101), 0);
    if (misuse) {
      EXPECT_EQ(f.init(), 1);
      EXPECT_EQ(pcmOutAudioPutBytes(f.s.enc, nullptr, 5), 1);
      EXPECT_EQ(f.put(0), 1);
      EXPECT_EQ(pcmOutAudioInit(f.s.enc, nullptr), 1);
      // Unlike the four calls above, this one is accepted. It supplies the same 30000 bytes as the
      // other branch, differing only in timestamp and timescale.
      EXPECT_EQ(pcmOutAudioPutBytesEx(f.s.enc, f.data() + 101, 30000, INT64_MIN, -7), 0);
    } else {
      EXPECT_EQ(pcmOutAudioPutBytes(f.s.enc, f.data() + 101, 30000), 0);
    }
    EXPECT_EQ(pcmOutAudioDone(f.s.enc, 0), 0);
    // Only sizes are kept, because the chunk times legitimately differ between the two runs.
    std::vector<uint32_t> sizes;
    for (const auto& chunk : f.s.stream.chunk_list()) sizes.push_back(chunk.first);
    return std::make_pair(f.s.stream.bytes, sizes);
  };
  auto clean = run(false);
  auto misused = run(true);
  // Guards the comparisons below, which two empty streams would also pass.
  EXPECT_GT(clean.first.size(), 8u);
  EXPECT_EQ(misused.first, clean.first);
  EXPECT_EQ(misused.second, clean.second);
}

// GoogleTest needs a unique name for each parameter set, built from letters, digits and
// underscores. An example ending is "_noresolver".
std::string misuse_name(const ::testing::TestParamInfo<std::tuple<Config, Resolver>>& info) {
  const auto& [c, r] = info.param;
  const char* names[] = {"resolver", "nullnames", "noresolver"};
  return "type" + std::to_string(c.pcm_type) + "_" + names[static_cast<int>(r)];
}

// Six formats times three resolvers make 18 instances of each Misuse test.
INSTANTIATE_TEST_SUITE_P(All, Misuse,
                         ::testing::Combine(::testing::ValuesIn(kConfigs),
                                            ::testing::Values(Resolver::kFull, Resolver::kAnswersNull,
                                                              Resolver::kNone)),
                         misuse_name);

// Creation and the settings functions with NULL where a pointer is taken.
TEST(MisuseSettings, NullRecordsAndOutputs) {
  qxtest::Host host;
  // Makes host current on this thread; without it the error callback would drop the messages
  // checked below.
  qxtest::HostScope scope(host);
  EXPECT_EQ(pcmOutAudioNew(qxtest::resolve, nullptr, 0, 3, 48000), nullptr);
  EXPECT_EQ(pcmOutAudioNew(nullptr, nullptr, 0, 3, 48000), nullptr);
  EXPECT_EQ(pcmOutAudioChkSettings(qxtest::resolve, nullptr, 0, 48000, 0, nullptr), 2);
  EXPECT_EQ(pcmOutAudioCheckFirst(qxtest::resolve, nullptr, 0, 48000), 2);
  EXPECT_EQ(pcmOutAudioChkSettings(nullptr, nullptr, 0, 48000, 3, nullptr), 2);
  EXPECT_EQ(pcmOutAudioCheckSettings(nullptr, 0, 48000), 2);
  EXPECT_EQ(pcmOutAudioCheckNext(), 0);
  EXPECT_EQ(pcmOutAudioDefaults(nullptr, 0), nullptr);
  EXPECT_EQ(pcmOutAudioDefaults(nullptr, 4), nullptr);
  const std::string bad = "Invalid pcm_a_settings parameter";
  // Three messages, one for each call above that passed resolve along with NULL settings. The
  // calls without a resolver have nowhere to report.
  EXPECT_EQ(host.errors, (std::vector<std::string>{bad, bad, bad}));
  EXPECT_EQ(host.allocations, 0);

  pcm_api_ext_query_fn query = pcmOutAudioGetAPIExt(1);
  ASSERT_NE(query, nullptr);
  for (int32_t id : {3, 4, 5, 0, -1, INT32_MAX}) EXPECT_EQ(query(id, nullptr), 1) << id;
  for (int32_t id : {0, 2, -1, INT32_MIN}) EXPECT_EQ(pcmOutAudioGetAPIExt(id), nullptr) << id;
  EXPECT_STREQ(pcmOutAudioGetLastErrString(), "");
}

// A resolver that answers NULL for every name: the library's own allocator
// and silent sinks, and a stream identical to one made with the host's.
TEST(MisuseSettings, ResolverAnsweringNullStillEncodes) {
  for (const Config& c : kConfigs) {
    SCOPED_TRACE(c.pcm_type);
    std::vector<uint8_t> pcm = qxtest::random_bytes(40000, 11);
    std::vector<uint8_t> with_host;
    // The false pass must come first, as it fills with_host for the second pass to compare with.
    for (bool null_names : {false, true}) {
      Session s;
      if (null_names) s.host.missing = {"malloc", "free", "err_printf", "wrn_printf", "inf_printf"};
      pcm_a_settings settings = qxtest::make_settings(c.pcm_type, c.channels, c.bits_code);
      ASSERT_TRUE(s.open(settings, 48000, 0, c.frame_rate_code));
      EXPECT_EQ(s.put(pcm), 0);
      // Made in both passes, so a refused call that disturbed the stream could not pass unnoticed
      // in just one of them.
      EXPECT_EQ(pcmOutAudioPutBytes(s.enc, nullptr, 1), 1);  // reported to nobody
      EXPECT_EQ(s.done(), 0);
      s.free_encoder();
      if (!null_names) {
        with_host = s.stream.bytes;
        continue;
      }
      EXPECT_EQ(s.stream.bytes, with_host);
      EXPECT_EQ(s.host.allocations, 0);
      EXPECT_TRUE(s.host.errors.empty());
      // resolve logs a name before deciding on its answer, so refused queries count as well.
      EXPECT_EQ(s.host.asked.size(), 6u);  // asked, and told nothing
    }
  }
}

}  // namespace
