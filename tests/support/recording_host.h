// A host for tests: a resolver whose allocator can fail the k-th allocation
// and whose sinks record formatted messages, and a bufstream_tt that records
// every write and info record and can refuse or shorten the k-th write.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qx_enc_pcm.h"

namespace qxtest {

// Host-side state reached by the context-free callbacks. One is current per
// thread while a HostScope lives.
struct Host {
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> infos;
  std::vector<std::string> asked;    // names asked of the resolver, in order
  std::set<std::string> missing;     // names the resolver answers with NULL
  long fail_alloc_at = -1;           // index of the allocation that fails, -1: none
  long allocations = 0;              // allocation calls so far
  std::vector<size_t> alloc_sizes;   // sizes asked, in order
  std::map<void*, size_t> live;      // allocations not yet freed
  long frees = 0;
};

Host* current_host();

// Makes `host` current for this thread for the scope's lifetime.
class HostScope {
 public:
  explicit HostScope(Host& host);
  ~HostScope();
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;

 private:
  Host* previous_;
};

// The resolver to hand to the library; answers from the current host.
pcm_callback_fn resolve(const char* name);

// One delivered info record or write, in call order.
struct StreamEvent {
  enum Kind { kWrite, kInfo } kind = kWrite;
  uint32_t info_id = 0;              // kInfo
  int32_t info_size = 0;             // kInfo
  uint32_t chunk_size = 0;           // kInfo with CHUNK_INFO (unpacked copy)
  int64_t chunk_time = 0;
  uint32_t stream_type = 0;          // kInfo with STREAM_FORMAT_INFO
  std::vector<uint8_t> data;         // kWrite: the bytes offered
  uint32_t accepted = 0;             // kWrite: the count returned
};

// A bufstream_tt that keeps everything it is given. The first member is the
// bufstream_tt so the library's pointer leads back here.
struct RecordingStream {
  bufstream_tt bs{};
  std::vector<uint8_t> bytes;        // accepted bytes, concatenated
  std::vector<StreamEvent> events;
  long writes = 0;                   // write_bytes calls so far
  long fail_write_at = -1;           // index of the write that is shortened, -1: none
  uint32_t fail_write_accepts = 0;   // bytes that failing write reports
  bool fail_every_write_from = false;// with fail_write_at: fail that write and all later ones
  int32_t format_info_result = 0;    // result of STREAM_FORMAT_INFO delivery
  pcm_audio_format last_format{};    // copy of the record behind the last STREAM_FORMAT_INFO

  RecordingStream();
  bufstream_tt* get() { return &bs; }

  long count_info(uint32_t id) const;
  // Sizes and timestamps of the CHUNK_INFO records, in order.
  std::vector<std::pair<uint32_t, int64_t>> chunk_list() const;
};

// pcm_a_settings for a format; slots beyond those given stay as defaults.
pcm_a_settings make_settings(int32_t pcm_type, int32_t channels, int32_t bits_code);

// One encoder on a recording host and stream; freed with the session.
struct Session {
  Host host;
  HostScope scope{host};
  RecordingStream stream;
  pcm_encoder* enc = nullptr;

  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // New and Init; false (with enc left as New returned it) when either fails.
  bool open(const pcm_a_settings& settings, int32_t sample_rate = 48000, int32_t options = 0,
            int32_t frame_rate_code = 3);
  int32_t put(const std::vector<uint8_t>& data);
  int32_t put_at(const std::vector<uint8_t>& data, int64_t timestamp, int32_t timescale);
  int32_t done(int32_t abort_flag = 0);
  void free_encoder();
};

// Deterministic pseudo-random bytes.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

}  // namespace qxtest
