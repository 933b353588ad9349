// The simulated remote-API devices behind "rapi.dll" and "pcladp.dll". One
// set of functions serves both, instantiated per device so that each
// library's table points into its own device. Device paths are '\' paths
// below the storage folder; a component that is empty, "." or "..", or
// that holds '/' or a control character, is refused, so no name from the
// PC leaves the device folder.
#include "platform/io/RemoteApiDevice.h"

#include "platform/kernel/Event.h"
#include "platform/system/FileHandle.h"
#include "platform/system/LastError.h"
#include "platform/system/Paths.h"
#include "platform/system/Registry.h"
#include "platform/system/RegistryHive.h"
#include "platform/system/ReplaceWriter.h"
#include "platform/system/Root.h"
#include "platform/system/Text.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>

namespace platform {

namespace {

namespace fs = std::filesystem;

// Simulates a handheld's file and registry calls on a folder of this machine. A program gets a
// table from loadHandheldLibrary, looks functions up in it by name, and starts with the init call,
// which marks the device's session connected and records how many bytes the device holds. Later
// calls take the session lock, turn a handle into an open file or key path, and work on the
// storage folder or on the hive file. File writes are weighed against the free space counted from
// that starting figure. The uninit call drops each open file and key, so their handles stop
// working.
constexpr const char* kSettingsRoot = "Software\\Inkvale\\Platform\\Handhelds\\";
// 64u << 20 is 67,108,864 bytes (64 MiB), used when the device has no "Free space" setting.
constexpr uint32_t kDefaultFreeSpace = 64u << 20;

enum class Device { WindowsCe, Casio };

HandheldSoftware kindOf(Device d) { return d == Device::WindowsCe ? HandheldSoftware::WindowsCe : HandheldSoftware::Casio; }

// One device's session: what is open through the library.
struct Session {
    // Guards the fields below. The library functions take it once; the helpers they call (live,
    // fileOf, openedKey, roomFor) expect it held and must not lock it again, as std::mutex is not
    // recursive.
    std::mutex m;
    bool connected = false;
    Handle initEvent = nullptr;
    // Bytes in the storage folder when the session connected; roomFor counts growth from here.
    uint64_t filesAtConnect = 0;
    // Files and keys draw from the same counter, so a number never names both. It is not reset by
    // the uninit call, so a handle left over from an ended session does not match a newer one.
    uintptr_t nextHandle = 0x100;
    std::map<uintptr_t, std::unique_ptr<File>> files;
    std::map<uintptr_t, std::string> keys; // open key -> its path below HKLM
};

Session& sessionOf(Device d)
{
    static Session* sessions = new Session[2]; // never destroyed: late callers at exit find it
    return sessions[d == Device::WindowsCe ? 0 : 1];
}

// Read anew at each call, so changing the setting unplugs or plugs in the device in the middle of
// a session. A device without the setting counts as connected.
bool deviceConnected(Device d) { return handheldDeviceSetting(kindOf(d), "Connected", 1) != 0; }

std::string storageFolder(Device d) { return handheldDeviceFolder(kindOf(d)) + "/storage"; }

// Walks the whole storage tree and adds up its regular files. A folder that does not exist sets ec
// at once, so the loop is skipped and the sum is 0.
uint64_t bytesStored(Device d)
{
    std::error_code ec;
    uint64_t total = 0;
    for (fs::recursive_directory_iterator it(storageFolder(d), ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec))
            total += it->file_size(ec);
    return total;
}

// Room for growth by bytes, against the free space the device had when it
// connected.
bool roomFor(Device d, const Session& s, uint64_t growth)
{
    // Overwriting bytes a file already has needs no room, so it passes even on a full device and
    // saves the walk through the tree.
    if (growth == 0)
        return true;
    const uint64_t freeAtConnect = handheldDeviceSetting(kindOf(d), "Free space", kDefaultFreeSpace);
    const uint64_t now = bytesStored(d);
    // With 30 MB stored at connect and 50 MB now, 20 MB are used; of 64 MB free, 44 MB remain.
    // When files were deleted and less is stored than at connect, used stays 0 instead of wrapping
    // round.
    const uint64_t used = now > s.filesAtConnect ? now - s.filesAtConnect : 0;
    // The first test must come before the subtraction, which would wrap if more were used than was
    // free. Comparing growth with the remainder also avoids overflow in a sum.
    return used <= freeAtConnect && growth <= freeAtConnect - used;
}

// The system path of a device path, or nullopt for one that is refused.
std::optional<std::string> hostPath(Device d, const char16_t* path)
{
    // Only paths from the device's root are taken: "\Docs\a.txt" becomes "<storage>/Docs/a.txt",
    // and "\" alone is the storage folder itself.
    if (!path || path[0] != u'\\')
        return std::nullopt;
    std::string out = storageFolder(d);
    const std::u16string_view rest(path + 1);
    if (!rest.empty() && !appendDeviceComponents(out, rest))
        return std::nullopt;
    return out;
}

// Calls on a device that is not connected (or whose session ended) fail.
bool live(Device d, Session& s)
{
    // Both are needed: the flag tells that init was called, the setting that the device is still
    // there. The error is set here, so callers just return their failure value.
    if (!s.connected || !deviceConnected(d)) {
        setLastError(ERROR_NOT_READY);
        return false;
    }
    return true;
}

File* fileOf(Session& s, RapiHandle h)
{
    // The handle is only a number to look up and is never followed as a pointer, so a stale or
    // made-up one gives null. The map keeps ownership; the result holds until the handle is closed
    // or the session ends.
    auto it = s.files.find(reinterpret_cast<uintptr_t>(h));
    return it == s.files.end() ? nullptr : it->second.get();
}

// The device registry: one hive file, read and written whole under the
// session lock.
std::string registryFile(Device d) { return handheldDeviceFolder(kindOf(d)) + "/registry.reg"; }

bool loadRegistry(Device d, RegistryNode& root)
{
    std::ifstream in(registryFile(d), std::ios::binary);
    if (!in)
        return true; // an empty registry
    std::ostringstream text;
    text << in.rdbuf();
    std::string error;
    // The only way to get false. Callers stop on it before any save, so a hive that cannot be
    // parsed is not overwritten.
    return parseHive(text.str(), root, error);
}

bool saveRegistry(Device d, const RegistryNode& root)
{
    const std::string text = serializeHive(root);
    // The first save may come before the device folder exists, so it is made first, open to the
    // owner alone.
    return makeDirs(handheldDeviceFolder(kindOf(d)), 0700) &&
           replaceFileContents(PathArg::native(registryFile(d)), text.data(), text.size(), NewFileMode::Private);
}

// The node of a key path ("A\B") below HKLM; made when create is set.
RegistryNode* nodeOf(RegistryNode& root, const std::string& path, bool create)
{
    // Walks one component per round: "A\B" visits "A", then "B". An empty path is the root itself,
    // and a single trailing '\' is ignored.
    RegistryNode* node = &root;
    size_t start = 0;
    while (node && start < path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        // Null therefore means a refused name or, without create, a missing key. With create, the
        // nodes made before a refused part remain in root, so a caller must not save after null.
        if (!isValidKeyName(part))
            return nullptr;
        node = create ? &node->childOrNew(part) : node->child(part);
        start = end + 1;
    }
    return node;
}

// The registry loaded and the node of an open key (made when create is
// set), under the session lock; 0 or the call's error code.
int32_t openedKey(Device d, Session& s, RapiKey key, RegistryNode& root, bool create, RegistryNode*& node)
{
    if (!live(d, s))
        return int32_t(ERROR_NOT_READY);
    auto k = s.keys.find(reinterpret_cast<uintptr_t>(key));
    if (k == s.keys.end())
        return int32_t(ERROR_INVALID_HANDLE);
    if (!loadRegistry(d, root))
        return int32_t(ERROR_INVALID_DATA);
    // The node lies inside the caller's root, so root has to outlive it.
    node = nodeOf(root, k->second, create);
    if (!node)
        return int32_t(create ? ERROR_INVALID_PARAMETER : ERROR_FILE_NOT_FOUND);
    return 0;
}

// A null name becomes the empty one, so both reach the same registry value.
std::string ansiName(const char16_t* name) { return name ? utf8ToAnsi(utf16ToUtf8(name)) : std::string(); }

// Reports success even when the device is absent; the caller learns of a connection only through
// the event in heRapiInit. Repeated calls hand out the same event until rapiUninit closes it.
template <Device D>
int32_t rapiInitEx(RapiInit* init)
{
    // The size is checked before anything is written, as a different one means the caller's
    // structure has another layout.
    if (!init || init->cbSize != sizeof(RapiInit))
        return RAPI_E_INVALIDARG;
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!s.initEvent)
        s.initEvent = createEvent(true, false, nullptr);
    init->heRapiInit = s.initEvent;
    init->hrRapiInit = RAPI_S_OK;
    // A device that is not there never answers; the caller's wait ends it.
    if (deviceConnected(D)) {
        s.connected = true;
        // Must be set before the event, so that a woken caller finds the session ready. Each
        // successful call here takes the figure afresh.
        s.filesAtConnect = bytesStored(D);
        setEvent(s.initEvent);
    }
    return RAPI_S_OK;
}

// The variant without an event: it answers at once, 1 for connected and 0 for no device.
template <Device D>
int32_t rapiInit()
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!deviceConnected(D))
        return 0;
    // A second init keeps the first figure, so what was written since then still counts against
    // the free space.
    if (!s.connected)
        s.filesAtConnect = bytesStored(D);
    s.connected = true;
    return 1;
}

// Succeeds also when nothing was open. Clearing the maps destroys the open File objects and makes
// the old handles unknown.
template <Device D>
int32_t rapiUninit()
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    s.connected = false;
    s.files.clear();
    s.keys.clear();
    if (s.initEvent) {
        closeHandle(s.initEvent);
        // Without this the next rapiInitEx would hand out the closed event instead of making a new
        // one.
        s.initEvent = nullptr;
    }
    return RAPI_S_OK;
}

template <Device D>
int32_t regCreateKeyEx(RapiKey key, const char16_t* subKey, uint32_t, char16_t*, uint32_t, uint32_t, void*,
    RapiKey* result, uint32_t* disposition)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!live(D, s))
        return int32_t(ERROR_NOT_READY);
    // A key can be opened only by its path from HKLM; an already opened key is not accepted as a
    // parent.
    if (key != RAPI_HKEY_LOCAL_MACHINE || !subKey || !result)
        return int32_t(ERROR_INVALID_PARAMETER);
    const std::string path = ansiName(subKey);
    RegistryNode root;
    if (!loadRegistry(D, root))
        return int32_t(ERROR_INVALID_DATA);
    // Has to be asked before the creating lookup below, after which the key exists in any case.
    const bool existed = nodeOf(root, path, false) != nullptr;
    if (!nodeOf(root, path, true))
        return int32_t(ERROR_INVALID_PARAMETER);
    // Opening an existing key changes nothing, so the hive file is written only for a new one. A
    // failed write returns before a handle is given out.
    if (!existed && !saveRegistry(D, root))
        return int32_t(ERROR_WRITE_FAULT);
    const uintptr_t id = s.nextHandle++;
    // The path is kept rather than the node, because each call loads the registry into a new tree
    // and a node pointer would dangle.
    s.keys[id] = path;
    *result = reinterpret_cast<RapiKey>(id);
    if (disposition)
        *disposition = existed ? 2 : 1; // REG_OPENED_EXISTING_KEY, REG_CREATED_NEW_KEY
    return 0;
}

// Answers size and type queries as well as reads. For a value of 8 bytes and a buffer of 4, *size
// becomes 8, nothing is copied and the result is ERROR_MORE_DATA; the caller can then retry with
// 8.
template <Device D>
int32_t regQueryValueEx(RapiKey key, const char16_t* valueName, uint32_t*, uint32_t* type, uint8_t* data,
    uint32_t* size)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    RegistryNode root;
    RegistryNode* node = nullptr;
    if (const int32_t failed = openedKey(D, s, key, root, false, node))
        return failed;
    auto v = node->values.find(ansiName(valueName));
    if (v == node->values.end())
        return int32_t(ERROR_FILE_NOT_FOUND);
    if (type)
        *type = v->second.type;
    const uint32_t n = uint32_t(v->second.data.size());
    // Without a size, only the type or the value's existence can be asked for, as there is no
    // telling how much data can hold.
    if (!size)
        return data ? int32_t(ERROR_INVALID_PARAMETER) : 0;
    // The caller's capacity must be read before the value's length replaces it.
    const uint32_t room = *size;
    *size = n;
    if (!data)
        return 0;
    if (room < n)
        return int32_t(ERROR_MORE_DATA);
    // The data pointer of an empty value may be null, which memcpy does not allow even for 0
    // bytes.
    if (n)
        std::memcpy(data, v->second.data.data(), n);
    return 0;
}

template <Device D>
int32_t regSetValueEx(RapiKey key, const char16_t* valueName, uint32_t, uint32_t type, const uint8_t* data,
    uint32_t size)
{
    // Null data with size 0 is allowed and stores an empty value.
    if (size && !data)
        return int32_t(ERROR_INVALID_PARAMETER);
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    RegistryNode root;
    RegistryNode* node = nullptr;
    // Called with create set, so a key that has vanished from the hive since it was opened is made
    // again.
    if (const int32_t failed = openedKey(D, s, key, root, true, node))
        return failed;
    RegistryValue& v = node->values[ansiName(valueName)];
    v.type = type;
    v.data.assign(data, data + size);
    // Each change is written out at once, so closing the key has nothing left to save.
    return saveRegistry(D, root) ? 0 : int32_t(ERROR_WRITE_FAULT);
}

// Does not ask for a connection, so a key can still be closed after the device was unplugged.
template <Device D>
int32_t regCloseKey(RapiKey key)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    return s.keys.erase(reinterpret_cast<uintptr_t>(key)) ? 0 : int32_t(ERROR_INVALID_HANDLE);
}

template <Device D>
int32_t createDirectoryOnDevice(const char16_t* path, void*)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!live(D, s))
        return 0;
    const std::optional<std::string> host = hostPath(D, path);
    if (!host) {
        setLastError(ERROR_INVALID_NAME);
        return 0;
    }
    std::error_code ec;
    // create_directory below makes only the last level, so the storage folder must exist first. A
    // missing parent within the device path makes the call fail.
    if (!makeDirs(storageFolder(D), 0700))
        return 0;
    // This also catches "\", whose system path is the storage folder just made.
    if (fs::exists(*host, ec)) {
        setLastError(ERROR_ALREADY_EXISTS);
        return 0;
    }
    return fs::create_directory(*host, ec) ? 1 : 0;
}

template <Device D>
RapiHandle createFileOnDevice(const char16_t* path, uint32_t access, uint32_t share, void*, uint32_t creation,
    uint32_t, RapiHandle)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!live(D, s))
        return RAPI_INVALID_HANDLE;
    const std::optional<std::string> host = hostPath(D, path);
    if (!host) {
        setLastError(ERROR_INVALID_NAME);
        return RAPI_INVALID_HANDLE;
    }
    uint32_t flags = 0;
    if (access & RAPI_GENERIC_READ)
        flags |= FILE_FLAG_READ;
    if (access & RAPI_GENERIC_WRITE)
        flags |= FILE_FLAG_WRITE;
    // The share bits are those of Windows: 1 lets others read, 2 lets others write.
    if (share & 1)
        flags |= FILE_FLAG_SHARE_READ;
    if (share & 2)
        flags |= FILE_FLAG_SHARE_WRITE;
    switch (creation) {
    case RAPI_CREATE_NEW: flags |= FILE_FLAG_CREATE_NEW; break;
    case RAPI_CREATE_ALWAYS: flags |= FILE_FLAG_CREATE_ALWAYS; break;
    case RAPI_OPEN_EXISTING: flags |= FILE_FLAG_OPEN_EXISTING; break;
    case RAPI_OPEN_ALWAYS: flags |= FILE_FLAG_OPEN_ALWAYS; break;
    default: setLastError(ERROR_INVALID_PARAMETER); return RAPI_INVALID_HANDLE;
    }
    auto file = std::make_unique<File>();
    // The handle is drawn only after the open worked, so a failure leaves nothing in the session.
    if (!file->open(PathArg::native(*host), flags))
        return RAPI_INVALID_HANDLE;
    const uintptr_t id = s.nextHandle++;
    s.files[id] = std::move(file);
    return reinterpret_cast<RapiHandle>(id);
}

template <Device D>
int32_t writeFileOnDevice(RapiHandle h, const void* data, uint32_t size, uint32_t* written, void*)
{
    // Cleared first so that each early return below reports 0 bytes.
    if (written)
        *written = 0;
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    File* f = fileOf(s, h);
    if (!f) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!live(D, s) || (size && !data))
        return 0;
    const int64_t pos = f->position(), end = f->size();
    // Only bytes past the present end need room. At position 90 of a 100-byte file, 20 bytes reach
    // 110 and grow it by 10; from position 150, 10 bytes grow it by 60, as the gap counts too.
    const uint64_t growth = pos + int64_t(size) > end ? uint64_t(pos + int64_t(size) - end) : 0;
    if (!roomFor(D, s, growth)) {
        setLastError(ERROR_DISK_FULL);
        return 0;
    }
    const size_t done = size ? f->write(data, size) : 0;
    if (written)
        *written = uint32_t(done);
    // A short write fails the call, yet *written tells how much went through. Size 0 succeeds
    // without touching the file.
    return done == size ? 1 : 0;
}

template <Device D>
uint32_t setFilePointerOnDevice(RapiHandle h, int32_t distance, int32_t* distanceHigh, uint32_t method)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    File* f = fileOf(s, h);
    if (!f || !live(D, s)) {
        setLastError(f ? ERROR_NOT_READY : ERROR_INVALID_HANDLE);
        return RAPI_INVALID_SET_FILE_POINTER;
    }
    // With a high half the two make one signed 64-bit distance, and the low half must not spread
    // its sign: high 0 and low -1 move by 4,294,967,295. Without it, -1 is simply one byte back.
    const int64_t move = distanceHigh ? int64_t((uint64_t(uint32_t(*distanceHigh)) << 32) | uint32_t(distance))
                                      : int64_t(distance);
    const SeekOrigin origin = method == RAPI_FILE_BEGIN ? SeekOrigin::Begin
                              : method == RAPI_FILE_CURRENT ? SeekOrigin::Current
                                                            : SeekOrigin::End;
    // A method beyond the known ones was mapped to End above; it is refused here before that
    // origin is used.
    if (method > RAPI_FILE_END) {
        setLastError(ERROR_INVALID_PARAMETER);
        return RAPI_INVALID_SET_FILE_POINTER;
    }
    const int64_t at = f->seek(move, origin);
    if (at < 0)
        return RAPI_INVALID_SET_FILE_POINTER;
    // The new position goes back in two halves: 0x100000005 gives 1 here and 5 as the result.
    if (distanceHigh)
        *distanceHigh = int32_t(uint64_t(at) >> 32);
    return uint32_t(at);
}

// Makes the file end at its current position, cutting or extending it.
template <Device D>
int32_t setEndOfFileOnDevice(RapiHandle h)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    File* f = fileOf(s, h);
    if (!f) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!live(D, s))
        return 0;
    const int64_t pos = f->position(), end = f->size();
    // A negative value would turn into a huge length in the unsigned casts below.
    if (pos < 0 || end < 0)
        return 0;
    // Only extending needs room: position 300 in a 100-byte file asks for 200 bytes, a cut asks
    // for 0.
    if (!roomFor(D, s, pos > end ? uint64_t(pos - end) : 0)) {
        setLastError(ERROR_DISK_FULL);
        return 0;
    }
    return f->truncate(uint64_t(pos)) ? 1 : 0;
}

// Erasing the entry destroys the File. Like regCloseKey, it works without a connection.
template <Device D>
int32_t closeHandleOnDevice(RapiHandle h)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!s.files.erase(reinterpret_cast<uintptr_t>(h))) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return 1;
}

template <Device D>
int32_t deleteFileOnDevice(const char16_t* path)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!live(D, s))
        return 0;
    const std::optional<std::string> host = hostPath(D, path);
    std::error_code ec;
    // A directory is not deleted here; it is reported as not found. The test for host comes first,
    // as a refused path has nothing to look up.
    if (!host || !fs::is_regular_file(*host, ec)) {
        setLastError(host ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_NAME);
        return 0;
    }
    return fs::remove(*host, ec) ? 1 : 0;
}

template <Device D>
int32_t moveFileOnDevice(const char16_t* existing, const char16_t* newName)
{
    Session& s = sessionOf(D);
    std::lock_guard lk(s.m);
    if (!live(D, s))
        return 0;
    const std::optional<std::string> from = hostPath(D, existing), to = hostPath(D, newName);
    std::error_code ec;
    if (!from || !to) {
        setLastError(ERROR_INVALID_NAME);
        return 0;
    }
    // Only files can be moved; a directory gives the same error as a missing name.
    if (!fs::is_regular_file(*from, ec)) {
        setLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    // rename would silently replace an existing file, so the target must be absent. symlink_status
    // looks at a link itself, so a dangling link counts as existing, and a status that cannot be
    // read also refuses the move.
    if (fs::symlink_status(*to, ec).type() != fs::file_type::not_found) {
        setLastError(ERROR_ALREADY_EXISTS);
        return 0;
    }
    fs::rename(*from, *to, ec);
    if (ec) {
        // Whatever stopped the rename, such as a missing target folder, is reported as this one
        // error.
        setLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return 1;
}

struct Entry {
    const char* name;
    HandheldEntry fn;
};

// Erases the signature so that different functions fit one table. The caller must cast the pointer
// back to the function's own type before calling it.
template <class F>
HandheldEntry entry(F f)
{
    return reinterpret_cast<HandheldEntry>(f);
}

} // namespace

// Stands outside the unnamed namespaces because loadHandheldLibrary and handheldLibraryEntry pass
// pointers to it.
struct HandheldLibrary {
    const char* name;
    std::vector<Entry> entries;
};

namespace {

// Built at the first call and kept for the life of the process. D picks the instantiations, so
// these functions reach only the Windows CE session and folder.
const HandheldLibrary& ceLibrary()
{
    constexpr Device D = Device::WindowsCe;
    static const HandheldLibrary lib {"rapi.dll",
        {{"CeRapiInitEx", entry(&rapiInitEx<D>)}, {"CeRapiUninit", entry(&rapiUninit<D>)},
            {"CeRegCreateKeyEx", entry(&regCreateKeyEx<D>)}, {"CeRegQueryValueEx", entry(&regQueryValueEx<D>)},
            {"CeRegSetValueEx", entry(&regSetValueEx<D>)}, {"CeRegCloseKey", entry(&regCloseKey<D>)},
            {"CeCreateDirectory", entry(&createDirectoryOnDevice<D>)}, {"CeCreateFile", entry(&createFileOnDevice<D>)},
            {"CeWriteFile", entry(&writeFileOnDevice<D>)}, {"CeSetFilePointer", entry(&setFilePointerOnDevice<D>)},
            {"CeSetEndOfFile", entry(&setEndOfFileOnDevice<D>)}, {"CeCloseHandle", entry(&closeHandleOnDevice<D>)},
            {"CeDeleteFile", entry(&deleteFileOnDevice<D>)}, {"CeMoveFile", entry(&moveFileOnDevice<D>)}}};
    return lib;
}

// The same functions for the other device, except that init is the plain rapiInit, which answers
// directly instead of through an event.
const HandheldLibrary& casioLibrary()
{
    constexpr Device D = Device::Casio;
    static const HandheldLibrary lib {"pcladp.dll",
        {{"WilRapiInit", entry(&rapiInit<D>)}, {"WilRapiUninit", entry(&rapiUninit<D>)},
            {"WilRegCreateKeyEx", entry(&regCreateKeyEx<D>)}, {"WilRegQueryValueEx", entry(&regQueryValueEx<D>)},
            {"WilRegSetValueEx", entry(&regSetValueEx<D>)}, {"WilRegCloseKey", entry(&regCloseKey<D>)},
            {"WilCreateDirectory", entry(&createDirectoryOnDevice<D>)},
            {"WilCreateFile", entry(&createFileOnDevice<D>)}, {"WilWriteFile", entry(&writeFileOnDevice<D>)},
            {"WilSetFilePointer", entry(&setFilePointerOnDevice<D>)},
            {"WilSetEndOfFile", entry(&setEndOfFileOnDevice<D>)}, {"WilCloseHandle", entry(&closeHandleOnDevice<D>)},
            {"WilDeleteFile", entry(&deleteFileOnDevice<D>)}, {"WilMoveFile", entry(&moveFileOnDevice<D>)}}};
    return lib;
}

} // namespace

// The name is compared without regard to case. A known library that is not present fails just like
// an unknown name. The result points to a static table, so the caller does not free it.
const HandheldLibrary* loadHandheldLibrary(const std::string& name)
{
    for (const HandheldLibrary* lib : {&ceLibrary(), &casioLibrary()})
        if (compareNoCaseAnsi(name, lib->name) == 0) {
            if (!handheldLibraryPresent(lib->name)) {
                setLastError(ERROR_MOD_NOT_FOUND);
                return nullptr;
            }
            return lib;
        }
    setLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// Unlike library names, entry names must match in case. A null library ends in the same error as
// an unknown name.
HandheldEntry handheldLibraryEntry(const HandheldLibrary* library, const std::string& name)
{
    if (library)
        for (const Entry& e : library->entries)
            if (name == e.name)
                return e.fn;
    setLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

std::string handheldDeviceFolder(HandheldSoftware kind)
{
    const char* name = "other";
    switch (kind) {
    case HandheldSoftware::WindowsCe: name = "wince"; break;
    case HandheldSoftware::Casio: name = "casio"; break;
    case HandheldSoftware::Psion: name = "psion"; break;
    case HandheldSoftware::Nokia: name = "nokia"; break;
    default: break;
    }
    // A configured root takes precedence over the user's application data folder; "/tmp" is the
    // last resort when neither is known.
    if (const std::optional<std::string> root = inkvaleRoot())
        return *root + "/handhelds/" + name;
    return specialFolderOs(SpecialFolder::AppData).value_or("/tmp") + "/handhelds/" + name;
}

// Reads this machine's registry, not the device's own hive file. A missing key and a missing value
// both give the fallback.
uint32_t handheldDeviceSetting(HandheldSoftware kind, const char* name, uint32_t fallback)
{
    RegistryKey key;
    if (RegistryKey(RegistryHive::LocalMachine).openKey(handheldDeviceSettingsKey(kind), key) != 0)
        return fallback;
    return key.queryDword(name).value_or(fallback);
}

// Makes the key if needed; true only when both the key and the value were stored.
bool setHandheldDeviceSetting(HandheldSoftware kind, const char* name, uint32_t value)
{
    RegistryKey key;
    return RegistryKey(RegistryHive::LocalMachine).createKey(handheldDeviceSettingsKey(kind), key) == 0 &&
           key.setDword(name, value) == 0;
}

// Checks and appends one component at a time, so on false host may already hold the earlier ones
// and has to be discarded, as hostPath does.
bool appendDeviceComponents(std::string& host, std::u16string_view components)
{
    size_t start = 0;
    for (;;) {
        size_t end = components.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = components.size();
        const std::u16string_view part = components.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..")
            return false;
        for (char16_t c : part)
            if (c < 0x20 || c == u'/')
                return false;
        host += '/';
        host += utf16ToUtf8(part);
        // Tests end, not start, so a trailing '\' brings one more round with an empty part, which
        // is refused: "Docs\" fails, "Docs" passes.
        if (end == components.size())
            return true;
        start = end + 1;
    }
}

// The first two keys end in the library's file name, the others in a plain device name. Kinds not
// listed share "Other".
std::string handheldDeviceSettingsKey(HandheldSoftware kind)
{
    switch (kind) {
    case HandheldSoftware::WindowsCe: return std::string(kSettingsRoot) + "rapi.dll";
    case HandheldSoftware::Casio: return std::string(kSettingsRoot) + "pcladp.dll";
    case HandheldSoftware::Psion: return std::string(kSettingsRoot) + "Psion";
    case HandheldSoftware::Nokia: return std::string(kSettingsRoot) + "Nokia";
    default: return std::string(kSettingsRoot) + "Other";
    }
}

} // namespace platform
