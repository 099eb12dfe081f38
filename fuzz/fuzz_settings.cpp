// The settings functions and the queries on any record, preset, rate and
// option bits, with the record at any alignment. Beyond the sanitizers it
// checks that the variants of the check agree with each other, that a result
// is logged exactly when it is not 0, and that the queries write only what
// they announce.
#include <cstring>
#include <vector>

#include "fuzz_host.h"
#include "fuzz_input.h"
#include "qx_enc_pcm.h"

namespace {

using qxfuzz::Host;
using qxfuzz::Input;

constexpr int32_t kPresets[] = {0,  1,  3,  4,  13, 14, 15, 16, 17, 26, 27, 28, 29, 31, 32, 38,
                                39, 40, 41, 43, 44, 46, 4096, 4097, 4112, 4114, 4117, 10240,
                                10242, 10247, 12288, 12289, 65536, 65539, 65616, 65792, 65808,
                                65811, 65816, 69633};

int32_t preset_from(Input& in) {
  uint8_t k = in.byte();
  if (k < sizeof kPresets / sizeof kPresets[0]) return kPresets[k];
  return k >= 0xF0 ? in.i32() : static_cast<int32_t>(k) - 64;
}

struct Checked {
  int32_t result;
  long messages;
};

Checked check(Host& host, const pcm_a_settings* record, int32_t preset, int32_t rate,
              int32_t options) {
  const long before = host.errors;
  const int32_t r = pcmOutAudioChkSettings(host.resolver(), record, preset, rate, options, &host);
  return {r, host.errors - before};
}

bool is_format_error(int32_t code) { return code > 0x1FFFF; }
bool is_preset_result(int32_t code) { return code >= 0x200 && code <= 0x1FFFF; }

void check_queries(Input& in) {
  const int32_t function_id = in.pick_or_raw({1, 0, 2});
  pcm_api_ext_query_fn query = pcmOutAudioGetAPIExt(function_id);
  QX_FUZZ_CHECK((query != nullptr) == (function_id == 1));
  if (query == nullptr) return;
  const int32_t id = in.pick_or_raw({3, 4, 5, 0, 6});
  uint8_t out[32];
  std::memset(out, 0xA5, sizeof out);
  const bool null_out = (in.byte() & 7) == 0;
  const int32_t r = query(id, null_out ? nullptr : out + 1);
  // Bytes up to the last one changed; none of the answers holds 0xA5.
  size_t written = 0;
  for (size_t i = 1; i < sizeof out; i++)
    if (out[i] != 0xA5) written = i;
  QX_FUZZ_CHECK(out[0] == 0xA5);
  if (null_out) QX_FUZZ_CHECK(r == 1);
  switch (id) {
    case 3: QX_FUZZ_CHECK(r == 1 || written <= 4); break;
    case 4: QX_FUZZ_CHECK(r == 1 || written == 11); break;
    case 5: QX_FUZZ_CHECK(r == 1 || written == 15); break;
    default: QX_FUZZ_CHECK(r == 1); break;
  }
  if (r == 1) QX_FUZZ_CHECK(written == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Host host;
  const uint8_t names = in.byte();
  host.missing = (names & 0x80) != 0 ? names & qxfuzz::kNoErr : 0;
  host.no_resolver = (names & 0x60) == 0x60;
  qxfuzz::Scope scope(host);
  const long err_sink = !host.no_resolver && host.missing == 0 ? 1 : 0;

  // The record lies at any byte offset inside a larger buffer.
  const size_t offset = in.byte() % 8;
  std::vector<uint8_t> buffer(sizeof(pcm_a_settings) + 8, 0xEE);
  auto* record = reinterpret_cast<pcm_a_settings*>(buffer.data() + offset);
  const uint8_t how = in.byte();
  const int32_t defaults_preset = preset_from(in);
  const char* name = pcmOutAudioDefaults(record, defaults_preset);
  QX_FUZZ_CHECK(buffer[offset == 0 ? sizeof(pcm_a_settings) : 0] == 0xEE);  // stays inside
  if (name != nullptr) {
    QX_FUZZ_CHECK(std::strlen(name) > 0);
    // Every preset's defaults are a valid format at 48 kHz.
    QX_FUZZ_CHECK(check(host, record, 0, 48000, 1).result == 0);
  }
  QX_FUZZ_CHECK(pcmOutAudioDefaults(nullptr, defaults_preset) == nullptr);

  // Then slots 0..8 as the input says: small values or raw ones.
  for (size_t slot = 0; slot < 9; slot++) {
    if (((how >> (slot % 8)) & 1) == 0) continue;
    int32_t v = (in.byte() & 1) != 0 ? in.i32() : static_cast<int32_t>(in.byte() % 24) - 2;
    std::memcpy(buffer.data() + offset + 4 * slot, &v, 4);
  }
  if (in.flag()) {
    int32_t v = in.i32();
    std::memcpy(buffer.data() + offset + 4 * (9 + in.byte() % 1015), &v, 4);
  }
  const std::vector<uint8_t> before(buffer);

  const int32_t preset = preset_from(in);
  const int32_t rate = in.pick_or_raw({48000, 96000, 44100, 0, -1});
  const int32_t options = in.i32();

  const Checked full = check(host, record, preset, rate, options & ~3);
  const Checked keep_going = check(host, record, preset, rate, (options & ~1) | 2);
  const Checked format_only = check(host, record, preset, rate, options | 1);
  const Checked format_keep_going = check(host, record, preset, rate, options | 3);
  QX_FUZZ_CHECK(buffer == before);  // the checks never write the record

  // A result is logged exactly when it is not 0; going on logs more, never
  // another result.
  for (const Checked& c : {full, keep_going, format_only, format_keep_going})
    QX_FUZZ_CHECK((c.result != 0) == (c.messages > 0) || err_sink == 0);
  QX_FUZZ_CHECK(keep_going.result == full.result);
  QX_FUZZ_CHECK(format_keep_going.result == format_only.result);
  QX_FUZZ_CHECK(keep_going.messages >= full.messages);
  QX_FUZZ_CHECK(format_keep_going.messages >= format_only.messages);
  QX_FUZZ_CHECK(full.messages <= 1);  // the first problem ends the check
  // The format rules come first; the preset rules add only their own codes.
  if (format_only.result != 0) {
    QX_FUZZ_CHECK(is_format_error(format_only.result));
    QX_FUZZ_CHECK(full.result == format_only.result);
  } else {
    QX_FUZZ_CHECK(full.result == 0 || is_preset_result(full.result));
  }

  // The other entry points are the same check.
  const long errors = host.errors;
  QX_FUZZ_CHECK(pcmOutAudioCheckSettings(record, preset, rate) == full.result);
  QX_FUZZ_CHECK(host.errors == errors);  // silent
  QX_FUZZ_CHECK(pcmOutAudioCheckFirst(host.resolver(), record, preset, rate) == full.result);
  QX_FUZZ_CHECK(host.errors - errors == full.messages);
  QX_FUZZ_CHECK(pcmOutAudioCheckNext() == 0);

  // NULL records.
  QX_FUZZ_CHECK(pcmOutAudioCheckSettings(nullptr, preset, rate) == 2);
  const Checked null_record = check(host, nullptr, preset, rate, options);
  QX_FUZZ_CHECK(null_record.result == 2 && null_record.messages == err_sink);

  // New agrees with the format check (AES3 types also need a frame rate code).
  const int32_t frame_rate_code = in.pick_or_raw({3, 1, 8, 0, 9});
  pcm_encoder* enc = pcmOutAudioNew(host.resolver(), record, options & 1, frame_rate_code, rate);
  int32_t type;
  std::memcpy(&type, buffer.data() + offset + 4, 4);
  const bool aes3 = type != PCM_TYPE_DVD_LPCM && type != PCM_TYPE_HDMV_LPCM &&
                    type != PCM_TYPE_STD_LPCM;
  QX_FUZZ_CHECK((enc != nullptr) ==
                (format_only.result == 0 && !(aes3 && (frame_rate_code < 1 || frame_rate_code > 8))));
  pcmOutAudioFree(enc);
  QX_FUZZ_CHECK(host.live.empty());

  check_queries(in);
  QX_FUZZ_CHECK(std::strcmp(pcmOutAudioGetLastErrString(), "") == 0);
  QX_FUZZ_CHECK(host.warnings == 0 && host.infos == 0);
  return 0;
}
