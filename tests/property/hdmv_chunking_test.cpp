// The chunking invariant for HDMV LPCM.
#include "chunking.h"

using qxtest::ChunkConfig;

// Runs the shared chunking test on four HDMV LPCM settings, with both byte orders at each rate.
QX_CHUNKING_SUITE(HdmvLpcm, ChunkConfig{PCM_TYPE_HDMV_LPCM, 2, 0, 48000, 0, 0},
                  ChunkConfig{PCM_TYPE_HDMV_LPCM, 6, 1, 48000, 0, 1},
                  ChunkConfig{PCM_TYPE_HDMV_LPCM, 4, 0, 96000, 0, 1},
                  ChunkConfig{PCM_TYPE_HDMV_LPCM, 8, 2, 96000, 0, 0});
