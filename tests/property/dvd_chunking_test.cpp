// The chunking invariant for DVD LPCM.
#include "chunking.h"

using qxtest::ChunkConfig;

// Runs the shared chunking test on six DVD LPCM settings from one to eight channels, with
// big-endian input in both 96000 Hz cases.
QX_CHUNKING_SUITE(DvdLpcm, ChunkConfig{PCM_TYPE_DVD_LPCM, 2, 0, 48000, 0, 0},
                  ChunkConfig{PCM_TYPE_DVD_LPCM, 1, 1, 48000, 0, 0},
                  ChunkConfig{PCM_TYPE_DVD_LPCM, 3, 1, 96000, 0, 1},
                  ChunkConfig{PCM_TYPE_DVD_LPCM, 5, 2, 48000, 0, 0},
                  ChunkConfig{PCM_TYPE_DVD_LPCM, 2, 2, 96000, 0, 1},
                  ChunkConfig{PCM_TYPE_DVD_LPCM, 8, 0, 48000, 0, 0});
