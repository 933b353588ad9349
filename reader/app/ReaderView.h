// The document shown in a reader window and the way everything else
// navigates: locations open through the library, the last book reopens at
// start. Pages are not laid out or drawn yet: the view keeps the document
// that would be shown.
#pragma once

#include "foundation/ByteString.h"
#include "foundation/RefCounted.h"
#include "reader/engine/library/DocumentStream.h"
#include "reader/engine/library/LibraryDocument.h"

namespace foundation {
class Canvas;
} // namespace foundation

namespace engine {
class DocumentLibrary;
class InteractionLog;
} // namespace engine

namespace reader {

class ReaderController;
class ReaderPreferences;
class ReaderWindow;

class ReaderView {
public:
    ReaderView() = default;
    ~ReaderView();
    ReaderView(const ReaderView&) = delete;
    ReaderView& operator=(const ReaderView&) = delete;

    // Once, before the first navigation; without a location the last book
    // (or the library page) opens.
    bool start(bool hasLocation);
    void stop();
    // Web addresses go to the browser (false); anything else opens here.
    bool navigate(const foundation::ByteString& text);
    bool openLocation(engine::Location& location, const foundation::ByteString& fragment);
    bool openLastDocument();
    bool showDocument(engine::LibraryDocument* document, const foundation::ByteString& fragment, bool finish);
    void closeCurrent();
    // Lays the document out again with the current preferences.
    void applyPreferences();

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

    foundation::RefPtr<engine::LibraryDocument> document_;
    foundation::ByteString fragment_;
    bool started_ = false;
};

} // namespace reader
