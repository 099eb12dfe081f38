// Read-only input for the library, ending right at an inaccessible page: a
// read past the bytes handed over, or any write to them, faults at once.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_input.h"

namespace qxfuzz {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t capacity) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    data_pages_ = (capacity + page_ - 1) / page_ * page_;
    void* p = mmap(nullptr, data_pages_ + page_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    QX_FUZZ_CHECK(p != MAP_FAILED);
    base_ = static_cast<uint8_t*>(p);
    QX_FUZZ_CHECK(mprotect(base_ + data_pages_, page_, PROT_NONE) == 0);
  }
  ~GuardedBuffer() { munmap(base_, data_pages_ + page_); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  size_t capacity() const { return data_pages_; }

  // Places `n` bytes so that they end at the guard page and seals them.
  const uint8_t* hold(const uint8_t* bytes, size_t n) {
    QX_FUZZ_CHECK(n <= data_pages_);
    QX_FUZZ_CHECK(mprotect(base_, data_pages_, PROT_READ | PROT_WRITE) == 0);
    uint8_t* at = base_ + data_pages_ - n;
    if (n > 0) std::memcpy(at, bytes, n);
    QX_FUZZ_CHECK(mprotect(base_, data_pages_, PROT_READ) == 0);
    return at;
  }

  // The last `n` bytes of what the buffer holds now, for a call of n bytes.
  const uint8_t* tail(size_t n) const { return base_ + data_pages_ - n; }

 private:
  size_t page_ = 0;
  size_t data_pages_ = 0;
  uint8_t* base_ = nullptr;
};

}  // namespace qxfuzz
