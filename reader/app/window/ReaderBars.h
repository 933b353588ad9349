// The bars of one reader window and what they ask of its controller and view.
#pragma once

#include "reader/app/bars/Bars.h"
#include "reader/app/view/PictureViewer.h"

namespace engine {
class DocumentSource;
class LibraryDocument;
} // namespace engine

namespace reader {

class ReaderController;

class ReaderBars final : public BarHost, public PictureViewerHost {
public:
    // Made once the controller has its canvas.
    explicit ReaderBars(ReaderController& controller);

    enum class Buttons { NONE, BOOK, PICTURE, CLOSE_STRIP };
    // The bars of a presentation id: no button bar on the library,
    // bookmark-list and about pages, the picture buttons for a picture, the
    // close strip over an index view, the book buttons elsewhere; the
    // progress bar only for pages. Without bars allowed no button bar is
    // made (the progress bar still follows the id).
    void present(int32_t presentation, bool allowed);
    Buttons buttons() const { return buttons_; }
    bool progressUsed() const { return progressUsed_; }
    void setShown(bool shown);
    void refresh();

    foundation::Canvas* canvas() override;
    int32_t fontBase() override;
    foundation::Color backgroundColor() override;
    foundation::Color linkColor() override;
    const uint8_t* libraryPicture(int32_t n, size_t& length) override;
    std::string text(int32_t n) override;
    void runMenuCommand(int32_t command) override;
    void showTextPopup(const std::string& text, const foundation::Point& at) override;
    void navigate(const foundation::ByteString& location) override;
    // Bar scripts are the reader's own.
    void runCommandLink(const foundation::ByteString& link) override;
    bool viewCommandEnabled(int32_t command) override;
    std::string documentTitle() override;
    int32_t pageCount() override;
    int32_t currentPage() override;
    uint32_t textLength() override;
    uint32_t currentPosition() override;
    // The book's annotations in store order, at their starts.
    std::vector<BarAnnotation> annotations() override;
    void previousAnnotation() override;
    void nextAnnotation() override;
    void gotoAnnotation(uint32_t id) override;
    void gotoApproximatePosition(uint32_t position) override;

    void refreshBars() override;
    void toggleBars() override;

private:
    engine::DocumentSource* source() const;

    ReaderController& controller_;

public:
    ButtonBar buttonBar;
    ProgressBar progressBar;
    LinkBar closeStrip;

private:
    bool progressUsed_ = false;
    Buttons buttons_ = Buttons::NONE;
};

} // namespace reader
