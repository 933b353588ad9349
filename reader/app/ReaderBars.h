// The bars of one reader window and what they ask of its controller and view.
#pragma once

#include "reader/app/Bars.h"
#include "reader/app/PictureViewer.h"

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

    // Books get the book buttons and the progress bar, pictures the picture
    // buttons alone.
    void useFor(engine::LibraryDocument* document);
    void useKind(int32_t documentKind);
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

private:
    bool progressUsed_ = false;
};

} // namespace reader
