// What the reader says of a store it cannot save (the open book's
// annotations, the preferences): once when its write-backs start failing,
// with the reason, and once when they work again, so that the user knows
// whether what they do is kept.
#pragma once

#include <cstdint>

namespace foundation {
class String;
}

namespace reader {

class ReaderController;

enum class StoreKind { Annotations, Preferences };

// The interface text for it: failing with that platform error (the disk is
// full, no right to write, another failure), or saved again.
int32_t storeReportText(StoreKind kind, bool failing, uint32_t error);
// The text for a close that could not keep the last changes.
int32_t storeLostText(StoreKind kind);

// Says it in a message box with the store's path; also on stderr, which
// is all there is without a controller.
void reportStoreWriteBack(ReaderController* controller, StoreKind kind, bool failing, uint32_t error,
                          const foundation::String& path);
void reportStoreLost(ReaderController* controller, StoreKind kind, uint32_t error, const foundation::String& path);

} // namespace reader
