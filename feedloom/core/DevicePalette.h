// The handheld's fixed 256-colour palette and the nearest-colour look-up
// that maps a picture's palette onto it.
#pragma once

#include <array>
#include <cstdint>

namespace feedloom {

struct DeviceColour {
    uint8_t red;
    uint8_t green;
    uint8_t blue;
};

// Index 0 white; 0-214 the 6 x 6 x 6 cube of the levels 0xFF, 0xCC, 0x99,
// 0x66, 0x33, 0x00 without black; 215-224 the greys 0x11, 0x22, 0x44, 0x55,
// 0x77, 0x88, 0xAA, 0xBB, 0xDD, 0xEE; 225 silver, 226 maroon, 227 purple,
// 228 green, 229 teal; 230-255 black.
extern const std::array<DeviceColour, 256> DEVICE_PALETTE;

// The index of the nearest entry (squared distance) for R | G << 8 | B << 16:
// the first exact match, else the last of the entries at the smallest distance.
uint8_t nearestPaletteIndex(uint32_t colour);
// The same by the first-nearest rule of the books' image records: the first
// exact match, else the first entry at the smallest distance.
uint8_t nearestPaletteIndexFirst(DeviceColour colour);

} // namespace feedloom
