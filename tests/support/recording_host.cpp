/*
 * Gives tests a fake host and a fake output stream that log what the encoder library does with
 * them. resolve hands out allocator and printf-style callbacks by name, and these find their Host
 * through a per-thread pointer set by HostScope, since their signatures carry no context. The
 * stream callbacks instead find their recorder from the bufstream_tt they are passed. A HostScope
 * must be live on the calling thread while the library runs, or host calls go unlogged. Session
 * joins the pieces into open, put, done and free.
 */
#include "recording_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace qxtest {
namespace {

// One pointer per thread, so encoders running in parallel log to separate hosts without locks.
thread_local Host* g_current = nullptr;

// Text beyond 1023 characters is cut off by vsnprintf, which still terminates the buffer.
std::string format_message(const char* format, va_list args) {
  char buffer[1024];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  return buffer;
}

// Returns the length of the stored text, in the manner of printf. With no current host the message
// is dropped.
int record_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_message(format, args);
  va_end(args);
  if (g_current != nullptr) g_current->errors.push_back(text);
  return static_cast<int>(text.size());
}

int record_warning(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_message(format, args);
  va_end(args);
  if (g_current != nullptr) g_current->warnings.push_back(text);
  return static_cast<int>(text.size());
}

int record_info(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = format_message(format, args);
  va_end(args);
  if (g_current != nullptr) g_current->infos.push_back(text);
  return static_cast<int>(text.size());
}

void* counting_malloc(size_t size) {
  Host* host = g_current;
  if (host == nullptr) return std::malloc(size);
  // Counted before the failure check, so fail_alloc_at = 0 fails the first request. A failed
  // request still appears in allocations and alloc_sizes, but not in live.
  long index = host->allocations++;
  host->alloc_sizes.push_back(size);
  if (index == host->fail_alloc_at) return nullptr;
  // malloc(0) may return NULL, which would look like a failure, so one byte is requested instead.
  void* p = std::malloc(size == 0 ? 1 : size);
  host->live[p] = size;
  return p;
}

// Needs the same current host as the allocation, or the entry stays in the first host's live map
// and looks like a leak.
void counting_free(void* p) {
  Host* host = g_current;
  if (host != nullptr && p != nullptr) {
    host->frees++;
    host->live.erase(p);
  }
  std::free(p);
}

// The cast holds only while bs sits at the very start of RecordingStream.
RecordingStream* self(bufstream_tt* bs) { return reinterpret_cast<RecordingStream*>(bs); }

uint32_t stream_write(bufstream_tt* bs, const uint8_t* data, uint32_t length) {
  RecordingStream* s = self(bs);
  long index = s->writes++;
  StreamEvent ev;
  ev.kind = StreamEvent::kWrite;
  ev.data.assign(data, data + length);
  // With fail_write_at = 2, the third write fails; fail_every_write_from extends that to all later
  // ones. A negative fail_write_at disables both.
  bool fail = index == s->fail_write_at || (s->fail_every_write_from && s->fail_write_at >= 0 &&
                                            index > s->fail_write_at);
  ev.accepted = fail ? s->fail_write_accepts : length;
  // Keeps the insert below from reading past the end of data.
  if (ev.accepted > length) ev.accepted = length;
  // A short write still leaves what it accepted in the stream.
  s->bytes.insert(s->bytes.end(), data, data + (fail ? ev.accepted : length));
  s->events.push_back(std::move(ev));
  return fail ? s->fail_write_accepts : length;
}

int32_t stream_deliver(bufstream_tt* bs, int32_t, uint32_t id, void* record, int32_t size) {
  RecordingStream* s = self(bs);
  StreamEvent ev;
  ev.kind = StreamEvent::kInfo;
  ev.info_id = id;
  ev.info_size = size;
  int32_t result = 0;
  if (id == CHUNK_INFO && record != nullptr) {
    chunk_info chunk;
    // Copied because the record belongs to the caller, while the event outlives this call.
    std::memcpy(&chunk, record, sizeof chunk);
    ev.chunk_size = chunk.size;
    ev.chunk_time = chunk.timestamp;
  } else if (id == STREAM_FORMAT_INFO && record != nullptr) {
    const auto* info = static_cast<const stream_format_info*>(record);
    ev.stream_type = info->qx_stream_type;
    if (info->audio_format != nullptr) s->last_format = *info->audio_format;
    result = s->format_info_result;
  }
  s->events.push_back(std::move(ev));
  return result;
}

}  // namespace

Host* current_host() { return g_current; }

// Saves the previous host so scopes can nest; they must end in reverse order on the same thread.
HostScope::HostScope(Host& host) : previous_(g_current) { g_current = &host; }
HostScope::~HostScope() { g_current = previous_; }

pcm_callback_fn resolve(const char* name) {
  Host* host = g_current;
  if (host != nullptr) {
    host->asked.emplace_back(name);
    if (host->missing.count(name) != 0) return nullptr;
  }
  std::string n = name;
  if (n == "malloc") return reinterpret_cast<pcm_callback_fn>(&counting_malloc);
  if (n == "free") return reinterpret_cast<pcm_callback_fn>(&counting_free);
  if (n == "err_printf") return reinterpret_cast<pcm_callback_fn>(&record_error);
  if (n == "wrn_printf") return reinterpret_cast<pcm_callback_fn>(&record_warning);
  if (n == "inf_printf") return reinterpret_cast<pcm_callback_fn>(&record_info);
  return nullptr;
}

RecordingStream::RecordingStream() {
  bs.write_bytes = &stream_write;
  bs.deliver_info = &stream_deliver;
}

std::vector<std::pair<uint32_t, int64_t>> RecordingStream::chunk_list() const {
  std::vector<std::pair<uint32_t, int64_t>> out;
  for (const auto& ev : events)
    if (ev.kind == StreamEvent::kInfo && ev.info_id == CHUNK_INFO)
      out.emplace_back(ev.chunk_size, ev.chunk_time);
  return out;
}

long RecordingStream::count_info(uint32_t id) const {
  long n = 0;
  for (const auto& ev : events)
    if (ev.kind == StreamEvent::kInfo && ev.info_id == id) n++;
  return n;
}

// Preset 0 fills the whole record first, then three fields are replaced; 8 channels are stored as
// 7.
pcm_a_settings make_settings(int32_t pcm_type, int32_t channels, int32_t bits_code) {
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, 0);
  s.pcm_type = pcm_type;
  s.channels_minus_one = channels - 1;
  s.bits_code = bits_code;
  return s;
}

Session::~Session() { free_encoder(); }

bool Session::open(const pcm_a_settings& settings, int32_t sample_rate, int32_t options,
                   int32_t frame_rate_code) {
  // If Init fails, enc stays set, and the destructor frees it.
  enc = pcmOutAudioNew(resolve, &settings, options, frame_rate_code, sample_rate);
  return enc != nullptr && pcmOutAudioInit(enc, stream.get()) == 0;
}

int32_t Session::put(const std::vector<uint8_t>& data) {
  return pcmOutAudioPutBytes(enc, data.data(), static_cast<uint32_t>(data.size()));
}

int32_t Session::put_at(const std::vector<uint8_t>& data, int64_t timestamp, int32_t timescale) {
  return pcmOutAudioPutBytesEx(enc, data.data(), static_cast<uint32_t>(data.size()), timestamp,
                               timescale);
}

int32_t Session::done(int32_t abort_flag) { return pcmOutAudioDone(enc, abort_flag); }

void Session::free_encoder() {
  pcmOutAudioFree(enc);
  enc = nullptr;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  // The same seed gives the same bytes on every run. Adding 1 starts seed 0 at 1, since xorshift
  // never leaves a zero state.
  uint32_t x = seed * 2654435761u + 1u;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 24);
  }
  return out;
}

}  // namespace qxtest
