/*
 * Makes the objects shared by the windows of one process, in the order they depend on each other,
 * and takes them down again. open() finds the program folder and openIn() makes the files, log,
 * store and main window; createLibrary() then adds the library and the main view. openWindow()
 * adds further windows, which join and leave the list through addWindow() and removeWindow(). What
 * openIn() made before a failure stays until close(), which the destructor also calls.
 */
#include "reader/app/window/ReaderSession.h"

#include "reader/app/support/ProgramFolder.h"
#include "reader/app/window/ReaderLibraryCallback.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderFrame.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"
#include "reader/app/window/StartUp.h"
#include "reader/app/window/StoreReports.h"
#include "reader/app/pages/InternalPages.h"

#include "foundation/text/ByteString.h"
#include "foundation/text/CodePage.h"
#include "foundation/files/FileSystem.h"
#include "foundation/files/TempFiles.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "foundation/stores/StoreWriteBack.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/InteractionLog.h"
#include "platform/Window.h"
#include "platform/system/LastError.h"

#include <algorithm>

namespace reader {

void ReaderLibraryCallback::showBusyMessage(int32_t textId)
{
    if (controller_)
        controller_->showBusyMessage(textId);
}

void ReaderLibraryCallback::hideBusyMessage()
{
    if (controller_)
        controller_->hideBusyMessage();
}

void ReaderLibraryCallback::showError(int32_t n)
{
    if (controller_ && appFiles_)
        controller_->messageBox(-1, n, MESSAGE_ERROR);
}

void ReaderLibraryCallback::showOpenError(int32_t n, const foundation::String& path)
{
    if (controller_ && appFiles_)
        controller_->messageBoxAbout(-1, n, path, MESSAGE_ERROR);
}

ReaderSession::ReaderSession() { windows.reserve(4); }

ReaderSession::~ReaderSession() { close(); }

bool ReaderSession::open()
{
    foundation::deleteTempFiles();
    foundation::String folder;
    findProgramFolder(folder);
    return openIn(folder);
}

bool ReaderSession::openIn(const foundation::String& programFolder)
{
    appFiles = new foundation::AppFiles(programFolder);
    interactionLog = engine::InteractionLog::open(*appFiles).release();
    foundation::String storePath;
    uint32_t storeSize = 0;
    // Asked before the store opens, since opening may create the file and hide that this is the
    // first start.
    const bool firstStart = appFiles->globalStorePath(storePath) && !foundation::getFileSize(storePath, storeSize);
    globalStore = new foundation::GlobalStore;
    if (globalStore->openIn(*appFiles, false))
        return true;
    if (firstStart)
        placeSampleBook(programFolder);
    globalWriteBack = std::make_unique<foundation::StoreWriteBack>(*globalStore);
    // The main window is looked up at each call: it is still null here and is null again once
    // removeWindow() has dropped it.
    globalWriteBack->setListener([this](bool failing, uint32_t error) {
        foundation::String path;
        if (appFiles)
            appFiles->globalStorePath(path);
        reportStoreWriteBack(mainWindow ? mainWindow->controller : nullptr, StoreKind::Preferences, failing, error,
                             path);
    });
    mainWindow = new ReaderWindow(this);
    return mainWindow->init();
}

bool ReaderSession::createLibrary(platform::HWND window)
{
    if (!mainWindow)
        return true;
    // The library and its callback must exist before createView(), which copies both pointers into
    // the controller.
    library = new engine::DocumentLibrary;
    libraryCallback = new ReaderLibraryCallback(mainWindow->controller, appFiles);
    library->attach(libraryCallback, appFiles, globalStore, interactionLog);
    installInternalPages(*library);
    return mainWindow->createView(window);
}

bool ReaderSession::openWindow(const foundation::ByteString& location, const foundation::Rect& rect,
                               const foundation::String& title, bool resizeContent, bool topmost)
{
    auto* window = new ReaderWindow(this);
    // These two answer true on failure, while create() and showAndNavigate() below answer false.
    // Deleting the window also takes it off the session's list.
    if (window->init() || window->createView(nullptr)) {
        delete window;
        return false;
    }
    auto* frame = new ReaderFrame(window);
    foundation::String titleText(title);
    titleText.convertToAnsi();
    std::string titleBytes(reinterpret_cast<const char*>(titleText.data()), titleText.byteLength());
    if (!frame->create(rect, titleBytes.c_str(), resizeContent, topmost)) {
        delete window;
        delete frame;
        return false;
    }
    // A relative location is resolved against the main window's document; if that shows none, or
    // resolving fails, the location goes on as given.
    foundation::ByteString target = location;
    const engine::Location* shown =
        mainWindow && mainWindow->view ? mainWindow->view->currentLocation() : nullptr;
    if (shown) {
        engine::Location resolved;
        foundation::ByteString text;
        if (resolved.parseRelative(location, *shown) && resolved.toText(text))
            target = text;
    }
    if (!frame->showAndNavigate(target, false, true)) {
        platform::HWND hwnd = frame->window;
        // With the user data zeroed, messages sent by destroyWindow() no longer find the frame
        // through it, so its closing is left to the call below.
        platform::setWindowLongPtr(hwnd, platform::GWLP_USERDATA, 0);
        platform::destroyWindow(hwnd);
        frame->onClose(); // deletes the window and the frame
        return false;
    }
    // An empty title is replaced by the document's own, read in the ANSI code page; if it has
    // none, the frame keeps the title it was created with.
    if (title.isEmpty()) {
        foundation::ByteString docTitle;
        engine::LibraryDocument* document = window->view->currentDocument();
        if (document && document->source() && document->source()->title(docTitle)) {
            foundation::String text;
            text.assign(docTitle.data(), docTitle.length(), foundation::ansiCodePage());
            text.selectAll();
            frame->setTitle(text);
        }
    } else {
        frame->setTitle(titleText);
    }
    return true;
}

void ReaderSession::addWindow(ReaderWindow* window) { windows.push_back(window); }

void ReaderSession::removeWindow(ReaderWindow* window)
{
    auto it = std::find(windows.begin(), windows.end(), window);
    if (it != windows.end())
        windows.erase(it);
    if (window == mainWindow)
        mainWindow = nullptr;
}

// Windows go first, as their destructors save preferences into the store. The library goes before
// the callback, log and files it was attached to, and the write-back before the store it refers
// to.
void ReaderSession::close()
{
    delete mainWindow; // removes itself from the list
    // Each window's destructor calls removeWindow(), which shortens the list and ends the loop.
    while (!windows.empty())
        delete windows.front();
    windows.clear();
    delete library;
    library = nullptr;
    delete libraryCallback;
    libraryCallback = nullptr;
    globalWriteBack.reset();
    // Reset so that an error read after a failing close is not left over from an earlier call.
    platform::setLastError(platform::ERROR_SUCCESS);
    if (globalStore && globalStore->close()) {
        // The windows are gone: only stderr is left to say it.
        const uint32_t error = platform::getLastError();
        foundation::String path;
        if (appFiles)
            appFiles->globalStorePath(path);
        reportStoreLost(nullptr, StoreKind::Preferences, error, path);
    }
    delete globalStore;
    globalStore = nullptr;
    delete interactionLog;
    interactionLog = nullptr;
    delete appFiles;
    appFiles = nullptr;
}

} // namespace reader
