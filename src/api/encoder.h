// The encoder instance: every piece of state an encoder has lives here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/messages.h"
#include "qx_enc_pcm.h"

// Engine operations, installed by the engine setup at Init. `timestamp` is in
// 27 MHz ticks and read as unsigned; it counts only when has_timestamp is set.
using engine_put_fn = int32_t (*)(pcm_encoder* enc, const uint8_t* data, uint32_t length,
                                  uint64_t timestamp, uint8_t has_timestamp);
using engine_flush_fn = int32_t (*)(pcm_encoder* enc);
// Packs one frame of `length` input bytes from `in` into `out` (the frame
// payload, no header). LPCM packers also run in place (in == out).
using frame_pack_fn = void (*)(const pcm_encoder* enc, const uint8_t* in, uint8_t* out,
                               uint32_t length);
// Packs `count` units (range_unit input bytes: a sample period, or a pair of
// them for DVD LPCM) from `in`, units first..first+count-1 of the current
// frame, to their place in the frame payload at `payload`; may write garbage
// past them, up to the payload's end, that later units overwrite.
using range_pack_fn = void (*)(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload,
                               uint32_t first, uint32_t count);

inline constexpr int kCadenceSlots = 5;

struct pcm_encoder {
  pcm_a_settings settings;  // private copy; time_offset_scale already > 0
  uint8_t initialized;
  int32_t options;          // bit 0: input samples are big-endian
  int32_t frame_rate_code;  // 1..8, AES3 only
  int32_t sample_rate;

  // Frame geometry, computed by the engine setup.
  const int32_t* frame_samples;  // per cadence slot, static table
  int32_t out_frame_bytes[kCadenceSlots];
  int32_t out_bytes_per_sample_frame;
  int32_t in_frame_bytes[kCadenceSlots];
  int32_t in_bytes_per_sample_frame;

  uint32_t frames_written;  // since Init; wraps instead of overflowing
  uint8_t header_written;
  uint8_t channel_status[24];  // AES3 331M channel status block
  // Per position in the block: its C bit, and the next position's in bit 1.
  uint8_t status_pairs[192];

  // Timing, in 27 MHz ticks.
  const double* frame_durations;  // per cadence slot, static table
  double ticks_per_sample;
  double next_pts;
  uint64_t pts_offset;  // the settings' time offset in ticks, added to every frame time
  int32_t cadence_index;
  int32_t channel_mask;  // AES3 331M: one bit per channel present

  uint8_t* out_buf;
  uint8_t* in_buf;
  // The three counts of staging are read and written one by one, each field
  // apart from the next: a load merged across two of them waited for both
  // stores of the previous call (3-5% of a 4 KiB call).
  uint32_t pending_bytes;   // staged input bytes waiting for a full frame
  uint32_t payload_offset;  // of the frame payload in out_buf
  // With a range packer, the leading pending bytes already packed into the
  // payload (whole periods); only the rest is staged.
  uint32_t packed_bytes;
  uint32_t range_unit;    // input bytes a range packer packs as one
  uint32_t packed_units;  // packed_bytes in range units
  bufstream_tt* bs;        // borrowed from the host

  engine_put_fn engine_put;
  engine_flush_fn engine_flush;

  // The packer chosen at Init for this CPU (engines/simd/dispatch.h) and the
  // byte-permutation tables its vector variants read, built with it.
  frame_pack_fn pack;
  range_pack_fn pack_range;  // null: frames split across calls are staged whole
  int32_t pack_variant;
  uint8_t pack_table[8][64];

  pcm_printf_fn err_printf;
  pcm_printf_fn wrn_printf;
  pcm_printf_fn inf_printf;  // resolved and kept; nothing is reported at info level
  pcm_malloc_fn malloc_fn;
  pcm_free_fn free_fn;

  stream_format_info format_info;
  pcm_audio_format audio_format;
};

namespace qx {

// Every allocation of an instance goes through these two.
inline uint8_t* allocate(pcm_encoder* enc, int32_t size) {
  return size > 0 ? static_cast<uint8_t*>(enc->malloc_fn(static_cast<size_t>(size))) : nullptr;
}

inline void release(pcm_encoder* enc, uint8_t*& buffer) {
  if (buffer != nullptr) enc->free_fn(buffer);
  buffer = nullptr;
}

template <class... Args>
void report_error(const pcm_encoder* enc, msg m, Args... args) {
  report(enc->err_printf, m, args...);
}

// Table k of the vector packers' 32-byte tables, two to a row of pack_table.
inline uint8_t* pack_table32(pcm_encoder* enc, uint32_t k) {
  return enc->pack_table[k / 2] + k % 2 * 32;
}
inline const uint8_t* pack_table32(const pcm_encoder* enc, uint32_t k) {
  return enc->pack_table[k / 2] + k % 2 * 32;
}
// The same for 16-byte tables, four to a row.
inline uint8_t* pack_table16(pcm_encoder* enc, uint32_t k) {
  return enc->pack_table[k / 4] + k % 4 * 16;
}
inline const uint8_t* pack_table16(const pcm_encoder* enc, uint32_t k) {
  return enc->pack_table[k / 4] + k % 4 * 16;
}

// Settings read by the engines, decoded once.
inline int32_t channel_count(const pcm_encoder* enc) {
  return enc->settings.channels_minus_one + 1;
}
// Bytes per input sample: 2 at 16 bits, 3 at 20 and 24 bits.
inline int32_t sample_bytes(const pcm_encoder* enc) {
  return enc->settings.bits_code == 1 || enc->settings.bits_code == 2 ? 3 : 2;
}
inline bool big_endian_input(const pcm_encoder* enc) { return (enc->options & 1) != 0; }

}  // namespace qx
