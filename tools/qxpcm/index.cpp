/*
 * Writes the chunk index as CSV or JSON and reads either back. An index_writer puts the opening
 * text in its constructor, one entry per add() and the closing text in finish(), which is also
 * where write errors come to light; without finish() a JSON index stays unclosed. read_index tells
 * the formats apart by the first character that is not blank and parses the numbers of both with
 * one shared helper.
 */
#include "index.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <regex>

#include "common.h"

namespace qxpcm {

std::string index_format_for(const std::string& path, const std::string& choice) {
  if (!choice.empty()) return choice;
  const std::string ext = ".json";
  return path.size() >= ext.size() && path.compare(path.size() - ext.size(), ext.size(), ext) == 0
             ? "json"
             : "csv";
}

index_writer::index_writer(const std::string& path, const std::string& format)
    : path_(path), json_(format == "json") {
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) throw tool_error(path + ": " + std::strerror(errno));
  std::fputs(json_ ? "{\"chunks\": [\n" : "offset,size,time\n", file_);
}

index_writer::~index_writer() {
  if (file_ != nullptr) std::fclose(file_);
}

// The comma goes before an entry, since add() cannot know whether another one follows; first_
// leaves it out once.
void index_writer::add(const index_entry& e) {
  if (json_)
    std::fprintf(file_, "%s  {\"offset\": %" PRIu64 ", \"size\": %" PRIu64 ", \"time\": %" PRId64 "}",
                 first_ ? "" : ",\n", e.offset, e.size, e.time);
  else
    std::fprintf(file_, "%" PRIu64 ",%" PRIu64 ",%" PRId64 "\n", e.offset, e.size, e.time);
  first_ = false;
}

void index_writer::finish() {
  if (json_) std::fputs("\n]}\n", file_);
  // ferror has to be read before fclose ends the stream, and it covers the unchecked prints in
  // add(). file_ is cleared before the throw so that the destructor does not close it twice.
  const bool failed = std::ferror(file_) != 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (failed || closed != 0) throw tool_error(path_ + ": could not write the index");
}

std::vector<index_entry> read_index(const std::string& path) {
  const std::vector<uint8_t> bytes = read_all(path);
  const std::string text(bytes.begin(), bytes.end());
  std::vector<index_entry> entries;
  // The text must be a number to its end: "12x", an empty field and a value beyond long long are
  // refused.
  const auto number = [&](const std::string& s, int line) -> long long {
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno != 0 || end == s.c_str() || *end != '\0')
      throw tool_error(path + ":" + std::to_string(line) + ": not a number: \"" + s + "\"");
    return v;
  };

  size_t first = text.find_first_not_of(" \t\r\n");
  if (first != std::string::npos && text[first] == '{') {
    // The tool's own JSON layout: one object per chunk.
    static const std::regex entry(
        R"(\{\s*"offset"\s*:\s*(-?\d+)\s*,\s*"size"\s*:\s*(-?\d+)\s*,\s*"time"\s*:\s*(-?\d+)\s*\})");
    int line = 1;
    size_t counted = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), entry); it != std::sregex_iterator(); ++it) {
      const auto pos = static_cast<size_t>(it->position());
      // Goes on counting newlines from the previous match, so the text is walked once in total.
      for (; counted < pos; counted++) line += text[counted] == '\n' ? 1 : 0;
      const long long offset = number((*it)[1], line), size = number((*it)[2], line);
      if (offset < 0 || size < 0) throw tool_error(path + ":" + std::to_string(line) + ": negative offset or size");
      entries.push_back({static_cast<uint64_t>(offset), static_cast<uint64_t>(size), number((*it)[3], line)});
    }
    if (entries.empty() && text.find("\"offset\"") != std::string::npos)
      throw tool_error(path + ": not a qxpcm chunk index");
    return entries;
  }

  int line = 0;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(at, end - at);
    at = end + 1;
    line++;
    if (!row.empty() && row.back() == '\r') row.pop_back();
    if (row.empty()) continue;
    if (line == 1 && row == "offset,size,time") continue;
    // A missing first comma makes c2 npos too, so one test covers both. A fourth field is caught
    // later: in "0,8,-1,5" the time text is "-1,5", which number() refuses.
    const size_t c1 = row.find(','), c2 = c1 == std::string::npos ? c1 : row.find(',', c1 + 1);
    if (c2 == std::string::npos)
      throw tool_error(path + ":" + std::to_string(line) + ": expected offset,size,time");
    const long long offset = number(row.substr(0, c1), line);
    const long long size = number(row.substr(c1 + 1, c2 - c1 - 1), line);
    // The time alone may be negative, since -1 there means none.
    if (offset < 0 || size < 0) throw tool_error(path + ":" + std::to_string(line) + ": negative offset or size");
    entries.push_back({static_cast<uint64_t>(offset), static_cast<uint64_t>(size), number(row.substr(c2 + 1), line)});
  }
  return entries;
}

}  // namespace qxpcm
