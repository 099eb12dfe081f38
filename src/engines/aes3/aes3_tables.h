// Static tables of the AES3 engines: the five-slot frame cadence of every
// frameRateCode and the bit reversal used by 302M packing and the channel
// status CRC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "api/encoder.h"

namespace qx::aes3 {

inline constexpr int kFrameRateCodes = 8;

// Samples per channel in each cadence slot, rows for frameRateCode 1..8.
inline constexpr int32_t aes3_frame_samples[kFrameRateCodes][kCadenceSlots] = {
    {2002, 2002, 2002, 2002, 2002},  // 24000/1001
    {2000, 2000, 2000, 2000, 2000},  // 24
    {1920, 1920, 1920, 1920, 1920},  // 25
    {1602, 1601, 1602, 1601, 1602},  // 30000/1001
    {1600, 1600, 1600, 1600, 1600},  // 30
    {960, 960, 960, 960, 960},       // 50
    {801, 801, 800, 801, 801},       // 60000/1001
    {800, 800, 800, 800, 800},       // 60
};

// Duration of each slot's frame in 27 MHz ticks at 48000 Hz: one video frame.
inline constexpr double aes3_frame_durations[kFrameRateCodes][kCadenceSlots] = {
    {1126125.0, 1126125.0, 1126125.0, 1126125.0, 1126125.0},
    {1125000.0, 1125000.0, 1125000.0, 1125000.0, 1125000.0},
    {1080000.0, 1080000.0, 1080000.0, 1080000.0, 1080000.0},
    {901125.0, 900562.5, 901125.0, 900562.5, 901125.0},
    {900000.0, 900000.0, 900000.0, 900000.0, 900000.0},
    {540000.0, 540000.0, 540000.0, 540000.0, 540000.0},
    {450562.5, 450562.5, 450000.0, 450562.5, 450562.5},
    {450000.0, 450000.0, 450000.0, 450000.0, 450000.0},
};

// At 96000 Hz a frame keeps its sample count, so it lasts half as long: the
// timeline follows the audio actually carried.
inline constexpr double aes3_frame_durations_96k[kFrameRateCodes][kCadenceSlots] = {
    {563062.5, 563062.5, 563062.5, 563062.5, 563062.5},
    {562500.0, 562500.0, 562500.0, 562500.0, 562500.0},
    {540000.0, 540000.0, 540000.0, 540000.0, 540000.0},
    {450562.5, 450281.25, 450562.5, 450281.25, 450562.5},
    {450000.0, 450000.0, 450000.0, 450000.0, 450000.0},
    {270000.0, 270000.0, 270000.0, 270000.0, 270000.0},
    {225281.25, 225281.25, 225000.0, 225281.25, 225281.25},
    {225000.0, 225000.0, 225000.0, 225000.0, 225000.0},
};

namespace detail {

constexpr bool durations_match(const double (&table)[kFrameRateCodes][kCadenceSlots],
                               double ticks_per_sample) {
  for (int r = 0; r < kFrameRateCodes; r++)
    for (int k = 0; k < kCadenceSlots; k++)
      if (aes3_frame_samples[r][k] * ticks_per_sample != table[r][k]) return false;
  return true;
}

// Buffers are sized from slot 0, so it must hold the largest frame.
constexpr bool slot0_is_largest() {
  for (const auto& row : aes3_frame_samples)
    for (int32_t samples : row)
      if (samples > row[0]) return false;
  return true;
}

constexpr int32_t row_sum(int code) {
  int32_t sum = 0;
  for (int32_t samples : aes3_frame_samples[code - 1]) sum += samples;
  return sum;
}

constexpr uint8_t reverse_bits(uint8_t x) {
  uint8_t r = 0;
  for (int b = 0; b < 8; b++)
    if ((x >> b) & 1) r = static_cast<uint8_t>(r | (0x80 >> b));
  return r;
}

constexpr std::array<uint8_t, 256> make_bit_reverse_table() {
  std::array<uint8_t, 256> t{};
  for (size_t x = 0; x < t.size(); x++) t[x] = reverse_bits(static_cast<uint8_t>(x));
  return t;
}

}  // namespace detail

static_assert(detail::durations_match(aes3_frame_durations, 562.5), "samples x 562.5 at 48 kHz");
static_assert(detail::durations_match(aes3_frame_durations_96k, 281.25),
              "samples x 281.25 at 96 kHz");
static_assert(detail::slot0_is_largest(), "slot 0 holds the largest frame");
static_assert(detail::row_sum(4) == 8008, "29.97: five frames hold 8008 samples");
static_assert(detail::row_sum(7) == 4004, "59.94: five frames hold 4004 samples");

// Entry x is x with its bit order reversed.
inline constexpr std::array<uint8_t, 256> bit_reverse_table = detail::make_bit_reverse_table();

static_assert(bit_reverse_table[0x01] == 0x80 && bit_reverse_table[0x34] == 0x2C &&
                  bit_reverse_table[0xCD] == 0xB3,
              "bit order reversed");

}  // namespace qx::aes3
