// Qt keys and Windows virtual keys, both ways, and the characters a virtual
// key types when no keyboard event says so (keys posted by a program).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace platform::ui {

// 0 when the key has no virtual key. keypad: the key came from the keypad.
uint32_t virtualKeyFromQt(int qtKey, bool keypad);
// The Qt key for a virtual key (0 when none) and whether it is a keypad key.
int qtKeyFromVirtualKey(uint32_t vk, bool* keypad);
// A US layout: letters with Shift and Caps Lock, Ctrl+letter gives 1-26.
std::string charsForVirtualKey(uint32_t vk, const std::array<uint8_t, 256>& keys);

} // namespace platform::ui
