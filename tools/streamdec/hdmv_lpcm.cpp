#include "streamdec.h"

namespace streamdec {

decoded_stream decode_hdmv_lpcm(std::span<const uint8_t>) {
  return detail::fail({}, "HDMV LPCM reader not available", 0, -1);
}

}  // namespace streamdec
