// One format, chosen at build time by QX_FUZZ_PCM_TYPE: the input picks a
// configuration, PCM bytes and the sizes of the calls that carry them. The
// stream must decode, with the independent readers, to exactly the input
// samples (plus the zero-filled tail of the last frame), carry the
// configuration in its header, announce every frame with its size, and be
// the same bytes when all the input comes in one call.
#include <algorithm>
#include <memory>
#include <span>
#include <vector>

#include "fuzz_host.h"
#include "fuzz_input.h"
#include "qx_enc_pcm.h"
#include "streamdec.h"

#ifndef QX_FUZZ_PCM_TYPE
#error "QX_FUZZ_PCM_TYPE selects the format"
#endif

namespace {

using qxfuzz::Input;

constexpr int32_t kType = QX_FUZZ_PCM_TYPE;
constexpr size_t kMaxPcm = size_t{1} << 18;

struct Config {
  int32_t channels, bits_code, rate, options, frame_rate_code;
  int width() const { return bits_code == 0 ? 2 : 3; }
};

struct Encoded {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<uint32_t, int64_t>> chunks;
};

Encoded encode(const Config& c, const std::vector<uint8_t>& pcm, const std::vector<uint32_t>& calls,
               uint32_t timed_calls) {
  qxfuzz::Host host;
  qxfuzz::Scope scope(host);
  qxfuzz::Stream stream;
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, 0);
  s.pcm_type = kType;
  s.channels_minus_one = c.channels - 1;
  s.bits_code = c.bits_code;
  pcm_encoder* enc = pcmOutAudioNew(qxfuzz::resolve, &s, c.options, c.frame_rate_code, c.rate);
  QX_FUZZ_CHECK(enc != nullptr);
  QX_FUZZ_CHECK(pcmOutAudioInit(enc, stream.get()) == 0);
  size_t at = 0;
  for (size_t k = 0; at < pcm.size(); k++) {
    const size_t n = std::min<size_t>(calls[k % calls.size()], pcm.size() - at);
    // An exact copy: a read past the call's bytes lands in a redzone.
    std::unique_ptr<uint8_t[]> piece(new uint8_t[n]);
    std::copy(pcm.begin() + static_cast<ptrdiff_t>(at), pcm.begin() + static_cast<ptrdiff_t>(at + n),
              piece.get());
    const auto length = static_cast<uint32_t>(n);
    const int32_t r = ((timed_calls >> (k % 32)) & 1) != 0
                          ? pcmOutAudioPutBytesEx(enc, piece.get(), length,
                                                  static_cast<int64_t>(at) * 7, 90000)
                          : pcmOutAudioPutBytes(enc, piece.get(), length);
    QX_FUZZ_CHECK(r == 0);
    at += n;
  }
  QX_FUZZ_CHECK(pcmOutAudioDone(enc, 0) == 0);
  pcmOutAudioFree(enc);
  QX_FUZZ_CHECK(host.live.empty());
  QX_FUZZ_CHECK(host.errors == 0 && host.warnings == 0);
  QX_FUZZ_CHECK(stream.failed_writes == 0);
  return {stream.bytes, stream.chunk_list};
}

// What a reader must return for input sample bytes p: the container value,
// with the four bits below a 20-bit sample dropped where the format drops them.
int32_t expected_sample(const Config& c, const uint8_t* p) {
  const int w = c.width();
  uint32_t v = 0;
  for (int j = 0; j < w; j++) v = (v << 8) | ((c.options & 1) != 0 ? p[j] : p[w - 1 - j]);
  const bool drops_low_nibble = kType == PCM_TYPE_DVD_LPCM || kType == PCM_TYPE_AES3_302M;
  if (c.bits_code == 1 && drops_low_nibble) v &= ~0xFu;
  return streamdec::detail::sign_extend(v, 8 * w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t a = in.byte();
  const uint8_t b = in.byte();
  Config c{1 + a % 8, (a >> 3) % 3, (a & 0x80) != 0 ? 96000 : 48000, b & 1, 1 + (b >> 1) % 8};
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, 0);
  s.pcm_type = kType;
  s.channels_minus_one = c.channels - 1;
  s.bits_code = c.bits_code;
  if (pcmOutAudioCheckSettings(&s, 0, c.rate) != 0) return 0;  // not a configuration of this format

  std::vector<uint32_t> calls(1 + in.byte() % 16);
  for (auto& n : calls) n = (in.byte() & 1) != 0 ? 1 + in.u16() % 30000 : 1 + in.byte() % 64;
  const uint32_t timed_calls = in.flag() ? in.u32() : 0;
  const unsigned repeat = 1 + in.byte() % 32;
  const std::span<const uint8_t> tail(in.rest(), in.left());
  std::vector<uint8_t> pcm(std::min(tail.size() * repeat, kMaxPcm));
  for (size_t i = 0; i < pcm.size(); i++)
    pcm[i] = static_cast<uint8_t>(tail[i % tail.size()] ^ ((i / tail.size()) * 0x9D));

  const Encoded chunked = encode(c, pcm, calls, timed_calls);
  const Encoded whole = encode(c, pcm, {static_cast<uint32_t>(std::max<size_t>(pcm.size(), 1))}, 0);
  QX_FUZZ_CHECK(chunked.bytes == whole.bytes);
  if (pcm.empty()) {
    QX_FUZZ_CHECK(chunked.bytes.empty());  // no data, no stream header
    return 0;
  }

  streamdec::decode_options options;
  options.sample_rate = c.rate;
  const streamdec::decoded_stream d = streamdec::decode(chunked.bytes, options);
  if (!d.ok) std::fprintf(stderr, "decode: %s at %zu, frame %d\n", d.error.c_str(), d.error_offset, d.error_frame);
  QX_FUZZ_CHECK(d.ok);
  QX_FUZZ_CHECK(d.info.pcm_type == kType);
  QX_FUZZ_CHECK(d.info.channels == c.channels);
  QX_FUZZ_CHECK(d.info.bits == (c.bits_code == 0 ? 16 : c.bits_code == 1 ? 20 : 24));
  if (d.info.tag == "AES3")
    QX_FUZZ_CHECK(d.info.frame_rate_code == c.frame_rate_code);
  else
    QX_FUZZ_CHECK(d.info.sample_rate == c.rate);

  // One CHUNK_INFO for the header, then one per frame with the frame's size.
  QX_FUZZ_CHECK(chunked.chunks.size() == d.frames.size() + 1);
  QX_FUZZ_CHECK(chunked.chunks[0] == std::make_pair(uint32_t{8}, int64_t{-1}));
  for (size_t k = 0; k < d.frames.size(); k++) {
    QX_FUZZ_CHECK(chunked.chunks[k + 1].first == d.frames[k].size);
    QX_FUZZ_CHECK(whole.chunks[k + 1].first == d.frames[k].size);
  }

  // The input, zero-filled to whole frames except where the last frame is
  // short; a partial trailing sample of a short frame is not read back.
  const size_t period = static_cast<size_t>(c.width() * c.channels);
  size_t carried = 0;
  for (const auto& f : d.frames) carried += static_cast<size_t>(f.samples) * period;
  std::vector<uint8_t> padded(pcm);
  if (kType == PCM_TYPE_STD_LPCM) {
    QX_FUZZ_CHECK(d.frames.back().size <= static_cast<size_t>(d.frames.back().samples + 1) * period);
    padded.resize(pcm.size() / static_cast<size_t>(c.width()) * static_cast<size_t>(c.width()));
  } else {
    const size_t last = static_cast<size_t>(d.frames.back().samples) * period;
    QX_FUZZ_CHECK(carried >= pcm.size() && carried - pcm.size() < last);  // no frame too many
    padded.resize(carried, 0);
  }
  const size_t count = padded.size() / static_cast<size_t>(c.width());
  QX_FUZZ_CHECK(d.samples.size() == count);
  for (size_t i = 0; i < count; i++) {
    const int32_t want = expected_sample(c, &padded[i * static_cast<size_t>(c.width())]);
    if (d.samples[i] != want)
      std::fprintf(stderr, "sample %zu: decoded %d, input %d\n", i, d.samples[i], want);
    QX_FUZZ_CHECK(d.samples[i] == want);
  }
  return 0;
}
