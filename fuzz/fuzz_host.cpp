/*
 * Plays the application's side of the encoder interface: it supplies the callbacks, counts what
 * the library does with them and aborts when the contract is broken. A Scope makes a Host current
 * for the thread, and resolve then answers names with allocator and message callbacks that work on
 * that Host. Stream callbacks find their Stream through the pointer they are given instead.
 * Successful writes add up in since_chunk until a CHUNK_INFO announces exactly that many bytes and
 * clears it. Encoder calls therefore belong inside the Scope of the Host whose allocations they
 * use.
 */
#include "fuzz_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_input.h"

namespace qxfuzz {
namespace {

// Null outside a Scope: the allocator callbacks then abort, while messages are still formatted but
// not counted.
thread_local Host* g_host = nullptr;

// Formats for real: a wrong argument list would show under the sanitizers.
int count_message(long Host::*counter, const char* format, va_list args) {
  char text[512];
  // vsnprintf returns the untruncated length, so a message over 511 characters passes, while an
  // empty one or an encoding error fails the check.
  int n = std::vsnprintf(text, sizeof text, format, args);
  QX_FUZZ_CHECK(n > 0);
  if (g_host != nullptr) ++(g_host->*counter);
  return n;
}

int sink_err(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = count_message(&Host::errors, format, args);
  va_end(args);
  return n;
}

int sink_wrn(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = count_message(&Host::warnings, format, args);
  va_end(args);
  return n;
}

int sink_inf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = count_message(&Host::infos, format, args);
  va_end(args);
  return n;
}

void* host_malloc(size_t size) {
  Host* h = g_host;
  QX_FUZZ_CHECK(h != nullptr);
  // Counts failed attempts too. With alloc_base 5, the call that finds allocations at 7 has index
  // 2 and fails if bit 2 is set.
  long index = h->allocations++ - h->alloc_base;
  // The bound of 64 also keeps the shift defined.
  if (index >= 0 && index < 64 && ((h->fail_alloc_mask >> index) & 1) != 0) return nullptr;
  // malloc(0) may return null, which the check below would take for exhausted memory.
  void* p = std::malloc(size == 0 ? 1 : size);
  QX_FUZZ_CHECK(p != nullptr);
  h->live[p] = size;
  return p;
}

void host_free(void* p) {
  Host* h = g_host;
  QX_FUZZ_CHECK(h != nullptr);
  if (p == nullptr) return;
  // Freeing what the host never handed out, or twice, is a library fault.
  QX_FUZZ_CHECK(h->live.erase(p) == 1);
  std::free(p);
}

Stream* self(bufstream_tt* bs) { return reinterpret_cast<Stream*>(bs); }

uint32_t stream_write(bufstream_tt* bs, const uint8_t* data, uint32_t length) {
  Stream* s = self(bs);
  QX_FUZZ_CHECK(data != nullptr && length > 0);
  long index = s->writes++ - s->write_base;
  bool fail = index >= 0 && index < 64 && ((s->fail_write_mask >> index) & 1) != 0;
  uint32_t reply = length;
  if (fail) {
    switch (s->short_write) {
      case ShortWrite::kNothing: reply = 0; break;
      case ShortWrite::kOneByte: reply = 1; break;
      case ShortWrite::kAllButOne: reply = length - 1; break;
      case ShortWrite::kTooMany: reply = length + 1; break;
      case ShortWrite::kAllOnes: reply = 0xFFFFFFFFu; break;
    }
  }
  // Judged by the reply, not by fail: a one-byte write answered with kOneByte returns its full
  // length and so counts as a success.
  if (reply != length) {
    s->failed_writes++;
    s->since_chunk = 0;  // nothing of a failed emission is announced
    return reply;
  }
  // Touch every byte, so a read beyond the library's buffers shows.
  s->bytes.insert(s->bytes.end(), data, data + length);
  s->write_sizes.push_back(length);
  s->since_chunk += length;
  return reply;
}

int32_t stream_deliver(bufstream_tt* bs, int32_t offset, uint32_t id, void* record, int32_t size) {
  Stream* s = self(bs);
  QX_FUZZ_CHECK(offset == 0);
  switch (id) {
    case STREAM_FORMAT_INFO: {
      QX_FUZZ_CHECK(record != nullptr && size == static_cast<int32_t>(sizeof(stream_format_info)));
      QX_FUZZ_CHECK(!s->header_written);  // only while the header is not written
      const auto* info = static_cast<const stream_format_info*>(record);
      QX_FUZZ_CHECK(info->audio_format != nullptr);
      pcm_audio_format af;
      std::memcpy(&af, info->audio_format, sizeof af);
      QX_FUZZ_CHECK(af.channels >= 1 && af.channels <= 8);
      // Refusals count from the stream's first format delivery, with no movable base as writes
      // have. The total lets a caller match them against warnings.
      long index = s->format_infos++;
      if (index >= 64 || ((s->fail_format_mask >> index) & 1) == 0) return 0;
      s->failed_format_infos++;
      return -1;
    }
    case CHUNK_INFO: {
      QX_FUZZ_CHECK(record != nullptr && size == 12);
      chunk_info chunk;
      std::memcpy(&chunk, record, sizeof chunk);
      // Announces exactly the bytes written since the last announcement.
      QX_FUZZ_CHECK(chunk.size == s->since_chunk);
      if (!s->header_written) {
        // The first announcement must be the 8-byte header, marked by timestamp -1.
        QX_FUZZ_CHECK(chunk.size == 8 && chunk.timestamp == -1);
        s->header_written = true;
      }
      s->since_chunk = 0;
      s->chunks++;
      const uint32_t chunk_size = chunk.size;  // packed: no references into it
      const int64_t chunk_time = chunk.timestamp;
      s->chunk_list.emplace_back(chunk_size, chunk_time);
      return 0;
    }
    case END_OF_STREAM_INFO:
      QX_FUZZ_CHECK(record == nullptr && size == 0);
      // The end may come only after all written bytes have been announced.
      QX_FUZZ_CHECK(s->since_chunk == 0);
      s->ends++;
      return 0;
    default:
      QX_FUZZ_CHECK(!"unknown info id");
      return 0;
  }
}

}  // namespace

// Remembers the previous host, so nested scopes restore the outer one.
Scope::Scope(Host& host) : previous_(g_host) { g_host = &host; }
Scope::~Scope() { g_host = previous_; }

pcm_callback_fn resolve(const char* name) {
  Host* h = g_host;
  QX_FUZZ_CHECK(h != nullptr && name != nullptr);
  struct Entry {
    const char* name;
    uint32_t bit;
    pcm_callback_fn fn;
  };
  // The callbacks share one generic pointer type here; the library has to cast each back to its
  // real signature before calling it.
  const Entry entries[] = {
      {"malloc", kNoMalloc, reinterpret_cast<pcm_callback_fn>(&host_malloc)},
      {"free", kNoFree, reinterpret_cast<pcm_callback_fn>(&host_free)},
      {"err_printf", kNoErr, reinterpret_cast<pcm_callback_fn>(&sink_err)},
      {"wrn_printf", kNoWrn, reinterpret_cast<pcm_callback_fn>(&sink_wrn)},
      {"inf_printf", kNoInf, reinterpret_cast<pcm_callback_fn>(&sink_inf)},
  };
  for (const Entry& e : entries)
    if (std::strcmp(name, e.name) == 0) return (h->missing & e.bit) != 0 ? nullptr : e.fn;
  QX_FUZZ_CHECK(!"the library asked for an unknown name");
  return nullptr;
}

// A null resolver differs from one that answers null to each name; the two flags let a test choose
// either.
pcm_get_callback_fn Host::resolver() const { return no_resolver ? nullptr : &resolve; }

Stream::Stream() {
  bs.write_bytes = &stream_write;
  bs.deliver_info = &stream_deliver;
}

}  // namespace qxfuzz
