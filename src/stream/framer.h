// Staging of host data into frames, shared by every engine: the stream header
// with its retry, re-anchoring, completing a frame staged by earlier calls,
// whole frames, the remainder, and the last frame at flush.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

#include "api/encoder.h"
#include "stream/timeline.h"

namespace qx::stream {

// What an engine supplies; everything else is common.
struct engine_ops {
  msg write_failed;  // logged on a short write of the stream header
  // Input is staged in out_buf (engines that reorder in place) or in_buf
  // (engines that pack into a separate output buffer).
  bool stages_in_out_buf;
  // Flush writes only the pending bytes; otherwise the last frame is
  // zero-filled to full size.
  bool short_last_frame;
  // The 8 stream header bytes.
  void (*fill_stream_header)(const pcm_encoder* enc, uint8_t header[8]);
  // Runs once, after the stream header was written and announced; may be null.
  void (*after_stream_header)(pcm_encoder* enc);
  // Turns the first `length` staged bytes into a frame, writes and times it.
  // On failure it has logged the write failure and left the timeline and the
  // staged bytes as they were.
  bool (*emit_frame)(pcm_encoder* enc, uint32_t length);
  // Packs, writes and times a whole frame (frame_input_bytes) straight from
  // the host's buffer, skipping the staging copy; same contract as
  // emit_frame with nothing staged. May be null.
  bool (*emit_from)(pcm_encoder* enc, const uint8_t* input);
  // Writes and times the frame the range packer has packed in out_buf; same
  // contract as emit_frame. Null where the engine takes no range packer.
  bool (*emit_packed)(pcm_encoder* enc);
};

inline uint8_t* staging_buffer(const pcm_encoder* enc, const engine_ops& ops) {
  return ops.stages_in_out_buf ? enc->out_buf : enc->in_buf;
}

// Input bytes of the frame in the current cadence slot.
inline uint32_t frame_input_bytes(const pcm_encoder* enc) {
  return static_cast<uint32_t>(enc->in_frame_bytes[enc->cadence_index]);
}

// Writes all `length` bytes in one call; false when the stream took fewer.
inline bool write_all(pcm_encoder* enc, const uint8_t* data, uint32_t length) {
  return enc->bs->write_bytes(enc->bs, data, length) == length;
}

// Writes and announces the stream header; false (logged) on a short write.
bool write_stream_header(pcm_encoder* enc, const engine_ops& ops);

// Copies n bytes between buffers that do not overlap. The pieces of a unit
// split across calls are a few bytes each: two overlapping moves of a fixed
// size copy them inline, 1-2% faster at 4 KiB calls than calling memcpy.
inline void copy_piece(uint8_t* dst, const uint8_t* src, uint32_t n) {
  auto move = [&](auto word, uint32_t at) {
    std::memcpy(&word, src + at, sizeof word);
    std::memcpy(dst + at, &word, sizeof word);
  };
  if (n > 32) {
    std::memcpy(dst, src, n);
  } else if (n >= 16) {
    move(std::array<uint64_t, 2>{}, 0);
    move(std::array<uint64_t, 2>{}, n - 16);
  } else if (n >= 8) {
    move(uint64_t{}, 0);
    move(uint64_t{}, n - 8);
  } else if (n >= 4) {
    move(uint32_t{}, 0);
    move(uint32_t{}, n - 4);
  } else if (n > 0) {
    dst[0] = src[0];
    if (n > 1) move(uint16_t{}, n - 2);
  }
}

// How far a frame split across calls has come: its staged bytes, and of
// them the whole units already packed (bytes and units).
struct staged_units {
  uint32_t pending;
  uint32_t packed;
  uint32_t units;
};

inline staged_units staged_of(const pcm_encoder* enc) {
  return {enc->pending_bytes, enc->packed_bytes, enc->packed_units};
}

inline void keep_staged(pcm_encoder* enc, staged_units s) {
  enc->pending_bytes = s.pending;
  enc->packed_bytes = s.packed;
  enc->packed_units = s.units;
}

// With a range packer, a frame split across calls is packed unit by unit
// (range_unit bytes) as its bytes arrive; only a unit split across calls is
// staged, at its place in the staging buffer. The counts go in and out by
// value, and the caller keeps them in the encoder once: each load of them
// right after a store waits for the store.
inline staged_units absorb(const pcm_encoder* enc, uint8_t* stage, uint8_t* payload,
                           const uint8_t* data, uint32_t length, staged_units s) {
  const uint32_t unit = enc->range_unit;
  if (s.pending > s.packed) {
    const uint32_t missing = unit - (s.pending - s.packed);
    const uint32_t take = length < missing ? length : missing;
    copy_piece(stage + s.pending, data, take);
    s.pending += take;
    data += take;
    length -= take;
    if (take < missing) return s;
    enc->pack_range(enc, stage + s.packed, payload, s.units, 1);
    s.packed += unit;
    s.units++;
  }
  const uint32_t units = length / unit;
  if (units > 0) {
    enc->pack_range(enc, data, payload, s.units, units);
    s.packed += units * unit;
    s.units += units;
    s.pending += units * unit;
    data += units * unit;
    length -= units * unit;
  }
  if (length > 0) {
    copy_piece(stage + s.pending, data, length);
    s.pending += length;
  }
  return s;
}

// After a failed write of a frame packed in place (staged in out_buf): the
// staged part of a unit leaves in input order again, as the staged path
// leaves it. The packers reorder whole units, so packing twice restores.
template <const engine_ops& Ops>
void unpack_staged(pcm_encoder* enc, uint32_t packed, uint32_t end) {
  if constexpr (Ops.stages_in_out_buf) {
    const uint32_t unit = enc->range_unit;
    uint8_t* payload = enc->out_buf + enc->payload_offset;
    if (end > packed)
      enc->pack_range(enc, payload + packed, payload, packed / unit, (end - packed) / unit);
  }
}

// The put and flush of an engine. Instantiated per engine with its constant
// ops, so the frame loop calls the engine's emit directly.
template <const engine_ops& Ops>
int32_t put(pcm_encoder* enc, const uint8_t* data, uint32_t length, uint64_t timestamp,
            bool has_timestamp) {
  if (enc->header_written == 0 && !write_stream_header(enc, Ops)) return 1;
  if (has_timestamp) reanchor(enc, timestamp);

  uint8_t* stage = staging_buffer(enc, Ops);
  if constexpr (Ops.emit_packed != nullptr) {
    if (enc->pack_range != nullptr) {
      uint8_t* payload = enc->out_buf + enc->payload_offset;
      staged_units s = staged_of(enc);
      if (s.pending > 0) {
        const uint32_t frame = frame_input_bytes(enc);
        const uint32_t need = frame - s.pending;
        if (length < need) {
          keep_staged(enc, absorb(enc, stage, payload, data, length, s));
          return 0;
        }
        const staged_units before = s;
        keep_staged(enc, absorb(enc, stage, payload, data, need, s));
        if (!Ops.emit_packed(enc)) {  // staged bytes stay counted
          const uint32_t unit = enc->range_unit;
          unpack_staged<Ops>(enc, before.packed,
                             before.pending > before.packed ? before.packed + unit : before.packed);
          keep_staged(enc, before);
          return 1;
        }
        s = {};
        keep_staged(enc, s);
        data += need;
        length -= need;
      }
      for (uint32_t frame = frame_input_bytes(enc); length >= frame;
           frame = frame_input_bytes(enc)) {
        if (!Ops.emit_from(enc, data)) return 1;
        data += frame;
        length -= frame;
      }
      if (length > 0) keep_staged(enc, absorb(enc, stage, payload, data, length, s));
      return 0;
    }
  }
  if (enc->pending_bytes > 0) {
    uint32_t frame = frame_input_bytes(enc);
    uint32_t need = frame - enc->pending_bytes;
    if (length < need) {
      std::memcpy(stage + enc->pending_bytes, data, length);
      enc->pending_bytes += length;
      return 0;
    }
    std::memcpy(stage + enc->pending_bytes, data, need);
    if (!Ops.emit_frame(enc, frame)) return 1;  // staged bytes stay counted
    enc->pending_bytes = 0;
    data += need;
    length -= need;
  }

  // The cadence slot, and with it the frame size, moves after every frame.
  for (uint32_t frame = frame_input_bytes(enc); length >= frame; frame = frame_input_bytes(enc)) {
    if constexpr (Ops.emit_from != nullptr) {
      if (!Ops.emit_from(enc, data)) return 1;
    } else {
      std::memcpy(stage, data, frame);
      if (!Ops.emit_frame(enc, frame)) return 1;
    }
    data += frame;
    length -= frame;
  }

  if (length > 0) {
    std::memcpy(stage, data, length);
    enc->pending_bytes = length;
  }
  return 0;
}

template <const engine_ops& Ops>
int32_t flush(pcm_encoder* enc) {
  if (enc->pending_bytes == 0) return 0;
  if constexpr (Ops.emit_packed != nullptr) {
    if (enc->pack_range != nullptr) {
      const uint32_t unit = enc->range_unit;
      const uint32_t frame = frame_input_bytes(enc);
      const uint32_t packed = enc->packed_bytes;
      uint8_t* stage = staging_buffer(enc, Ops);
      if constexpr (Ops.short_last_frame) {
        // Only the pending bytes leave; the frame packer takes a partial
        // sample at their end as it is. Packed in place, so packing again
        // restores input order after a failed write.
        static_assert(Ops.stages_in_out_buf, "a short last frame is packed in place");
        const uint32_t rest = enc->pending_bytes - packed;
        enc->pack(enc, stage + packed, stage + packed, rest);
        if (!Ops.emit_packed(enc)) {
          enc->pack(enc, stage + packed, stage + packed, rest);
          return 1;
        }
        enc->pending_bytes = 0;
        enc->packed_bytes = 0;
        enc->packed_units = 0;
        return 0;
      }
      std::memset(stage + enc->pending_bytes, 0, frame - enc->pending_bytes);
      enc->pack_range(enc, stage + packed, enc->out_buf + enc->payload_offset, packed / unit,
                      (frame - packed) / unit);
      if (!Ops.emit_packed(enc)) {
        unpack_staged<Ops>(enc, packed, frame);
        return 1;
      }
      enc->pending_bytes = 0;
      enc->packed_bytes = 0;
      enc->packed_units = 0;
      return 0;
    }
  }
  uint32_t length = enc->pending_bytes;
  if (!Ops.short_last_frame) {
    uint32_t frame = frame_input_bytes(enc);
    std::memset(staging_buffer(enc, Ops) + length, 0, frame - length);
    length = frame;
  }
  if (!Ops.emit_frame(enc, length)) return 1;
  enc->pending_bytes = 0;
  return 0;
}

// The engine_put and engine_flush of an engine with ops `Ops`.
template <const engine_ops& Ops>
int32_t engine_put(pcm_encoder* enc, const uint8_t* data, uint32_t length, uint64_t timestamp,
                   uint8_t has_timestamp) {
  return put<Ops>(enc, data, length, timestamp, has_timestamp != 0);
}

template <const engine_ops& Ops>
int32_t engine_flush(pcm_encoder* enc) {
  return flush<Ops>(enc);
}

}  // namespace qx::stream
