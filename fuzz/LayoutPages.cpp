// Fuzz target of the layout engine over mark-up: the input's first bytes set
// up the page (see fuzz/support/MarkupPages.h), the rest is the document. It
// is paged forward to the end, back to the start, to the last and a middle
// page, to positions and back through a saved view state. Paging must end,
// and page starts never go backwards.
#include "fuzz/support/MarkupPages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::PageSetup setup;
    if (!fuzzing::readPageSetup(data, size, setup))
        return 0;
    fuzzing::drivePages(setup, nullptr);
    return 0;
}
