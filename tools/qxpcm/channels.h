// Channel layouts: the input's (as libsndfile reports it, or a default for
// its channel count) and the order each output format carries.
#pragma once

#include <string>
#include <vector>

namespace qxpcm {

// libsndfile's SF_CHANNEL_MAP_* values, one per channel.
using layout = std::vector<int>;

std::string layout_text(const layout& l);  // "FL FR FC LFE BL BR"
// Parses "5.1", "7.1", "stereo", ... or a list "FL,FR,FC,LFE,BL,BR".
layout parse_layout(const std::string& text, int channels);
// The WAV default order for a channel count, as written by the WAV channel
// mask bits in ascending order.
layout default_layout(int channels);

struct channel_plan {
  // stream channel k is input channel source[k]
  std::vector<int> source;
  bool reordered = false;
  std::string description;  // what was done, for the user
};

// How to order the input's channels for pcm_type. Only HDMV defines an order
// that differs from the WAV order; the others carry channels as given.
channel_plan plan_channels(int pcm_type, const layout& input, bool input_layout_known,
                           bool passthrough);

// The WAV-order layout and permutation that undo plan_channels for a stream
// the tool reads back: wav channel k is stream channel source[k].
struct decode_plan {
  std::vector<int> source;
  layout wav_layout;  // empty: leave the output without a channel map
  bool reordered = false;
  std::string description;
};
decode_plan plan_decode(int pcm_type, int channels, bool passthrough);

}  // namespace qxpcm
