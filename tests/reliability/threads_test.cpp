// Independence: many instances of every format encoding at once on many
// threads each give the bytes and CHUNK_INFO sequence the same instance gives
// alone. Run under ThreadSanitizer in CI, this also shows the library shares
// no mutable state between instances.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "recording_host.h"

namespace {

struct Job {
  int32_t pcm_type, channels, bits_code, rate, frame_rate_code, options;
  uint32_t seed;
};

const Job kJobs[] = {
    {PCM_TYPE_STD_LPCM, 2, 0, 48000, 0, 0, 1},  {PCM_TYPE_STD_LPCM, 5, 2, 96000, 0, 1, 2},
    {PCM_TYPE_DVD_LPCM, 2, 1, 48000, 0, 0, 3},  {PCM_TYPE_DVD_LPCM, 1, 2, 96000, 0, 1, 4},
    {PCM_TYPE_HDMV_LPCM, 6, 0, 48000, 0, 0, 5}, {PCM_TYPE_HDMV_LPCM, 2, 2, 96000, 0, 1, 6},
    {PCM_TYPE_AES3_302M, 2, 1, 48000, 4, 0, 7}, {PCM_TYPE_AES3_302M, 8, 2, 48000, 1, 1, 8},
    {PCM_TYPE_AES3_331M, 4, 0, 48000, 7, 0, 9}, {PCM_TYPE_AES3_331M, 8, 2, 48000, 3, 1, 10},
    {PCM_TYPE_AES3_382M, 2, 0, 48000, 4, 0, 11}, {PCM_TYPE_AES3_382M, 8, 1, 96000, 8, 1, 12},
};

struct Result {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, int64_t>> chunks;
  bool ok = false;
};

// A whole life of one instance: two streams, calls of random sizes, some
// with timestamps, a time offset. Everything it does depends on the job only.
Result encode(const Job& job) {
  qxtest::Session s;  // its own Host, current for this thread
  pcm_a_settings settings = qxtest::make_settings(job.pcm_type, job.channels, job.bits_code);
  pcm_a_settings_set_time_offset(&settings, 90000 + job.seed);
  settings.time_offset_scale = 90000;
  Result r;
  if (!s.open(settings, job.rate, job.options, job.frame_rate_code)) return r;
  const std::vector<uint8_t> pcm = qxtest::random_bytes(150000, job.seed);
  std::mt19937 rng(job.seed);
  std::uniform_int_distribution<size_t> size(1, 9000);
  bool ok = true;
  size_t at = 0;
  for (int k = 0; at < pcm.size(); k++) {
    const size_t n = std::min(size(rng), pcm.size() - at);
    const auto length = static_cast<uint32_t>(n);
    ok &= (k % 5 == 3 ? pcmOutAudioPutBytesEx(s.enc, pcm.data() + at, length,
                                              static_cast<int64_t>(at) * 3, 90000)
                      : pcmOutAudioPutBytes(s.enc, pcm.data() + at, length)) == 0;
    at += n;
    if (at > pcm.size() / 2 && at - n <= pcm.size() / 2) {
      ok &= s.done() == 0;
      ok &= pcmOutAudioInit(s.enc, s.stream.get()) == 0;
    }
  }
  ok &= s.done() == 0;
  s.free_encoder();
  ok &= s.host.live.empty() && s.host.errors.empty();
  r.bytes = s.stream.bytes;
  r.chunks = s.stream.chunk_list();
  r.ok = ok;
  return r;
}

TEST(Independence, ManyInstancesOnManyThreadsGiveTheBytesOfOneAlone) {
  std::vector<Result> alone;
  for (const Job& job : kJobs) {
    alone.push_back(encode(job));
    ASSERT_TRUE(alone.back().ok);
    ASSERT_GT(alone.back().chunks.size(), 3u);
  }

  constexpr int kThreads = 16;
  constexpr int kRounds = 3;
  constexpr size_t kJobCount = sizeof kJobs / sizeof kJobs[0];
  std::atomic<int> ready{0};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      // All threads start together, so the instances really overlap.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int round = 0; round < kRounds; round++) {
        const size_t j = static_cast<size_t>(t + round * 5) % kJobCount;
        Result r = encode(kJobs[j]);
        if (!r.ok || r.bytes != alone[j].bytes || r.chunks != alone[j].chunks) mismatches.fetch_add(1);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// Settings checks and queries from many threads at once, against the answers
// of one thread.
TEST(Independence, ChecksAndQueriesOnManyThreads) {
  auto answers = [] {
    std::vector<int32_t> out;
    pcm_a_settings s;
    for (int32_t preset : {0, 1, 4, 14, 26, 28, 32, 41, 65536, 77}) {
      out.push_back(pcmOutAudioDefaults(&s, preset) != nullptr);
      for (int32_t rate : {48000, 96000, 44100}) out.push_back(pcmOutAudioCheckSettings(&s, 14, rate));
    }
    char version[16] = {};
    out.push_back(pcmOutAudioGetAPIExt(1)(4, version));
    out.push_back(version[0]);
    return out;
  };
  const std::vector<int32_t> expected = answers();
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; i++)
        if (answers() != expected) mismatches.fetch_add(1);
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
