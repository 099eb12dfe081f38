#include "streamdec.h"

namespace streamdec {

decoded_stream decode_dvd_lpcm(std::span<const uint8_t>) {
  return detail::fail({}, "DVD LPCM reader not available", 0, -1);
}

}  // namespace streamdec
