// A yes, no or unknown setting of the configuration file.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

struct TriState {
    enum : int32_t { YES = 0, NO = 1, UNKNOWN = 2 };
    int32_t value = UNKNOWN;

    // "yes", "no" or "unknown".
    void toText(foundation::String& out) const;
    // YES for "yes", NO for "no" (A-Z folded, the whole selection), else
    // UNKNOWN; kept as the value and answered.
    int32_t fromText(const foundation::String& text);
};

} // namespace feedloom
