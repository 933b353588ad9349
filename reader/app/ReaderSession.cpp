/*
 * Builds and tears down what the reader windows share: program files, interaction log, global
 * store, library and library callback. openIn makes the files, log and store and then the main
 * window; createLibrary needs that window's controller, so it has work to do only once mainWindow
 * is set. The session owns these objects through raw pointers, and close deletes them, users
 * before the things they use.
 */
#include "reader/app/ReaderSession.h"

#include "reader/app/ProgramFolder.h"
#include "reader/app/ReaderLibraryCallback.h"
#include "reader/app/ReaderController.h"
#include "reader/app/ReaderWindow.h"

#include "foundation/TempFiles.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/stores/GlobalStore.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/InteractionLog.h"

#include <algorithm>

namespace reader {

void ReaderLibraryCallback::showError(int32_t n)
{
    if (controller_ && appFiles_)
        controller_->messageBox(-1, n, MESSAGE_ERROR);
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
    globalStore = new foundation::GlobalStore;
    if (globalStore->openIn(*appFiles, false))
        return true;
    // Set before init runs, so code called from init can already reach the main window through the
    // session.
    mainWindow = new ReaderWindow(this);
    return mainWindow->init();
}

bool ReaderSession::createLibrary(platform::HWND window)
{
    // openIn can succeed without making a main window; there is then no view to build, and that
    // counts as success.
    if (!mainWindow)
        return true;
    library = new engine::DocumentLibrary;
    libraryCallback = new ReaderLibraryCallback(mainWindow->controller, appFiles);
    library->attach(libraryCallback, appFiles, globalStore, interactionLog);
    return mainWindow->createView(window);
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

void ReaderSession::close()
{
    delete mainWindow; // removes itself from the list
    // Each window has to leave the list through removeWindow as it is deleted, or this loop would
    // delete the same one again.
    while (!windows.empty())
        delete windows.front();
    windows.clear();
    // attach gave the library the callback, files, store and log, so it goes before all of them.
    delete library;
    library = nullptr;
    delete libraryCallback;
    libraryCallback = nullptr;
    if (globalStore)
        globalStore->close();
    delete globalStore;
    globalStore = nullptr;
    delete interactionLog;
    interactionLog = nullptr;
    delete appFiles;
    appFiles = nullptr;
}

} // namespace reader
