// SMPTE 331M: a 4-byte element header, then per sample period eight 32-bit
// little-endian channel words, with the C bits taken from a fixed channel
// status block.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

#include "engines/aes3/aes3_pack.h"
#include "engines/aes3/aes3_tables.h"

namespace qx::aes3 {
namespace {

constexpr int32_t kWordsPerPeriod = 8;
constexpr size_t kStatusBytes = 24;

// AES3 channel status CRC: x^8 + x^4 + x^3 + x^2 + 1, preset to ones, over
// the bits in the order they are sent (bit 0 of each byte first).
constexpr uint8_t channel_status_crc(const std::array<uint8_t, kStatusBytes>& block) {
  uint32_t crc = 0xFF;
  for (size_t i = 0; i + 1 < kStatusBytes; i++) {
    crc ^= bit_reverse_table[block[i]];
    for (int b = 0; b < 8; b++) crc = ((crc & 0x80) != 0 ? (crc << 1) ^ 0x1D : crc << 1) & 0xFF;
  }
  return bit_reverse_table[crc];
}

// Professional use, linear PCM, no emphasis, locked, 48 kHz; two-channel
// mode; bytes 6-21 flagged unreliable. The content never varies.
constexpr std::array<uint8_t, kStatusBytes> make_channel_status() {
  std::array<uint8_t, kStatusBytes> block{};
  block[0] = 0x85;
  block[1] = 0x08;
  block[22] = 0xE0;
  block[23] = channel_status_crc(block);
  return block;
}

constexpr std::array<uint8_t, kStatusBytes> kChannelStatus = make_channel_status();
static_assert(kChannelStatus[23] == 0xD2, "CRC of the fixed block");
static_assert(sizeof(pcm_encoder::channel_status) == kStatusBytes, "one AES3 block");

// Bits 0-3 of header byte 0 count the five-frame sequence where frames follow
// the 29.97 and 59.94 cadence; bit 7 declares the flag bits valid.
uint8_t element_flags(const pcm_encoder* enc) {
  const bool sequenced = enc->frame_rate_code == 4 || enc->frame_rate_code == 7;
  return static_cast<uint8_t>(0x80 | (sequenced ? enc->cadence_index + 1 : 0));
}

void store_le32(uint8_t* p, uint32_t w) {
  for (int j = 0; j < 4; j++) p[j] = static_cast<uint8_t>((w >> (8 * j)) & 0xFF);
}

}  // namespace

void aes3_build_channel_status(pcm_encoder* enc) {
  std::memcpy(enc->channel_status, kChannelStatus.data(), kStatusBytes);
  static_assert(sizeof(pcm_encoder::status_pairs) == kBlockFrames);
  auto bit = [](uint32_t pos) { return (kChannelStatus[pos / 8] >> (pos % 8)) & 1u; };
  for (uint32_t pos = 0; pos < kBlockFrames; pos++)
    enc->status_pairs[pos] =
        static_cast<uint8_t>(bit(pos) | bit(pos + 1 == kBlockFrames ? 0 : pos + 1) << 1);
}

void aes3_331m_fill_frame_header(const pcm_encoder* enc, uint8_t* out) {
  const auto periods = static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]);
  out[0] = element_flags(enc);
  out[1] = static_cast<uint8_t>(periods & 0xFF);
  out[2] = static_cast<uint8_t>((periods >> 8) & 0xFF);
  out[3] = static_cast<uint8_t>(enc->channel_mask & 0xFF);
}

void aes3_331m_pack(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t /*length*/) {
  const auto periods = static_cast<uint32_t>(enc->frame_samples[enc->cadence_index]);
  const int32_t width = sample_bytes(enc);
  // 16-bit samples sit in bits 8-23 of the 24-bit word sample.
  const int shift = width == 2 ? 8 : 0;
  const int32_t present = channel_count(enc);
  const bool big_endian = big_endian_input(enc);

  // Each element starts a new block on its first period.
  uint32_t block_pos = 0;
  for (uint32_t p = 0; p < periods; p++) {
    const uint32_t c = (enc->channel_status[block_pos / 8] >> (block_pos % 8)) & 1u;
    for (int32_t n = 0; n < kWordsPerPeriod; n++, out += 4) {
      if (n >= present) {
        store_le32(out, 0);  // absent channel: no channel number either
        continue;
      }
      const uint32_t sample = read_sample(in, width, big_endian) << shift;
      in += width;
      const uint32_t f = n == 0 && block_pos == 0 ? 1u : 0u;
      // P makes bits 4-31 even: V and U are 0, so only S and C count.
      const uint32_t parity = static_cast<uint32_t>(std::popcount(sample) & 1) ^ c;
      store_le32(out,
                 static_cast<uint32_t>(n) | (f << 3) | (sample << 4) | (c << 30) | (parity << 31));
    }
    block_pos = block_pos + 1 == kBlockFrames ? 0 : block_pos + 1;
  }
}

}  // namespace qx::aes3
