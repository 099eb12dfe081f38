// DVD LPCM read back by the independent stream reader recovers every input
// sample (20-bit samples without their unused low nibble): through the engine
// for every configuration validation admits, and through the packer alone for
// every channel count 1..8 at every width.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "api/encoder.h"
#include "engines/dvd/dvd_lpcm.h"
#include "recording_host.h"
#include "streamdec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Container values of host input: 16-bit samples as themselves, 3-byte
// samples as 24-bit values, at 20 bits with bits 3-0 cleared.
std::vector<int32_t> input_samples(const Bytes& pcm, int32_t bits_code, bool big_endian) {
  const size_t width = bits_code == 0 ? 2 : 3;
  std::vector<int32_t> out;
  for (size_t k = 0; k + width <= pcm.size(); k += width) {
    uint32_t v = 0;
    // Bytes are taken most significant first whatever the input order: little-endian 34 12 is read
    // from index 1 down to 0 and gives 0x1234.
    for (size_t j = 0; j < width; j++) v = (v << 8) | pcm[k + (big_endian ? j : width - 1 - j)];
    if (bits_code == 1) v &= 0xFFFFF0u;
    // The sign bit is that of the container, not of the 20-bit sample: 20-bit input stays scaled
    // as a 24-bit value.
    out.push_back(streamdec::detail::sign_extend(v, static_cast<int>(width * 8)));
  }
  return out;
}

// What validation admits for DVD LPCM, by rate and width.
int max_channels(int32_t rate, int32_t bits_code) {
  // Indexed by bits_code. Each entry is the largest count up to 8 whose samples fit in 6144000
  // bits per second: at 96000 Hz and 20 bits, three channels take 5760000 and four would take
  // 7680000.
  static const int at48[] = {8, 6, 5};
  static const int at96[] = {4, 3, 2};
  return (rate == 48000 ? at48 : at96)[bits_code];
}

// Tries all eight channel counts, so refusals are checked as well as successes: open must fail
// exactly where the count exceeds max_channels.
TEST(DvdRoundTrip, EveryAdmittedConfigurationThroughTheEngine) {
  int admitted = 0;
  for (int32_t rate : {48000, 96000})
    for (int32_t bits_code : {0, 1, 2})
      for (int32_t channels = 1; channels <= 8; channels++)
        for (int32_t options : {0, 1}) {
          const std::string what = std::to_string(channels) + "ch bits " +
                                   std::to_string(bits_code) + " " + std::to_string(rate) +
                                   " options " + std::to_string(options);
          qxtest::Session session;
          pcm_a_settings s = qxtest::make_settings(PCM_TYPE_DVD_LPCM, channels, bits_code);
          // A non-zero value, so that the check on the decoded header shows the setting reached
          // the stream.
          s.lpcm_byte5 = 0x3C;
          const bool opened = session.open(s, rate, options);
          ASSERT_EQ(opened, channels <= max_channels(rate, bits_code)) << what;
          if (!opened) continue;
          admitted++;
          const size_t width = bits_code == 0 ? 2 : 3;
          // A whole number of periods, not of frames: the last frame is padded.
          const Bytes pcm = qxtest::random_bytes(width * static_cast<size_t>(channels) * 1001,
                                                 static_cast<uint32_t>(channels * 10 + bits_code));
          ASSERT_EQ(session.put(pcm), 0);
          ASSERT_EQ(session.done(), 0);

          auto d = streamdec::decode(session.stream.bytes);
          ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset << ", " << what;
          EXPECT_EQ(d.info.pcm_type, PCM_TYPE_DVD_LPCM);
          EXPECT_EQ(d.info.channels, channels);
          EXPECT_EQ(d.info.sample_rate, rate);
          EXPECT_EQ(d.info.bits, bits_code == 0 ? 16 : bits_code == 1 ? 20 : 24);
          EXPECT_EQ(d.info.lpcm_byte5, 0x3C);
          const size_t periods = rate == 48000 ? 80 : 160;
          // Rounds up to whole frames: at 48000 Hz, 1080 / 80 gives 13 frames, and at 96000 Hz,
          // 1160 / 160 gives 7.
          const size_t frames = (1001 + periods - 1) / periods;
          ASSERT_EQ(d.frames.size(), frames) << what;
          const auto chunks = session.stream.chunk_list();
          for (size_t f = 0; f < frames; f++) {
            // Entry 0 of the chunk list belongs to the stream header, so frame f is entry f + 1.
            EXPECT_EQ(d.frames[f].size, chunks[f + 1].first) << what;
            EXPECT_EQ(d.frames[f].samples, static_cast<int>(periods));
          }
          auto expected = input_samples(pcm, bits_code, options & 1);
          // Zeros stand for the padding: 13 frames of 80 periods hold 1040, so 39 periods follow
          // the 1001 of input.
          expected.resize(frames * periods * static_cast<size_t>(channels), 0);
          EXPECT_EQ(d.samples, expected) << what;
        }
  // The count keeps the loop from passing by skipping: 28 admitted combinations, each in two byte
  // orders, make 56.
  EXPECT_EQ(admitted, 2 * (8 + 6 + 5 + 4 + 3 + 2));
}

// A stream assembled by hand around frames from the packer alone.
TEST(DvdRoundTrip, EveryChannelCountAndWidthThroughThePacker) {
  // Calls the packer's setup directly, without opening a session, so it also covers channel counts
  // that the engine test expects to be refused, such as eight channels of 24 bits at 96000 Hz.
  for (int32_t rate : {48000, 96000})
    for (int32_t bits_code : {0, 1, 2})
      for (int32_t channels = 1; channels <= 8; channels++)
        for (bool big_endian : {false, true}) {
          const std::string what = std::to_string(channels) + "ch bits " +
                                   std::to_string(bits_code) + " " + std::to_string(rate) +
                                   (big_endian ? " big-endian" : "");
          // Everything not set here stays zero. Setup fills in the frame sizes and buffers that
          // the loop below uses.
          pcm_encoder enc{};
          enc.settings.channels_minus_one = channels - 1;
          enc.settings.bits_code = bits_code;
          enc.sample_rate = rate;
          enc.options = big_endian ? 1 : 0;
          enc.malloc_fn = std::malloc;
          enc.free_fn = std::free;
          ASSERT_EQ(qx::dvd::dvd_lpcm_setup(&enc), 0);
          const auto in_frame = static_cast<size_t>(enc.in_frame_bytes[0]);
          const auto out_frame = static_cast<size_t>(enc.out_frame_bytes[0]);

          // The fifth byte packs the width code from bit 5, channels minus one from bit 2 and the
          // rate in bit 0: 24 bits, six channels and 96000 Hz give 64 + 20 + 1 = 0x55.
          Bytes stream = {'L', 'P', 'C', 'M',
                          static_cast<uint8_t>(bits_code << 5 | (channels - 1) << 2 |
                                               (rate == 48000 ? 0 : 1)),
                          0, 0, 0};
          const Bytes pcm = qxtest::random_bytes(3 * in_frame, static_cast<uint32_t>(channels));
          for (size_t f = 0; f < 3; f++) {
            // The packer works from in_buf to out_buf, and both are reused, so each packed frame
            // is appended to the stream before the next one is loaded.
            std::copy(pcm.begin() + static_cast<long>(f * in_frame),
                      pcm.begin() + static_cast<long>((f + 1) * in_frame), enc.in_buf);
            qx::dvd::dvd_lpcm_pack_frame(&enc);
            stream.insert(stream.end(), enc.out_buf, enc.out_buf + out_frame);
          }
          // Released before the decoder's ASSERT, which would leave the test body early and leak
          // both buffers.
          qx::release(&enc, enc.out_buf);
          qx::release(&enc, enc.in_buf);

          auto d = streamdec::decode_dvd_lpcm(stream);
          ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset << ", " << what;
          EXPECT_EQ(d.info.channels, channels);
          EXPECT_EQ(d.frames.size(), 3u) << what;
          // The input is exactly three frames, so no padding has to be added to the expected
          // samples.
          EXPECT_EQ(d.samples, input_samples(pcm, bits_code, big_endian)) << what;
        }
}

}  // namespace
