#include "feedloom/app/FeedloomApp.h"

#include "feedloom/app/AnsiText.h"
#include "feedloom/app/FeedloomDialogs.h"
#include "feedloom/app/MainWindow.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/ServerAddresses.h"
#include "feedloom/app/StartupRegistration.h"
#include "platform/Message.h"
#include "platform/system/Paths.h"
#include "platform/Window.h"
#include "platform/controls/Dialog.h"

namespace feedloom {

using namespace platform;

namespace {

// The error log outlives the application object: it stays open until the
// process ends (or the next application object makes its own).
std::unique_ptr<ErrorLog>& processLog()
{
    static std::unique_ptr<ErrorLog> log;
    return log;
}

} // namespace

FeedloomApp::FeedloomApp()
{
    conduitWatcher.app = this;
    gazzelListener.app = this;
    trayThread.app = this;
    catalogueLock.createSemaphore(1, nullptr, nullptr);
    updateLock.createSemaphore(1, nullptr, nullptr);
    stopEvent.createEvent(nullptr, nullptr);

    // Without a registered folder the catalogue registers the program's own
    // (the start-up registration normally has), so the log never lands in
    // the current folder.
    if (catalogue.installFolder().isEmpty())
        catalogue.ensureInstallFolder();
    catalogue.clearCodes();
    const std::string folder = ansiBytes(catalogue.installFolder());
    if (!folder.empty()) {
        const std::string path = joinPath(folder, ERROR_LOG_FILE_NAME);
        processLog().reset();
        processLog() = std::make_unique<ErrorLog>(path.c_str(), true, ERROR_LOG_SIZE_CAP);
        errorLog = processLog().get();
    }

    for (const char* name : CONNECTION_MESSAGE_NAMES)
        if (const UINT id = registerWindowMessage(name))
            connectionMessages.append(id);
}

FeedloomApp::~FeedloomApp()
{
    destroyToolbar(*this);
    stopBackgroundThreads();
    // Exit does not stop an update, but the update uses this object: its
    // requests and its waits for the conduit are cut short and its end is
    // waited for.
    stopUpdate();
    conduitOutbound.discardAndClose();
    conduitInbound.discardAndClose();
    // The update writes the status panel with sent messages until its
    // end: they are served meanwhile, or both threads would wait for ever.
    if (updateThread.handle())
        while (!foundation::waitForHandle(updateThread.handle(), 10)) {
            MSG pending;
            peekMessage(&pending, nullptr, 0, 0, PM_NOREMOVE);
        }
    conduitChannel.stop();
}

void FeedloomApp::loadConfiguration()
{
    catalogue.ensureInstallFolder();
    configLoaded = false;
    catalogue.clearCodes();
    if (catalogue.loadConfig(catalogue.configPath())) {
        configLoaded = true;
        return;
    }
    if (catalogue.errorCode == CONFIG_ERROR_INVALID) {
        showMessage(STRING_CONFIG_INVALID, MB_OK | MB_ICONERROR);
        configLoaded = true;
        return;
    }
    if (catalogue.errorCode != CONFIG_ERROR_NOT_FOUND)
        return;
    catalogue.clearCodes();
    // Nothing to import (117), or no server to import from (118): the
    // defaults then count as loaded and are saved, so the next start finds
    // them instead of starting from nothing again.
    configLoaded = importVersion2Settings(*this) || catalogue.errorCode == CONFIG_ERROR_NOT_FOUND ||
                   catalogue.errorCode == CONFIG_ERROR_MEMORY;
    catalogue.load(catalogue.defaultConfigPath(), false, false);
    catalogue.setProxy(detectProxyMode(ansiBytes(serverAddress(ServerAddress::ConnectionProbe))));
    if (configLoaded)
        saveConfiguration();
}

void FeedloomApp::saveConfiguration()
{
    if (configLoaded && !catalogue.save())
        showMessage(STRING_CONFIG_NOT_SAVED, MB_OK | MB_ICONERROR);
}

void FeedloomApp::runMainDialog(bool visible)
{
    startVisible = visible;
    dialogBoxParam(nullptr, DIALOG_MAIN, nullptr, &mainDialogProc, reinterpret_cast<LPARAM>(this));
    mainWindow = nullptr;
}

void FeedloomApp::showAbout()
{
    showAboutDialog(mainWindow);
}

void FeedloomApp::showConfigurationDialog()
{
    ConfigDialog dialog;
    const bool held = catalogueLock.wait(100);
    dialog.enabled = held;
    const ProxySettings& proxy = catalogue.proxy();
    dialog.proxyMode = proxy.mode;
    dialog.server.assignFrom(proxy.server);
    dialog.userName.assignFrom(proxy.userName);
    dialog.password.assignFrom(proxy.password);
    dialog.syncMode = catalogue.settings().webWhenPdaSync.value;
    dialog.show(mainWindow);
    if (dialog.accepted) {
        ProxySettings chosen;
        chosen.mode = dialog.proxyMode;
        chosen.server.assignFrom(dialog.server);
        chosen.userName.assignFrom(dialog.userName);
        chosen.password.assignFrom(dialog.password);
        catalogue.setProxy(chosen);
        catalogue.settings().webWhenPdaSync.value = dialog.syncMode;
    }
    if (held)
        catalogueLock.releaseSemaphore();
}

HWND FeedloomApp::messageOwner(bool force)
{
    if (!mainWindow)
        return nullptr;
    const bool visible = isWindowVisible(mainWindow);
    if (!force && !visible)
        return nullptr;
    if (!force)
        showWindow(mainWindow, SW_SHOWNORMAL);
    setForegroundWindow(mainWindow);
    return mainWindow;
}

int32_t FeedloomApp::showMessage(uint32_t textId, uint32_t type)
{
    return showResourceMessage(nullptr, messageOwner(false), STRING_CAPTION, textId, type);
}

void FeedloomApp::askQuestion(bool initialBox, uint32_t textId, int32_t& answer, int32_t& remembered)
{
    QuestionDialog question;
    question.doNotAskAgain = initialBox;
    question.title = loadString(STRING_CAPTION);
    question.text = loadString(textId);
    question.show(messageOwner(true));
    answer = question.answer;
    remembered = question.remembered;
}

} // namespace feedloom
