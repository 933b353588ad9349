// What every reader window of one process shares: the application files,
// the document library, the interaction log, the global store and the list
// of windows. Creation calls answer true on failure.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "platform/WindowTypes.h"

#include <memory>
#include <vector>

namespace foundation {
class AppFiles;
class ByteString;
class GlobalStore;
class StoreWriteBack;
class String;
} // namespace foundation

namespace engine {
class DocumentLibrary;
class InteractionLog;
class LibraryCallback;
} // namespace engine

namespace reader {

class ReaderWindow;

class ReaderSession {
public:
    ReaderSession();
    ~ReaderSession();
    ReaderSession(const ReaderSession&) = delete;
    ReaderSession& operator=(const ReaderSession&) = delete;

    bool open();
    // The same over a program folder already found (tests give their own).
    bool openIn(const foundation::String& programFolder);
    bool createLibrary(platform::HWND window);
    // A further window showing the location (relative to the main window's
    // document); false when it cannot be made or shows nothing.
    bool openWindow(const foundation::ByteString& location, const foundation::Rect& rect,
                    const foundation::String& title, bool resizeContent, bool topmost);
    void addWindow(ReaderWindow* window);
    void removeWindow(ReaderWindow* window);
    void close();

    foundation::AppFiles* appFiles = nullptr;
    engine::DocumentLibrary* library = nullptr;
    engine::LibraryCallback* libraryCallback = nullptr;
    engine::InteractionLog* interactionLog = nullptr;
    foundation::GlobalStore* globalStore = nullptr;
    // Writes the preferences back during the session, not only at close.
    std::unique_ptr<foundation::StoreWriteBack> globalWriteBack;
    std::vector<ReaderWindow*> windows; // each window removes itself
    ReaderWindow* mainWindow = nullptr;
};

} // namespace reader
