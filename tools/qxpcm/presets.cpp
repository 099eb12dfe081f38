// qxpcm presets and qxpcm check: the library's defaults and settings checks,
// shown as they come back from the library.
#include "commands.h"
#include "common.h"

namespace qxpcm {

// Prints one row per code, as a JSON array or a table. The defaults come from the library, while
// the required format comes from the code's family, so the two columns can differ.
int run_presets(bool json) {
  const std::vector<int> codes = all_preset_codes();
  if (json) std::printf("[\n");
  else
    std::printf("%-6s %-14s %-21s %-7s %-9s %-5s %s\n", "code", "family", "defaults", "format", "channels", "bits",
                "checks require");
  for (size_t i = 0; i < codes.size(); i++) {
    const int code = codes[i];
    pcm_a_settings s;
    // Fills s, which is uninitialized until here, so it has to run before s.pcm_type is read. A
    // null name is printed as "(base values)" or JSON null.
    const char* name = pcmOutAudioDefaults(&s, code);
    const format_desc* f = find_format(s.pcm_type);
    const preset_family* family = family_of(code);
    const format_desc* required = family != nullptr ? find_format(family->required_type) : nullptr;
    // required is null both without a family and for a family without a PCM format, so family has
    // to be tested first to tell them apart.
    const std::string requires_text =
        family == nullptr ? "-" : required == nullptr ? "no PCM (MPEG audio)" : required->name;
    if (json) {
      // The temporary strings behind c_str() live until the whole printf call ends. The comma is
      // left off the last entry, as JSON demands.
      std::printf("  {\"code\": %d, \"family\": %s, \"defaults_name\": %s, \"format\": %s, \"pcm_type\": %d, "
                  "\"channels\": %d, \"bits\": %d, \"requires\": %s}%s\n",
                  code, family ? json_escape(family->name).c_str() : "null",
                  name ? json_escape(name).c_str() : "null", json_escape(f ? f->name : "").c_str(), s.pcm_type,
                  s.channels_minus_one + 1, bits_of_code(s.bits_code),
                  family == nullptr ? "null" : required == nullptr ? "\"none\"" : json_escape(required->name).c_str(),
                  i + 1 < codes.size() ? "," : "");
    } else {
      std::printf("%-6d %-14s %-21s %-7s %-9d %-5d %s\n", code, family ? family->name : "-",
                  name ? name : "(base values)", f ? f->name : "?", s.channels_minus_one + 1,
                  bits_of_code(s.bits_code), requires_text.c_str());
    }
  }
  if (json) std::printf("]\n");
  else
    std::printf("\nFamily names accepted by --preset: vcd, svcd, dvd, dvd-vr, bluray, xdcam-imx, xdcam-hd, xdcam-ex.\n"
                "Codes in no family keep their defaults and pass the preset checks.\n");
  return 0;
}

// Starts from the preset's defaults and lays the given options over them; filling the defaults
// later would wipe the overrides.
int run_check(const check_options& o) {
  const int preset = o.preset.empty() ? 0 : parse_preset(o.preset);
  pcm_a_settings s;
  pcmOutAudioDefaults(&s, preset);
  if (!o.format.empty()) s.pcm_type = parse_format(o.format).pcm_type;
  if (o.channels) s.channels_minus_one = *o.channels - 1;
  // Maps 16, 20 and 24 to codes 0, 1 and 2; other numbers pass unchanged for the library to judge.
  if (o.bits) s.bits_code = *o.bits == 16 ? 0 : *o.bits == 20 ? 1 : *o.bits == 24 ? 2 : *o.bits;
  if (o.emphasis) s.emphasis = *o.emphasis;
  if (o.mute) s.mute_flag = *o.mute;
  // No flags give 2, --format-only gives 3, --first gives 0, and both together give 1.
  const int32_t options = (o.format_only ? 1 : 0) | (o.first_only ? 0 : 2);
  // Discards messages gathered earlier, so the list printed below belongs to this check.
  take_library_errors();
  const int32_t code = pcmOutAudioChkSettings(resolve_callback, &s, preset, o.rate, options, nullptr);
  const format_desc* f = find_format(s.pcm_type);
  std::printf("settings: preset %d, format %s (pcm_type %d), %d channels, bits_code %d, %d Hz, emphasis %d, mute %d\n",
              preset, f ? f->name : "?", s.pcm_type, s.channels_minus_one + 1, s.bits_code, o.rate, s.emphasis,
              s.mute_flag);
  for (const std::string& m : take_library_errors()) std::printf("  %s\n", m.c_str());
  // Code 2 must be tested before the range: 0x20000 and up is a format error, and the remaining
  // codes count as preset conformance.
  const char* kind = code == 0 ? "accepted" : code == 2 ? "no settings record" : code > 0x1FFFF ? "format error"
                                                                                               : "preset conformance";
  std::printf("result: %s (%s)\n", hex32(static_cast<uint32_t>(code)).c_str(), kind);
  return code == 0 ? 0 : 1;
}

}  // namespace qxpcm
