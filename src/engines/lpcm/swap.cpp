/*
 * Reverses the bytes of each sample to turn little-endian input big-endian, and picks the routine
 * the encoder does it with. install_swap sets enc->pack and, for the vector variants,
 * enc->pack_range, which runs the same reversal on a slice of a frame. The scalar and big-endian
 * choices leave pack_range untouched.
 */
#include "engines/lpcm/swap.h"

#include <cstring>

namespace qx::lpcm {
namespace {

void copy_frame(const pcm_encoder*, const uint8_t* in, uint8_t* out, uint32_t length) {
  if (in != out) std::memcpy(out, in, length);
}

// The reversal `Swap` over whole periods, for the range packing of split
// frames.
template <frame_pack_fn Swap>
void swap_range(const pcm_encoder* enc, const uint8_t* in, uint8_t* payload, uint32_t first,
                uint32_t count) {
  const uint32_t unit = enc->range_unit;
  // Only the payload is offset, as `in` already points at the slice: with 6-byte units, first 10
  // and count 4 write 24 bytes from byte 60.
  Swap(enc, in, payload + first * unit, count * unit);
}

}  // namespace

void swap_copy(const pcm_encoder* enc, const uint8_t* in, uint8_t* out, uint32_t length) {
  uint32_t k = 0;
  if (enc->settings.bits_code == 0) {
    for (; k + 2 <= length; k += 2) {
      const uint8_t a = in[k];
      const uint8_t b = in[k + 1];
      out[k] = b;
      out[k + 1] = a;
    }
  } else {
    for (; k + 3 <= length; k += 3) {
      // Both outer bytes are read before any store because out may equal in: 1 2 3 becomes 3 2 1.
      const uint8_t a = in[k];
      const uint8_t c = in[k + 2];
      out[k + 1] = in[k + 1];
      out[k] = c;
      out[k + 2] = a;
    }
  }
  if (in != out)
    for (; k < length; k++) out[k] = in[k];
}

void swap_sample_bytes(const pcm_encoder* enc, uint8_t* buffer, int32_t length) {
  // A negative length would become a huge unsigned count in the cast below.
  if (length <= 0) return;
  swap_copy(enc, buffer, buffer, static_cast<uint32_t>(length));
}

bool install_swap(pcm_encoder* enc, simd::variant v) {
  if (big_endian_input(enc)) {
    if (v != simd::variant::scalar) return false;
    enc->pack = copy_frame;
    return true;
  }
  switch (v) {
    case simd::variant::scalar: enc->pack = swap_copy; return true;
#if defined(__x86_64__)
    case simd::variant::sse4:
      enc->pack = swap_copy_sse4;
      enc->pack_range = swap_range<swap_copy_sse4>;
      return true;
    case simd::variant::avx2:
      enc->pack = swap_copy_avx2;
      enc->pack_range = swap_range<swap_copy_avx2>;
      return true;
    case simd::variant::avx512:
      // swap_copy_avx512 loads its byte indices from enc->pack_table, built here for the current
      // bits_code.
      build_swap_table(enc);
      enc->pack = swap_copy_avx512;
      enc->pack_range = swap_range<swap_copy_avx512>;
      return true;
#endif
    default: return false;
  }
}

}  // namespace qx::lpcm
