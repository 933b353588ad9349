// Attaching, validating and keeping the per-user table of named objects.
// Whatever is found in the runtime folder is checked before use: a table
// file that is not ours, not private, of the wrong size or layout is
// replaced by a fresh one, and entries that break their bounds are freed.
#include "platform/kernel/SharedTable.h"

#include "platform/system/LastError.h"
#include "platform/system/Root.h"
#include "platform/kernel/Futex.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::kernel {

// Keeps named objects in one fixed-layout file per runtime folder, mapped into each process that
// attaches it. current() attaches the file on first use and caches the table; find, create,
// addHolder and dropHolder then edit the mapped entries directly, so their callers hold lock(),
// which also repairs the table when the previous holder died inside it. An entry stays while a
// live process is recorded as holding it, and goes when prune or dropHolder finds none left.
// Changes move a shared sequence at once, while waking is left to unlock().
constexpr char kMagic[8] = {'I', 'N', 'K', 'V', 'K', 'O', 'B', 'J'};
constexpr uint32_t kVersion = 3;
constexpr const char* kTableName = "/kernel-objects";
constexpr const char* kMappingPrefix = "kmap-";

// Every process maps these same bytes, so a change to the layout must also fail headerValid; the
// stored sizes catch those that alter a size, and kVersion has to cover the rest.
struct TableFile {
    char magic[8];
    uint32_t version;
    uint32_t fileSize;
    uint32_t entryCount;
    uint32_t entrySize;
    uint32_t lockSize;
    uint32_t seq;      // bumped by every change of a named object
    uint32_t sleepers; // threads of any process sleeping on seq
    uint32_t reserved;
    // Last generation issued in this file. create() increments it for each new object, whatever
    // the slot, so two objects do not share a generation.
    uint64_t generations;
    pthread_mutex_t lock;
    TableEntry entries[kTableEntries];
};

namespace {

bool headerValid(const TableFile& t)
{
    return std::memcmp(t.magic, kMagic, sizeof kMagic) == 0 && t.version == kVersion
        && t.fileSize == sizeof(TableFile) && t.entryCount == kTableEntries && t.entrySize == sizeof(TableEntry)
        && t.lockSize == sizeof(pthread_mutex_t);
}

bool holdersPlausible(const TableEntry& e)
{
    for (const auto& h : e.holders)
        if (h.count != 0 && h.pid <= 0)
            return false;
    return true;
}

bool entryPlausible(const TableEntry& e)
{
    if (e.used != 1 || e.nameLen == 0 || e.nameLen > MAX_OBJECT_NAME || e.name[e.nameLen] != 0)
        return false;
    if (static_cast<Kind>(e.state.kind) == Kind::Thread)
        return false; // threads are never named
    return plausible(e.state) && holdersPlausible(e);
}

// A fully initialised table is written beside the target and renamed over
// it, so no process ever maps a half-made one.
bool createFresh(const std::string& dir, const std::string& path)
{
    std::string tmp = dir + "/.kernel-objects-XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0 && ftruncate(fd, sizeof(TableFile)) == 0;
    void* map = ok ? mmap(nullptr, sizeof(TableFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
    if (map != MAP_FAILED) {
        auto* t = static_cast<TableFile*>(map);
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
        // Without the robust attribute, a process dying inside the lock would leave the others
        // blocked forever; with it, the next locker gets EOWNERDEAD and lock() can repair.
        pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
        ok = pthread_mutex_init(&t->lock, &attr) == 0;
        pthread_mutexattr_destroy(&attr);
        t->version = kVersion;
        t->fileSize = sizeof(TableFile);
        t->entryCount = kTableEntries;
        t->entrySize = sizeof(TableEntry);
        t->lockSize = sizeof(pthread_mutex_t);
        std::memcpy(t->magic, kMagic, sizeof kMagic);
        munmap(map, sizeof(TableFile));
    } else {
        ok = false;
    }
    close(fd);
    if (ok && rename(name.data(), path.c_str()) == 0)
        return true;
    unlink(name.data());
    return false;
}

TableFile* mapIfValid(const std::string& path)
{
    int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    TableFile* result = nullptr;
    // The size is checked before mapping, since touching pages beyond the end of a shorter file
    // raises SIGBUS. The mode mask refuses any group or other access: 0600 & 0077 is 0, while 0640
    // & 0077 leaves 0040.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0077) == 0
        && st.st_size == static_cast<off_t>(sizeof(TableFile))) {
        void* map = mmap(nullptr, sizeof(TableFile), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            if (headerValid(*static_cast<TableFile*>(map)))
                result = static_cast<TableFile*>(map);
            else
                munmap(map, sizeof(TableFile));
        }
    }
    close(fd);
    return result;
}

// Attaching is serialised between processes by a lock on the folder, so two
// processes that find a broken table agree on the one that replaces it.
TableFile* attachFile(const std::string& dir)
{
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return nullptr;
    flock(dfd, LOCK_EX);
    std::string path = dir + kTableName;
    TableFile* t = nullptr;
    // With a missing or rejected file, the first pass creates a replacement and the second maps
    // it; a failed createFresh ends the loop at once with null.
    for (int attempt = 0; attempt < 3 && !t; attempt++) {
        t = mapIfValid(path);
        if (!t && !createFresh(dir, path))
            break;
    }
    flock(dfd, LOCK_UN);
    close(dfd);
    return t;
}

std::mutex attachedMutex;
std::atomic<int> attachedCount {0}; // lets the private domain skip the list while no table is attached
std::map<std::string, SharedTable*>& attached()
{
    static auto* m = new std::map<std::string, SharedTable*>(); // lives as long as the process
    return *m;
}

} // namespace

SharedTable::SharedTable(std::string dir, TableFile* file)
    : Domain(&file->seq, &file->sleepers, true), dir_(std::move(dir)), file_(file)
{
}

SharedTable* SharedTable::current()
{
    std::string dir = runtimeDir();
    if (dir.empty()) {
        setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Held across the whole attach, so two threads of this process cannot both map the folder's
    // table and register it. A failed attach stores nothing, and the next call tries again.
    std::lock_guard<std::mutex> g(attachedMutex);
    auto& all = attached();
    if (auto it = all.find(dir); it != all.end())
        return it->second;
    TableFile* file = attachFile(dir);
    if (!file) {
        setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    auto* table = new SharedTable(dir, file);
    // Leftovers of processes that died since the last use go now.
    if (table->lock()) {
        for (uint32_t i = 0; i < kTableEntries; i++)
            if (file->entries[i].used)
                table->prune(i);
        table->sweepOrphans();
        table->unlock();
    }
    all[dir] = table;
    attachedCount.fetch_add(1, std::memory_order_release);
    return table;
}

void SharedTable::forEachAttached(void (*fn)(SharedTable&))
{
    if (attachedCount.load(std::memory_order_acquire) == 0)
        return;
    // fn runs with attachedMutex held and so must not call current() or forEachAttached(); the
    // mutex is not recursive.
    std::lock_guard<std::mutex> g(attachedMutex);
    for (auto& [dir, table] : attached())
        fn(*table);
}

bool SharedTable::lock()
{
    // On EOWNERDEAD the caller does hold the lock, but a robust mutex unlocked without being
    // marked consistent becomes unusable for everybody. With any other error the result is false
    // and unlock() must not follow.
    int rc = pthread_mutex_lock(&file_->lock);
    if (rc == EOWNERDEAD) {
        // A holder died inside the lock: its last change may be half done.
        pthread_mutex_consistent(&file_->lock);
        repair();
        return true;
    }
    return rc == 0;
}

void SharedTable::unlock()
{
    unlockAndWake(pending_, [this] { pthread_mutex_unlock(&file_->lock); });
}

void SharedTable::changed(ObjectState* object)
{
    // The sequence moves while the lock is still held; pending_ tells unlock() that there is
    // something to announce. A null object stands for a change not tied to one entry, as in
    // repair().
    bumpSequence();
    noteObject(object);
    pending_ = true;
}

void SharedTable::bumpForPrivateChange()
{
    // Does nothing unless mixedSleepers is above zero. The wake is split off into wakeIfBumped(),
    // where exchange lets just one of several racing callers perform it for the bumps noted so
    // far.
    if (mixedSleepers.load() > 0) {
        bumpSequence();
        bumped_.store(true);
    }
}

void SharedTable::wakeIfBumped()
{
    if (bumped_.exchange(false))
        wakeSleepers();
}

TableEntry* SharedTable::entry(uint32_t index)
{
    return index < kTableEntries ? &file_->entries[index] : nullptr;
}

TableEntry* SharedTable::entryIf(uint32_t index, uint64_t generation)
{
    // A freed slot keeps its generation but has used 0, and a reused slot has a newer one: a
    // record for slot 5, generation 12, gets null once slot 5 holds generation 13.
    TableEntry* e = entry(index);
    if (!e || e->used != 1 || e->generation != generation)
        return nullptr;
    return e;
}

std::string SharedTable::mappingPath(uint64_t id) const
{
    char name[40];
    // Fixed width matters to sweepOrphans, which accepts exactly 16 digits: id 0x2a gives
    // /kmap-000000000000002a, 22 characters and a terminator in the 40-byte buffer.
    std::snprintf(name, sizeof name, "/%s%016" PRIx64, kMappingPrefix, id);
    return dir_ + name;
}

void SharedTable::freeEntry(uint32_t index)
{
    TableEntry* e = entry(index);
    if (!e)
        return;
    if (static_cast<Kind>(e->state.kind) == Kind::Mapping && e->state.mapId != 0)
        unlink(mappingPath(e->state.mapId).c_str());
    // The slot's generation and its sleep word outlive the object: a thread
    // still asleep on the word must be woken and see the object is gone,
    // and its count of sleepers stays true for whatever object comes next.
    uint64_t generation = e->generation;
    uint32_t seq = e->state.seq;
    uint32_t sleepers = e->state.sleepers;
    std::memset(static_cast<void*>(e), 0, sizeof *e);
    e->generation = generation;
    e->state.seq = seq;
    e->state.sleepers = sleepers;
    changed(&e->state);
}

// Drops dead holders and answers whether the entry survived; after false the slot is already
// wiped, so the caller must treat the object as missing.
bool SharedTable::prune(uint32_t index)
{
    TableEntry& e = file_->entries[index];
    if (!entryPlausible(e)) {
        freeEntry(index);
        return false;
    }
    bool anyLeft = false;
    for (auto& h : e.holders) {
        if (h.count == 0)
            continue;
        if (processAlive(h.pid, h.start))
            anyLeft = true;
        else
            h = HolderSlot {};
    }
    if (!anyLeft) {
        freeEntry(index);
        return false;
    }
    return true;
}

void SharedTable::repair()
{
    for (uint32_t i = 0; i < kTableEntries; i++) {
        TableEntry& e = file_->entries[i];
        // create() sets used last, so an unused slot with a name length is one whose creation was
        // cut short; it is wiped too.
        if (e.used && !entryPlausible(e))
            freeEntry(i);
        else if (e.used == 0 && e.nameLen != 0)
            freeEntry(i);
    }
    // Announced even if nothing was freed, because the dead holder may have altered an object
    // without reaching unlock().
    changed(nullptr);
}

void SharedTable::sweepOrphans()
{
    DIR* d = opendir(dir_.c_str());
    if (!d)
        return;
    size_t prefixLen = std::strlen(kMappingPrefix);
    while (dirent* de = readdir(d)) {
        if (std::strncmp(de->d_name, kMappingPrefix, prefixLen) != 0)
            continue;
        const char* hex = de->d_name + prefixLen;
        char* end = nullptr;
        uint64_t id = std::strtoull(hex, &end, 16);
        // Names without exactly 16 characters that all parse as hex are left alone, so kmap-2a
        // stays even though its prefix fits.
        if (std::strlen(hex) != 16 || !end || *end)
            continue;
        bool owned = false;
        for (const auto& e : file_->entries)
            if (e.used && static_cast<Kind>(e.state.kind) == Kind::Mapping && e.state.mapId == id)
                owned = true;
        if (!owned)
            unlinkat(dirfd(d), de->d_name, 0);
    }
    closedir(d);
}

int32_t SharedTable::find(std::string_view name)
{
    for (uint32_t i = 0; i < kTableEntries; i++) {
        const TableEntry& e = file_->entries[i];
        // A match whose holders are all dead is freed by prune and reported as -1, so the name
        // counts as unused.
        if (e.used && e.nameLen == name.size() && e.nameLen <= MAX_OBJECT_NAME
            && std::memcmp(e.name, name.data(), name.size()) == 0)
            return prune(i) ? static_cast<int32_t>(i) : -1;
    }
    return -1;
}

// Does not look for a duplicate name: the caller must have had -1 from find() under the same lock.
// The calling process becomes the first holder, so no addHolder() call belongs after it.
int32_t SharedTable::create(std::string_view name, Kind kind)
{
    if (name.empty() || name.size() > MAX_OBJECT_NAME) {
        setLastError(ERROR_INVALID_NAME);
        return -1;
    }
    auto freeSlot = [this]() -> int32_t {
        for (uint32_t i = 0; i < kTableEntries; i++)
            if (file_->entries[i].used == 0)
                return static_cast<int32_t>(i);
        return -1;
    };
    int32_t index = freeSlot();
    if (index < 0) {
        for (uint32_t i = 0; i < kTableEntries; i++)
            if (file_->entries[i].used)
                prune(i);
        index = freeSlot();
    }
    if (index < 0) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return -1;
    }
    TableEntry& e = file_->entries[index];
    uint32_t seq = e.state.seq;
    uint32_t sleepers = e.state.sleepers;
    std::memset(static_cast<void*>(&e), 0, sizeof e);
    e.state.seq = seq;
    e.state.sleepers = sleepers;
    e.generation = ++file_->generations;
    e.nameLen = static_cast<uint32_t>(name.size());
    std::memcpy(e.name, name.data(), name.size());
    const Identity& me = self();
    e.holders[0] = HolderSlot {me.pid, 1, me.start};
    e.state.kind = static_cast<uint32_t>(kind);
    e.used = 1;
    return index;
}

bool SharedTable::addHolder(uint32_t index)
{
    TableEntry* e = entry(index);
    if (!e || !e->used)
        return false;
    const Identity& me = self();
    // A process has one slot and counts its holds there: a second open raises count from 1 to 2
    // and takes no further slot.
    for (auto& h : e->holders) {
        if (h.count != 0 && h.pid == me.pid && h.start == me.start) {
            h.count++;
            return true;
        }
    }
    // If every slot is taken, prune() clears those of dead processes and the second pass looks
    // again; false after that means live processes fill them all.
    for (int pass = 0; pass < 2; pass++) {
        for (auto& h : e->holders) {
            if (h.count == 0) {
                h = HolderSlot {me.pid, 1, me.start};
                return true;
            }
        }
        if (pass == 0 && !prune(index))
            return false;
    }
    return false;
}

void SharedTable::dropHolder(uint32_t index, uint64_t generation)
{
    TableEntry* e = entryIf(index, generation);
    if (!e)
        return;
    const Identity& me = self();
    bool anyLeft = false;
    for (auto& h : e->holders) {
        if (h.count != 0 && h.pid == me.pid && h.start == me.start) {
            // With two holds the count goes from 2 to 1 and the process stays listed; at 0 its
            // slot is cleared, and the entry is freed if no other process remains.
            if (--h.count == 0)
                h = HolderSlot {};
        }
        if (h.count != 0)
            anyLeft = true;
    }
    if (!anyLeft)
        freeEntry(index);
}

} // namespace platform::kernel
