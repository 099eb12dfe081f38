// The host the fuzz targets run against: a resolver that can withhold names,
// an allocator and a stream that fail where the input says, and a stream that
// checks the contract as it is used. Reached through a thread-local pointer,
// as the library's callbacks carry no context.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qx_enc_pcm.h"

namespace qxfuzz {

enum MissingName : uint32_t {
  kNoMalloc = 1,
  kNoFree = 2,
  kNoErr = 4,
  kNoWrn = 8,
  kNoInf = 16,
};

struct Host {
  uint32_t missing = 0;          // MissingName bits: the resolver answers NULL
  bool no_resolver = false;      // hand the library a NULL resolver
  uint64_t fail_alloc_mask = 0;  // allocation alloc_base + i (i < 64) fails when bit i is set
  long alloc_base = 0;
  long allocations = 0;
  std::map<void*, size_t> live;  // allocations through the host not yet freed
  long errors = 0;
  long warnings = 0;
  long infos = 0;

  pcm_get_callback_fn resolver() const;
};

// Makes `host` current for this thread while it lives.
class Scope {
 public:
  explicit Scope(Host& host);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Host* previous_;
};

pcm_callback_fn resolve(const char* name);

// How a failing write answers.
enum class ShortWrite : uint8_t { kNothing, kOneByte, kAllButOne, kTooMany, kAllOnes };

struct Stream {
  bufstream_tt bs{};  // first member: the library's pointer leads back here
  uint64_t fail_write_mask = 0;   // write write_base + i (i < 64) fails when bit i is set
  long write_base = 0;
  ShortWrite short_write = ShortWrite::kNothing;
  uint64_t fail_format_mask = 0;  // STREAM_FORMAT_INFO delivery i fails when bit i is set
  long failed_format_infos = 0;

  long writes = 0;
  long failed_writes = 0;
  long format_infos = 0;
  long chunks = 0;
  long ends = 0;
  std::vector<uint8_t> bytes;                       // bytes of successful writes
  std::vector<std::pair<uint32_t, int64_t>> chunk_list;
  std::vector<uint32_t> write_sizes;                // lengths of successful writes
  bool header_written = false;                      // a CHUNK_INFO {8, -1} came first
  uint64_t since_chunk = 0;  // bytes of successful writes not yet announced

  Stream();
  bufstream_tt* get() { return &bs; }
};

}  // namespace qxfuzz
