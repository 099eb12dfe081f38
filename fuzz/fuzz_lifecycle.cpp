// The whole lifecycle driven by the input: settings from presets and raw
// slots, New's arguments, then a run of Init / PutBytes / PutBytesEx / Done /
// Free / New with any lengths, timestamps and timescales, against a host whose
// allocations, writes and format deliveries fail where the input says. Beyond
// the sanitizers it checks each call's result and message count, the stream
// contract (see fuzz_host.cpp) and that Free returns every allocation.
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_host.h"
#include "fuzz_input.h"
#include "guarded_buffer.h"
#include "qx_enc_pcm.h"

namespace {

using qxfuzz::Host;
using qxfuzz::Input;
using qxfuzz::ShortWrite;
using qxfuzz::Stream;

// Also the longest single put that length_from produces.
constexpr size_t kPcmBytes = size_t{1} << 17;

// Built once and kept for the life of the process, so all inputs read the same PCM pattern.
const qxfuzz::GuardedBuffer& pcm() {
  static qxfuzz::GuardedBuffer* buffer = [] {
    auto* b = new qxfuzz::GuardedBuffer(kPcmBytes);
    std::vector<uint8_t> pattern(b->capacity());
    // The xorshift state must start nonzero, as zero maps to itself and the pattern would be
    // constant.
    uint32_t x = 0x2545F491u;
    for (auto& v : pattern) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      v = static_cast<uint8_t>(x >> 24);
    }
    b->hold(pattern.data(), pattern.size());
    return b;
  }();
  return *buffer;
}

// Draws which of 64 operations fail: none, one, an arbitrary set, or up to two, as both picks in
// case 3 may hit the same bit. Exhausted input reads as zero and so selects no failures.
uint64_t mask(Input& in) {
  switch (in.byte() % 4) {
    case 1: return uint64_t{1} << (in.byte() % 64);
    case 2: return in.u64();
    case 3: return uint64_t{1} << (in.byte() % 64) | uint64_t{1} << (in.byte() % 64);
    default: return 0;
  }
}

// Starts from a preset and overrides the groups of fields whose bit is set in the first byte. A
// first byte of zero leaves preset 0 unchanged.
pcm_a_settings settings_from(Input& in) {
  pcm_a_settings s;
  const uint8_t what = in.byte();
  pcmOutAudioDefaults(&s, (what & 1) != 0 ? in.pick_or_raw({0, 4, 13, 14, 26, 28, 32, 39, 41, 44,
                                                            65536, 65808})
                                          : 0);
  if (what & 2) s.pcm_type = in.pick_or_raw({PCM_TYPE_STD_LPCM, PCM_TYPE_DVD_LPCM,
                                             PCM_TYPE_HDMV_LPCM, PCM_TYPE_AES3_302M,
                                             PCM_TYPE_AES3_331M, PCM_TYPE_AES3_382M});
  if (what & 4) s.channels_minus_one = in.pick_or_raw({1, 0, 3, 5, 7, 2, 4, 6});
  if (what & 8) s.bits_code = in.pick_or_raw({0, 1, 2});
  if (what & 16) {
    s.emphasis = in.pick_or_raw({0, 1});
    s.mute_flag = in.pick_or_raw({0, 1});
    s.lpcm_byte5 = in.i32();
  }
  if (what & 32) {
    pcm_a_settings_set_time_offset(&s, in.i64());
    s.time_offset_scale = in.pick_or_raw({0, 90000, 27000000, 1, -1, 48000});
  }
  if (what & 64) s.reserved[in.byte() % 1015] = in.i32();
  return s;
}

// Defined by exclusion, so an unknown raw type counts as AES3 too. For a type that the settings
// check refuses, this makes no difference in create().
bool is_aes3(int32_t type) {
  return type != PCM_TYPE_DVD_LPCM && type != PCM_TYPE_HDMV_LPCM && type != PCM_TYPE_STD_LPCM;
}

// Favours short lengths and the edges. Case 3 gives even lengths up to 65535 * 2 = 131070; case 4
// stops one below the buffer size, which case 5 then hits exactly; the default reaches 1 + 255 * 7
// = 1786.
uint32_t length_from(Input& in) {
  switch (in.byte() % 7) {
    case 0: return 0;
    case 1: return 1 + in.byte() % 16;
    case 2: return 1 + in.u16() % 4096;
    case 3: return in.u16() * 2u % kPcmBytes;
    case 4: return in.u32() % kPcmBytes;
    case 5: return static_cast<uint32_t>(kPcmBytes);
    default: return 1 + in.byte() * 7u;
  }
}

// One instance's life, with the model of what each call must do.
struct Run {
  Host& host;
  pcm_a_settings settings;
  int32_t options, frame_rate_code, sample_rate;
  pcm_encoder* enc = nullptr;
  // The encoder keeps writing to this stream after Init, so it must not be replaced until the
  // encoder is freed.
  std::unique_ptr<Stream> stream;
  // True from a successful Init until Done or Free; it decides what the model expects of the later
  // calls.
  bool initialized = false;

  Run(Host& h, const pcm_a_settings& s) : host(h), settings(s), options(0), frame_rate_code(0), sample_rate(0) {}

  // The library is expected to use the host's allocator only when it gets both malloc and free;
  // with one missing, the host must see no allocation at all.
  bool host_allocates() const {
    return !host.no_resolver && (host.missing & (qxfuzz::kNoMalloc | qxfuzz::kNoFree)) == 0;
  }
  // Messages expected per event: 1 if the library could resolve that sink, else 0. The checks use
  // it as the expected difference of a counter.
  long sink(uint32_t bit) const { return !host.no_resolver && (host.missing & bit) == 0 ? 1 : 0; }
  long err_sink() const { return sink(qxfuzz::kNoErr); }
  // Repeats the failure rule of host_malloc for the allocations from first onward. It holds only
  // while alloc_base and the mask are unchanged since those calls.
  bool failed_allocation_since(long first) const {
    for (long i = first; i < host.allocations; i++) {
      long k = i - host.alloc_base;
      if (k >= 0 && k < 64 && ((host.fail_alloc_mask >> k) & 1) != 0) return true;
    }
    return false;
  }

  // Starts a new instance on a fresh stream. Any earlier encoder must have been freed, since enc
  // and stream are overwritten.
  void create(uint64_t write_mask, ShortWrite short_write, uint64_t format_mask) {
    stream = std::make_unique<Stream>();
    stream->fail_write_mask = write_mask;
    stream->short_write = short_write;
    stream->fail_format_mask = format_mask;
    initialized = false;
    const long errors = host.errors;
    const long allocations = host.allocations;
    // The settings check is asked first, and its answer predicts whether New must accept the same
    // settings.
    const int32_t check = pcmOutAudioChkSettings(nullptr, &settings, 0, sample_rate, 1, nullptr);
    enc = pcmOutAudioNew(host.resolver(), &settings, options, frame_rate_code, sample_rate);
    // A frame rate code outside 1 to 8 is a reason for refusal for AES3 types alone; the other
    // formats must accept it.
    const bool valid = check <= 0x1FFFF &&
                       !(is_aes3(settings.pcm_type) && (frame_rate_code < 1 || frame_rate_code > 8));
    if (!valid) {
      QX_FUZZ_CHECK(enc == nullptr);
      // Bad arguments have to be refused before any memory is requested.
      QX_FUZZ_CHECK(host.allocations == allocations);
    } else if (host_allocates()) {
      // New makes exactly one request, so that single outcome decides whether an instance comes
      // back.
      QX_FUZZ_CHECK(host.allocations == allocations + 1);
      QX_FUZZ_CHECK((enc == nullptr) == failed_allocation_since(allocations));
    } else {
      QX_FUZZ_CHECK(enc != nullptr);
    }
    // One message for a refusal, none for success.
    QX_FUZZ_CHECK(host.errors - errors == (enc == nullptr ? err_sink() : 0));
  }

  void init(bool null_stream) {
    const long errors = host.errors;
    const long allocations = host.allocations;
    const int32_t r = pcmOutAudioInit(enc, null_stream ? nullptr : stream->get());
    QX_FUZZ_CHECK(r == 0 || r == 1);
    // Without an instance the call must fail silently.
    if (enc == nullptr) {
      QX_FUZZ_CHECK(r == 1 && host.errors == errors);
      return;
    }
    if (null_stream || initialized) {
      // A null stream or a second Init without a Done between must be refused before anything is
      // allocated.
      QX_FUZZ_CHECK(r == 1 && host.allocations == allocations);
    } else if (host_allocates()) {
      // Init may allocate several times; one failure among them must fail the whole call.
      QX_FUZZ_CHECK((r != 0) == failed_allocation_since(allocations));
    } else {
      QX_FUZZ_CHECK(r == 0);
    }
    QX_FUZZ_CHECK(host.errors - errors == (r != 0 ? err_sink() : 0));
    // A failed Init leaves the flag as it was, so a later Init on the same instance is still
    // expected to work.
    if (r == 0) initialized = true;
  }

  void put(Input& in, bool with_time, bool null_buffer) {
    const uint32_t n = length_from(in);
    const uint8_t* data = null_buffer ? nullptr : pcm().tail(n);
    // Timestamp and timescale are drawn even for the plain put, so both kinds of put read the
    // input in the same layout.
    const int64_t timestamp = (in.byte() & 1) != 0 ? in.i64() : int64_t{in.u32()};
    const int32_t timescale = in.pick_or_raw({27000000, 90000, 0, -5, 48000, 1, 1000});
    const long errors = host.errors;
    const long warnings = host.warnings;
    const long failed = stream->failed_writes;
    const long failed_formats = stream->failed_format_infos;
    const long writes = stream->writes;
    const int32_t r = with_time ? pcmOutAudioPutBytesEx(enc, data, n, timestamp, timescale)
                                : pcmOutAudioPutBytes(enc, data, n);
    QX_FUZZ_CHECK(r == 0 || r == 1);
    if (enc == nullptr) {
      QX_FUZZ_CHECK(r == 1 && host.errors == errors);
      return;
    }
    // Unusable arguments or a missing Init must give one message and reach the stream with no
    // write.
    if (data == nullptr || n == 0 || !initialized) {
      QX_FUZZ_CHECK(r == 1 && host.errors - errors == err_sink() && stream->writes == writes);
      return;
    }
    // A put fails only through a write, and then says so once.
    QX_FUZZ_CHECK((r != 0) == (stream->failed_writes > failed));
    QX_FUZZ_CHECK(stream->failed_writes - failed <= 1);  // the first failure ends the call
    QX_FUZZ_CHECK(host.errors - errors == (r != 0 ? err_sink() : 0));
    // A refused format delivery costs one warning each but must not fail the put.
    const long format_failures = stream->failed_format_infos - failed_formats;
    QX_FUZZ_CHECK(host.warnings - warnings == format_failures * sink(qxfuzz::kNoWrn));
  }

  void done(int32_t abort_flag) {
    const long errors = host.errors;
    const long ends = stream->ends;
    const long writes = stream->writes;
    const long failed = stream->failed_writes;
    const int32_t r = pcmOutAudioDone(enc, abort_flag);
    if (enc == nullptr) {
      QX_FUZZ_CHECK(r == 1);
      return;
    }
    // Only an ordinary Done on an initialized instance flushes; an abort or an instance without
    // Init must succeed without writing or signalling an end.
    const bool flushes = abort_flag == 0 && initialized;
    // The end is expected even when a write of the flush fails.
    QX_FUZZ_CHECK(stream->ends - ends == (flushes ? 1 : 0));
    if (!flushes) QX_FUZZ_CHECK(r == 0 && stream->writes == writes);
    QX_FUZZ_CHECK((r != 0) == (stream->failed_writes > failed));
    QX_FUZZ_CHECK(host.errors - errors == (r != 0 ? err_sink() : 0));
    // Cleared after a failed flush as well, so the next Init has to be accepted.
    initialized = false;
  }

  // Freeing an initialized instance ends the stream once, as Done would; after a Done or without
  // an Init no end may follow. Calling it with enc already null is harmless.
  void free_encoder() {
    const long ends = stream->ends;
    pcmOutAudioFree(enc);
    QX_FUZZ_CHECK(stream->ends - ends == (enc != nullptr && initialized ? 1 : 0));
    enc = nullptr;
    initialized = false;
    if (host_allocates()) QX_FUZZ_CHECK(host.live.empty());
  }
};

// Each entry point must refuse a null instance and leave the stream passed to Init untouched.
void null_instance_calls() {
  uint8_t byte = 0;
  Stream stream;
  QX_FUZZ_CHECK(pcmOutAudioInit(nullptr, stream.get()) == 1);
  QX_FUZZ_CHECK(pcmOutAudioPutBytes(nullptr, &byte, 1) == 1);
  QX_FUZZ_CHECK(pcmOutAudioPutBytesEx(nullptr, &byte, 1, 0, 0) == 1);
  QX_FUZZ_CHECK(pcmOutAudioDone(nullptr, 0) == 1);
  pcmOutAudioFree(nullptr);
  QX_FUZZ_CHECK(stream.writes == 0 && stream.chunks == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Host host;
  // Bit 7 enables the low five bits as withheld names, and bits 5 and 6 together remove the
  // resolver: 0x81 withholds malloc alone, 0x60 gives a null resolver.
  const uint8_t names = in.byte();
  if (names & 0x80) host.missing = names & 0x1F;
  host.no_resolver = (names & 0x60) == 0x60;
  host.fail_alloc_mask = mask(in);
  // Must exist before the first library call and outlast the final free, since the allocator
  // callbacks abort without a current host.
  qxfuzz::Scope scope(host);

  Run run(host, settings_from(in));
  run.options = in.pick_or_raw({0, 1});
  run.frame_rate_code = in.pick_or_raw({3, 1, 2, 4, 5, 6, 7, 8, 0, 9});
  run.sample_rate = in.pick_or_raw({48000, 96000, 44100});
  const uint64_t write_mask = mask(in);
  const auto short_write = static_cast<ShortWrite>(in.byte() % 5);
  const uint64_t format_mask = mask(in);
  run.create(write_mask, short_write, format_mask);

  // The step limit bounds the time per input; otherwise the run stops once the bytes are used up.
  for (int step = 0; step < 64 && in.left() > 0; step++) {
    const uint8_t op = in.byte();
    switch (op % 10) {
      // Operation and variation share one byte: 0x32 is 50, so it selects Init, and its bits 4 and
      // 5 make the stream null. In the same way 0x70 is 112 and gives a put with a null buffer.
      case 0: run.init((op & 0x10) != 0 && (op & 0x20) != 0); break;
      case 1:
      case 2: run.put(in, false, (op & 0x70) == 0x70); break;
      case 3:
      case 4: run.put(in, true, (op & 0x70) == 0x70); break;
      case 5: run.done(0); break;
      // The | 1 keeps a raw flag nonzero, so this step aborts whatever the input holds.
      case 6: run.done((op & 0x10) != 0 ? in.i32() | 1 : 1); break;
      case 7:
        run.free_encoder();
        // Moves the base past the allocations made so far, so bit 0 of the new mask means the next
        // New.
        host.alloc_base = host.allocations;
        host.fail_alloc_mask = mask(in);
        run.create(mask(in), static_cast<ShortWrite>(in.byte() % 5), mask(in));
        break;
      case 8:
        // Failures from here on, counted from the next write or allocation.
        run.stream->write_base = run.stream->writes;
        run.stream->fail_write_mask = mask(in);
        run.stream->short_write = static_cast<ShortWrite>(in.byte() % 5);
        host.alloc_base = host.allocations;
        host.fail_alloc_mask = mask(in);
        break;
      default: null_instance_calls(); break;
    }
  }
  // Releases the last instance while the Scope is still alive; a leaked allocation shows up here.
  run.free_encoder();
  QX_FUZZ_CHECK(host.infos == 0);  // resolved, never called
  QX_FUZZ_CHECK(std::strcmp(pcmOutAudioGetLastErrString(), "") == 0);
  // A host that offers only half of the allocator must not have been asked for memory, as such a
  // block could not be returned to it properly.
  if (!run.host_allocates()) QX_FUZZ_CHECK(host.allocations == 0);
  return 0;
}
