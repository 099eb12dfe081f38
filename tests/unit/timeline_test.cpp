// The 27 MHz arithmetic at the edges of the 64-bit range: every result is
// defined, and equals the exact value wherever that is representable.
#include <gtest/gtest.h>

#include "recording_host.h"
#include "stream/timeline.h"

using qx::stream::to_ticks;
using qx::stream::wrap_to_u64;

namespace {

constexpr long double kTwo63 = 9223372036854775808.0L;
constexpr long double kTwo64 = 18446744073709551616.0L;

TEST(Timeline, WrapToU64) {
  struct Case {
    long double value;
    uint64_t expected;
  };
  const Case cases[] = {
      {0.0L, 0},
      {1.9L, 1},
      {-1.9L, UINT64_MAX},  // truncated to -1, its two's-complement bits
      {-5625.0L, static_cast<uint64_t>(-5625LL)},
      {kTwo63 + 1000.0L, 9223372036854776808ull},
      {kTwo64 - 1.0L, UINT64_MAX},
      {kTwo64, 0},
      {kTwo64 + 28.0L, 28},
      {-kTwo64, 0},
      {-kTwo64 - 4.0L, UINT64_MAX - 3},
      {kTwo64 * 1024.0L + 2048.0L, 2048},  // 2^74 + 2^11, exact in 64 bits
  };
  for (const Case& c : cases) EXPECT_EQ(wrap_to_u64(c.value), c.expected) << (double)c.value;
  EXPECT_EQ(wrap_to_u64(std::numeric_limits<long double>::quiet_NaN()), 0u);
  EXPECT_EQ(wrap_to_u64(std::numeric_limits<long double>::infinity()), UINT64_MAX);
  EXPECT_EQ(wrap_to_u64(-std::numeric_limits<long double>::infinity()), 0u);
}

// The double overload takes a shortcut inside the signed range; it must give
// what the extended-precision path gives everywhere.
TEST(Timeline, WrapToU64ShortcutAgrees) {
  const double values[] = {0.0, -0.0, 0.5, -0.5, 562.5, -5625.0, 1e18, -1e18,
                           9223372036854774784.0,   // largest double below 2^63
                           -9223372036854775808.0,  // -2^63, on the edge
                           9223372036854775808.0,   // 2^63
                           18446744073709551616.0, 3.5e19, -3.5e19, 1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN()};
  for (double v : values)
    EXPECT_EQ(wrap_to_u64(v), wrap_to_u64(static_cast<long double>(v))) << v;
}

TEST(Timeline, ToTicks) {
  struct Case {
    int64_t timestamp;
    int32_t timescale;
    uint64_t expected;
  };
  const int64_t two63_plus_1000 = static_cast<int64_t>(9223372036854776808ull);
  const Case cases[] = {
      {90000, 90000, 27000000},
      // Exact quotients stay exact: scaling multiplies before it divides.
      {48400, 48000, 27225000},
      {10, 3, 90000000},
      {1001, 30000, 900900},
      {two63_plus_1000, 27000000, 9223372036854776808ull},  // passed on unchanged
      {two63_plus_1000, 0, 9223372036854776808ull},
      {-1, -7, UINT64_MAX},
      // Read as unsigned and rounded to a double: 2^63 + 1000 becomes 2^63.
      {two63_plus_1000, 54000000, 4611686018427387904ull},
      // Beyond 2^64 ticks the clock wraps: 2^63 s at 1 Hz is 27e6 * 2^63 ticks.
      {static_cast<int64_t>(1ull << 63), 1, 0},
      {1ll << 40, 1, 159731ull << 46},  // 2^40 * 27e6 = 421875 * 2^46, mod 2^64
  };
  for (const Case& c : cases)
    EXPECT_EQ(to_ticks(c.timestamp, c.timescale), c.expected) << c.timestamp << " @ " << c.timescale;
}

// Huge timestamps and offsets flow through a whole stream; UBSan watches.
TEST(Timeline, StreamsAtTheEdgesOfTheRange) {
  struct Case {
    int64_t timestamp;
    int32_t timescale;
    int64_t offset;
    int32_t offset_scale;
  };
  const Case cases[] = {
      {INT64_MAX, 1, INT64_MAX, 1},
      {INT64_MIN, 90000, INT64_MAX, 0},
      {-1, 27000000, 1, 1},
      {static_cast<int64_t>(9223372036854776808ull), 27000000, 0, 0},
  };
  for (const Case& c : cases) {
    qxtest::Session session;
    pcm_a_settings s = qxtest::make_settings(PCM_TYPE_STD_LPCM, 2, 0);
    pcm_a_settings_set_time_offset(&s, c.offset);
    s.time_offset_scale = c.offset_scale;
    ASSERT_TRUE(session.open(s));
    ASSERT_EQ(session.put(std::vector<uint8_t>(100)), 0);
    ASSERT_EQ(session.put_at(std::vector<uint8_t>(1000), c.timestamp, c.timescale), 0);
    ASSERT_EQ(session.done(), 0);
    auto chunks = session.stream.chunk_list();
    ASSERT_EQ(chunks.size(), 5u);
    // Consecutive frames stay 1/600 s apart on the wrapping clock (the
    // double timeline is exact for these magnitudes only to its precision).
    uint64_t step = static_cast<uint64_t>(chunks[3].second) - static_cast<uint64_t>(chunks[2].second);
    EXPECT_NEAR(static_cast<double>(step), 45000.0, 4096.0);
  }
}

// 2^63 + 1000 ticks is read unsigned and rounded to a double when re-anchoring.
TEST(Timeline, ReanchorsOnUnsignedTimestamps) {
  qxtest::Session session;
  ASSERT_TRUE(session.open(qxtest::make_settings(PCM_TYPE_STD_LPCM, 2, 0)));
  ASSERT_EQ(session.put_at(std::vector<uint8_t>(320),
                           static_cast<int64_t>(9223372036854776808ull), 27000000), 0);
  EXPECT_EQ(session.enc->next_pts, 9223372036854775808.0 + 45000.0);
  EXPECT_EQ(static_cast<uint64_t>(session.stream.chunk_list()[1].second), 1ull << 63);
}

}  // namespace
