// The chunking invariant for standard LPCM.
#include "chunking.h"

using qxtest::ChunkConfig;

// Runs the shared chunking test on four standard LPCM settings, covering three widths, two rates
// and one big-endian input.
QX_CHUNKING_SUITE(StdLpcm, ChunkConfig{PCM_TYPE_STD_LPCM, 2, 0, 48000, 0, 0},
                  ChunkConfig{PCM_TYPE_STD_LPCM, 1, 1, 96000, 0, 0},
                  ChunkConfig{PCM_TYPE_STD_LPCM, 5, 2, 48000, 0, 1},
                  ChunkConfig{PCM_TYPE_STD_LPCM, 8, 2, 96000, 0, 0});
