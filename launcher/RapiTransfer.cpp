// The remote-API copy: connect, find the book folder in the device's
// registry, reserve the book's size on the device, then copy in 8192-byte
// chunks. The copy is written under a temporary name and takes the book's
// name only once it is whole, so a failed or cancelled copy leaves the
// handheld as it was, the book already there included.
#include "launcher/RapiTransfer.h"

#include "foundation/palm/Destination.h"
#include "foundation/files/File.h"
#include "foundation/shell/ShellHelpers.h"
#include "launcher/DialogThread.h"
#include "launcher/PathText.h"
#include "launcher/Resources.h"
#include "platform/controls/ControlTypes.h"
#include "platform/io/RemoteApiDevice.h"
#include "platform/kernel/Wait.h"
#include "platform/system/Registry.h"

#include <chrono>
#include <thread>

namespace launcher {

using foundation::String;

namespace {

constexpr uint32_t kReadExisting = 41; // read, open existing, share read
constexpr uint32_t kChunk = 8192;
constexpr uint32_t kFolderValueBytes = 512;
constexpr uint32_t kConnectWaitMs = 1000;
constexpr uint32_t kCasioRetryMs = 2000;

// The entry points of one library under its names.
struct Functions {
    bool ce = true;
    platform::RapiInitExFn initEx = nullptr;
    platform::RapiInitFn init = nullptr;
    platform::RapiUninitFn uninit = nullptr;
    platform::RapiRegCreateKeyExFn regCreateKeyEx = nullptr;
    platform::RapiRegQueryValueExFn regQueryValueEx = nullptr;
    platform::RapiRegSetValueExFn regSetValueEx = nullptr;
    platform::RapiRegCloseKeyFn regCloseKey = nullptr;
    platform::RapiCreateDirectoryFn createDirectory = nullptr;
    platform::RapiCreateFileFn createFile = nullptr;
    platform::RapiWriteFileFn writeFile = nullptr;
    platform::RapiSetFilePointerFn setFilePointer = nullptr;
    platform::RapiSetEndOfFileFn setEndOfFile = nullptr;
    platform::RapiCloseHandleFn closeHandle = nullptr;
    platform::RapiDeleteFileFn deleteFile = nullptr;
    platform::RapiMoveFileFn moveFile = nullptr;
};

template <class F>
bool lookUp(const platform::HandheldLibrary* lib, const std::string& name, F& out)
{
    out = reinterpret_cast<F>(platform::handheldLibraryEntry(lib, name));
    return out != nullptr;
}

bool loadFunctions(bool ce, Functions& f)
{
    const platform::HandheldLibrary* lib = platform::loadHandheldLibrary(ce ? "rapi.dll" : "pcladp.dll");
    if (!lib)
        return false;
    const std::string p = ce ? "Ce" : "Wil";
    f.ce = ce;
    bool all = ce ? lookUp(lib, "CeRapiInitEx", f.initEx) : lookUp(lib, "WilRapiInit", f.init);
    all &= lookUp(lib, p + "RapiUninit", f.uninit);
    all &= lookUp(lib, p + "RegCreateKeyEx", f.regCreateKeyEx);
    all &= lookUp(lib, p + "RegQueryValueEx", f.regQueryValueEx);
    all &= lookUp(lib, p + "RegSetValueEx", f.regSetValueEx);
    all &= lookUp(lib, p + "RegCloseKey", f.regCloseKey);
    all &= lookUp(lib, p + "CreateDirectory", f.createDirectory);
    all &= lookUp(lib, p + "CreateFile", f.createFile);
    all &= lookUp(lib, p + "WriteFile", f.writeFile);
    all &= lookUp(lib, p + "SetFilePointer", f.setFilePointer);
    all &= lookUp(lib, p + "SetEndOfFile", f.setEndOfFile);
    all &= lookUp(lib, p + "CloseHandle", f.closeHandle);
    all &= lookUp(lib, p + "DeleteFile", f.deleteFile);
    all &= lookUp(lib, p + "MoveFile", f.moveFile);
    return all;
}

bool askToConnect()
{
    return showMessage(9, 14, platform::MB_OKCANCEL | platform::MB_ICONINFORMATION) == platform::IDOK;
}

// Connected, or false once the user gave up.
bool connect(const Functions& f)
{
    if (f.ce) {
        for (;;) {
            platform::RapiInit init;
            const bool answered = f.initEx(&init) >= 0 && init.heRapiInit &&
                                  platform::waitForSingleObject(init.heRapiInit, kConnectWaitMs) == platform::WAIT_OBJECT_0;
            if (answered && init.hrRapiInit >= 0)
                return true;
            f.uninit();
            if (!askToConnect())
                return false;
        }
    }
    f.init();
    while (f.init() == 0) {
        if (!askToConnect())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kCasioRetryMs));
    }
    return true;
}

// The text of a REG_SZ value in its buffer of `bytes`, ended inside it
// whatever the device answered.
std::u16string unitsOf(const uint8_t* buffer, uint32_t bytes)
{
    std::u16string out;
    for (uint32_t i = 0; i + 1 < bytes && i + 1 < kFolderValueBytes; i += 2) {
        const char16_t c = char16_t(buffer[i] | (buffer[i + 1] << 8));
        if (c == 0)
            break;
        out.push_back(c);
    }
    return out;
}

bool queryFolder(const Functions& f, platform::RapiKey key, std::u16string& out)
{
    uint8_t buffer[kFolderValueBytes] = {};
    uint32_t size = sizeof buffer;
    uint32_t type = 0;
    if (f.regQueryValueEx(key, u"Bookshelf name", nullptr, &type, buffer, &size) != 0 || type != platform::REG_SZ)
        return false;
    out = unitsOf(buffer, std::min<uint32_t>(size, sizeof buffer));
    return true;
}

std::u16string readDeviceFolder(const Functions& f)
{
    static const std::u16string kDefault = u"\\Bookshelf";
    platform::RapiKey key = nullptr;
    if (f.regCreateKeyEx(platform::RAPI_HKEY_LOCAL_MACHINE, u"Software\\InkvaleHouse\\Inkvale Reader", 0, nullptr, 0,
            platform::RAPI_KEY_ALL_ACCESS, nullptr, &key, nullptr) != 0)
        return kDefault;
    std::u16string folder;
    if (!queryFolder(f, key, folder)) {
        const std::u16string value = kDefault + u'\0';
        std::string bytes;
        for (char16_t c : value) {
            bytes.push_back(char(c & 0xFF));
            bytes.push_back(char(c >> 8));
        }
        f.regSetValueEx(key, u"Bookshelf name", 0, platform::REG_SZ, reinterpret_cast<const uint8_t*>(bytes.data()),
            uint32_t(bytes.size()));
        if (!queryFolder(f, key, folder))
            folder = kDefault;
    }
    f.regCloseKey(key);
    return folder;
}

// Closes the dialog and ends the connection however the copy ends.
struct Session {
    const Functions* f = nullptr;
    DialogThread* dialog = nullptr;
    ~Session()
    {
        if (f)
            f->uninit();
        if (dialog)
            dialog->close();
    }
};

void failWith(uint32_t textId)
{
    showMessage(9, textId, platform::MB_ICONERROR);
}

// Puts the whole copy at `target`: a book already there steps aside to
// `kept` until the copy holds its name, and comes back if it cannot.
bool replaceWithCopy(const Functions& f, const std::u16string& copy, const std::u16string& target)
{
    const std::u16string kept = target + u".old";
    f.deleteFile(kept.c_str()); // left by a run that was killed
    const bool hadOld = f.moveFile(target.c_str(), kept.c_str()) != 0;
    if (!f.moveFile(copy.c_str(), target.c_str())) {
        if (hadOld)
            f.moveFile(kept.c_str(), target.c_str());
        f.deleteFile(copy.c_str());
        return false;
    }
    if (hadOld)
        f.deleteFile(kept.c_str());
    return true;
}

} // namespace

void RapiTransfer::transfer(int32_t platformId, const String& bookPath, DialogThread* dialog)
{
    Session session;
    session.dialog = dialog;
    Functions f;
    if (!loadFunctions(platformId == foundation::PLATFORM_CE, f)) {
        // A library that is not there, or lacks a function, cannot copy.
        failWith(20);
        return;
    }
    if (!connect(f))
        return;
    session.f = &f;

    if (!folderKnown_) {
        folder_ = readDeviceFolder(f);
        folderKnown_ = true;
    }
    f.createDirectory(folder_.c_str(), nullptr);

    String stripped(bookPath);
    foundation::stripCopyNumber(stripped);
    std::u16string devicePath = folder_;
    if (devicePath.empty() || devicePath.back() != u'\\')
        devicePath += u'\\';
    devicePath += fileNameOf(wideOf(stripped), true);

    // The book's size is known before anything is made on the device.
    foundation::File book;
    const int64_t size = book.open(bookPath, kReadExisting, 0) ? book.handle().size() : -1;
    if (size < 0 || size > INT32_MAX) {
        failWith(15);
        return;
    }
    const std::u16string copyPath = devicePath + u".tmp";
    platform::RapiHandle device = f.createFile(copyPath.c_str(), platform::RAPI_GENERIC_WRITE, 0, nullptr,
        platform::RAPI_CREATE_ALWAYS, 0, nullptr);
    if (device == platform::RAPI_INVALID_HANDLE) {
        failWith(16);
        return;
    }
    if (dialog) {
        dialog->setRange(int32_t(size));
        dialog->setPosition(0);
    }

    auto dropDeviceFile = [&] {
        f.closeHandle(device);
        f.deleteFile(copyPath.c_str());
    };
    int32_t high = 0;
    if (f.setFilePointer(device, int32_t(size), &high, platform::RAPI_FILE_BEGIN) != uint32_t(size) || high != 0 ||
        !f.setEndOfFile(device)) {
        dropDeviceFile();
        failWith(18);
        return;
    }
    f.setFilePointer(device, 0, nullptr, platform::RAPI_FILE_BEGIN);

    bool cancelled = false, writeFailed = false;
    int64_t copied = 0;
    uint8_t chunk[kChunk];
    for (;;) {
        const uint32_t n = book.read(chunk, kChunk);
        if (n == 0)
            break;
        uint32_t written = 0;
        if (!f.writeFile(device, chunk, n, &written, nullptr) || written < n) {
            writeFailed = true;
            break;
        }
        copied += written;
        if (dialog && dialog->isCancelled()) {
            cancelled = true;
            break;
        }
        if (dialog)
            dialog->setPosition(int32_t(copied));
    }
    book.close();
    // A read that ended early would leave the reserved rest as zeros.
    const bool whole = !cancelled && !writeFailed && copied == size;
    if (!whole) {
        dropDeviceFile();
        if (!cancelled)
            failWith(20);
        return;
    }
    if (!f.closeHandle(device)) {
        f.deleteFile(copyPath.c_str());
        failWith(20);
        return;
    }
    if (!replaceWithCopy(f, copyPath, devicePath))
        failWith(20);
}

} // namespace launcher
