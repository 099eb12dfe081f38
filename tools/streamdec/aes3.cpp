// AES3 streams: the "AES3" header, then frames whose sample counts follow the
// five-slot cadence of the header's frame rate code from slot 0 (one video
// frame each at 48 kHz; the same counts at 96 kHz). Three layouts:
// - 302M: 4-byte packet header (payload size, big-endian; channel and width
//   codes), then per period one group per channel pair: sample A LSB first,
//   V U C F, sample B LSB first, V U C F, as a bit string read MSB first.
// - 331M: 4-byte element header (flags and sequence count, sample count
//   little-endian, channel mask), then per period eight 32-bit little-endian
//   words: channel number, F, 24-bit sample, V, U, C, P.
// - 382M: no header; one little-endian plane per channel.
// Every frame has the full size of its slot.
#include <array>
#include <string>
#include <utility>

#include "streamdec.h"

namespace streamdec {
namespace {

constexpr int kSlots = 5;
constexpr int kSamplesPerFrame[8][kSlots] = {
    {2002, 2002, 2002, 2002, 2002}, {2000, 2000, 2000, 2000, 2000}, {1920, 1920, 1920, 1920, 1920},
    {1602, 1601, 1602, 1601, 1602}, {1600, 1600, 1600, 1600, 1600}, {960, 960, 960, 960, 960},
    {801, 801, 800, 801, 801},      {800, 800, 800, 800, 800},
};

constexpr size_t kBlockBits = 192;

// The channel status block every 331M stream carries: professional use,
// linear PCM, no emphasis, 48 kHz, two-channel mode, bytes 6-21 flagged
// unreliable, and its CRC.
constexpr std::array<uint8_t, 24> kChannelStatus = [] {
  std::array<uint8_t, 24> block{};
  block[0] = 0x85;
  block[1] = 0x08;
  block[22] = 0xE0;
  block[23] = 0xD2;
  return block;
}();

// AES3 channel status CRC in its reflected form: polynomial
// x^8 + x^4 + x^3 + x^2 + 1, preset to ones, bit 0 of each byte first.
uint8_t status_crc(const uint8_t* bytes, size_t n) {
  unsigned crc = 0xFF;
  for (size_t i = 0; i < n; i++) {
    crc ^= bytes[i];
    for (int b = 0; b < 8; b++) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xB8 : crc >> 1;
  }
  return static_cast<uint8_t>(crc);
}

std::string hex(unsigned v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  s += digits[(v >> 4) & 15];
  s += digits[v & 15];
  return s;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

int ones(uint32_t v) {
  int n = 0;
  for (; v != 0; v >>= 1) n += static_cast<int>(v & 1);
  return n;
}

// Reads a bit string most significant bit of each byte first.
class bit_reader {
 public:
  explicit bit_reader(const uint8_t* p) : p_(p) {}
  unsigned bit() {
    unsigned b = (p_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
    pos_++;
    return b;
  }
  // n bits of which the first read is the least significant.
  uint32_t lsb_first(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++) v |= static_cast<uint32_t>(bit()) << i;
    return v;
  }

 private:
  const uint8_t* p_;
  size_t pos_ = 0;
};

struct reader {
  std::span<const uint8_t> s;
  decoded_stream out;
  int width = 0;  // bytes per input sample: 2 or 3
  int channels = 0;
  std::string error;  // first problem of the current frame
  size_t where = 0;   // and its byte offset

  // Records a problem; returns false so that a check can end with it.
  bool bad(std::string what, size_t offset) {
    error = std::move(what);
    where = offset;
    return false;
  }
};

std::string in_slot(const std::string& what, int slot, int samples) {
  return what + " (cadence slot " + std::to_string(slot) + ", " + std::to_string(samples) +
         " sample periods)";
}

std::string period_channel(int p, int n) {
  return " in period " + std::to_string(p) + ", channel " + std::to_string(n);
}

// Each frame reader returns false after recording the frame's first problem.
bool read_302m(reader& r, size_t at, int slot, int samples) {
  const auto& s = r.s;
  const int pairs = r.channels / 2;
  const int bits = r.out.info.bits;
  const size_t group_bytes = static_cast<size_t>(2 * (bits + 4) / 8);
  const size_t payload = group_bytes * static_cast<size_t>(pairs) * static_cast<size_t>(samples);
  if (s.size() - at < 4) return r.bad("stream ends inside a 302M packet header", at);
  const unsigned size = (unsigned{s[at]} << 8) | s[at + 1];
  if (size != payload)
    return r.bad(in_slot("302M packet size " + std::to_string(size) + ", expected " +
                             std::to_string(payload),
                         slot, samples),
                 at);
  if (((s[at + 2] >> 6) + 1) * 2 != r.channels)
    return r.bad("302M channel code disagrees with the stream header", at + 2);
  if ((s[at + 2] & 0x3F) != 0 || (s[at + 3] & 0xC0) != 0)
    return r.bad("302M channel identification is not 0", at + 2);
  const int bits_code = bits == 16 ? 0 : bits == 20 ? 1 : 2;
  if (((s[at + 3] >> 4) & 3) != bits_code)
    return r.bad("302M bits-per-sample code disagrees with the stream header", at + 3);
  if ((s[at + 3] & 0x0F) != 0) return r.bad("302M alignment bits are not 0", at + 3);
  if (s.size() - at - 4 < payload) return r.bad("stream ends inside a 302M packet", at + 4);

  size_t g = at + 4;
  for (int p = 0; p < samples; p++) {
    for (int q = 0; q < pairs; q++, g += group_bytes) {
      bit_reader br(&s[g]);
      // The block-start flag counts channel pairs, from the frame's first.
      const bool block_start = (p * pairs + q) % static_cast<int>(kBlockBits) == 0;
      for (int sub = 0; sub < 2; sub++) {
        const uint32_t v = br.lsb_first(bits);
        const unsigned V = br.bit(), U = br.bit(), C = br.bit(), F = br.bit();
        const int n = 2 * q + sub;
        if (V != 1) return r.bad("302M V bit is not 1" + period_channel(p, n), g);
        if (U != 0) return r.bad("302M U bit is not 0" + period_channel(p, n), g);
        if (C != 0) return r.bad("302M C bit is not 0" + period_channel(p, n), g);
        if (F != (sub == 0 && block_start ? 1u : 0u))
          return r.bad(std::string("302M block-start bit ") + (F != 0 ? "set" : "missing") +
                           period_channel(p, n),
                       g);
        r.out.samples.push_back(bits == 16   ? detail::sign_extend(v, 16)
                                : bits == 20 ? detail::sign_extend(v << 4, 24)
                                             : detail::sign_extend(v, 24));
      }
    }
  }
  return true;
}

// The C bits of one block, whole or cut short by the end of its frame, with
// the offset of the channel 0 word of each of its periods.
struct status_block {
  std::array<uint8_t, 24> bytes{};
  std::vector<size_t> offsets;
};

// A whole block must pass its CRC; every block must be the fixed one.
bool check_block(reader& r, const status_block& b) {
  const size_t nbits = b.offsets.size();
  if (nbits == kBlockBits && status_crc(b.bytes.data(), 23) != b.bytes[23])
    return r.bad("331M channel status CRC " + hex(b.bytes[23]) + ", computed " +
                     hex(status_crc(b.bytes.data(), 23)) + ", block starting here",
                 b.offsets[0]);
  for (size_t k = 0; k < nbits; k++) {
    const unsigned want = (kChannelStatus[k / 8] >> (k % 8)) & 1u;
    const unsigned have = (b.bytes[k / 8] >> (k % 8)) & 1u;
    if (want != have)
      return r.bad("331M C bit " + std::to_string(k) + " of the channel status block is " +
                       std::to_string(have),
                   b.offsets[k]);
  }
  return true;
}

bool read_331m(reader& r, size_t at, int slot, int samples) {
  const auto& s = r.s;
  const int code = r.out.info.frame_rate_code;
  if (s.size() - at < 4) return r.bad("stream ends inside a 331M element header", at);
  // The five-frame sequence count runs only where frames follow the cadence.
  const unsigned flags = 0x80u | (code == 4 || code == 7 ? static_cast<unsigned>(slot + 1) : 0u);
  if (s[at] != flags)
    return r.bad(in_slot("331M element header byte 0 is " + hex(s[at]) + ", expected " + hex(flags),
                         slot, samples),
                 at);
  const unsigned count = s[at + 1] | (unsigned{s[at + 2]} << 8);
  if (count != static_cast<unsigned>(samples))
    return r.bad(in_slot("331M sample count " + std::to_string(count), slot, samples), at + 1);
  const unsigned mask = (1u << r.channels) - 1u;
  if (s[at + 3] != mask)
    return r.bad("331M channel mask " + hex(s[at + 3]) + ", expected " + hex(mask), at + 3);
  const size_t body = 32 * static_cast<size_t>(samples);
  if (s.size() - at - 4 < body) return r.bad("stream ends inside a 331M element", at + 4);

  status_block block;
  size_t w = at + 4;
  for (int p = 0; p < samples; p++) {
    // Every element starts a new block on its first period.
    const size_t pos = static_cast<size_t>(p) % kBlockBits;
    if (pos == 0) block = status_block{};
    block.offsets.push_back(w);
    int c_bit = -1;
    for (int n = 0; n < 8; n++, w += 4) {
      const uint32_t word = le32(&s[w]);
      if (n >= r.channels) {
        if (word != 0)
          return r.bad("331M word of an absent channel is not zero" + period_channel(p, n), w);
        continue;
      }
      if ((word & 7u) != static_cast<uint32_t>(n))
        return r.bad("331M channel number " + std::to_string(word & 7u) + period_channel(p, n), w);
      const unsigned f = (word >> 3) & 1u;
      if (f != (n == 0 && pos == 0 ? 1u : 0u))
        return r.bad(std::string("331M block-start bit ") + (f != 0 ? "set" : "missing") +
                         period_channel(p, n),
                     w);
      if (((word >> 28) & 1u) != 0) return r.bad("331M V bit is not 0" + period_channel(p, n), w);
      if (((word >> 29) & 1u) != 0) return r.bad("331M U bit is not 0" + period_channel(p, n), w);
      if (ones(word >> 4) % 2 != 0) return r.bad("331M parity error" + period_channel(p, n), w);
      const int c = static_cast<int>((word >> 30) & 1u);
      if (c_bit >= 0 && c != c_bit)
        return r.bad("331M C bit differs between the channels" + period_channel(p, n), w);
      c_bit = c;
      const uint32_t sample = (word >> 4) & 0xFFFFFFu;
      if (r.width == 2) {
        if ((sample & 0xFF) != 0)
          return r.bad("331M 16-bit sample with low bits set" + period_channel(p, n), w);
        r.out.samples.push_back(detail::sign_extend(sample >> 8, 16));
      } else {
        r.out.samples.push_back(detail::sign_extend(sample, 24));
      }
    }
    block.bytes[pos / 8] = static_cast<uint8_t>(block.bytes[pos / 8] | (c_bit << (pos % 8)));
    if ((pos == kBlockBits - 1 || p == samples - 1) && !check_block(r, block)) return false;
  }
  return true;
}

bool read_382m(reader& r, size_t at, int slot, int samples) {
  const auto& s = r.s;
  const size_t plane = static_cast<size_t>(r.width) * static_cast<size_t>(samples);
  const size_t frame = plane * static_cast<size_t>(r.channels);
  if (s.size() - at < frame)
    return r.bad(in_slot("stream ends inside a 382M frame of " + std::to_string(frame) + " bytes",
                         slot, samples),
                 at);
  for (int k = 0; k < samples; k++)
    for (int ch = 0; ch < r.channels; ch++) {
      const uint8_t* p = &s[at + static_cast<size_t>(ch) * plane +
                            static_cast<size_t>(k) * static_cast<size_t>(r.width)];
      uint32_t v = uint32_t{p[0]} | (uint32_t{p[1]} << 8);
      if (r.width == 3) v |= uint32_t{p[2]} << 16;
      r.out.samples.push_back(detail::sign_extend(v, 8 * r.width));
    }
  return true;
}

// Bytes of a frame of `samples` periods, header included.
size_t frame_bytes(const reader& r, int samples) {
  const auto t = static_cast<size_t>(samples);
  const auto group_bytes = static_cast<size_t>(2 * (r.out.info.bits + 4) / 8);
  switch (r.out.info.pcm_type) {
    case 10: return 4 + t * static_cast<size_t>(r.channels / 2) * group_bytes;
    case 11: return 4 + 32 * t;
    default: return t * static_cast<size_t>(r.channels * r.width);
  }
}

}  // namespace

// The sample rate changes no layout: frames carry the same sample counts at
// 48000 and 96000 Hz, and no field of the stream names the rate.
decoded_stream decode_aes3(std::span<const uint8_t> stream, const decode_options&) {
  reader r;
  r.s = stream;
  if (stream.size() < 8) return detail::fail(r.out, "stream shorter than its 8-byte header", 0, -1);
  if (stream[0] != 'A' || stream[1] != 'E' || stream[2] != 'S' || stream[3] != '3')
    return detail::fail(r.out, "stream tag is not \"AES3\"", 0, -1);
  stream_info& info = r.out.info;
  info.tag = "AES3";
  info.pcm_type = stream[4];
  if (info.pcm_type < 10 || info.pcm_type > 12)
    return detail::fail(r.out, "AES3 type byte " + hex(stream[4]) + " is not 0x0A, 0x0B or 0x0C", 4,
                        -1);
  info.frame_rate_code = (stream[5] >> 5) + 1;
  const int bits_code = (stream[5] >> 3) & 3;
  if (bits_code == 3) return detail::fail(r.out, "invalid sample width code 3", 5, -1);
  info.bits = bits_code == 0 ? 16 : bits_code == 1 ? 20 : 24;
  info.channels = (stream[5] & 7) + 1;
  if (info.pcm_type == 10 && info.channels % 2 != 0)
    return detail::fail(r.out, "302M stream with an odd channel count", 5, -1);
  if (stream[6] != 0 || stream[7] != 0)
    return detail::fail(r.out, "header bytes 6-7 are not 00 00", 6, -1);
  r.width = info.bits == 16 ? 2 : 3;
  r.channels = info.channels;

  const int* row = kSamplesPerFrame[info.frame_rate_code - 1];
  size_t at = 8;
  for (int slot = 0; at < stream.size(); slot = (slot + 1) % kSlots) {
    const int samples = row[slot];
    frame_info f;
    f.offset = at;
    f.size = frame_bytes(r, samples);
    f.samples = samples;
    f.cadence_slot = slot;
    r.out.frames.push_back(f);
    const bool ok = info.pcm_type == 10   ? read_302m(r, at, slot, samples)
                    : info.pcm_type == 11 ? read_331m(r, at, slot, samples)
                                          : read_382m(r, at, slot, samples);
    if (!ok) {
      const int index = static_cast<int>(r.out.frames.size()) - 1;
      return detail::fail(std::move(r.out), r.error, r.where, index);
    }
    at += f.size;
  }
  r.out.ok = true;
  return std::move(r.out);
}

}  // namespace streamdec
