#include <cstring>
#include <span>

#include "settings/settings.h"

namespace qx::settings {
namespace {

struct CodeRange {
  int32_t first;
  int32_t last;
};

inline constexpr int32_t kUnchanged = -1;

// One row of defaults: the preset codes it covers and the slots it overrides
// on top of the base values (kUnchanged keeps the base value).
struct PresetRow {
  std::span<const CodeRange> codes;
  int32_t pcm_type;
  int32_t bits_code;
  int32_t channels_minus_one;
  const char* name;
};

constexpr CodeRange kAes302mCodes[] = {{0, 0}};
constexpr CodeRange kDvdCodes[] = {{4, 4}, {13, 17}, {4112, 4117}};
constexpr CodeRange kHdmvCodes[] = {{26, 27}, {44, 44}, {10240, 10240}, {12288, 12289}};
constexpr CodeRange kAes331mCodes[] = {{28, 31}, {65536, 65539}};
constexpr CodeRange kAes382m16Codes[] = {{32, 38},       {10242, 10243}, {65616, 65616},
                                         {65792, 65797}, {65811, 65812}, {65815, 65815},
                                         {69633, 69634}};
constexpr CodeRange kAes382m24Codes[] = {{39, 40},       {46, 46},       {10247, 10248},
                                         {65813, 65814}, {65816, 65816}};
constexpr CodeRange kStdLpcmCodes[] = {{41, 43}, {65808, 65810}};

constexpr PresetRow kPresets[] = {
    {kAes302mCodes, PCM_TYPE_AES3_302M, kUnchanged, kUnchanged, "AES3-302M PCM Audio"},
    {kDvdCodes, PCM_TYPE_DVD_LPCM, 0, kUnchanged, "DVD LPCM Audio"},
    {kHdmvCodes, PCM_TYPE_HDMV_LPCM, 0, kUnchanged, "HDMV LPCM Audio"},
    {kAes331mCodes, PCM_TYPE_AES3_331M, 0, 7, "AES3-331 PCM Audio"},
    {kAes382m16Codes, PCM_TYPE_AES3_382M, 0, kUnchanged, "AES3-382M PCM Audio"},
    {kAes382m24Codes, PCM_TYPE_AES3_382M, 2, kUnchanged, "AES3-382M PCM Audio"},
    {kStdLpcmCodes, PCM_TYPE_STD_LPCM, 0, kUnchanged, "Standard LPCM Audio"},
};

constexpr bool covers(const PresetRow& row, int32_t code) {
  for (const CodeRange& r : row.codes)
    if (code >= r.first && code <= r.last) return true;
  return false;
}

// A code must select at most one row, or the first match would silently win.
constexpr bool rows_disjoint() {
  for (const PresetRow& row : kPresets) {
    for (const CodeRange& r : row.codes) {
      if (r.first > r.last) return false;
      for (int32_t code = r.first; code <= r.last; ++code) {
        int matches = 0;
        for (const PresetRow& other : kPresets) matches += covers(other, code) ? 1 : 0;
        if (matches != 1) return false;
      }
    }
  }
  return true;
}
static_assert(rows_disjoint(), "each preset code selects one row");

constexpr const PresetRow* find_row(int32_t preset) {
  for (const PresetRow& row : kPresets)
    if (covers(row, preset)) return &row;
  return nullptr;
}

}  // namespace

const char* apply_defaults(void* record, int32_t preset) {
  if (record == nullptr) return nullptr;

  // Built in an aligned local and copied out whole, since the host's record
  // may lie at any byte address.
  pcm_a_settings s;
  std::memset(&s, 0, sizeof s);
  s.channels_minus_one = 1;
  s.pcm_type = PCM_TYPE_AES3_302M;
  s.emphasis = 0;
  s.mute_flag = 0;
  s.bits_code = 0;
  s.lpcm_byte5 = 128;

  const PresetRow* row = find_row(preset);
  if (row != nullptr) {
    s.pcm_type = row->pcm_type;
    if (row->bits_code != kUnchanged) s.bits_code = row->bits_code;
    if (row->channels_minus_one != kUnchanged) s.channels_minus_one = row->channels_minus_one;
  }

  std::memcpy(record, &s, sizeof s);
  return row != nullptr ? row->name : nullptr;
}

}  // namespace qx::settings
