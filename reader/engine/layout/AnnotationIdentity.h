// Whether a book's annotation store belongs to the book shown: a store
// made for another book (or an earlier edition) is emptied and claimed.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>

namespace foundation {
class AnnotationStore;
}

namespace engine {

enum class StoreIdentity {
    Kept,    // the store's identity is the book's (in either byte order)
    Claimed, // the annotations were deleted and the identity set
    Failed,  // claiming failed part-way
};

// Before a foreign store is emptied, its file (beside bookPath) is copied
// to the same name with ".old" added, so a re-published book's notes can
// still be recovered by hand.
StoreIdentity claimAnnotationStore(foundation::AnnotationStore& store, uint32_t identity,
                                   const foundation::String& bookPath);

} // namespace engine
