// A mark-up text in a layout engine on the test font's canvas (or one
// system face's), started and
// on page 1: for whole-page tests and benches. The parser can be swapped
// for a wrapper around it.
#pragma once

#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/tests/support/InMemorySource.h"
#include "reader/engine/tests/support/LayoutCanvas.h"

#include <string>

namespace engine::testing {

struct PageSetup {
    int32_t width = 600;
    int32_t height = 800;
    int32_t columns = 1;
    int8_t fontSize = 16;
    int32_t margin = 20;
    DocumentLibrary* library = nullptr; // the source of the wide tables' pictures
    const char* face = nullptr;          // a system face instead of the test font
};

class PagedBook {
public:
    explicit PagedBook(const std::string& markup, const PageSetup& setup = {}, TokenSource* parser = nullptr)
        : kit(setup.width, setup.height, setup.face), source(markup, 4096, 1252, CONTENT_MARKUP)
    {
        tokens_ = parser ? parser : &ownParser;
        tokens_->attach(&source, 0);
        engine.attachTokenSource(tokens_);
        engine.setCanvas(&kit.canvas);
        engine.setDocuments(setup.library, nullptr);
        engine.setViewRect({0, 0, setup.width, setup.height});
        engine.setColumnCount(setup.columns);
        engine.setMargins(setup.margin, setup.margin, setup.margin, setup.margin, true);
        ViewSettings settings;
        settings.fontSize = setup.fontSize;
        settings.fontNames = &kit.fonts;
        engine.applyViewSettings(settings);
        started = engine.start() && engine.goToPage(1);
    }
    // A parser of the caller's may outlive the text: it lets go of it here.
    ~PagedBook()
    {
        engine.detachDocument();
        tokens_->releaseToken();
        tokens_->attach(nullptr, 0);
    }
    PagedBook(const PagedBook&) = delete;
    PagedBook& operator=(const PagedBook&) = delete;

    // Pages on to the end; the last page's number.
    int32_t pageToTheEnd()
    {
        while (engine.goToPage(engine.currentPage() + 1)) {
        }
        return engine.currentPage();
    }

    LayoutCanvas kit;
    InMemorySource source;
    MarkupParser ownParser;
    LayoutEngine engine;
    bool started = false;

private:
    TokenSource* tokens_ = nullptr;
};

} // namespace engine::testing
