// The elements a reader window shows in place of its pages: the picture
// viewer for "$n" places. The index view has no element yet.
#pragma once

#include "reader/app/ReaderView.h"

namespace reader {

class ReaderController;

class ReaderSubViews final : public SubViewFactory {
public:
    explicit ReaderSubViews(ReaderController& controller) : controller_(controller) {}

    // Null when the document has no such picture or it cannot be read.
    std::unique_ptr<foundation::WindowElement> createPicture(FrameView& view, engine::LibraryDocument& document,
                                                             int32_t picture, bool& loaded) override;
    std::unique_ptr<IndexSubView> createIndex(FrameView&, engine::LibraryDocument&, const IndexViewRequest&) override
    {
        return nullptr;
    }

private:
    ReaderController& controller_;
};

} // namespace reader
