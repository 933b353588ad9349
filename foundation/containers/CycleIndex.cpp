// One step of a wrapping selection.
#include "foundation/containers/CycleIndex.h"

namespace foundation {

bool cycleIndex(bool forward, int32_t index, int32_t count, int32_t* newIndex, bool* changedFromValid,
                bool* changed)
{
    *changedFromValid = false;
    *changed = false;
    *newIndex = index;
    if (count <= 0)
        return false;
    int64_t next;
    if (forward) {
        next = int64_t(index) + 1;
        if (next >= count || next < 0)
            next = 0;
    } else {
        next = int64_t(index) - 1;
        // Below 0 wraps to the end; a stale index past the end lands there too.
        if (next < 0 || next >= count)
            next = count - 1;
    }
    *newIndex = int32_t(next);
    *changed = *newIndex != index;
    *changedFromValid = *changed && index != -1;
    return *changed || *changedFromValid;
}

} // namespace foundation
