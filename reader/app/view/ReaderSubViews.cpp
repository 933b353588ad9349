/*
 * Builds the element that takes the place of a window's pages, either a picture viewer or an index
 * panel, from records of the open document. Each method returns null if a record it needs does not
 * open, and the caller then shows nothing new. Ownership of the finished element passes to the
 * caller. The index request is also written to, so that the caller learns which filter entry was
 * found.
 */
#include "reader/app/view/ReaderSubViews.h"

#include "reader/app/view/IndexViewElement.h"
#include "reader/app/view/PictureViewer.h"
#include "reader/app/commands/ReaderController.h"

#include "reader/engine/PictureObject.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"

namespace reader {

std::unique_ptr<foundation::WindowElement> ReaderSubViews::createPicture(FrameView& /*view*/,
                                                                         engine::LibraryDocument& document,
                                                                         int32_t picture, bool& loaded)
{
    loaded = false;
    foundation::RefPtr<engine::PictureObject> object = engine::createDocumentPicture(document, picture);
    if (!object || !object->data)
        return nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The bytes belong to the locked record, so the viewer is made from them before unlock, and
    // every path after a successful lock unlocks.
    if (!object->data->lock(data, size))
        return nullptr;
    std::unique_ptr<PictureViewer> viewer = controller_.makePictureViewer(data, size, loaded, false);
    object->data->unlock();
    return viewer;
}

std::unique_ptr<IndexSubView> ReaderSubViews::createIndex(FrameView& view, engine::LibraryDocument& document,
                                                          IndexViewRequest& request)
{
    constexpr int32_t DEFAULT_INDEX_KIND = 1;
    int32_t master = -1;
    // Only the low 16 bits name a record, and 65535 means none: both 65535 and -1 give the
    // document's default index.
    std::unique_ptr<engine::DictionaryIndex> index = (request.indexRecord & 0xFFFF) == 65535
                                                         ? document.openIndex(DEFAULT_INDEX_KIND, master)
                                                         : document.openIndexAt(request.indexRecord & 0xFFFF);
    if (!index)
        return nullptr;
    std::unique_ptr<engine::DictionaryIndex> filter;
    if ((request.secondaryRecord & 0xFFFF) != 65535) {
        filter = document.openIndexAt(request.secondaryRecord & 0xFFFF);
        if (!filter)
            return nullptr;
        // Entry text is looked up only when no entry number was given. A hit is stored in the
        // request; a miss leaves -1, and the filtered list opens without a chosen entry.
        if (request.entry == -1 && request.entryText.length() > 0) {
            engine::IndexPosition found;
            if (filter->find(request.entryText.data(), request.entryText.length(), found, true))
                request.entry = filter->entryNumber(found);
        }
    }
    auto element = std::make_unique<IndexViewElement>(view, controller_);
    if (!filter)
        element->setSingle(std::move(index));
    else if (request.entry == -1)
        element->setFiltered(std::move(index), std::move(filter), request.column);
    else
        element->openOnFilterEntry(std::move(index), std::move(filter), request.column, request.entry);
    // The text is set after the indexes, so the element already has something to search when it
    // arrives.
    if (request.initialText.length() > 0) {
        foundation::String text;
        text.assign(request.initialText.data(), request.initialText.length(), foundation::ansiCodePage());
        element->setText(text);
    }
    return element;
}

} // namespace reader
