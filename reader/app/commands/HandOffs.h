// The reader's hand-offs to other programs: the user's browser, programs
// started with arguments, the device-send job and the launcher.
#pragma once

#include <string_view>

namespace reader {

// The outside dictionary program takes its word through its window.
constexpr unsigned DICTIONARY_LOOKUP_MESSAGE = 2023;

// An http or https address (the scheme in any case) with something after it.
bool isWebAddress(std::string_view address);

} // namespace reader
