// The chunking invariant for the three AES3 types, at the cadences of 25,
// 29.97 and 59.94 frames per second, and at 96000 Hz.
#include "chunking.h"

using qxtest::ChunkConfig;

QX_CHUNKING_SUITE(Aes3, ChunkConfig{PCM_TYPE_AES3_302M, 2, 0, 48000, 3, 0},
                  ChunkConfig{PCM_TYPE_AES3_302M, 4, 1, 48000, 4, 1},
                  ChunkConfig{PCM_TYPE_AES3_302M, 8, 2, 48000, 7, 0},
                  ChunkConfig{PCM_TYPE_AES3_302M, 6, 2, 96000, 4, 0},
                  ChunkConfig{PCM_TYPE_AES3_331M, 1, 0, 48000, 3, 0},
                  ChunkConfig{PCM_TYPE_AES3_331M, 3, 1, 48000, 4, 0},
                  ChunkConfig{PCM_TYPE_AES3_331M, 8, 2, 48000, 7, 1},
                  ChunkConfig{PCM_TYPE_AES3_331M, 2, 2, 96000, 7, 0},
                  ChunkConfig{PCM_TYPE_AES3_382M, 2, 0, 48000, 3, 1},
                  ChunkConfig{PCM_TYPE_AES3_382M, 5, 2, 48000, 4, 0},
                  ChunkConfig{PCM_TYPE_AES3_382M, 7, 1, 48000, 7, 0},
                  ChunkConfig{PCM_TYPE_AES3_382M, 8, 0, 96000, 3, 0});
