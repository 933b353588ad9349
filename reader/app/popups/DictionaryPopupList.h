// The popup list of dictionary entries: it reads the texts of its fillers
// from a resource store and keeps the dictionary it shows open while it is
// on the screen.
#pragma once

#include "reader/app/popups/PopupList.h"

#include "foundation/core/RefCounted.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"

namespace foundation {
class AppFiles;
}

namespace reader {

// A link to an index entry: the dictionary's location text and the entry
// number.
constexpr int32_t LINK_INDEX_ENTRY = 8;

class DictionaryPopupList final : public PopupList {
public:
    // store: where the texts come from (null: from the host).
    DictionaryPopupList(PopupListHost* host, foundation::AppFiles* store) : PopupList(host), store_(store) {}

    void setDocument(engine::LibraryDocument* document) { document_ = document; }
    engine::LibraryDocument* document() const { return document_.get(); }

protected:
    std::string resourceText(int32_t n) override;

private:
    foundation::AppFiles* store_;
    foundation::RefPtr<engine::LibraryDocument> document_;
};

} // namespace reader
