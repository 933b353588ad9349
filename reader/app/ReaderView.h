// The document shown in a reader window and the way everything else
// navigates: locations open through the library, the last book reopens at
// start, and a history of earlier places leads back and forward. Pages are
// not laid out or drawn yet: the view keeps the document that would be shown.
#pragma once

#include "foundation/ByteStream.h"
#include "foundation/ByteString.h"
#include "foundation/Geometry.h"
#include "foundation/RefCounted.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace foundation {
class Canvas;
class WindowElement;
} // namespace foundation

namespace engine {
class DocumentLibrary;
class InteractionLog;
class LayoutEngine;
} // namespace engine

namespace reader {

// Menu commands the history answers.
constexpr int32_t COMMAND_FORWARD = 20;
constexpr int32_t COMMAND_BACK = 21;

// Presentation ids written into the shown document's location id.
constexpr int32_t PRESENTATION_PAGES = 10;
constexpr int32_t PRESENTATION_PICTURE = 12;
constexpr int32_t PRESENTATION_INDEX = 13;

// One place of the history: the document, its presentation, the fragment
// and the page's saved view state. Moving an entry moves its stream.
struct HistoryEntry {
    int32_t locationKind = 0;
    int32_t locationId = 0;
    foundation::ByteString locationText;
    foundation::ByteString fragment;
    int32_t pageNumber = -1;
    int32_t pageStart = 0;
    foundation::ByteStream viewState;

    HistoryEntry() = default;
    HistoryEntry(HistoryEntry&& other) noexcept { *this = std::move(other); }
    HistoryEntry& operator=(HistoryEntry&& other) noexcept;
    void clear();
    engine::Location location() const;
};

class ReaderController;
class ReaderPreferences;
class ReaderWindow;

class ReaderView;

// What an index sub-view is asked to show: the index record (65535: the
// default index), the secondary record (65535: none) with its column and
// entry, and the texts to start from.
struct IndexViewRequest {
    int32_t indexRecord = 65535;
    int32_t secondaryRecord = 65535;
    int32_t column = -1;
    int32_t entry = -1;
    foundation::ByteString initialText;
    foundation::ByteString entryText;
};

// Makes the elements shown in place of the pages; the picture viewer and
// the index view plug in here. Null when the element cannot be made.
class SubViewFactory {
public:
    virtual ~SubViewFactory() = default;
    // loaded false: the element exists but its picture did not load.
    virtual std::unique_ptr<foundation::WindowElement> createPicture(ReaderView& view, engine::LibraryDocument& document,
                                                                     int32_t picture, bool& loaded) = 0;
    virtual std::unique_ptr<foundation::WindowElement> createIndex(ReaderView& view, engine::LibraryDocument& document,
                                                                   const IndexViewRequest& request) = 0;
};

// The index query of a "$ktqindex&m&s&e&d" fragment text (after the "$",
// up to "?"); false when the text is not one.
bool parseIndexQuery(std::string_view text, IndexViewRequest& out);

class ReaderView {
public:
    ReaderView() = default;
    virtual ~ReaderView();
    ReaderView(const ReaderView&) = delete;
    ReaderView& operator=(const ReaderView&) = delete;

    // Once, before the first navigation; without a location the last book
    // (or the library page) opens.
    bool start(bool hasLocation);
    void stop();
    // Web addresses go to the browser (false); anything else opens here.
    bool navigate(const foundation::ByteString& text);
    // Without the web check.
    bool navigateHere(const foundation::ByteString& text);
    // Target "new" (exactly) opens a further window, any other navigates here.
    bool openInTarget(const foundation::ByteString& text, const foundation::ByteString& target,
                      const foundation::Rect& rect, bool resizeContent);
    // Back to the newest place of another document or fragment; else from
    // a sub-view to the pages, from the library page to the last book, or
    // to the library.
    bool closeDocument();
    // Opens the document shown again at its fragment; true when none is shown.
    bool reloadDocument();
    bool openLocation(engine::Location& location, const foundation::ByteString& fragment);
    bool openLastDocument();
    bool showDocument(engine::LibraryDocument* document, const foundation::ByteString& fragment, bool finish);
    void closeCurrent();
    // Lays the document out again with the current preferences.
    void applyPreferences();

    // The place shown now; false when it cannot be saved.
    bool captureState(HistoryEntry& entry);
    // Stores the place shown (true and nothing when none is shown); the
    // entries beyond the cursor are dropped and the oldest goes when full.
    bool pushHistory();
    // Stores the newest place once, so that forward can come back to it.
    bool recordCurrent();
    virtual bool back();
    virtual bool forward();
    // Without recording history or restoring the reading position.
    bool showHistoryEntry(HistoryEntry& entry, bool wholeRepaint);
    // Forward and back from the history, the rest from the element shown.
    bool isCommandEnabled(int32_t command);
    void repaint(bool whole);

    static constexpr uint32_t HISTORY_LIMIT = 32;
    const std::vector<HistoryEntry>& history() const { return history_; }
    uint32_t historyCursor() const { return historyCursor_; }
    const foundation::ByteString& fragment() const { return fragment_; }
    foundation::WindowElement* subView() const { return subView_.get(); }
    // The index view for a request; the fragment is rewritten to name it.
    std::unique_ptr<foundation::WindowElement> createIndexView(const IndexViewRequest& request);

    SubViewFactory* subViews = nullptr;

    engine::LibraryDocument* currentDocument() const { return document_.get(); }
    const engine::Location* currentLocation() const { return document_ ? &document_->location : nullptr; }

    engine::InteractionLog* interactionLog = nullptr;
    engine::DocumentLibrary* library = nullptr;
    ReaderPreferences* preferences = nullptr;
    foundation::Canvas* canvas = nullptr;
    ReaderController* controller = nullptr;
    ReaderWindow* window = nullptr;

private:
    bool switchDocument(engine::LibraryDocument* document, bool& changed);
    bool showFragment(const foundation::ByteString& fragment, bool changed, bool& wholeRepaint);
    void finishShow(bool finish, bool changed, bool wholeRepaint);
    void setPresentation(int32_t id);
    bool showsSamePlace(const HistoryEntry& entry) const;

    foundation::RefPtr<engine::LibraryDocument> document_;
    foundation::ByteString fragment_;
    engine::LayoutEngine* layout_ = nullptr;
    std::unique_ptr<foundation::WindowElement> subView_;
    std::vector<HistoryEntry> history_;
    uint32_t historyCursor_ = 0;
    bool started_ = false;
};

} // namespace reader
