// The EPOC transfer. Every request is followed by a wait for its
// notification with the request's own time-out, so a server that falls
// silent costs at most that time. Records hold 260 characters: a path or a
// name that does not fit, or that the Psion server's ANSI page cannot
// spell, fails the transfer instead of reaching the device changed.
#include "launcher/EpocClient.h"

#include "foundation/files/File.h"
#include "foundation/shell/ShellHelpers.h"
#include "launcher/AnsiText.h"
#include "launcher/DialogThread.h"
#include "launcher/PathText.h"
#include "launcher/ProgressDialog.h"
#include "launcher/ReaderSettings.h"
#include "launcher/Resources.h"
#include "platform/Message.h"
#include "platform/controls/ControlTypes.h"
#include "platform/kernel/Event.h"
#include "platform/system/Files.h"
#include "platform/system/Text.h"

#include <algorithm>
#include <cstdio>
#include <vector>
#include <cstring>
#include <mutex>

namespace launcher {

using foundation::String;
namespace epoc = platform::epoc;

namespace {

// Copies a book to a device through a connectivity server whose requests finish asynchronously. A
// method packs its paths into records, issues one request and then waits until the sink has stored
// the answer and set the shared event. The sink keeps just the latest number and status under its
// mutex, so each request is waited for before the next is made. The transfer runs in a fixed
// order: connect, pass on the reader's name, find the library folder, copy under a temporary name,
// rename, disconnect. The drive list and the folders are remembered for one connection only.
constexpr uint32_t kRegisterWaitMs = 1000;
constexpr uint32_t kConnectWaitMs = 30000;
constexpr uint32_t kRequestWaitMs = 5000;
constexpr uint32_t kCopyStepWaitMs = 8000;
constexpr uint32_t kDisconnectWaitMs = 1000;
constexpr uint32_t kLongestDriveList = 260;
constexpr int32_t kCancelWarning = 48;
constexpr int32_t kLinkError = 125;
constexpr int32_t kServerError = 126;
constexpr int32_t kStatusLinkLost = 2250;

// The characters of text that the ANSI page cannot spell, each once in
// their order, as "U+0392, U+03B9": a message box, in that page too, could
// not show them themselves.
std::u16string charactersOutsideAnsi(const std::u16string& text)
{
    // For U+0392 twice and then U+03B9, on a page that has neither, the result is "U+0392,
    // U+03B9".
    std::u16string out;
    std::vector<uint32_t> seen;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool pair = text[i] >= 0xD800 && text[i] < 0xDC00 && i + 1 < text.size();
        const std::u16string one = text.substr(i, pair ? 2 : 1);
        // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600.
        const uint32_t code = pair ? 0x10000 + ((uint32_t(text[i]) - 0xD800) << 10) + (uint32_t(text[i + 1]) - 0xDC00)
                                   : uint32_t(text[i]);
        i += pair ? 1 : 0;
        const std::string utf8 = platform::utf16ToUtf8(one);
        // The round trip through the ANSI page finds substitutes as well as losses: a character
        // replaced by a similar one or by a question mark comes back different.
        if (platform::ansiToUtf8(platform::utf8ToAnsi(utf8)) == utf8 ||
            std::find(seen.begin(), seen.end(), code) != seen.end())
            continue;
        seen.push_back(code);
        // The longest piece, ", U+10FFFF", takes 10 characters and the terminator, so 16 are
        // enough.
        char name[16];
        std::snprintf(name, sizeof name, "%sU+%04X", out.empty() ? "" : ", ", unsigned(code));
        for (const char* c = name; *c; ++c)
            out.push_back(char16_t(*c));
    }
    return out;
}

} // namespace

// Records each notification, its number and status, and sets the client's
// event. It lives inside its client, so counting references does nothing.
class NotificationSink final : public epoc::EpocSink {
public:
    // The event is borrowed: the client creates it and closes it.
    explicit NotificationSink(platform::Handle event) : event_(event) {}

    // Whatever interface is asked for, the answer is this one sink.
    int32_t queryInterface(const epoc::Guid&, void** out) override
    {
        if (!out)
            return epoc::E_POINTER;
        *out = static_cast<epoc::EpocSink*>(this);
        return epoc::S_OK;
    }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }

    void notify(uint32_t method, int32_t status) override { record(method, status); }

    void progress(int32_t status, uint16_t value, int32_t* cancel) override
    {
        {
            // The lock ends with this block because record() takes the same mutex, which is not
            // recursive. The value is stored before record() sets the event, so the woken client
            // reads the new position.
            std::lock_guard lk(m_);
            progress_ = value;
        }
        // The server may send several notes before the client's wait looks
        // at them, so a cancel is answered from the dialog itself.
        if (dialog && dialog->isCancelled())
            cancelRequest = true;
        // The server learns of a cancel only through this answer, so one noted in copySteps takes
        // effect at the next progress call.
        if (cancel)
            *cancel = cancelRequest.load() ? 1 : 0;
        record(epoc::EPOC_PROGRESS, status);
    }

    void text(uint32_t method, int32_t status, const uint8_t* bytes, uint32_t length) override
    {
        if (method == epoc::EPOC_DRIVES) {
            std::lock_guard lk(m_);
            // Null bytes store an empty list, which driveLetters() then refuses.
            drives_.assign(reinterpret_cast<const char*>(bytes), bytes ? length : 0);
        }
        record(method, status);
    }

    // The number recorded last and whether it succeeded; cleared.
    uint32_t take(bool* ok)
    {
        // Returns 0 when nothing was recorded since the last call. The status is not cleared, so
        // ok has a meaning only beside a non-zero number. Of two notifications recorded before one
        // call, the later one is returned.
        std::lock_guard lk(m_);
        const uint32_t n = number_;
        if (ok)
            *ok = status_ == 0;
        number_ = 0;
        return n;
    }
    uint16_t progressValue()
    {
        std::lock_guard lk(m_);
        return progress_;
    }
    std::string driveText()
    {
        std::lock_guard lk(m_);
        return drives_;
    }

    // Atomic because progress() and the client's copy loop both touch it without the mutex.
    std::atomic<bool> cancelRequest {false};
    DialogThread* dialog = nullptr; // the copy's, while it runs

private:
    void record(uint32_t method, int32_t status)
    {
        {
            std::lock_guard lk(m_);
            number_ = method;
            status_ = status;
            if (status != 0)
                errors_.setError(status == kStatusLinkLost ? kLinkError : kServerError);
        }
        // Set after the number is stored and the lock released, so a client woken by it finds the
        // notification and need not wait for the mutex.
        platform::setEvent(event_);
    }

    platform::Handle event_;
    std::mutex m_;
    uint32_t number_ = 0;
    int32_t status_ = 0;
    uint16_t progress_ = 0;
    std::string drives_;
    foundation::ErrorState errors_;
};

// The event is declared before the sink in the class and so is created first; the sink's
// constructor needs the finished handle. It is a manual-reset event, hence the explicit reset in
// waitNotification().
EpocClient::EpocClient(bool nokia)
    : nokia_(nokia), event_(platform::createEvent(true, false, nullptr)), sink_(std::make_unique<NotificationSink>(event_))
{
}

EpocClient::~EpocClient()
{
    // Comes before closing the handle, since disconnecting still waits on the event and the sink
    // still sets it. After a finished transfer there is no server left and this does nothing.
    disconnect();
    if (event_)
        platform::closeHandle(event_);
}

uint32_t EpocClient::waitNotification(uint32_t timeoutMs, bool* ok)
{
    // Set first, so that a time-out or a failed wait leaves it false.
    if (ok)
        *ok = false;
    for (;;) {
        const uint32_t r = platform::msgWaitForMultipleObjects(1, &event_, false, timeoutMs, platform::QS_ALLINPUT);
        if (r == platform::WAIT_OBJECT_0) {
            // Reset before the take. In the other order, a notification recorded between the two
            // would lose its signal and lie unseen until the time-out.
            platform::resetEvent(event_);
            if (const uint32_t n = sink_->take(ok))
                return n;
            // A signal without a number belongs to a notification already taken: it was stored
            // after the earlier signal's reset but before that take, and set the event afterwards.
            continue;
        }
        // A time-out and a failed wait both end here, and callers cannot tell them apart.
        if (r != platform::WAIT_OBJECT_0 + 1)
            return 0;
        // The server's windows and ours keep working while we wait.
        platform::MSG msg;
        // The queue is emptied completely, because the wait wakes for new input only and would
        // sleep over messages left behind.
        while (platform::peekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE)) {
            platform::translateMessage(&msg);
            platform::dispatchMessage(&msg);
        }
    }
}

// For requests where the next notification will do, whatever its number.
bool EpocClient::awaitAny(uint32_t timeoutMs)
{
    bool ok = false;
    return waitNotification(timeoutMs, &ok) != 0 && ok;
}

// Other notifications are dropped together with their status, and each one starts the time-out
// afresh. The awaited number with a failure status returns false at once.
bool EpocClient::awaitNumber(uint32_t number, uint32_t timeoutMs)
{
    for (;;) {
        bool ok = false;
        const uint32_t n = waitNotification(timeoutMs, &ok);
        if (n == 0)
            return false;
        if (n == number)
            return ok;
    }
}

// A failure may leave server_ set and half connected; connect() clears that with disconnect()
// before it tries again or gives up.
bool EpocClient::connectOnce()
{
    void* created = nullptr;
    const epoc::Guid& clsid = nokia_ ? epoc::CLSID_NOKIA_CONNECT : epoc::CLSID_PSION_CONNECT;
    const epoc::Guid& iid = nokia_ ? epoc::IID_NOKIA_CONNECT : epoc::IID_PSION_CONNECT;
    if (!event_ || epoc::coCreateInstance(clsid, epoc::CLSCTX_INPROC_SERVER, iid, &created) != epoc::S_OK || !created)
        return false;
    server_ = static_cast<epoc::EpocServer*>(created);
    // The sink is registered first, since the answers to all later requests arrive through it.
    if (server_->registerSink(sink_.get()) != epoc::S_OK || !awaitAny(kRegisterWaitMs))
        return false;
    if (server_->connect() != epoc::S_OK || !awaitNumber(epoc::EPOC_CONNECTED, kConnectWaitMs))
        return false;
    // The request that follows connecting: its answer is not used.
    if (server_->queryMachine() == epoc::S_OK)
        awaitAny(kConnectWaitMs);
    return true;
}

// Also used on a half-made connection; with no server it returns at once.
void EpocClient::disconnect()
{
    if (!server_)
        return;
    // Waits for the answer before the release, but goes on without it after the time-out.
    if (server_->disconnect() == epoc::S_OK)
        awaitAny(kDisconnectWaitMs);
    server_->release();
    server_ = nullptr;
    // These describe the device just left, so a new connection must look them up again.
    drives_.reset();
    library_.reset();
    readerFolder_.reset();
}

// A failed Psion connection is final after one try. For Nokia the user is asked, and each OK
// starts another complete attempt.
bool EpocClient::connect()
{
    for (;;) {
        if (connectOnce())
            return true;
        disconnect();
        if (!nokia_ || showMessage(103, 14, platform::MB_OKCANCEL) != platform::IDOK)
            return false;
    }
}

// Asks the server once per connection; later calls use the stored letters.
bool EpocClient::driveLetters()
{
    if (drives_)
        return true;
    if (server_->readDrives() != epoc::S_OK || !awaitNumber(epoc::EPOC_DRIVES, kRequestWaitMs))
        return false;
    const std::string list = sink_->driveText();
    if (list.empty() || list.size() > kLongestDriveList)
        return false;
    // Each drive takes four characters of the list, the first being its letter: a list of 8 gives
    // the characters at 0 and 4.
    std::string letters;
    for (size_t i = 0; i < list.size(); i += 4)
        letters.push_back(list[i]);
    drives_ = letters;
    return true;
}

// Packs a path or name in the encoding of the chosen server; on false nothing may be sent.
bool EpocClient::record(uint32_t kind, const std::u16string& text, epoc::EpocRecord& out) const
{
    out = epoc::EpocRecord();
    out.kind = kind;
    // The length stays below the array size because neither branch writes a terminator: at least
    // one place after the text keeps what the fresh record holds. An embedded zero is refused, as
    // it would cut the text short.
    if (text.size() >= epoc::EPOC_RECORD_CHARS || text.find(u'\0') != std::u16string::npos)
        return false;
    if (nokia_) {
        std::copy(text.begin(), text.end(), out.wide);
        return true;
    }
    const std::string utf8 = platform::utf16ToUtf8(text);
    const std::string ansi = platform::utf8ToAnsi(utf8);
    // The length is tested again in bytes: on a double-byte page 200 characters can need 400
    // bytes.
    if (platform::ansiToUtf8(ansi) != utf8 || ansi.size() >= epoc::EPOC_RECORD_CHARS)
        return false;
    std::memcpy(out.ansi, ansi.data(), ansi.size());
    return true;
}

// Tries the folder on each drive in the server's order and returns the first path whose listing
// has entries. A drive that fails or does not answer is passed over.
std::optional<std::u16string> EpocClient::findFolder(uint32_t subPathId, bool create)
{
    if (!driveLetters())
        return std::nullopt;
    const std::u16string sub = platform::utf8ToUtf16(platform::ansiToUtf8(loadText(subPathId)));
    for (char letter : *drives_) {
        // The cast through uint8_t keeps a byte above 127 from being sign-extended into another
        // character.
        const std::u16string path = std::u16string(1, char16_t(uint8_t(letter))) + u":\\" + sub;
        epoc::EpocRecord r;
        epoc::EpocFolderList found;
        if (!record(epoc::EPOC_DEVICE_PATH, path, r) || server_->listFolder(r, &found) != epoc::S_OK)
            continue;
        // The count is read only after the notification has reported the listing finished.
        if (awaitNumber(epoc::EPOC_FOLDER_LISTED, kRequestWaitMs) && found.entries > 0)
            return path;
    }
    if (!create)
        return std::nullopt;
    // A new folder is made on C:, whichever drives were searched.
    const std::u16string path = u"C:\\" + sub;
    epoc::EpocRecord r;
    if (!record(epoc::EPOC_DEVICE_PATH, path, r) || server_->makeFolder(r) != epoc::S_OK ||
        !awaitNumber(epoc::EPOC_FOLDER_MADE, kRequestWaitMs))
        return std::nullopt;
    return path;
}

// Both records are built before anything is sent, so a path that does not fit costs no request.
bool EpocClient::copyBook(const std::u16string& from, const std::u16string& to, DialogThread* dialog, bool* cancelled)
{
    epoc::EpocRecord pc, device;
    if (!record(epoc::EPOC_PC_PATH, from, pc) || !record(epoc::EPOC_DEVICE_PATH, to, device))
        return false;
    // Cleared before each copy, or an earlier cancel would stop this one at its first progress
    // call.
    sink_->cancelRequest = false;
    sink_->dialog = dialog;
    const bool ok = copySteps(pc, device, dialog);
    // Withdrawn so that a late progress call cannot reach a dialog that may be gone by then.
    sink_->dialog = nullptr;
    // A cancel outweighs the server's result: a copy that finished just as the user cancelled
    // still counts as cancelled, and transfer() deletes it.
    if (sink_->cancelRequest) {
        errors_.setWarning(kCancelWarning);
        if (cancelled)
            *cancelled = true;
        return false;
    }
    return ok;
}

// The time-out limits the gap between notifications, not the whole copy, so a long book may take
// any time while progress keeps coming.
bool EpocClient::copySteps(const epoc::EpocRecord& pc, const epoc::EpocRecord& device, DialogThread* dialog)
{
    if (server_->copyToDevice(pc, device) != epoc::S_OK)
        return false;
    for (;;) {
        bool ok = false;
        const uint32_t n = waitNotification(kCopyStepWaitMs, &ok);
        if (n == 0)
            return false;
        if (n == epoc::EPOC_COPY_DONE)
            return ok;
        // Without a dialog a progress note merely restarts the wait.
        if (n != epoc::EPOC_PROGRESS || !dialog)
            continue;
        dialog->setPosition(sink_->progressValue());
        // Only the request is noted here; the loop goes on until the server ends the copy or falls
        // silent.
        if (dialog->isCancelled())
            sink_->cancelRequest = true;
    }
}

bool EpocClient::renameOnDevice(const std::u16string& from, const std::u16string& to)
{
    epoc::EpocRecord a, b;
    // The short circuit sends the request only when both paths fit their records.
    return record(epoc::EPOC_DEVICE_PATH, from, a) && record(epoc::EPOC_DEVICE_PATH, to, b) &&
           server_->renameFile(a, b) == epoc::S_OK && awaitNumber(epoc::EPOC_RENAMED, kRequestWaitMs);
}

bool EpocClient::deleteOnDevice(const std::u16string& path)
{
    epoc::EpocRecord r;
    return record(epoc::EPOC_DEVICE_PATH, path, r) && server_->deleteFile(r) == epoc::S_OK &&
           awaitNumber(epoc::EPOC_DELETED, kRequestWaitMs);
}

// With target A.prc and copy A.prc.tmp: A.prc becomes A.prc.old, A.prc.tmp becomes A.prc, then
// A.prc.old is deleted. If the second step fails, A.prc.old gets its name back.
bool EpocClient::replaceWithCopy(const std::u16string& copy, const std::u16string& target)
{
    const std::u16string kept = target + u".old";
    deleteOnDevice(kept); // left by a run that was killed
    // False when there was no book to move; then there is nothing to restore or delete either.
    const bool hadOld = renameOnDevice(target, kept);
    if (!renameOnDevice(copy, target)) {
        if (hadOld)
            renameOnDevice(kept, target);
        return false;
    }
    if (hadOld)
        deleteOnDevice(kept);
    return true;
}

// Optional work: every failure just ends it, and transfer() goes on to copy the book.
void EpocClient::readerSettings()
{
    readerFolder_ = findFolder(102, false);
    if (!readerFolder_)
        return;
    const std::optional<std::string> temp = platform::makeTempFile("zqv");
    if (!temp)
        return;
    const std::u16string tempPath = platform::utf8ToUtf16(*temp);
    std::u16string name;
    epoc::EpocRecord pc, device;
    // The server copies from file to file, so the settings pass through a temporary file on the
    // PC. The device record comes first here, the reverse of copyToDevice().
    if (record(epoc::EPOC_PC_PATH, tempPath, pc) &&
        record(epoc::EPOC_DEVICE_PATH, *readerFolder_ + u"\\zevoreader.ini2", device) &&
        server_->copyFromDevice(device, pc) == epoc::S_OK && awaitNumber(epoc::EPOC_COPY_DONE, kCopyStepWaitMs)) {
        // Local to this block, so the file object is gone before the temporary file is deleted
        // below.
        foundation::File file;
        uint8_t bytes[3 + 2 * kSettingsNameChars];
        if (file.openWide(tempPath.c_str(), 41, 0))
            name = readerNameOfSettings(bytes, file.read(bytes, sizeof bytes));
    }
    // Done whether or not the copy succeeded, since makeTempFile() has already left a file behind.
    platform::deleteFile(platform::PathArg::native(*temp));
    epoc::EpocRecord named;
    if (!name.empty() && record(epoc::EPOC_NAME, name, named) && server_->takeName(named) == epoc::S_OK)
        awaitNumber(epoc::EPOC_NAME_TAKEN, kRequestWaitMs);
}

// Each return after connecting must disconnect and close the client's own dialog; a dialog passed
// in stays open for its caller.
bool EpocClient::transfer(const String& bookPath, DialogThread* dialog)
{
    if (!connect())
        return false;
    readerSettings();

    std::unique_ptr<ProgressDialog> own;
    if (!dialog) {
        own = std::make_unique<ProgressDialog>(loadString(103), loadString(11));
        // If the dialog cannot start, the pointer stays null and the book is copied without
        // progress display.
        if (own->start(nullptr))
            dialog = own.get();
    }
    if (dialog) {
        dialog->setRange(100);
        dialog->setPosition(0);
    }

    bool copied = false, cancelled = false;
    library_ = findFolder(101, true);
    String stripped(bookPath);
    // Only the name on the device loses its copy number; the copy still reads from the full
    // bookPath.
    foundation::stripCopyNumber(stripped);
    const std::u16string name = fileNameOf(wideOf(stripped), true);
    // The Psion server's ANSI page cannot hold every name: the user is told
    // which characters to leave out instead of a bare failure.
    const std::u16string unstorable = nokia_ ? std::u16string() : charactersOutsideAnsi(name);
    if (!unstorable.empty()) {
        showMessageWith(103, 111, unstorable, platform::MB_ICONERROR);
        disconnect();
        if (own)
            own->close();
        return false;
    }
    if (library_) {
        // Copied under a name of its own, the book takes its name only once
        // whole: a failed or cancelled copy leaves the book there as it was.
        const std::u16string target = *library_ + u"\\" + name;
        const std::u16string copy = target + u".tmp";
        copied = copyBook(wideOf(bookPath), copy, dialog, &cancelled) && replaceWithCopy(copy, target);
        // Removes a partial copy, and also a whole one that was cancelled or could not take the
        // book's name.
        if (!copied)
            deleteOnDevice(copy);
    }
    // A cancel was the user's own choice and gets no error message. A missing library folder does
    // reach this one.
    if (!copied && !cancelled)
        showMessage(103, 105, platform::MB_ICONERROR);
    disconnect();
    if (own)
        own->close();
    return copied;
}

bool transferToPsion(const String& bookPath, DialogThread* dialog)
{
    return EpocClient(false).transfer(bookPath, dialog);
}

bool transferToNokia(const String& bookPath, DialogThread* dialog)
{
    return EpocClient(true).transfer(bookPath, dialog);
}

} // namespace launcher
