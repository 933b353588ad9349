// A later job never touches the list file: the owner holds the config
// mutex for its whole run, so the paths go over the pipe to it.
#include "reader/app/device/DeviceSendJob.h"

#include "reader/app/support/AnsiBytes.h"
#include "reader/app/device/DeviceSyncDialog.h"
#include "reader/app/support/ProgramFolder.h"

#include "foundation/ui/DialogHelpers.h"
#include "foundation/shell/ShellHelpers.h"
#include "foundation/containers/Storage.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/pipe/PipeMessage.h"
#include "foundation/stores/AppFiles.h"
#include "platform/controls/ControlTypes.h"
#include "platform/system/Files.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <vector>

namespace reader {

using foundation::String;

namespace {

constexpr int32_t TEXT_SEND_CAPTION = 249;
constexpr int32_t TEXT_HAND_OVER_FAILED = 295;

// Without its text the box is not shown at all, whereas a missing caption is replaced by a fixed
// one. The box has no parent window, so it works before any dialog exists.
void showText(foundation::AppFiles* appFiles, int32_t captionId, int32_t textId, uint32_t type)
{
    String caption, text;
    if (!appFiles || !appFiles->strings.loadString(text, uint32_t(textId)) || !text.convertToAnsi())
        return;
    if (!appFiles->strings.loadString(caption, uint32_t(captionId)) || !caption.convertToAnsi())
        caption = ansiString("Inkvale Reader");
    foundation::messageBox(nullptr, caption, text, type);
}

// The library's errors while the job reads book titles.
class JobLibraryCallback final : public engine::LibraryCallback {
public:
    explicit JobLibraryCallback(foundation::AppFiles* appFiles) : appFiles_(appFiles) {}
    // The error number is used directly as the id of the text to show.
    void showError(int32_t n) override { showText(appFiles_, TEXT_SEND_CAPTION, n, platform::MB_OK | platform::MB_ICONERROR); }
    void showBusyMessage(int32_t) override {}
    void hideBusyMessage() override {}

private:
    foundation::AppFiles* appFiles_;
};

} // namespace

DeviceSendJob::DeviceSendJob() : dialog_(std::make_unique<DeviceSyncDialog>()) {}

// The dialog holds plain pointers to the app files and the library, so it is stopped and destroyed
// here, before the members it uses are.
DeviceSendJob::~DeviceSendJob()
{
    dialog_->stop();
    dialog_.reset();
}

// Loads the resources once, on first need; later calls return at once. A job that hands its paths
// over successfully never gets here.
void DeviceSendJob::openFiles()
{
    if (appFiles_)
        return;
    if (programFolder.isEmpty())
        findProgramFolder(programFolder);
    appFiles_ = std::make_unique<foundation::AppFiles>(programFolder);
    dialog_->appFiles = appFiles_.get();
    dialog_->programFolder = programFolder;
}

// Passes the paths to the job that holds the list. False means that the connection failed or
// closed early; some of the paths may have arrived by then.
bool DeviceSendJob::handOver(const std::vector<String>& paths, bool silent)
{
    foundation::SyncHandle registerEvent;
    registerEvent.createEvent(DEVICE_REGISTER_EVENT, nullptr);
    // Signalled before the channel starts, so that the other side can learn of this job while
    // start is still within its timeout.
    registerEvent.setEvent();
    // Declared before the channel, so the queues are destroyed after it and outlast its use of
    // them.
    foundation::MessageQueue outbound, inbound;
    foundation::PipeChannel channel;
    bool taken = channel.start(outbound, inbound, DEVICE_PIPE, false, false, DEVICE_PIPE_TIMEOUT_MS);
    if (taken) {
        for (const String& path : paths) {
            auto* message = new foundation::PipeFileMessage;
            message->path.assignFrom(path);
            outbound.post(message);
        }
        // False when the channel closed before the owner took them all.
        taken = outbound.waitUntilEmpty();
        channel.stop();
    }
    if (!taken && !silent) {
        openFiles();
        showText(appFiles_.get(), TEXT_SEND_CAPTION, TEXT_HAND_OVER_FAILED, platform::MB_OK | platform::MB_ICONWARNING);
    }
    return taken;
}

// Decides between three roles: run the dialog, update the list without it, or hand the paths to
// the job that holds the list.
bool DeviceSendJob::run(const String& pathsText, bool silent)
{
    String text;
    text.assignFrom(pathsText);
    text.trim();
    foundation::Storage<String> words;
    foundation::splitWords(text, words);
    std::vector<String> paths;
    for (uint32_t i = 0; i < words.count(); ++i)
        if (!words.get(i)->isEmpty())
            paths.push_back(*words.get(i));

    bool owner = false;
    // A silent job does not touch the window event, so it never becomes the owner. Among the
    // others, the one that creates the event owns the window.
    if (!silent)
        windowEvent_.createEvent(DEVICE_WINDOW_EVENT, &owner);
    bool holdsList = false;
    if (!paths.empty() || owner) {
        configMutex_.createMutex(DEVICE_CONFIG_MUTEX, nullptr);
        // The window owner waits as long as it takes, for instance until a silent job has finished
        // with the list. Other jobs only try, since the holder may keep the mutex until its dialog
        // closes, and hand over instead.
        holdsList = configMutex_.wait(owner ? foundation::INFINITE : 0);
    }
    bool done = true;
    if (!holdsList && !paths.empty())
        done = handOver(paths, silent);
    // Another job already owns the window, so its event is signalled, even when there were no
    // paths to send.
    if (!silent && !owner)
        windowEvent_.setEvent();
    // Nothing was locked on this path, so there is no mutex to release. With no paths and no
    // window to own, done is still true.
    if (!holdsList)
        return done;

    openFiles();
    DeviceSyncDialog& dialog = *dialog_;
    dialog.setCardSize(DEVICE_CARD_2MB, DEVICE_BOOK_OVERHEAD, 1);
    if (!silent && owner) {
        // The library keeps using the callback, so both are members, and both are ready before the
        // dialog starts.
        callback_ = std::make_unique<JobLibraryCallback>(appFiles_.get());
        library_ = std::make_unique<engine::DocumentLibrary>();
        library_->attach(callback_.get(), appFiles_.get(), nullptr, nullptr);
        dialog.library = library_.get();
        dialog.windowEvent = windowEvent_.handle();
        dialog.showOrStart();
        // Each path waits for the dialog, which loads the list first.
        for (const String& path : paths)
            if (dialog.waitUntilReady())
                dialog.addBook(path, false);
        // Keeps the mutex held until the window closes, so the list belongs to this job for the
        // dialog's whole life.
        dialog.waitUntilClosed();
    } else {
        String listFile;
        // A list that is not there yet starts empty; one that is there and
        // cannot be read ends the job, so it is not written over.
        const bool listMissing = DeviceSyncDialog::listPath(listFile) &&
                                 !platform::fileExists(platform::PathArg(ansiBytes(listFile)));
        // If the file exists but loadList fails, listMissing is false and done becomes false,
        // which skips both adding and saving.
        done = dialog.loadList() || listMissing;
        if (done) {
            for (const String& path : paths)
                dialog.addBook(path, false);
            // Sending starts only after the list has been saved, so a failed save ends the job
            // with false and sends nothing.
            done = dialog.saveList() && dialog.send(false, true);
        }
    }
    configMutex_.releaseMutex();
    return done;
}

} // namespace reader
