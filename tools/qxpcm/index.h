// The chunk index: one entry per CHUNK_INFO, with the chunk's byte offset in
// the stream, its size and its 27 MHz time (-1: none), as CSV or JSON.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace qxpcm {

struct index_entry {
  uint64_t offset = 0;
  uint64_t size = 0;
  int64_t time = -1;
};

// "json" when the path ends in .json, otherwise "csv"; an explicit choice wins.
std::string index_format_for(const std::string& path, const std::string& choice);

class index_writer {
 public:
  index_writer(const std::string& path, const std::string& format);
  ~index_writer();
  index_writer(const index_writer&) = delete;
  index_writer& operator=(const index_writer&) = delete;
  void add(const index_entry& e);
  void finish();  // throws when the file could not be written

 private:
  std::string path_;
  bool json_;
  FILE* file_ = nullptr;
  bool first_ = true;
};

// Reads either format back; throws with the line at fault.
std::vector<index_entry> read_index(const std::string& path);

}  // namespace qxpcm
