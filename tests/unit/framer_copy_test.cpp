// The framer's inline copy of the pieces of a split unit: every length from
// 0 to 40, into a block of exactly that size (a write past it is a heap
// overflow for the address sanitizer) and into a banded buffer, whose band
// shows a stray write in any build.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "stream/framer.h"

namespace {

TEST(FramerCopy, CopiesEveryByteAndNothingElse) {
  std::array<uint8_t, 48> source;
  for (uint32_t j = 0; j < source.size(); j++) source[j] = static_cast<uint8_t>(0xA0 + j);
  for (uint32_t n = 0; n <= 40; n++) {
    const auto block = std::make_unique<uint8_t[]>(n);
    std::array<uint8_t, 64> banded;
    banded.fill(0x55);
    qx::stream::copy_piece(block.get(), source.data(), n);
    qx::stream::copy_piece(banded.data() + 8, source.data(), n);
    for (uint32_t j = 0; j < n; j++) {
      EXPECT_EQ(block[j], source[j]) << "n " << n << ", byte " << j;
      EXPECT_EQ(banded[8 + j], source[j]) << "n " << n << ", byte " << j;
    }
    for (uint32_t j = 0; j < banded.size(); j++) {
      if (j >= 8 && j < 8 + n) continue;
      EXPECT_EQ(banded[j], 0x55) << "n " << n << " wrote byte " << j;
    }
  }
}

}  // namespace
