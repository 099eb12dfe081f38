// The public header compiles alone in C++ and declares C linkage.
#include "qx_enc_pcm.h"

#include <type_traits>

static_assert(std::is_standard_layout_v<pcm_a_settings>);
static_assert(std::is_same_v<decltype(&pcmOutAudioNew),
                             pcm_encoder* (*)(pcm_get_callback_fn, const pcm_a_settings*, int32_t,
                                              int32_t, int32_t)>);

int main() { return pcmOutAudioGetLastErrString()[0]; }
