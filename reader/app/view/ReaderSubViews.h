// The elements a reader window shows in place of its pages: the picture
// viewer for "$n" places and the index panel for "$ktqindex" places.
#pragma once

#include "reader/app/view/ReaderView.h"

namespace reader {

class ReaderController;

class ReaderSubViews final : public SubViewFactory {
public:
    explicit ReaderSubViews(ReaderController& controller) : controller_(controller) {}

    // Null when the document has no such picture or it cannot be read.
    std::unique_ptr<foundation::WindowElement> createPicture(FrameView& view, engine::LibraryDocument& document,
                                                             int32_t picture, bool& loaded) override;
    // The index panel on the request's indexes; null when one of them does
    // not open.
    std::unique_ptr<IndexSubView> createIndex(FrameView& view, engine::LibraryDocument& document,
                                              IndexViewRequest& request) override;

private:
    ReaderController& controller_;
};

} // namespace reader
