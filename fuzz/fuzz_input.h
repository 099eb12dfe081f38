// Turns a fuzz input into decisions. Reading past the end yields zeros, so
// every input, however short, is a complete program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace qxfuzz {

class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  size_t left() const { return size_ - at_; }
  const uint8_t* rest() const { return data_ + at_; }

  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool flag() { return (byte() & 1) != 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint32_t u32() { return u16() | (static_cast<uint32_t>(u16()) << 16); }
  uint64_t u64() { return u32() | (static_cast<uint64_t>(u32()) << 32); }
  int32_t i32() { return static_cast<int32_t>(u32()); }
  int64_t i64() { return static_cast<int64_t>(u64()); }

  // One of `choices`, or a raw 32-bit value when the selector runs past them:
  // mostly meaningful values, sometimes anything.
  int32_t pick_or_raw(std::initializer_list<int32_t> choices) {
    uint8_t k = byte();
    if (k < choices.size()) return choices.begin()[k];
    if (k >= 0xF0) return i32();
    return choices.begin()[k % choices.size()];
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace qxfuzz

// Invariant checks abort, so the fuzzer and the corpus replay both fail.
#define QX_FUZZ_CHECK(cond)                                                        \
  do {                                                                             \
    if (!(cond)) {                                                                 \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                \
    }                                                                              \
  } while (0)
