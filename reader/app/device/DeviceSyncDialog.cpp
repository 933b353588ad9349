// The list lock is a recursive unnamed mutex: addBook and send call
// recompute while they hold it. Neither thread ever sends a message to the
// other's window while it holds the lock; the controls are refreshed by a
// command posted to the dialog, so the two threads cannot wait on each other.
#include "reader/app/device/DeviceSyncDialog.h"

#include "reader/app/support/AnsiBytes.h"
#include "reader/app/dialogs/DialogResources.h"
#include "reader/app/device/FileBundle.h"
#include "reader/app/device/TitleFile.h"

#include "foundation/shell/CommandLine.h"
#include "foundation/system/DateTime.h"
#include "foundation/ui/DialogHelpers.h"
#include "foundation/files/SpecialFolders.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/pipe/PipeMessage.h"
#include "foundation/stores/AppFiles.h"
#include "foundation/xml/XmlParser.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/Controls.h"
#include "platform/controls/Dialog.h"
#include "platform/gfx/Surface.h"
#include "platform/system/Files.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/system/ReplaceWriter.h"
#include "platform/system/ShellOpen.h"
#include "platform/system/Time.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <algorithm>
#include <optional>

namespace reader {

using foundation::String;
using namespace platform;

namespace {

// Posted to the dialog by the other threads.
constexpr int32_t COMMAND_REFRESH = 0x7F01;
constexpr int32_t COMMAND_TO_FRONT = 0x7F02;

// setCardSize refuses a smaller card, so cardSize_ stays well above CARD_RESERVE and the unsigned
// subtraction in send cannot wrap.
constexpr uint32_t SMALLEST_CARD = 0x100000;
constexpr uint32_t CARD_RESERVE = 0x10000;
constexpr int32_t GAZZEL_BOOK_TYPE = 257;
// These files go into every bundle ahead of the books. setCardSize takes their sizes off the
// card's room and treats a missing one as nothing fitting.
constexpr const char* DEVICE_FILES[] = {"reader.kx7", "InkvaleCommonRezQwz.prc", "help.prc"};

// Only A to Z fold, by setting bit 0x20 ('A' 0x41 becomes 'a' 0x61). Accented letters keep their
// case, so paths that differ only there count as different books.
char16_t lowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c | 0x20) : c; }

bool sameNoCase(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

String nameText(const char* name)
{
    return ansiString(name);
}

bool nameIs(const String& text, const char* name) { return asciiEqualNoCase(ansiBytes(text), name); }

// ".lst" fields are separated by ';' and ended by CR LF.
std::string listField(std::string text)
{
    // The separators are dropped, not escaped: a title "A;B" goes out as "AB". Left in, it would
    // split into an extra field or line of the list.
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == ';'; }),
        text.end());
    return text;
}

// Two letters or digits of the title text, picked by a digest of the whole
// text, so that sends of other books get other names.
std::string nameCharacters(const std::string& title)
{
    std::string pool;
    for (char c : title)
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            pool.push_back(c);
    // The modulo below needs a pool that is not empty, so a title without ASCII letters or digits
    // gets a fixed pair.
    if (pool.empty())
        return "00";
    // A 32-bit FNV-1a hash over all bytes of the title, punctuation included; the product is meant
    // to wrap modulo 2^32.
    uint32_t h = 2166136261u;
    for (unsigned char c : title)
        h = (h ^ c) * 16777619u;
    // The digest is read as two digits in base n. With n = 10 and a digest of 123, the characters
    // at 3 and 2 are taken (123 % 10, then 12 % 10).
    const size_t n = pool.size();
    return {pool[h % n], pool[(h / n) % n]};
}

std::string kilobytes(int64_t bytes, const std::string& unit)
{
    // The magnitude is divided and the sign put back in front, so both directions round toward
    // zero: 1536 gives "1" and -1536 gives "-1".
    const std::string digits = std::to_string((bytes < 0 ? -bytes : bytes) / 1024);
    return (bytes < 0 ? "-" : "") + digits + " " + unit;
}

// Fills one attribute from a copy, so that the encoding and selection set for the parser do not
// touch the caller's value. An attribute whose name node cannot be added is left out without word
// to the caller.
void buildAttribute(foundation::XmlParser& parser, int32_t element, const char* name, const String& value)
{
    if (parser.addAttributeNode(element, nameText(name)) < 0)
        return;
    String copy;
    copy.assignFrom(value);
    if (copy.kind() == foundation::KIND_UNSET)
        copy.setEncoding(foundation::ansiCodePage());
    copy.selectAll();
    parser.readAttributeValue(element, copy, false);
}

// Returns the new element's index, or a negative number when it could not be added; callers must
// test it before adding attributes or children.
int32_t buildElement(foundation::XmlParser& parser, int32_t parent, const char* name)
{
    const int32_t index = parser.addElementNode(parent, nameText(name));
    if (index >= 0)
        parser.node(index).closed = 1;
    return index;
}

} // namespace

// Holds the list lock for a scope. A nested Lock on the same thread takes the mutex once more and
// gives back only its own hold, so the list stays locked until the outermost one goes.
struct DeviceSyncDialog::Lock {
    explicit Lock(DeviceSyncDialog& d) : lock(d.listLock_) { lock.wait(INFINITE); }
    ~Lock() { lock.releaseMutex(); }
    foundation::SyncHandle& lock;
};

// Only the synchronisation objects are made here. The dialog thread starts in showOrStart, and the
// listener starts from initDialog on that thread.
DeviceSyncDialog::DeviceSyncDialog() : SkinnedDialog(DIALOG_DEVICE_SYNC, 82)
{
    listLock_.createMutex(nullptr, nullptr);
    dialogReady_.createEvent(nullptr, nullptr);
    stopEvent_.createEvent(nullptr, nullptr);
}

DeviceSyncDialog::~DeviceSyncDialog() { stop(); }

// The dialog thread has to end first, because it is the one that may start the listener; only then
// is the listener's handle settled. The stop event then wakes the listener out of its endless
// wait.
void DeviceSyncDialog::stop()
{
    if (HWND w = shown_.load())
        postMessage(w, WM_CLOSE, 0, 0);
    waitUntilClosed();
    stopEvent_.setEvent();
    if (listenerThread_.handle())
        foundation::waitForHandle(listenerThread_.handle(), INFINITE);
}

bool DeviceSyncDialog::listPath(String& path)
{
    String folder;
    if (!foundation::getMyEBooksFolder(folder))
        return false;
    std::u16string units = foundation::unitsOf(folder) + u"/Quillox";
    if (!platform::fileExists(PathArg(std::u16string_view(units))))
        platform::createDirectory(PathArg(std::u16string_view(units)));
    units += u"/kx7config.xml";
    path = foundation::stringOfUnits(units);
    return true;
}

std::string DeviceSyncDialog::deviceFile(const char* name) const
{
    return ansiBytes(programFolder) + "quillox/" + name;
}

// On failure the output keeps what it held, so callers that ignore the result start with an empty
// string and simply show no text.
bool DeviceSyncDialog::loadAnsi(int32_t n, std::string& out) const
{
    String text;
    if (!loadText(n, text))
        return false;
    out = ansiBytes(text);
    return true;
}

// The file is examined before the lock is taken, so that slow disk access does not hold up the
// other thread. The duplicate check and the insertion then share one lock, otherwise both threads
// could add the same path.
bool DeviceSyncDialog::addBook(const String& path, bool keepMissing)
{
    const std::u16string units = foundation::unitsOf(path);
    if (units.empty())
        return false;
    const PathArg arg{std::u16string_view(units)};
    std::optional<uint64_t> size;
    // The size stays unset for a missing file and also when it cannot be read; both are then
    // treated as missing.
    if (platform::isRegularFile(arg))
        size = platform::fileSize(arg);
    else if (platform::fileExists(arg))
        return false; // a folder
    if (!size && !keepMissing)
        return false;
    DeviceBook book;
    book.path = foundation::stringOfUnits(units);
    if (size) {
        String title;
        int32_t type = 0;
        if (!engine::bookListingInfo(path, title, type))
            title.assignFrom(path);
        book.title = ansiString(ansiBytes(title));
        // Sizes beyond 32 bits are capped, not cut: a 5 GB file is kept as 4294967295 bytes and
        // still counts as too large, where truncation would make it look like 1 GB.
        book.size = uint32_t(std::min<uint64_t>(*size, UINT32_MAX));
        book.gazzel = type == GAZZEL_BOOK_TYPE;
    } else {
        book.title = ansiString(ansiBytes(path));
        // This branch is reached only with keepMissing set, so the entry is marked here, saved as
        // "yes", and kept again by the next loadList although its file is missing.
        book.gazzel = keepMissing;
    }
    {
        Lock lock(*this);
        for (const DeviceBook& b : books_)
            if (sameNoCase(foundation::unitsOf(b.path), units))
                return true;
        books_.push_back(std::move(book));
        recompute();
    }
    return true;
}

// Adds the saved books to those already listed, without clearing the list; addBook drops the
// repeats. A file that cannot be parsed gives false and changes nothing.
bool DeviceSyncDialog::loadList()
{
    String path;
    if (!listPath(path))
        return false;
    foundation::XmlParser parser;
    parser.setDecodeAttributeReferences(true);
    if (parser.parseFile(path) < 0)
        return false;
    for (int32_t list = parser.firstChildElement(0); list >= 0; list = parser.nextChildElement(0)) {
        if (!nameIs(parser.node(list).text, "book-list"))
            continue;
        String value;
        if (parser.getAttribute(list, "card-size", value)) {
            const std::string digits = ansiBytes(value);
            char* end = nullptr;
            // The whole text must be a number that fits 32 bits: "2097152" is taken, "2097152x" is
            // ignored, and "-1" wraps to the largest 64-bit value and fails the range test. An
            // ignored value leaves the card size as it was.
            const unsigned long long size = std::strtoull(digits.c_str(), &end, 10);
            if (!digits.empty() && end && *end == 0 && size <= UINT32_MAX)
                setCardSize(uint32_t(size), DEVICE_BOOK_OVERHEAD, 1);
        }
        for (int32_t e = parser.firstChildElement(list); e >= 0; e = parser.nextChildElement(list)) {
            if (!nameIs(parser.node(e).text, "book"))
                continue;
            String file, gazzel;
            if (!parser.getAttribute(e, "file-name", file))
                continue;
            // Only entries marked "yes" survive a missing file; an ordinary book whose file is
            // gone drops out of the list at this point.
            const bool keep = parser.getAttribute(e, "gazzel", gazzel) && asciiEqualNoCase(ansiBytes(gazzel), "yes");
            addBook(file, keep);
        }
    }
    return true;
}

bool DeviceSyncDialog::saveList()
{
    String path;
    if (!listPath(path))
        return false;
    foundation::XmlParser parser;
    const int32_t list = buildElement(parser, 0, "book-list");
    if (list < 0)
        return false;
    // Held until the file is written, so that the saved card size and books belong to one state of
    // the list.
    Lock lock(*this);
    buildAttribute(parser, list, "card-size", ansiString(std::to_string(cardSize_)));
    for (const DeviceBook& b : books_) {
        const int32_t e = buildElement(parser, list, "book");
        if (e < 0)
            return false;
        buildAttribute(parser, e, "file-name", b.path);
        buildAttribute(parser, e, "gazzel", ansiString(b.gazzel ? "yes" : "no"));
    }
    return parser.saveFile(
        path, foundation::XML_SAVE_UTF16 | foundation::XML_SAVE_ESCAPE_VALUES | foundation::XML_SAVE_PRIVATE, String());
}

// Works out the room for books: a 2 MB card with 300000 bytes of device files leaves 2097152 -
// 65536 - 300000 = 1731616. A card that is too small changes nothing, while a missing device file
// still stores the new size. The text for the room left is not renewed here, so callers follow up
// with recompute.
bool DeviceSyncDialog::setCardSize(uint32_t cardSize, uint32_t overhead, uint32_t rounding)
{
    if (cardSize < SMALLEST_CARD)
        return false;
    uint64_t deviceBytes = 0;
    bool complete = true;
    for (const char* name : DEVICE_FILES) {
        const std::optional<uint64_t> size = platform::fileSize(PathArg(deviceFile(name)));
        complete = complete && size.has_value();
        deviceBytes += size.value_or(0);
    }
    {
        Lock lock(*this);
        cardSize_ = cardSize;
        overhead_ = overhead;
        rounding_ = rounding;
        // Without the device's own files nothing can be sent: free stays 0.
        const int64_t room = int64_t(cardSize) - CARD_RESERVE - int64_t(deviceBytes);
        free_ = complete ? int32_t(std::max<int64_t>(room, INT32_MIN)) : 0;
    }
    requestRefresh();
    return complete;
}

// Each book takes its size rounded up to a multiple of rounding_, plus the overhead. With rounding
// 512 and overhead 6, a book of 1000 bytes needs 1024 + 6 = 1030. The sum runs in 64 bits, so a
// capped size cannot wrap when rounded up. An entry for a missing file still counts its overhead.
int64_t DeviceSyncDialog::recompute()
{
    Lock lock(*this);
    if (rounding_ == 0)
        return -1;
    int64_t need = 0;
    for (const DeviceBook& b : books_)
        need += overhead_ + (uint64_t(b.size) + rounding_ - 1) / rounding_ * rounding_;
    const int64_t left = int64_t(free_) - need;
    std::string unit, full;
    loadAnsi(90, unit);
    leftText_ = kilobytes(left, unit);
    if (left < 0 && loadAnsi(240, full))
        leftText_ += " " + full;
    // An exact fit still counts as fitting. The value is a Windows colour with red in the lowest
    // byte, so 255 is red and 0xC000 a green; it is atomic because staticColour reads it without
    // the lock.
    labelColour_ = free_ < need ? DEVICE_LABEL_FULL : DEVICE_LABEL_FITS;
    requestRefresh();
    return need;
}

// Works in order: find the contents folder, check the room, build the bundle in memory, write the
// title file, then the list. Each failure returns false at once, so the steps after it are not
// attempted. Only the lack of room brings up a message here, and not in a silent run.
bool DeviceSyncDialog::send(bool openInShell, bool silent)
{
    RegistryKey config;
    if (RegistryKey(RegistryHive::CurrentUser).openKey(DESKTOP_CONFIG_KEY, config) != 0)
        return false;
    // The store folder in the system's form, whatever script its name is in.
    const std::optional<std::string> contents = config.queryPath("Contents Directory");
    if (!contents || contents->empty())
        return false;

    std::vector<DeviceBook> books;
    int64_t need = 0;
    int32_t free = 0;
    uint32_t cardSize = 0;
    {
        // The need, the books and the card's figures are taken under one lock so that they match.
        // The slow work below then runs on the copies, and the listener can go on adding books.
        Lock lock(*this);
        need = recompute();
        books = books_;
        free = free_;
        cardSize = cardSize_;
    }
    if (free < need) {
        std::string text, caption;
        if (!silent && loadAnsi(250, text) && loadAnsi(249, caption)) {
            String t = ansiString(text), c = ansiString(caption);
            foundation::messageBox(window, c, t, MB_OK | MB_ICONWARNING | MB_SETFOREGROUND);
        }
        return false;
    }

    std::string title;
    loadAnsi(248, title);
    std::string titles, list;
    for (const DeviceBook& b : books) {
        // Entries of size 0, such as missing files, are skipped here and again when the bundle's
        // files are gathered; the two tests must agree, or the list would name books that the
        // bundle lacks.
        if (b.size == 0)
            continue;
        const std::string bookTitle = ansiBytes(b.title);
        titles += (titles.empty() ? "" : ", ") + bookTitle;
        // One line for each book: path, kind, title, as in "C:\b\emma.prc;ebook;Emma".
        list += ansiBytes(b.path) + ";" + (b.gazzel ? "gazzel" : "ebook") + ";" + listField(bookTitle) + "\r\n";
    }
    if (!titles.empty())
        title += " (" + titles + ")";

    // A backslash is used only when the folder's text has backslashes and no slash: "C:\Data" gets
    // '\', while "/home/data" gets '/'.
    const char separator = contents->find('/') == std::string::npos && contents->find('\\') != std::string::npos
        ? '\\' : '/';
    std::string base = *contents;
    if (base.back() != '/' && base.back() != '\\')
        base.push_back(separator);
    // The folder is already in the system's form, so only the name is converted. Both files share
    // this base and differ in their extension alone.
    base += platform::ansiToOsText("m_tmpInkvale Reader " + nameCharacters(title));
    const std::string titlePath = base + ".qvb", listPath = base + ".lst";

    std::vector<String> files;
    for (const char* name : DEVICE_FILES)
        files.push_back(ansiString(deviceFile(name)));
    for (const DeviceBook& b : books)
        if (b.size > 0)
            files.push_back(b.path);
    uint32_t total = 0, trailer = 0;
    FileBundleBytes bundle = buildFileBundle(files, total, trailer);
    // The check above used sizes noted when the books were added; this one uses the bundle really
    // built, with its table, trailer and current file sizes. On a 2 MB card the limit is 2031616
    // bytes.
    if (!bundle || total > cardSize - CARD_RESERVE)
        return false;

    char date[80] = {};
    foundation::formatDate(date, sizeof date, nullptr);
    const std::string description = std::string("Inkvale ") + date;
    const SystemTime today = currentSystemTime();
    String titleFile;
    foundation::assignSystemPath(titleFile, titlePath);
    if (!writeTitleFile(bundle.get(), total, titleFile, description.c_str(), today.year, today.month,
            today.day, title.c_str()))
        return false;

    // Written last, so a list is not put out for a title file that failed. The commit is tested as
    // well, since a write may still fail there.
    ReplaceWriter lst;
    if (!lst.begin(PathArg::native(listPath)) || !lst.write(list.data(), list.size()) || !lst.commit())
        return false;
    if (openInShell)
        platform::shellExecute(PathArg::native(titlePath), {});
    return true;
}

// Returns a copy, which the caller can walk without the lock while either thread changes the list.
std::vector<DeviceBook> DeviceSyncDialog::books()
{
    Lock lock(*this);
    return books_;
}

uint32_t DeviceSyncDialog::cardSize()
{
    Lock lock(*this);
    return cardSize_;
}

int32_t DeviceSyncDialog::freeBytes()
{
    Lock lock(*this);
    return free_;
}

// ---- the dialog's thread -----------------------------------------------------

void DeviceSyncDialog::showOrStart()
{
    // The test and the start share the lock, so two callers cannot both start the thread.
    // dialogLoop clears the flag under the same lock, after its save.
    Lock lock(*this);
    if (dialogRunning_) {
        bringToFront();
        return;
    }
    dialogRunning_ = true;
    if (dialogThread_.start())
        dialogRunning_ = false;
}

// Waits on the thread as well as the event, because a dialog that could not be created never
// becomes ready and would leave the caller waiting for good.
bool DeviceSyncDialog::waitUntilReady()
{
    if (!dialogThread_.handle())
        return false;
    foundation::Storage<Handle> handles;
    *handles.at(0) = dialogReady_.handle();
    *handles.at(1) = dialogThread_.handle();
    return foundation::waitAny(handles, INFINITE) == 0;
}

void DeviceSyncDialog::waitUntilClosed()
{
    if (dialogThread_.handle())
        foundation::waitForHandle(dialogThread_.handle(), INFINITE);
}

uint32_t DeviceSyncDialog::dialogThreadProc(void* self)
{
    static_cast<DeviceSyncDialog*>(self)->dialogLoop();
    return 0;
}

// The window is created on this thread because Windows delivers its messages to the thread that
// made it. The loop leaves when the dialog has ended, its window is gone, or getMessage reports
// quit or an error.
void DeviceSyncDialog::dialogLoop()
{
    if (HWND dialog = create()) {
        showWindow(dialog, SW_SHOW);
        MSG m{};
        while (!ended() && isWindow(dialog) && getMessage(&m, nullptr, 0, 0) > 0)
            if (!isDialogMessage(dialog, &m)) {
                translateMessage(&m);
                dispatchMessage(&m);
            }
        // Cleared before the window is destroyed, so that other threads stop posting to a handle
        // that is about to become invalid.
        shown_ = nullptr;
        destroyWindow(dialog);
    }
    {
        // Saving and clearing the running flag form one step: a showOrStart that waits here starts
        // a new dialog only after this one's list is written.
        Lock lock(*this);
        // A list that was never loaded is not written over the saved one.
        if (listLoaded_)
            saveList();
        shown_ = nullptr;
        window = nullptr;
        dialogRunning_ = false;
    }
    // The event belongs to this showing of the dialog; left set, it would let waitUntilReady
    // return before the next one is ready.
    dialogReady_.resetEvent();
}

void DeviceSyncDialog::initDialog()
{
    setCaption(249);
    setItemText(ID_DEVICE_BOOKS_LABEL, 239);
    setItemText(ID_DEVICE_ADD, 243);
    setItemText(ID_DEVICE_REMOVE, 244);
    setItemText(IDOK, 245);
    setItemText(ID_DEVICE_FREE_LABEL, 241);
    setItemText(ID_DEVICE_LEFT_LABEL, 242);
    // The listener outlives the dialog and ends only with stop or a failed wait, so a dialog
    // opened again finds it running and must not start a second.
    if (!listenerRunning_) {
        listenerRunning_ = true;
        if (listenerThread_.start())
            listenerRunning_ = false;
    }
    // Having no file yet counts as loaded, so that a first list gets saved. A file that is there
    // but cannot be read gives false, and dialogLoop then leaves it alone.
    listLoaded_ = loadList() || !platform::fileExists(PathArg(listPathText()));
    for (const char* card : {"ZRC-2 (2 MB)", "ZRC-4 (4 MB)"})
        sendDlgItemMessage(window, ID_DEVICE_CARD, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card));
    // Entry 0 is the 2 MB card and entry 1 the 4 MB card; onCommand relies on this order. Another
    // saved size shows as entry 0 but stays in force, since setting the selection by message
    // raises no change notice.
    sendDlgItemMessage(window, ID_DEVICE_CARD, CB_SETCURSEL, cardSize() == DEVICE_CARD_4MB ? 1 : 0, 0);
    recompute();
    // Published only now that the list and its figures are set. Refresh requests made before this
    // point, recompute's included, found no window, hence the direct call that follows.
    shown_ = window;
    refreshControls();
    dialogReady_.setEvent();
}

std::string DeviceSyncDialog::listPathText()
{
    String path;
    return listPath(path) ? ansiBytes(path) : std::string();
}

void DeviceSyncDialog::refreshControls()
{
    HWND dialog = shown_;
    if (!dialog)
        return;
    std::vector<std::string> lines;
    std::string unit, freeText, leftText;
    loadAnsi(90, unit);
    {
        // The texts are gathered under the lock and sent to the controls after it is released.
        // Rows follow the order of books_, because removeSelected uses row numbers as indexes into
        // it.
        Lock lock(*this);
        for (const DeviceBook& b : books_)
            lines.push_back(ansiBytes(b.title) + " (" + std::to_string(b.size / 1024) + " " + unit + ")");
        freeText = kilobytes(free_, unit);
        leftText = leftText_;
    }
    sendDlgItemMessage(dialog, ID_DEVICE_BOOKS, LB_RESETCONTENT, 0, 0);
    for (const std::string& line : lines)
        sendDlgItemMessage(dialog, ID_DEVICE_BOOKS, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    setDlgItemText(dialog, ID_DEVICE_FREE, freeText.c_str());
    setDlgItemText(dialog, ID_DEVICE_LEFT, leftText.c_str());
    // Repaints the label so that staticColour is asked again and the current colour shows.
    invalidateRect(getDlgItem(dialog, ID_DEVICE_LEFT), nullptr, true);
}

// Posting returns without waiting for the dialog's thread, so this may be called with the list
// lock held. The handle is read once, so the test and the post use the same value.
void DeviceSyncDialog::requestRefresh()
{
    if (HWND dialog = shown_.load())
        postMessage(dialog, WM_COMMAND, makeWParam(COMMAND_REFRESH, 0), 0);
}

void DeviceSyncDialog::bringToFront()
{
    if (HWND dialog = shown_.load())
        postMessage(dialog, WM_COMMAND, makeWParam(COMMAND_TO_FRONT, 0), 0);
}

void DeviceSyncDialog::staticColour(HWND control, Surface& dc)
{
    if (getDlgCtrlID(control) == ID_DEVICE_LEFT)
        dc.setTextColor(labelColour_);
}

bool DeviceSyncDialog::onCommand(int32_t id, int32_t code)
{
    switch (id) {
    case COMMAND_REFRESH:
        refreshControls();
        return true;
    case COMMAND_TO_FRONT:
        showWindow(window, SW_SHOW);
        setForegroundWindow(window);
        return true;
    case IDOK:
        // A list that could not be saved is not sent. The dialog closes either way, whatever send
        // returns.
        if (saveList())
            send(true, false);
        end(IDOK);
        return true;
    case ID_DEVICE_ADD:
        chooseAndAdd();
        return true;
    case ID_DEVICE_REMOVE:
        removeSelected();
        return true;
    case ID_DEVICE_CARD:
        if (code == CBN_SELCHANGE) {
            const LRESULT selected = sendDlgItemMessage(window, ID_DEVICE_CARD, CB_GETCURSEL, 0, 0);
            // The overhead and rounding stay as they are; only the card changes. With no selection
            // the result is -1, which counts as the 2 MB card.
            setCardSize(selected == 1 ? DEVICE_CARD_4MB : DEVICE_CARD_2MB, overhead_, rounding_);
            recompute();
        }
        return true;
    default:
        return false;
    }
}

void DeviceSyncDialog::chooseAndAdd()
{
    std::string label;
    loadAnsi(138, label);
    // The file dialog's filter is a pair of texts, each ended by a zero, with one more zero
    // closing the list. The zeros are added as counted strings because a plain literal would stop
    // at the first one.
    const std::string filterBytes = label + std::string(1, '\0') + "*.PRC;*.PDB" + std::string(2, '\0');
    String filter = ansiString(filterBytes), path, folder;
    foundation::getMyEBooksFolder(folder);
    if (foundation::chooseFile(nullptr, window, filter, path, true, &folder))
        addBook(path, false);
}

void DeviceSyncDialog::removeSelected()
{
    const LRESULT count = sendDlgItemMessage(window, ID_DEVICE_BOOKS, LB_GETSELCOUNT, 0, 0);
    if (count <= 0)
        return;
    std::vector<int32_t> selected(static_cast<size_t>(count));
    const LRESULT got = sendDlgItemMessage(window, ID_DEVICE_BOOKS, LB_GETSELITEMS, WPARAM(count),
        reinterpret_cast<LPARAM>(selected.data()));
    selected.resize(size_t(std::max<LRESULT>(got, 0)));
    // Removal runs from the highest row down, so that the rows still to come keep their numbers.
    // With rows 1 and 3, removing 1 first would move the old row 3 to 2.
    std::sort(selected.begin(), selected.end());
    std::optional<std::string> feedloom;
    {
        RegistryKey key;
        if (RegistryKey(RegistryHive::CurrentUser).openKey("Software\\Inkvale\\Feedloom", key) == 0)
            feedloom = key.queryString("FEEDLOOM EXE");
    }
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        DeviceBook removed;
        {
            // The lock covers one removal and is released before the question is shown, so the
            // listener is not blocked while the user decides. Books it adds meanwhile go to the
            // end and do not shift the lower rows.
            Lock lock(*this);
            if (*it < 0 || size_t(*it) >= books_.size())
                continue;
            removed = books_[size_t(*it)];
            books_.erase(books_.begin() + *it);
        }
        // The book has already left the list here; the answer decides only whether the other
        // program is told to remove it too.
        if (removed.gazzel && feedloom && !feedloom->empty()) {
            std::string question;
            loadAnsi(246, question);
            String caption = ansiString("Inkvale Reader"), text = ansiString(question);
            if (foundation::messageBox(window, caption, text, MB_YESNO | MB_ICONQUESTION) == IDYES)
                startProcess(PathArg(*feedloom), {"-gazzel", "-remove", ansiBytes(removed.path)});
        }
    }
    recompute();
}

// ---- the listener --------------------------------------------------------------

uint32_t DeviceSyncDialog::listenerThreadProc(void* self)
{
    static_cast<DeviceSyncDialog*>(self)->listen();
    return 0;
}

void DeviceSyncDialog::listen()
{
    registerEvent_.createEvent(DEVICE_REGISTER_EVENT, nullptr);
    foundation::Storage<Handle> handles;
    *handles.at(0) = registerEvent_.handle();
    *handles.at(1) = stopEvent_.handle();
    // windowEvent is read once, at the thread's start, so it must be set before the dialog is
    // first shown. Without it the wait covers only the first two handles.
    if (windowEvent)
        *handles.at(2) = windowEvent;
    for (;;) {
        const int32_t which = foundation::waitAny(handles, INFINITE);
        if (which == 0) {
            takeHandOver();
            registerEvent_.resetEvent();
        } else if (which == 2) {
            // Reset before the dialog is raised, so that a signal arriving during that work wakes
            // the loop again.
            platform::resetEvent(windowEvent);
            bringToFront();
        } else {
            break;
        }
    }
    listenerRunning_ = false;
}

void DeviceSyncDialog::takeHandOver()
{
    // The queues are declared before the channel and so destroyed after it, which keeps them alive
    // for as long as the channel exists.
    foundation::MessageQueue outbound, inbound;
    foundation::PipeChannel channel;
    if (!channel.start(outbound, inbound, DEVICE_PIPE, true, true, DEVICE_PIPE_TIMEOUT_MS))
        return;
    outbound.close(); // the owner sends nothing back
    // The messages taken belong to this loop, which deletes each one, also those that are no file
    // message and are otherwise ignored. The array is emptied after each batch so that no deleted
    // pointer stays in it.
    foundation::Storage<foundation::PipeMessage*> got;
    while (inbound.takeAll(got)) {
        for (uint32_t i = 0; i < got.count(); ++i) {
            auto* file = dynamic_cast<foundation::PipeFileMessage*>(*got.get(i));
            String title;
            int32_t type = 0;
            // Only a book file that exists joins the list.
            if (file && engine::bookListingInfo(file->path, title, type))
                addBook(file->path, false);
            delete *got.get(i);
        }
        got.reset(0);
    }
    channel.stop();
    bringToFront();
}

} // namespace reader
