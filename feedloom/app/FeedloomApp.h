// The web-content program's application object: made once by the program's
// entry and kept until the main dialog ends. It holds the catalogue and the
// locks that order the threads (the update lock is always taken before the
// catalogue lock, never the other way), the events and queues of the
// channels, the error log and the figures of the status panel.
#pragma once

#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/core/CriticalSection.h"
#include "feedloom/core/ErrorLog.h"
#include "feedloom/core/WebConnector.h"
#include "foundation/containers/Storage.h"
#include "foundation/system/SyncHandle.h"
#include "foundation/system/Thread.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"
#include "platform/WindowTypes.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace feedloom {

// One line of the publisher's own text in the process's error log.
void logPublisherWarning(const std::string& text);

class FeedloomApp;
struct DueMatrix;
struct PictureEntry;

// A background thread with the application it serves; the thread's
// argument is the record itself.
struct AppThread : foundation::Thread {
    FeedloomApp* app = nullptr;
};

// The tray thread's record: the animation step (TRAY_IDLE, or 0 to 3).
struct TrayThread : AppThread {
    static constexpr int32_t TRAY_IDLE = -1;
    int32_t step = TRAY_IDLE;
    uint8_t flag = 0;
};

struct ToolbarWindows {
    platform::HWND rebar = nullptr;
    platform::HWND toolbar = nullptr;
};

enum : int32_t {
    UPDATE_MODE_MANUAL = 0,
    UPDATE_MODE_TIMER = 1,
    UPDATE_MODE_HANDHELD = 2,
};

inline constexpr const char* CONNECTION_MESSAGE_NAMES[2] = {
    "WM_CONSV_CONNECTION",
    "Nokia.NokiaConnect6.CONNMN.CONNECTED",
};

class FeedloomApp {
public:
    // The catalogue, locks, queues and events, then the error log in the
    // installation folder, then the connection messages.
    FeedloomApp();
    ~FeedloomApp();
    FeedloomApp(const FeedloomApp&) = delete;
    FeedloomApp& operator=(const FeedloomApp&) = delete;

    // Start-up: "config.xml" of the installation folder, else a reset or
    // the first-start defaults. configLoaded tells whether later saves write.
    void loadConfiguration();
    // Writes the catalogue when the configuration was loaded; a failure is
    // shown (10147).
    void saveConfiguration();
    // Runs "DLG_MAIN" modally with no owner; returns when it ends.
    void runMainDialog(bool visible);

    // Dialogs and message boxes (FeedloomDialogs.cpp).
    void showAbout();
    void showConfigurationDialog();
    // No owner while the main window is hidden (unless forced); else the
    // main window, brought to the foreground (a hidden one stays hidden).
    platform::HWND messageOwner(bool force);
    // Caption 10133 over the text of id; the button pressed.
    int32_t showMessage(uint32_t textId, uint32_t type);
    // A question with a box to remember the answer: answer 0 yes, 1 no;
    // remembered the answer when the box was ticked, else 2.
    void askQuestion(bool initialBox, uint32_t textId, int32_t& answer, int32_t& remembered);

    // The main window (MainWindow.cpp, SubscriptionTree.cpp).
    void initMainWindow(platform::HWND window);
    void closeMainWindow(platform::HWND window);
    void onCommand(platform::HWND window, uint32_t command);
    void enableMenuItem(platform::HWND window, uint32_t command, bool enabled);
    void checkMenuItem(platform::HWND window, uint32_t command, bool checked);
    void fillTree();
    void readTreeSelection(platform::HWND window, GazzelSubscription& subscription);
    void saveTreeSelections();
    // The idle or updating look of the toolbar and menu.
    void showUpdating(bool updating);

    // The status panel and the tray icon (StatusPanel.cpp).
    void setStatus(uint32_t textId, GazzelSubscription* subscription);
    void showElapsed(uint32_t textId, uint32_t seconds);
    // "<minutes> min <seconds>".
    static std::string durationText(uint32_t seconds);
    void refreshEstimates(bool held);
    void showEstimatedTime();
    void showNothingToDownload();
    void onPageReceived(int32_t index);
    void showLastSync(platform::HWND window);
    void setTrayIcon(bool modify, int32_t step);
    void removeTrayIcon();
    void onTrayMessage(platform::HWND window, uint32_t mouseMessage);
    // Starts the Gazzel listener, the tray thread and the conduit watcher.
    void startBackgroundThreads();
    // Sets the stop event and joins the background threads (bounded).
    void stopBackgroundThreads();

    // The update run (UpdateRun.cpp, UpdateSteps.cpp). startUpdate drops
    // the request when an update runs; the update thread runs runUpdate.
    void startUpdate(int32_t mode);
    void runUpdate();
    void endUpdate();
    void forceUpdate();
    void stopUpdate();
    void buildDueMatrix(std::vector<bool>& due, DueMatrix& matrix);
    static bool anyItemDue(const DueMatrix& matrix);
    bool refreshTemplates(const DueMatrix& matrix);
    void renderUnfetched(const std::vector<bool>& due, const DueMatrix& matrix);
    bool downloadGazzel(const std::vector<bool>& due, DueMatrix& matrix);
    void onExtractionEvent(int32_t index, int32_t event, int32_t argument, void* pointer);
    bool renderGazzel(GazzelSubscription& subscription, const std::vector<bool>& row,
        foundation::Storage<PictureEntry>* images);
    bool buildGazzelPrc(GazzelSubscription& subscription);
    void clearFailures();
    void resetBuiltFlags();
    bool failedNamesQuery(foundation::String& out);
    // The subscription or one of its items failed in this update.
    static bool hasFailed(const GazzelSubscription& subscription);
    // The end of an update on the status line: completed or stopped, its
    // time, and how many subscriptions failed and which.
    void showUpdateEnd(bool stopped, uint32_t seconds);
    // A failed subscription's tree entry says so until the next update.
    void markFailedInTree();
    // Asks once whether a usage-log host may receive its counters.
    bool confirmUploadHost(const foundation::String& url);
    void startConduitWatcher();

    // The conduit exchange of an update (ConduitExchange.cpp). Each waits
    // until the channel has taken what was queued before; false when the
    // outbound queue was closed. The list: per subscription in catalogue
    // order 6 (due, and online or rebuilt from stored data), else 4 or 1
    // by whether its book exists; then 3 with the temporary log path, 7.
    bool sendConduitFileList(const std::vector<bool>& due, const DueMatrix& matrix);
    // One book message: command (2 built anew, 4 not rebuilt), or 1
    // whatever was asked when the book file is missing.
    bool sendPrcToConduit(GazzelSubscription& subscription, int32_t command);
    // Registers and removes what the Gazzel listener queued, when the
    // catalogue lock is free at once (GazzelListener.cpp); the count done.
    int32_t registerQueuedGazzel();

    // Outside programs (SyncPrograms.cpp), each started and left to run;
    // a missing entry or program starts nothing and says nothing.
    // The handheld sync manager, hidden, with "/syncnow".
    void startCeSync();
    // "zevoepocsync.exe -connect" of the installation folder.
    void startEpocSync();
    // "zevozdqsync.exe -s -i <book>" of the installation folder.
    void sendToPendra(const foundation::String& bookPath);
    // "ZevoCeSendEbook.exe -s -w <book>" beside the running program, hidden.
    void sendToCasio(const foundation::String& bookPath);
    // The send program of the catalogue's device type for a book built
    // after a download: sendToPendra for "Pendra", sendToCasio for
    // "CasioBE300" (ASCII case ignored), else nothing.
    void sendToDeviceType(const foundation::String& bookPath);
    // The reader once with "/sendtopda=quillox /silent" and every book
    // marked in builtFlags, when the desktop manager and the reader are
    // installed.
    void sendToDevice();

    // Going online for an update (InternetConnection.cpp), on the update
    // thread. openInternet: false only when the update must end (no
    // connection); unwanted or skipped, the update goes on offline.
    bool openInternet(bool wanted);
    // True when this update (by updateMode) is to run without the internet.
    bool skipInternet();
    // A download's result that needs the user: 102 and 109 are told once
    // per update, 103 asks for the proxy login. True when the caller is to
    // repeat the download; never true, and nothing shown, in timer mode.
    bool handleWebResult(WebConnector& connector, const foundation::String& resolvedUrl, int32_t code,
                         int32_t mode);
    // The catalogue's proxy settings onto the connector.
    void applyProxy(WebConnector& connector);
    // The weekly check for a newer version (UpdateCheck.cpp), on the update
    // thread with the catalogue held; only while internetOpen.
    void checkForUpdate();

    AppThread conduitWatcher;
    AppThread gazzelListener;
    TrayThread trayThread;
    DueMatrix* dueMatrix = nullptr;
    foundation::SyncHandle catalogueLock;
    GazzelCatalogue catalogue;
    bool configLoaded = false;
    int32_t updateMode = UPDATE_MODE_MANUAL;
    foundation::SyncHandle updateLock;
    AppThread updateThread;
    std::unique_ptr<WebConnector> webConnector;
    foundation::PipeChannel conduitChannel;
    foundation::MessageQueue conduitOutbound;
    foundation::MessageQueue conduitInbound;
    bool internetOpen = false;
    bool serverNotFoundShown = false;
    foundation::SyncHandle stopEvent;
    ErrorLog* errorLog = nullptr;
    foundation::Storage<uint32_t> connectionMessages;
    foundation::Storage<bool> builtFlags;
    float estimatedSeconds = 0.0f;
    float shownSeconds = -1.0f;
    int32_t shownSize = -1;
    bool detailsShown = true;
    int32_t savedTreeWidth = 0;
    // What hiding the details took off the window's width.
    int32_t detailsNarrowing = 0;
    bool startVisible = true;
    ToolbarWindows toolbar;
    platform::HWND mainWindow = nullptr;
    // How often a handheld sync was asked for (the sync programs count it).
    std::atomic<int32_t> epocSyncRequests {0};

private:
    // The Stop command runs on the GUI thread while the update thread makes
    // and deletes its connector: Stop reaches it only through this pointer,
    // set and cleared under the lock.
    CriticalSection stopLock_;
    WebConnector* stoppable_ = nullptr;
    bool stopRequested_ = false;
    // Per subscription: its page was rendered in this update's extraction.
    std::vector<bool> renderedFlags_;
    // One template into file, asked again while handleWebResult wants it;
    // true on result 0.
    bool downloadTemplate(const foundation::String& address, foundation::File& file);
};

} // namespace feedloom
