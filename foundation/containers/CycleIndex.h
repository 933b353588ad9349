// Moving a selection one step through a list with wrap-around: the link
// cycling of the page view, entry selection in the index panel and in popup
// lists. Index -1 means nothing is selected.
#pragma once

#include <cstdint>

namespace foundation {

// False for an empty list. Otherwise newIndex is the next (forward) or
// previous index, wrapping at either end; changed when it differs from
// index, changedFromValid when it differs and index was not -1. Answers
// changed.
bool cycleIndex(bool forward, int32_t index, int32_t count, int32_t* newIndex, bool* changedFromValid,
                bool* changed);

} // namespace foundation
