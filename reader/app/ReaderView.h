// The document shown in a reader window. Only its wiring stands so far:
// page layout and drawing come with the layout engine.
#pragma once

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
    engine::LibraryDocument* currentDocument() const { return document_.get(); }
    // Lays the document out again with the current preferences.
    void applyPreferences() {}
    // Lets the document go.
    void stop() { document_ = nullptr; }

    engine::InteractionLog* interactionLog = nullptr;
    engine::DocumentLibrary* library = nullptr;
    ReaderPreferences* preferences = nullptr;
    foundation::Canvas* canvas = nullptr;
    ReaderController* controller = nullptr;
    ReaderWindow* window = nullptr;

private:
    foundation::RefPtr<engine::LibraryDocument> document_;
};

} // namespace reader
