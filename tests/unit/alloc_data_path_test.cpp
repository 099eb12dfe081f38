// After Init the data path allocates nothing, in every format and with the
// packer Init chose for this CPU: a long encode in chunks of every kind
// (staged, whole frames from the host's buffer, timestamped) and the final
// flush leave the host allocator's call count where Init left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "api/encoder.h"
#include "engines/simd/dispatch.h"
#include "recording_host.h"

namespace {

struct Format {
  int32_t type;
  int32_t channels;
  int32_t bits_code;
  int32_t frame_rate_code;
};

// Every format at each width, smallest and largest channel counts; AES3 at a
// steady rate and in the 29.97 cadence.
std::vector<Format> formats() {
  std::vector<Format> v;
  for (int32_t bits = 0; bits <= 2; bits++) {
    for (int32_t ch : {1, 2, 8}) {
      v.push_back({PCM_TYPE_STD_LPCM, ch, bits, 3});
      v.push_back({PCM_TYPE_DVD_LPCM, ch, bits, 3});
      v.push_back({PCM_TYPE_HDMV_LPCM, ch, bits, 3});
      for (int32_t code : {3, 4}) {
        v.push_back({PCM_TYPE_AES3_302M, ch, bits, code});
        v.push_back({PCM_TYPE_AES3_331M, ch, bits, code});
        v.push_back({PCM_TYPE_AES3_382M, ch, bits, code});
      }
    }
  }
  return v;
}

TEST(DataPath, AllocatesNothingAfterInitInAnyFormat) {
  int encoded = 0;
  for (const Format& f : formats()) {
    for (int32_t options : {0, 1}) {
      qxtest::Session session;
      if (!session.open(qxtest::make_settings(f.type, f.channels, f.bits_code), 48000, options,
                        f.frame_rate_code))
        continue;  // a combination the format does not admit
      const std::string what = "type " + std::to_string(f.type) + ", " + std::to_string(f.channels) +
                               " ch, bits_code " + std::to_string(f.bits_code) + ", options " +
                               std::to_string(options) + ", " +
                               qx::simd::variant_name(static_cast<qx::simd::variant>(session.enc->pack_variant));
      const long after_init = session.host.allocations;
      const auto frame = static_cast<size_t>(session.enc->in_frame_bytes[0]);
      const auto pcm = qxtest::random_bytes(frame * 40 + 7, 11);
      std::mt19937 rng(5);
      int64_t clock = 0;
      for (size_t at = 0; at < pcm.size();) {
        const size_t n = std::min(pcm.size() - at, 1 + rng() % (rng() % 3 == 0 ? 3 * frame : frame / 3 + 1));
        std::vector<uint8_t> chunk(pcm.begin() + static_cast<long>(at),
                                   pcm.begin() + static_cast<long>(at + n));
        const int32_t result = rng() % 2 == 0 ? session.put(chunk) : session.put_at(chunk, clock, 48000);
        ASSERT_EQ(result, 0) << what;
        clock += 100;
        at += n;
      }
      ASSERT_EQ(session.done(), 0) << what;
      EXPECT_EQ(session.host.allocations, after_init) << what;
      encoded++;
    }
  }
  EXPECT_GT(encoded, 50);
}

}  // namespace
