// Every vector packer this CPU runs against the scalar reference packer, on
// random frames of every configuration: type, width, channel count, byte
// order, sample rate, frame rate and cadence slot. Bytes past the frame are
// checked too, and the LPCM packers also run in place. A second suite runs
// whole streams through each variant in random chunks, so the staged path,
// the in-place reversal and the whole-frame path from the host's buffer are
// held to the scalar stream as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/encoder.h"
#include "engines/aes3/aes3_pack.h"
#include "engines/simd/dispatch.h"
#include "recording_host.h"

namespace {

using qx::simd::variant;
using Bytes = std::vector<uint8_t>;

struct Config {
  int32_t type, channels, bits_code, big_endian, sample_rate, frame_rate_code;
};

std::string name_of(const Config& c) {
  return "type " + std::to_string(c.type) + ", " + std::to_string(c.channels) + " ch, bits_code " +
         std::to_string(c.bits_code) + (c.big_endian ? ", big-endian" : ", little-endian") + ", " +
         std::to_string(c.sample_rate) + " Hz, frame rate code " + std::to_string(c.frame_rate_code);
}

bool is_aes3(int32_t type) {
  return type == PCM_TYPE_AES3_302M || type == PCM_TYPE_AES3_331M || type == PCM_TYPE_AES3_382M;
}

// Every combination; those the library refuses are left out when opened.
std::vector<Config> all_configs() {
  std::vector<Config> v;
  const int32_t types[] = {PCM_TYPE_STD_LPCM,  PCM_TYPE_DVD_LPCM,  PCM_TYPE_HDMV_LPCM,
                           PCM_TYPE_AES3_302M, PCM_TYPE_AES3_331M, PCM_TYPE_AES3_382M};
  for (int32_t type : types)
    for (int32_t channels = 1; channels <= 8; channels++)
      for (int32_t bits = 0; bits <= 2; bits++)
        for (int32_t be = 0; be <= 1; be++)
          // The sample rate sizes LPCM frames only.
          for (int32_t rate : is_aes3(type) ? std::vector<int32_t>{48000}
                                            : std::vector<int32_t>{48000, 96000})
            for (int32_t code = 1; code <= (is_aes3(type) ? 8 : 1); code++)
              v.push_back({type, channels, bits, be, rate, is_aes3(type) ? code : 3});
  return v;
}

struct Opened {
  qxtest::Session session;
  bool ok = false;
  explicit Opened(const Config& c) {
    ok = session.open(qxtest::make_settings(c.type, c.channels, c.bits_code), c.sample_rate,
                      c.big_endian, c.frame_rate_code);
    if (ok && c.type == PCM_TYPE_AES3_331M) qx::aes3::aes3_build_channel_status(session.enc);
  }
};

Bytes random_frame(std::mt19937& rng, size_t n, int pattern) {
  Bytes b(n);
  for (auto& x : b) {
    switch (pattern) {
      case 0: x = 0xFF; break;
      case 1: x = 0x00; break;
      default: x = static_cast<uint8_t>(rng()); break;
    }
  }
  return b;
}

constexpr size_t kGuard = 80;  // bytes after the output that must stay untouched
constexpr uint8_t kCanary = 0xA5;

// Packs `in` with the instance's current packer into a buffer `offset`
// bytes into a canary-filled area; returns output plus guard.
Bytes pack_with(pcm_encoder* enc, const Bytes& in, size_t out_size, size_t in_offset,
                size_t out_offset) {
  Bytes src(in_offset + in.size());
  std::copy(in.begin(), in.end(), src.begin() + static_cast<long>(in_offset));
  Bytes area(out_offset + out_size + kGuard, kCanary);
  enc->pack(enc, src.data() + in_offset, area.data() + out_offset,
            static_cast<uint32_t>(in.size()));
  return Bytes(area.begin() + static_cast<long>(out_offset), area.end());
}

bool reverses_in_place(int32_t type) {
  return type == PCM_TYPE_STD_LPCM || type == PCM_TYPE_HDMV_LPCM;
}

// Frame lengths to pack for slot k: the whole frame, and for standard LPCM,
// whose last frame is short, every short length up to 200 bytes and a few
// longer ones, whole samples or not.
std::vector<uint32_t> lengths_for(const pcm_encoder* enc, int32_t type, std::mt19937& rng) {
  const auto frame = static_cast<uint32_t>(enc->in_frame_bytes[enc->cadence_index]);
  std::vector<uint32_t> v{frame};
  if (type == PCM_TYPE_STD_LPCM) {
    for (uint32_t n = 0; n < 200 && n < frame; n++) v.push_back(n);
    for (int i = 0; i < 8; i++) v.push_back(static_cast<uint32_t>(rng() % frame));
  }
  return v;
}

uint32_t output_size(const pcm_encoder* enc, int32_t type, uint32_t length) {
  if (type == PCM_TYPE_STD_LPCM || type == PCM_TYPE_HDMV_LPCM) return length;
  if (type == PCM_TYPE_DVD_LPCM) return static_cast<uint32_t>(enc->out_frame_bytes[0]);
  return static_cast<uint32_t>(enc->out_frame_bytes[enc->cadence_index]);
}

class Variant : public ::testing::TestWithParam<variant> {
 protected:
  void SetUp() override {
    if (!qx::simd::cpu_runs(GetParam()))
      GTEST_SKIP() << qx::simd::variant_name(GetParam())
                   << " not tested: this CPU (or a QX_FORCE_SCALAR build) does not run it";
  }
};

TEST_P(Variant, PacksEveryFrameAsTheScalarPacker) {
  const variant v = GetParam();
  std::mt19937 rng(20240611);
  int compared = 0;
  int configs = 0;
  for (const Config& c : all_configs()) {
    Opened o(c);
    if (!o.ok) continue;
    pcm_encoder* enc = o.session.enc;
    if (!qx::simd::install_packer(enc, v)) continue;  // no such variant for this format
    configs++;
    const int slots = is_aes3(c.type) ? kCadenceSlots : 1;
    for (int slot = 0; slot < slots; slot++) {
      enc->cadence_index = slot;
      for (uint32_t length : lengths_for(enc, c.type, rng)) {
        for (int pattern = 0; pattern < 3; pattern++) {
          const Bytes in = random_frame(rng, length, pattern);
          const uint32_t out_size = output_size(enc, c.type, length);
          const size_t in_offset = rng() % 64;
          const size_t out_offset = rng() % 64;
          ASSERT_TRUE(qx::simd::install_packer(enc, variant::scalar));
          const Bytes want = pack_with(enc, in, out_size, 0, 0);
          ASSERT_TRUE(qx::simd::install_packer(enc, v));
          const Bytes got = pack_with(enc, in, out_size, in_offset, out_offset);
          ASSERT_EQ(got, want) << name_of(c) << ", slot " << slot << ", length " << length
                               << ", pattern " << pattern << ", offsets " << in_offset << "/"
                               << out_offset;
          if (reverses_in_place(c.type)) {
            Bytes area(out_offset + length + kGuard, kCanary);
            std::copy(in.begin(), in.end(), area.begin() + static_cast<long>(out_offset));
            enc->pack(enc, area.data() + out_offset, area.data() + out_offset, length);
            ASSERT_EQ(Bytes(area.begin() + static_cast<long>(out_offset), area.end()), want)
                << "in place: " << name_of(c) << ", length " << length;
          }
          compared++;
        }
      }
    }
  }
  RecordProperty("configurations", configs);
  RecordProperty("frames", compared);
  EXPECT_GT(configs, 0) << qx::simd::variant_name(v) << " packs no format";
}

// A frame split across calls is packed in pieces of whole units by the
// variant's range packer, each piece from its own buffer, in order; the
// payload must come out as the scalar packer's whole frame, nothing written
// past it.
TEST_P(Variant, PacksFramesInPiecesAsTheScalarPacker) {
  const variant v = GetParam();
  std::mt19937 rng(20240612);
  int configs = 0;
  for (const Config& c : all_configs()) {
    Opened o(c);
    if (!o.ok) continue;
    pcm_encoder* enc = o.session.enc;
    if (!qx::simd::install_packer(enc, v) || enc->pack_range == nullptr) continue;
    configs++;
    const uint32_t unit = enc->range_unit;  // a period, or two for DVD LPCM
    ASSERT_GT(unit, 0u) << name_of(c);
    const int slots = is_aes3(c.type) ? kCadenceSlots : 1;
    for (int slot = 0; slot < slots; slot++) {
      enc->cadence_index = slot;
      const auto length = static_cast<uint32_t>(enc->in_frame_bytes[slot]);
      ASSERT_EQ(length % unit, 0u) << name_of(c);
      const uint32_t units = length / unit;
      for (int pattern = 0; pattern < 3; pattern++) {
        const Bytes in = random_frame(rng, length, pattern);
        const uint32_t out_size = output_size(enc, c.type, length);
        ASSERT_TRUE(qx::simd::install_packer(enc, variant::scalar));
        const Bytes want = pack_with(enc, in, out_size, 0, 0);
        ASSERT_TRUE(qx::simd::install_packer(enc, v));
        // Single units, short runs and long ones, mixed.
        const uint32_t limits[] = {1, 7, units / 3 + 1};
        Bytes area(out_size + kGuard, kCanary);
        std::string pieces;
        for (uint32_t first = 0; first < units;) {
          const uint32_t limit = limits[rng() % 3];
          const uint32_t count = std::min(units - first, 1 + static_cast<uint32_t>(rng() % limit));
          const Bytes piece(in.begin() + static_cast<long>(first * unit),
                            in.begin() + static_cast<long>((first + count) * unit));
          enc->pack_range(enc, piece.data(), area.data(), first, count);
          pieces += " " + std::to_string(count);
          first += count;
        }
        ASSERT_EQ(area, want) << name_of(c) << ", slot " << slot << ", pattern " << pattern
                              << ", pieces" << pieces;
      }
    }
  }
  RecordProperty("configurations", configs);
}

// A whole stream through `v`, with the chunk sizes drawn from `seed`: the
// bytes written, frame headers and all.
Bytes encode_stream(const Config& c, variant v, const Bytes& pcm, uint32_t seed, bool* installed) {
  Opened o(c);
  *installed = o.ok && qx::simd::install_packer(o.session.enc, v);
  if (!*installed) return {};
  std::mt19937 rng(seed);
  const auto frame = static_cast<size_t>(o.session.enc->in_frame_bytes[0]);
  for (size_t at = 0; at < pcm.size();) {
    // Mostly below a frame, sometimes several frames at once.
    size_t n = rng() % 4 == 0 ? rng() % (3 * frame + 1) : rng() % (frame / 2 + 2);
    n = std::min(std::max<size_t>(n, 1), pcm.size() - at);  // Put refuses empty chunks
    Bytes chunk(pcm.begin() + static_cast<long>(at), pcm.begin() + static_cast<long>(at + n));
    EXPECT_EQ(o.session.put(chunk), 0);
    at += n;
  }
  EXPECT_EQ(o.session.done(), 0);
  return o.session.stream.bytes;
}

TEST_P(Variant, EncodesEveryStreamAsTheScalarPath) {
  const variant v = GetParam();
  int streams = 0;
  for (const Config& c : all_configs()) {
    // The 29.97 and 59.94 cadences and one steady rate cover every slot size.
    if (is_aes3(c.type) && c.frame_rate_code != 3 && c.frame_rate_code != 4 &&
        c.frame_rate_code != 7)
      continue;
    Opened probe(c);
    if (!probe.ok) continue;
    const auto frame = static_cast<size_t>(probe.session.enc->in_frame_bytes[0]);
    const Bytes pcm = qxtest::random_bytes(frame * 7 + frame / 3 + 5, static_cast<uint32_t>(streams));
    bool scalar_ok = false;
    bool variant_ok = false;
    const Bytes want = encode_stream(c, variant::scalar, pcm, 99, &scalar_ok);
    const Bytes got = encode_stream(c, v, pcm, 99, &variant_ok);
    ASSERT_TRUE(scalar_ok);
    if (!variant_ok) continue;
    ASSERT_EQ(got, want) << name_of(c);
    streams++;
  }
  RecordProperty("streams", streams);
  EXPECT_GT(streams, 0);
}

INSTANTIATE_TEST_SUITE_P(Simd, Variant, ::testing::Values(variant::sse4, variant::avx2,
                                                            variant::avx512),
                         [](const auto& info) { return std::string(qx::simd::variant_name(info.param)); });

// The variant chosen at Init is the fastest one the CPU runs for the format;
// under QX_FORCE_SCALAR, the scalar one.
TEST(SimdDispatch, InitInstallsTheFastestVariantTheCpuRuns) {
  for (const Config& c : all_configs()) {
    if (c.sample_rate != 48000 || c.frame_rate_code > 3 || c.frame_rate_code < 3) continue;
    Opened o(c);
    if (!o.ok) continue;
    const int32_t chosen = o.session.enc->pack_variant;
    for (int32_t v = qx::simd::kVariants - 1; v > chosen; v--)
      EXPECT_FALSE(qx::simd::install_packer(o.session.enc, static_cast<variant>(v)))
          << name_of(c) << ": " << qx::simd::variant_name(static_cast<variant>(v))
          << " was available but not chosen";
  }
}

}  // namespace
