#include "streamdec.h"

namespace streamdec {

decoded_stream decode_aes3(std::span<const uint8_t>, const decode_options&) {
  return detail::fail({}, "AES3 reader not available", 0, -1);
}

}  // namespace streamdec
