// Encoding for the interop suites: the library's stream cut into the packets
// a demultiplexer would hand a decoder (the bytes written before each
// CHUNK_INFO), with their times.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "recording_host.h"
#include "streamdec.h"

namespace qxinterop {

struct Packet {
  std::vector<uint8_t> bytes;
  int64_t pts;
};

struct Encoded {
  std::vector<uint8_t> stream;
  std::vector<Packet> packets;  // the stream header first
};

struct EncodeJob {
  int32_t pcm_type, channels, bits_code, rate;
  int32_t frame_rate_code = 3;
  bool big_endian = false;
  uint32_t seed = 1;          // random call sizes
  size_t max_call = 5000;
  // Timestamp every call with its position in sample periods, in units of
  // 1/rate s. Calls then hold whole groups of four periods, so that every
  // call starts on a whole 27 MHz tick at 48 and 96 kHz.
  bool timestamped = false;
  int64_t first_period = 0;
};

inline int sample_width(int32_t bits_code) { return bits_code == 0 ? 2 : 3; }

inline Encoded encode(const EncodeJob& job, const std::vector<uint8_t>& pcm) {
  qxtest::Session session;
  pcm_a_settings s = qxtest::make_settings(job.pcm_type, job.channels, job.bits_code);
  Encoded out;
  if (!session.open(s, job.rate, job.big_endian ? 1 : 0, job.frame_rate_code)) return out;
  const size_t period = static_cast<size_t>(sample_width(job.bits_code) * job.channels);
  std::mt19937 rng(job.seed);
  std::uniform_int_distribution<size_t> call(1, job.max_call);
  for (size_t at = 0; at < pcm.size();) {
    size_t n = std::min(pcm.size() - at, call(rng));
    if (job.timestamped) {
      n = std::max(4 * period, n / (4 * period) * (4 * period));
      n = std::min(n, pcm.size() - at);
      int64_t ts = job.first_period + static_cast<int64_t>(at / period);
      if (pcmOutAudioPutBytesEx(session.enc, pcm.data() + at, static_cast<uint32_t>(n), ts,
                                job.rate) != 0)
        return out;
    } else if (pcmOutAudioPutBytes(session.enc, pcm.data() + at, static_cast<uint32_t>(n)) != 0) {
      return out;
    }
    at += n;
  }
  if (session.done() != 0) return out;
  Packet current;
  for (const auto& ev : session.stream.events) {
    if (ev.kind == qxtest::StreamEvent::kWrite) {
      current.bytes.insert(current.bytes.end(), ev.data.begin(), ev.data.end());
    } else if (ev.info_id == CHUNK_INFO) {
      current.pts = ev.chunk_time;
      out.packets.push_back(std::move(current));
      current = {};
    }
  }
  out.stream = session.stream.bytes;
  return out;
}

// Container values of host input (16-bit, or 24-bit scale for 3-byte samples).
inline std::vector<int32_t> input_samples(const std::vector<uint8_t>& pcm, int width,
                                          bool big_endian) {
  std::vector<int32_t> out;
  for (size_t k = 0; k + static_cast<size_t>(width) <= pcm.size(); k += static_cast<size_t>(width)) {
    uint32_t v = 0;
    for (int j = 0; j < width; j++)
      v = (v << 8) | pcm[k + static_cast<size_t>(big_endian ? j : width - 1 - j)];
    out.push_back(streamdec::detail::sign_extend(v, width * 8));
  }
  return out;
}

// Keeps the bits a 20-bit format carries (bits 23-4 of the container).
inline std::vector<int32_t> keep_20_bits(std::vector<int32_t> v) {
  for (auto& x : v) x = static_cast<int32_t>(static_cast<uint32_t>(x) & ~0xFu);
  return v;
}

}  // namespace qxinterop

namespace qxinterop {

// Every packet after the stream header starts where the audio before it ends:
// its time is the sample count so far on the 27 MHz clock, truncated.
// `periods` holds the sample periods of each packet, header excluded.
inline ::testing::AssertionResult timeline_follows_audio(const Encoded& e,
                                                         const std::vector<int>& periods,
                                                         int rate, int64_t first) {
  if (e.packets.empty() || e.packets[0].pts != -1)
    return ::testing::AssertionFailure() << "stream header chunk missing or timed";
  if (periods.size() + 1 != e.packets.size())
    return ::testing::AssertionFailure()
           << periods.size() << " decoded frames for " << e.packets.size() - 1 << " packets";
  int64_t samples = 0;
  for (size_t i = 1; i < e.packets.size(); i++) {
    int64_t expected = first + samples * 27000000 / rate;
    if (e.packets[i].pts != expected)
      return ::testing::AssertionFailure() << "frame " << i - 1 << " stamped " << e.packets[i].pts
                                           << ", its audio starts at " << expected;
    samples += periods[i - 1];
  }
  return ::testing::AssertionSuccess();
}

}  // namespace qxinterop
