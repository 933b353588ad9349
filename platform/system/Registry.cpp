/*
 * Keeps three registry hives as trees in memory, each backed by its own file that several
 * processes may share. A key handle holds just its hive and path, so each operation finds the node
 * again from the root and notices when another process has deleted it. Reads go through inspect,
 * which reparses the file only when its identity has changed. Changes go through change, which
 * takes the hive's mutex and then its lock file, rereads the hive, applies the edit and replaces
 * the file. Strings and paths are built on top of the raw typed values.
 */
#include "platform/system/Registry.h"

#include "platform/system/ByteOrder.h"
#include "platform/system/LastError.h"
#include "platform/system/Paths.h"
#include "platform/system/RegistryHive.h"
#include "platform/system/ReplaceWriter.h"
#include "platform/system/Root.h"
#include "platform/system/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A hive that large was not written by us; it is not read whole.
constexpr off_t MAX_HIVE_BYTES = 64 << 20;

const char* hiveName(RegistryHive h)
{
    switch (h) {
    case RegistryHive::ClassesRoot: return "HKCR";
    case RegistryHive::LocalMachine: return "HKLM";
    case RegistryHive::CurrentUser: break;
    }
    return "HKCU";
}

// The first match wins: the configured root, then XDG_CONFIG_HOME, then HOME. A relative
// XDG_CONFIG_HOME is ignored, as it would make the hives depend on the current folder.
std::string registryFolder()
{
    if (auto root = inkvaleRoot())
        return *root + "/registry";
    const char* x = std::getenv("XDG_CONFIG_HOME");
    if (x && *x == '/')
        return std::string(x) + "/inkvale/registry";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/") + "/.config/inkvale/registry";
}

// Tells whether the file is still the one the cached tree was read from. A replaced file shows by
// its inode, an edit in place by its size or times; ctime also moves when mtime is set back. The
// default value stands for no file.
struct FileId {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime {}, ctime {};
    bool operator==(const FileId& o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size &&
               mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

FileId idOf(const struct stat& st)
{
    FileId id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    id.ctime = st.st_ctim;
    return id;
}

// The lock that orders every change of one hive between processes.
class HiveLock {
public:
    explicit HiveLock(const std::string& path)
    {
        fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        // The zeroed start and length cover the whole file, and open file description locks need
        // l_pid to be 0.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        int r;
        // Such a lock belongs to this open file, so closing another descriptor of the same file
        // elsewhere in the process does not drop it, as it would with ordinary fcntl locks.
        do
            r = fcntl(fd_, F_OFD_SETLKW, &fl);
        while (r != 0 && errno == EINTR);
        // With EINVAL or ENOLCK, where locks are not to be had, the descriptor stays open and
        // held() is true, so changes still go ahead.
        if (r != 0 && errno != EINVAL && errno != ENOLCK) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~HiveLock()
    {
        // Closing releases the lock. The lock file itself stays, since removing it could leave two
        // processes holding locks on different files of the same name.
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// The mutex guards the other fields. valid means that root matches the file as id describes it;
// file is kept because the folder is worked out anew for each access and may differ from the last
// one.
struct HiveState {
    std::mutex mutex;
    std::string file;
    FileId id;
    RegistryNode root;
    bool valid = false;
};

HiveState& stateOf(RegistryHive h)
{
    static HiveState states[3];
    switch (h) {
    case RegistryHive::ClassesRoot: return states[0];
    case RegistryHive::LocalMachine: return states[1];
    case RegistryHive::CurrentUser: break;
    }
    return states[2];
}

enum class ReadResult { Missing, Read, Unreadable, TooLarge };

ReadResult readHiveFile(const std::string& file, std::string& text, FileId& id)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); // never wait on a pipe
    if (fd < 0)
        return errno == ENOENT ? ReadResult::Missing : ReadResult::Unreadable;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::Unreadable;
    }
    if (st.st_size > MAX_HIVE_BYTES) {
        ::close(fd);
        return ReadResult::TooLarge;
    }
    // Taken from the open descriptor, so the identity belongs to the bytes read below even if the
    // path is replaced meanwhile.
    id = idOf(st);
    text.assign(size_t(st.st_size), '\0');
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += size_t(n);
    }
    // The file may have shrunk since fstat; only the bytes really read are kept.
    text.resize(done);
    ::close(fd);
    return ReadResult::Read;
}

// A hive that does not parse is kept beside under a ".bad" name that does
// not overwrite an earlier one; the programs go on with an empty hive.
void keepAsBad(const std::string& file, const std::string& why)
{
    std::string bad = file + ".bad";
    struct stat st {};
    // The names tried are .bad, .bad2, .bad3 and so on. lstat makes a dangling link count as a
    // taken name.
    for (int n = 2; n < 100 && lstat(bad.c_str(), &st) == 0; ++n)
        bad = file + ".bad" + std::to_string(n);
    if (rename(file.c_str(), bad.c_str()) == 0)
        std::fprintf(stderr, "registry: %s does not parse (%s); kept as %s, starting a fresh hive\n",
                     file.c_str(), why.c_str(), bad.c_str());
    else
        std::fprintf(stderr, "registry: %s does not parse (%s) and cannot be moved aside: %s\n", file.c_str(),
                     why.c_str(), std::strerror(errno));
}

// Drops the four characters of ".reg", so HKCU.reg is locked through HKCU.lock. The lock needs a
// file of its own because the hive can be renamed while the lock is held.
std::string lockFileOf(const std::string& file)
{
    return file.substr(0, file.size() - 4) + ".lock";
}

// Brings the cached tree up to the file. Without the lock a bad file is
// first looked at again under the lock (a writer may be replacing it).
void refresh(HiveState& s, const std::string& file, bool locked)
{
    // The caller holds s.mutex. A tree read from another folder must not pass for this one.
    if (file != s.file) {
        s.file = file;
        s.valid = false;
    }
    struct stat st {};
    // Only a file that does not exist counts as an empty hive; other stat failures go on to
    // readHiveFile, which tells them apart.
    if (stat(file.c_str(), &st) != 0 && errno == ENOENT) {
        s.root = RegistryNode();
        s.id = FileId();
        s.valid = true;
        return;
    }
    if (s.valid && s.id == idOf(st))
        return;
    std::string text;
    FileId id;
    RegistryNode parsed;
    std::string error;
    bool ok = false;
    switch (readHiveFile(file, text, id)) {
    // The file went away between stat and open.
    case ReadResult::Missing:
        s.root = RegistryNode();
        s.id = FileId();
        s.valid = true;
        return;
    // Readers see an empty hive, but valid stays false, so change refuses to write and cannot
    // replace a file it was unable to read.
    case ReadResult::Unreadable:
        s.root = RegistryNode();
        s.valid = false;
        return;
    case ReadResult::TooLarge:
        error = "larger than 64 MiB";
        break;
    case ReadResult::Read:
        ok = parseHive(text, parsed, error);
        break;
    }
    if (ok) {
        s.root = std::move(parsed);
        s.id = id;
        s.valid = true;
        return;
    }
    // The second look passes locked as true, so the recursion goes one level deep at most. Under
    // the lock a file that still does not parse is really bad.
    if (!locked) {
        HiveLock lock(lockFileOf(file));
        refresh(s, file, true);
        return;
    }
    keepAsBad(file, error);
    s.root = RegistryNode();
    // The default FileId equals that of no existing file, so whatever appears at the path next is
    // read.
    s.id = FileId();
    s.valid = true;
}

std::vector<std::string> splitKeyPath(std::string_view path)
{
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t sep = path.find('\\', at);
        if (sep == std::string_view::npos)
            sep = path.size();
        if (sep > at)
            parts.emplace_back(path.substr(at, sep - at));
        at = sep + 1;
    }
    return parts;
}

RegistryNode* find(RegistryNode& root, const std::vector<std::string>& parts)
{
    RegistryNode* n = &root;
    for (const std::string& p : parts) {
        n = n->child(p);
        if (!n)
            return nullptr;
    }
    return n;
}

std::string joinKeyPath(const std::string& base, const std::string& name)
{
    return base.empty() ? name : base + "\\" + name;
}

// Runs fn on the current tree, read-only.
template <typename Fn>
int32_t inspect(RegistryHive hive, Fn fn)
{
    // fn runs with the hive's mutex held, so it must not call back into the same hive: the mutex
    // is not recursive and the thread would wait for itself.
    HiveState& s = stateOf(hive);
    std::lock_guard<std::mutex> guard(s.mutex);
    refresh(s, registryHiveFile(hive), false);
    return fn(s.root);
}

// Runs fn(root, modified) on the tree as it is on disk now, under the hive
// lock, and writes the hive back when fn changed it.
template <typename Fn>
int32_t change(RegistryHive hive, Fn fn)
{
    HiveState& s = stateOf(hive);
    std::lock_guard<std::mutex> guard(s.mutex);
    std::string file = registryHiveFile(hive);
    if (!makeDirs(registryFolder(), 0700))
        return ERROR_CANTWRITE;
    // Taken before the reread below, so that another process cannot write between the reread and
    // the replacement and lose its change.
    HiveLock lock(lockFileOf(file));
    if (!lock.held())
        return ERROR_CANTWRITE;
    // Forces a full reread, even if the file's identity looks unchanged.
    s.valid = false;
    refresh(s, file, true);
    if (!s.valid)
        return ERROR_CANTWRITE;
    bool modified = false;
    int32_t r = fn(s.root, modified);
    // fn must leave the tree as it was when it returns an error: nothing is written then, yet the
    // tree stays valid in the cache.
    if (r != ERROR_SUCCESS || !modified)
        return r;
    std::string text = serializeHive(s.root);
    if (!replaceFileContents(PathArg::native(file), text.data(), text.size(), NewFileMode::Private)) {
        s.valid = false; // the tree holds a change the file does not
        return ERROR_CANTWRITE;
    }
    // Records the identity of the file just written, so the next access does not parse this
    // process's own change again.
    struct stat st {};
    if (stat(file.c_str(), &st) == 0)
        s.id = idOf(st);
    else
        s.valid = false;
    return ERROR_SUCCESS;
}

// The same for the key at path: ERROR_KEY_DELETED when it is gone.
template <typename Fn>
int32_t inspectKey(RegistryHive hive, const std::string& path, Fn fn)
{
    return inspect(hive, [&](RegistryNode& root) -> int32_t {
        // The node pointer holds only while fn runs, because a later refresh may replace the whole
        // tree.
        RegistryNode* key = find(root, splitKeyPath(path));
        return key ? fn(*key) : int32_t(ERROR_KEY_DELETED);
    });
}

template <typename Fn>
int32_t changeKey(RegistryHive hive, const std::string& path, Fn fn)
{
    return change(hive, [&](RegistryNode& root, bool& modified) -> int32_t {
        RegistryNode* key = find(root, splitKeyPath(path));
        return key ? fn(root, *key, modified) : int32_t(ERROR_KEY_DELETED);
    });
}

} // namespace

std::string registryHiveFile(RegistryHive hive)
{
    return registryFolder() + "/" + hiveName(hive) + ".reg";
}

int32_t RegistryKey::openKey(std::string_view subKey, RegistryKey& out) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    std::string path = path_;
    int32_t r = inspectKey(hive_, path_, [&](RegistryNode& start) -> int32_t {
        RegistryNode* n = &start;
        for (const std::string& p : splitKeyPath(subKey)) {
            auto it = n->subkeys.find(p);
            if (it == n->subkeys.end())
                return ERROR_FILE_NOT_FOUND;
            // The path takes the stored spelling of each name, not the caller's. An empty subKey
            // yields another handle to the same key.
            path = joinKeyPath(path, it->first);
            n = it->second.get();
        }
        return ERROR_SUCCESS;
    });
    if (r == ERROR_SUCCESS)
        out = RegistryKey(hive_, std::move(path));
    return r;
}

int32_t RegistryKey::createKey(std::string_view subKey, RegistryKey& out, bool* created) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    auto parts = splitKeyPath(subKey);
    // All names and the total depth are checked before the tree is touched, so a refused path
    // leaves no half-made chain of keys.
    for (const std::string& p : parts)
        if (!isValidKeyName(p))
            return ERROR_INVALID_PARAMETER;
    if (splitKeyPath(path_).size() + parts.size() > MAX_KEY_DEPTH)
        return ERROR_INVALID_PARAMETER;
    std::string path = path_;
    bool isNew = false;
    int32_t r = changeKey(hive_, path_, [&](RegistryNode&, RegistryNode& start, bool& modified) -> int32_t {
        RegistryNode* n = &start;
        for (const std::string& p : parts) {
            auto it = n->subkeys.find(p);
            if (it == n->subkeys.end()) {
                it = n->subkeys.emplace(p, std::make_unique<RegistryNode>()).first;
                // isNew ends up describing the last part: with A present, creating A\B sets it
                // false for A, then true for B. modified is never taken back.
                isNew = modified = true;
            } else {
                isNew = false;
            }
            path = joinKeyPath(path, it->first);
            n = it->second.get();
        }
        return ERROR_SUCCESS;
    });
    if (r == ERROR_SUCCESS) {
        out = RegistryKey(hive_, std::move(path));
        if (created)
            *created = isNew;
    }
    return r;
}

int32_t RegistryKey::deleteKey(std::string_view subKey, bool withSubkeys) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    // With an empty subKey the parts are those of this key itself, so the key deletes itself.
    auto parts = splitKeyPath(path_);
    for (auto& p : splitKeyPath(subKey))
        parts.push_back(p);
    if (parts.empty())
        return ERROR_ACCESS_DENIED; // a hive's root stays
    return changeKey(hive_, path_, [&](RegistryNode& root, RegistryNode&, bool& modified) -> int32_t {
        // The walk starts at the root because the parent may lie above this key. ERROR_KEY_DELETED
        // means the handle's own key is gone, ERROR_FILE_NOT_FOUND that something below it is
        // missing.
        std::vector<std::string> parentPath(parts.begin(), parts.end() - 1);
        RegistryNode* parent = find(root, parentPath);
        if (!parent)
            return ERROR_FILE_NOT_FOUND;
        auto it = parent->subkeys.find(parts.back());
        if (it == parent->subkeys.end())
            return ERROR_FILE_NOT_FOUND;
        if (!it->second->subkeys.empty() && !withSubkeys)
            return ERROR_ACCESS_DENIED;
        parent->subkeys.erase(it);
        modified = true;
        return ERROR_SUCCESS;
    });
}

int32_t RegistryKey::queryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    // Without size there is no way to know how much data can hold. size without data is allowed
    // and asks for the length.
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    return inspectKey(hive_, path_, [&](RegistryNode& n) -> int32_t {
        auto it = n.values.find(std::string(name));
        if (it == n.values.end())
            return ERROR_FILE_NOT_FOUND;
        const RegistryValue& v = it->second;
        if (type)
            *type = v.type;
        if (!size)
            return ERROR_SUCCESS;
        uint32_t stored = uint32_t(v.data.size());
        // With room for 4 bytes and 10 stored, size becomes 10 and data is left untouched; type
        // has been set already.
        if (data && *size < stored) {
            *size = stored;
            return ERROR_MORE_DATA;
        }
        if (data && stored)
            std::memcpy(data, v.data.data(), stored);
        *size = stored;
        return ERROR_SUCCESS;
    });
}

int32_t RegistryKey::setValue(std::string_view name, uint32_t type, const void* data, uint32_t size) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    if (!data && size)
        return ERROR_INVALID_PARAMETER;
    RegistryValue v;
    v.type = type;
    if (size)
        v.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return changeKey(hive_, path_, [&](RegistryNode&, RegistryNode& n, bool& modified) -> int32_t {
        auto it = n.values.find(std::string(name));
        if (it != n.values.end()) {
            // An equal value leaves modified false, so the hive file is not rewritten.
            if (it->second == v)
                return ERROR_SUCCESS;
            it->second = std::move(v); // the name keeps the case it was created with
        } else {
            n.values.emplace(std::string(name), std::move(v));
        }
        modified = true;
        return ERROR_SUCCESS;
    });
}

int32_t RegistryKey::deleteValue(std::string_view name) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    return changeKey(hive_, path_, [&](RegistryNode&, RegistryNode& n, bool& modified) -> int32_t {
        if (n.values.erase(std::string(name)) == 0)
            return ERROR_FILE_NOT_FOUND;
        modified = true;
        return ERROR_SUCCESS;
    });
}

int32_t RegistryKey::enumKey(uint32_t index, std::string& name) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    return inspectKey(hive_, path_, [&](RegistryNode& n) -> int32_t {
        // The index is a position in the current order, and the hive may change between calls.
        // After deleting the key at 0, the former 1 is at 0, so a loop that counts up while
        // deleting skips keys.
        if (index >= n.subkeys.size())
            return ERROR_NO_MORE_ITEMS;
        name = std::next(n.subkeys.begin(), index)->first;
        return ERROR_SUCCESS;
    });
}

int32_t RegistryKey::enumValue(uint32_t index, std::string& name, uint32_t* type, std::vector<uint8_t>* data) const
{
    if (!open_)
        return ERROR_INVALID_HANDLE;
    return inspectKey(hive_, path_, [&](RegistryNode& n) -> int32_t {
        if (index >= n.values.size())
            return ERROR_NO_MORE_ITEMS;
        // Name, type and data come from one locked look at the tree, so they belong together.
        auto it = std::next(n.values.begin(), index);
        name = it->first;
        if (type)
            *type = it->second.type;
        if (data)
            *data = it->second.data;
        return ERROR_SUCCESS;
    });
}

std::optional<std::string> RegistryKey::queryString(std::string_view name) const
{
    uint32_t type = 0, size = 0;
    if (queryValue(name, &type, nullptr, &size) != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The value may change between the two passes: ask again while it grows.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::string buf(size, '\0');
        // When the value has grown, this call puts the new length in size and the next turn
        // allocates that much; after four tries the result is nullopt. When it has shrunk, size
        // drops and the buffer is cut below.
        int32_t r = queryValue(name, &type, buf.data(), &size);
        if (r == ERROR_MORE_DATA)
            continue;
        if (r != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ))
            return std::nullopt;
        buf.resize(size);
        // Removes the terminator that setString stores: "ab" is kept as three bytes and comes back
        // as two. A value stored without a NUL comes back whole.
        size_t nul = buf.find('\0');
        if (nul != std::string::npos)
            buf.resize(nul);
        return buf;
    }
    return std::nullopt;
}

std::optional<uint32_t> RegistryKey::queryDword(std::string_view name) const
{
    uint32_t type = 0, size = 4;
    uint8_t b[4] = {};
    // Longer data fails with ERROR_MORE_DATA and shorter data leaves size below 4, so just an
    // exact four-byte value passes.
    if (queryValue(name, &type, b, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4)
        return std::nullopt;
    return readU32LE(b);
}

int32_t RegistryKey::setString(std::string_view name, std::string_view value, uint32_t type) const
{
    std::string data(value);
    // The terminating NUL is part of the stored data and counts in its size.
    data += '\0';
    return setValue(name, type, data.data(), uint32_t(data.size()));
}

namespace {

bool readsAsUtf8(std::string_view bytes)
{
    // Plain ASCII, and so an empty text, gives false: it reads the same in both encodings and
    // tells nothing about which was used.
    const bool ascii = std::all_of(bytes.begin(), bytes.end(), [](char c) { return uint8_t(c) < 0x80; });
    return !ascii &&
           multiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0) > 0;
}

} // namespace

std::optional<std::string> RegistryKey::queryPath(std::string_view name) const
{
    std::optional<std::string> value = queryString(name);
    // The single byte E9 is not valid UTF-8 and is converted to é as C3 A9; a stored C3 A9 is
    // taken as UTF-8 and returned as it is.
    if (value && !readsAsUtf8(*value))
        value = ansiToUtf8(*value);
    return value;
}

int32_t RegistryKey::setPath(std::string_view name, std::string_view osPath) const
{
    const std::string ansi = utf8ToAnsi(osPath);
    // The 1252 form is used only if queryPath will give back the same name. é is stored as E9. Ã©
    // would become C3 A9, which reads as UTF-8 for é, so it is stored as UTF-8; so is a name with
    // letters that 1252 lacks.
    if (ansiToUtf8(ansi) == osPath && !readsAsUtf8(ansi))
        return setString(name, ansi);
    // A name that is not UTF-8 either would read back as another name.
    if (!readsAsUtf8(osPath))
        return ERROR_NO_UNICODE_TRANSLATION;
    return setString(name, osPath);
}

int32_t RegistryKey::setDword(std::string_view name, uint32_t value) const
{
    uint8_t b[4];
    // Always little-endian, as queryDword reads it: 0x01020304 is stored as 04 03 02 01.
    writeU32LE(b, value);
    return setValue(name, REG_DWORD, b, 4);
}

} // namespace platform
