/*
 * Works out which input channel feeds each stream channel on encoding, and which stream channel
 * fills each WAV channel on decoding. A layout is a list of libsndfile channel-map numbers;
 * parse_layout and layout_text translate between it and text through one position table.
 * plan_channels looks for the input's positions in the HDMV slot order, while plan_decode applies
 * fixed inverse permutations for that order, so the slot lists and those permutations have to
 * change together. Both return channel indexes and a description for the user; moving the samples
 * is left to the caller.
 */
#include "channels.h"

#include <sndfile.h>

#include <algorithm>
#include <initializer_list>
#include <sstream>

#include "common.h"

namespace qxpcm {
namespace {

struct position_name {
  int position;
  const char* name;
};

// Searched from the top, so order matters where a name occurs twice: "FL" parses to
// SF_CHANNEL_MAP_LEFT, while both LEFT and FRONT_LEFT print as "FL".
constexpr position_name kPositionNames[] = {
    // libsndfile names the front three positions of a WAV channel mask
    // LEFT, RIGHT and CENTER, and takes only those names when writing one.
    {SF_CHANNEL_MAP_LEFT, "FL"},
    {SF_CHANNEL_MAP_RIGHT, "FR"},
    {SF_CHANNEL_MAP_CENTER, "FC"},
    {SF_CHANNEL_MAP_MONO, "M"},
    {SF_CHANNEL_MAP_FRONT_LEFT, "FL"},
    {SF_CHANNEL_MAP_FRONT_RIGHT, "FR"},
    {SF_CHANNEL_MAP_FRONT_CENTER, "FC"},
    {SF_CHANNEL_MAP_REAR_CENTER, "BC"},
    {SF_CHANNEL_MAP_REAR_LEFT, "BL"},
    {SF_CHANNEL_MAP_REAR_RIGHT, "BR"},
    {SF_CHANNEL_MAP_LFE, "LFE"},
    {SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER, "FLC"},
    {SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER, "FRC"},
    {SF_CHANNEL_MAP_SIDE_LEFT, "SL"},
    {SF_CHANNEL_MAP_SIDE_RIGHT, "SR"},
    {SF_CHANNEL_MAP_TOP_CENTER, "TC"},
    {SF_CHANNEL_MAP_TOP_FRONT_LEFT, "TFL"},
    {SF_CHANNEL_MAP_TOP_FRONT_RIGHT, "TFR"},
    {SF_CHANNEL_MAP_TOP_FRONT_CENTER, "TFC"},
    {SF_CHANNEL_MAP_TOP_REAR_LEFT, "TBL"},
    {SF_CHANNEL_MAP_TOP_REAR_RIGHT, "TBR"},
    {SF_CHANNEL_MAP_TOP_REAR_CENTER, "TBC"},
    {SF_CHANNEL_MAP_AMBISONIC_B_W, "AW"},
    {SF_CHANNEL_MAP_AMBISONIC_B_X, "AX"},
    {SF_CHANNEL_MAP_AMBISONIC_B_Y, "AY"},
    {SF_CHANNEL_MAP_AMBISONIC_B_Z, "AZ"},
};

// These are the LEFT, RIGHT and CENTER values, not the FRONT_ ones, so that layouts built from
// them can be written as a WAV channel map.
constexpr int FL = SF_CHANNEL_MAP_LEFT, FR = SF_CHANNEL_MAP_RIGHT, FC = SF_CHANNEL_MAP_CENTER, LFE = SF_CHANNEL_MAP_LFE,
              BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
              BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT,
              SR = SF_CHANNEL_MAP_SIDE_RIGHT;

struct named_layout {
  const char* name;
  std::initializer_list<int> positions;
};

const named_layout kNamedLayouts[] = {
    {"mono", {FC}},
    {"stereo", {FL, FR}},
    {"2.1", {FL, FR, LFE}},
    {"3.0", {FL, FR, FC}},
    {"quad", {FL, FR, BL, BR}},
    {"quad-side", {FL, FR, SL, SR}},
    {"5.0", {FL, FR, FC, BL, BR}},
    {"5.0-side", {FL, FR, FC, SL, SR}},
    {"5.1", {FL, FR, FC, LFE, BL, BR}},
    {"5.1-side", {FL, FR, FC, LFE, SL, SR}},
    {"6.1", {FL, FR, FC, LFE, BC, SL, SR}},
    {"7.1", {FL, FR, FC, LFE, BL, BR, SL, SR}},
};

const char* position_text(int position) {
  for (const position_name& p : kPositionNames)
    if (p.position == position) return p.name;
  return "?";
}

// One channel slot of a format's order and the input positions that fill it,
// the preferred one first.
struct slot {
  const char* name;
  std::vector<int> accepts;
};

const std::vector<int> kLeft = {FL, SF_CHANNEL_MAP_FRONT_LEFT};
const std::vector<int> kRight = {FR, SF_CHANNEL_MAP_FRONT_RIGHT};
const std::vector<int> kCenter = {FC, SF_CHANNEL_MAP_FRONT_CENTER, SF_CHANNEL_MAP_MONO};

// HDMV order by channel count: stereo, 2/2, 3/2+LFE, 3/4+LFE.
std::vector<slot> hdmv_slots(int channels) {
  switch (channels) {
    case 2: return {{"L", kLeft}, {"R", kRight}};
    case 4: return {{"L", kLeft}, {"R", kRight}, {"Ls", {SL, BL}}, {"Rs", {SR, BR}}};
    case 6:
      return {{"L", kLeft},        {"R", kRight},       {"C", kCenter},
              {"Ls", {SL, BL}},    {"Rs", {SR, BR}},    {"LFE", {LFE}}};
    // Side and back surrounds are separate slots here, so neither can stand in for the other as it
    // can with 4 or 6 channels.
    case 8:
      return {{"L", kLeft},  {"R", kRight}, {"C", kCenter}, {"Ls", {SL}},
              {"Lb", {BL}},  {"Rb", {BR}},  {"Rs", {SR}},   {"LFE", {LFE}}};
    default: return {};
  }
}

std::vector<int> identity(int channels) {
  std::vector<int> v(static_cast<size_t>(std::max(channels, 0)));
  for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<int>(i);
  return v;
}

}  // namespace

std::string layout_text(const layout& l) {
  std::string text;
  for (int p : l) text += (text.empty() ? "" : " ") + std::string(position_text(p));
  return text;
}

layout default_layout(int channels) {
  switch (channels) {
    case 1: return {FC};
    case 2: return {FL, FR};
    case 3: return {FL, FR, FC};
    case 4: return {FL, FR, BL, BR};
    case 5: return {FL, FR, FC, BL, BR};
    case 6: return {FL, FR, FC, LFE, BL, BR};
    case 7: return {FL, FR, FC, LFE, BC, SL, SR};
    case 8: return {FL, FR, FC, LFE, BL, BR, SL, SR};
    default: return {};
  }
}

// Tries the whole text as a layout name first, then as a comma-separated list. Matching is exact:
// lower-case positions or a space after a comma are refused. In either form the count has to equal
// channels, so "5.1" for a stereo input throws.
layout parse_layout(const std::string& text, int channels) {
  layout l;
  bool named = false;
  for (const named_layout& n : kNamedLayouts) {
    if (text == n.name) {
      l.assign(n.positions.begin(), n.positions.end());
      named = true;
    }
  }
  if (!named) {
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
      bool found = false;
      for (const position_name& p : kPositionNames) {
        if (!found && item == p.name) {
          l.push_back(p.position);
          found = true;
        }
      }
      if (!found) {
        std::string names;
        for (const named_layout& n : kNamedLayouts) names += (names.empty() ? "" : ", ") + std::string(n.name);
        throw tool_error("unknown channel layout \"" + text + "\": give one of " + names +
                         ", or a comma-separated list of positions such as FL,FR,FC,LFE,BL,BR");
      }
    }
  }
  if (static_cast<int>(l.size()) != channels)
    throw tool_error("channel layout \"" + text + "\" names " + std::to_string(l.size()) +
                     " channels; the input has " + std::to_string(channels));
  return l;
}

channel_plan plan_channels(int pcm_type, const layout& input, bool input_layout_known,
                           bool passthrough) {
  const int channels = static_cast<int>(input.size());
  channel_plan plan;
  // The identity is set first so that the early returns below leave the channels in input order.
  plan.source = identity(channels);
  const std::string from = input_layout_known ? "layout " + layout_text(input)
                                              : "no layout in the input, taken as " + layout_text(input);
  if (passthrough) {
    plan.description = "channels passed through in input order";
    return plan;
  }
  if (pcm_type != PCM_TYPE_HDMV_LPCM) {
    plan.description = from + "; channels kept in input order (the format carries them as given)";
    return plan;
  }
  const std::vector<slot> slots = hdmv_slots(channels);
  std::vector<bool> used(static_cast<size_t>(channels), false);
  std::vector<int> source;
  std::string order;
  // For the 5.1 input FL FR FC LFE BL BR, the slots L R C Ls Rs LFE pick inputs 0 1 2 4 5 3, so
  // stream channel 3 is read from input channel 4.
  for (const slot& s : slots) {
    int pick = -1;
    for (int want : s.accepts) {
      for (int ch = 0; ch < channels && pick < 0; ch++)
        if (!used[static_cast<size_t>(ch)] && input[static_cast<size_t>(ch)] == want) pick = ch;
      if (pick >= 0) break;
    }
    // One unfilled slot abandons the whole mapping. The picks so far are only in the local source,
    // so plan.source is still the identity.
    if (pick < 0) {
      plan.description = from + " has no HDMV equivalent; channels passed through in input order";
      return plan;
    }
    used[static_cast<size_t>(pick)] = true;
    source.push_back(pick);
    if (!order.empty()) order += ' ';
    order.append(s.name).append("=").append(position_text(input[static_cast<size_t>(pick)]));
  }
  plan.source = source;
  plan.reordered = source != identity(channels);
  plan.description = from + "; HDMV order " + order +
                     (plan.reordered ? " (reordered)" : " (same as input order)");
  return plan;
}

decode_plan plan_decode(int pcm_type, int channels, bool passthrough) {
  decode_plan plan;
  plan.source = identity(channels);
  // A stream encoded with passthrough needs it here too; otherwise a six- or eight-channel one
  // would be permuted although its channels were never put in HDMV order.
  if (pcm_type != PCM_TYPE_HDMV_LPCM || passthrough) {
    plan.description = "channels written in stream order";
    return plan;
  }
  // The layout is chosen from the channel count alone, so the surrounds of a 5.1-side input, given
  // as SL SR, come back labelled BL BR.
  plan.wav_layout = default_layout(channels);
  // Inverse of the 5.1 picks 0 1 2 4 5 3: WAV channel 3, LFE, is stream channel 5, and BL BR are
  // stream channels 3 and 4.
  if (channels == 6) plan.source = {0, 1, 2, 5, 3, 4};
  // For 7.1 the stream runs L R C Ls Lb Rb Rs LFE, so LFE comes from 7, BL BR from 4 and 5, and SL
  // SR from 3 and 6.
  if (channels == 8) plan.source = {0, 1, 2, 7, 4, 5, 3, 6};
  plan.reordered = plan.source != identity(channels);
  plan.description = "HDMV order written as WAV order " + layout_text(plan.wav_layout) +
                     (plan.reordered ? " (reordered)" : "");
  return plan;
}

}  // namespace qxpcm
