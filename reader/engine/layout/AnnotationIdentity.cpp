#include "reader/engine/layout/AnnotationIdentity.h"

#include "foundation/files/FilePath.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/AppFiles.h"
#include "platform/system/Files.h"

namespace engine {

namespace {

uint32_t reversed(uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// The open store holds its file for itself: it is written back and closed
// for the copy, then opened again.
bool keepCopy(foundation::AnnotationStore& store, const foundation::String& bookPath)
{
    foundation::String storePath;
    if (!foundation::annotationStorePath(bookPath, storePath))
        return false;
    foundation::String copyPath(storePath);
    foundation::AppFiles::appendAscii(copyPath, ".old");
    copyPath.selectAll();
    if (!copyPath.isOk())
        return false;
    if (store.close())
        return false;
    const bool copied = platform::copyFile(foundation::toPathArg(storePath), foundation::toPathArg(copyPath), false);
    return !store.open(bookPath, false) && copied;
}

} // namespace

StoreIdentity claimAnnotationStore(foundation::AnnotationStore& store, uint32_t identity,
                                   const foundation::String& bookPath)
{
    const uint32_t current = store.bookIdentity();
    if (current == identity || current == reversed(identity))
        return StoreIdentity::Kept;
    // A store with annotations is not emptied unless its copy is made.
    if (store.recordCount() > 1 && !keepCopy(store, bookPath))
        return StoreIdentity::Failed;
    // The store's calls answer true on failure.
    if (store.deleteAllAnnotations() || store.setBookIdentity(identity))
        return StoreIdentity::Failed;
    return StoreIdentity::Claimed;
}

} // namespace engine
