// Shared memory. A named mapping's bytes live in a file "kmap-<id>" of the
// runtime folder, made 0600 under the table lock, so the table always knows
// every such file and removes it with the mapping's last holder. An opener
// checks the file (ours, private, of the recorded size) before mapping it.
// Unnamed mappings are anonymous memory files.
#include "platform/kernel/FileMapping.h"

#include "platform/system/LastError.h"
#include "platform/kernel/NamedObjects.h"
#include "platform/kernel/SharedTable.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using namespace kernel;

namespace {

struct View {
    RecordPtr mapping; // a view holds its mapping as a handle would
    size_t bytes;
};

struct Views {
    std::mutex mutex;
    std::map<uintptr_t, View> byAddress;
};

Views& views()
{
    static auto* v = new Views();
    return *v;
}

int fdOf(const HandleRecord& r) { return r.priv ? r.priv->fd : r.fd; }

uint64_t newMappingId()
{
    uint64_t id = 0;
    if (getrandom(&id, sizeof id, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof id))
        id = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^ (uint64_t(getpid()) << 40);
    return id ? id : 1;
}

// Under the table lock: a fresh backing file for a new mapping.
uint32_t makeBacking(SharedTable& table, ObjectState& s, uint64_t size, HandleRecord& r)
{
    for (int attempt = 0; attempt < 4; attempt++) {
        uint64_t id = newMappingId();
        std::string path = table.mappingPath(id);
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue; // a stray file of that name is never reused
            return ERROR_ACCESS_DENIED;
        }
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            unlink(path.c_str());
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        s.mapId = id;
        s.mapSize = size;
        r.fd = fd;
        r.mapSize = size;
        return ERROR_SUCCESS;
    }
    return ERROR_ACCESS_DENIED;
}

// Under the table lock: the backing file of an existing mapping, if it is
// still the file the table describes.
uint32_t openBacking(SharedTable& table, ObjectState& s, bool writable, HandleRecord& r)
{
    int fd = open(table.mappingPath(s.mapId).c_str(), (writable ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return kStale;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 0077) != 0
        || static_cast<uint64_t>(st.st_size) != s.mapSize) {
        close(fd);
        return kStale;
    }
    r.fd = fd;
    r.mapSize = s.mapSize;
    r.writable = writable;
    return ERROR_SUCCESS;
}

} // namespace

Handle createFileMapping(uint64_t size, const char* name)
{
    if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    switch (checkName(name)) {
    case NameCheck::Invalid:
        setLastError(ERROR_INVALID_NAME);
        return nullptr;
    case NameCheck::Unnamed: {
        int fd = memfd_create("inkvale-mapping", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
            if (fd >= 0)
                close(fd);
            setLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        RecordPtr r = makePrivate(Kind::Mapping);
        r->priv->fd = fd;
        r->priv->state.mapSize = size;
        r->mapSize = size;
        Handle h = addHandle(std::move(r));
        setLastError(ERROR_SUCCESS);
        return h;
    }
    case NameCheck::Valid:
        break;
    }
    return openNamed(name, Kind::Mapping, true,
        [size](SharedTable& table, ObjectState& s, bool fresh, HandleRecord& r) -> uint32_t {
            return fresh ? makeBacking(table, s, size, r) : openBacking(table, s, true, r);
        });
}

Handle openFileMapping(uint32_t access, const char* name)
{
    bool writable = (access & FILE_MAP_WRITE) != 0;
    return openNamed(name, Kind::Mapping, false,
        [writable](SharedTable& table, ObjectState& s, bool, HandleRecord& r) -> uint32_t {
            return openBacking(table, s, writable, r);
        });
}

uint64_t fileMappingSize(Handle mapping)
{
    RecordPtr r = lookupHandle(mapping);
    if (!r || r->kind != Kind::Mapping) {
        setLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return r->mapSize;
}

void* mapViewOfFile(Handle mapping, uint32_t access, uint64_t offset, size_t bytes)
{
    RecordPtr r = lookupHandle(mapping);
    if (!r || r->kind != Kind::Mapping) {
        setLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    bool write = (access & FILE_MAP_WRITE) != 0;
    if ((access & (FILE_MAP_READ | FILE_MAP_WRITE)) == 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (write && !r->writable) {
        setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    if (offset % page != 0 || offset >= r->mapSize) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes == 0)
        bytes = static_cast<size_t>(r->mapSize - offset);
    if (bytes > r->mapSize - offset) {
        setLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ | (write ? PROT_WRITE : 0);
    void* p = mmap(nullptr, bytes, prot, MAP_SHARED, fdOf(*r), static_cast<off_t>(offset));
    if (p == MAP_FAILED) {
        setLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Views& v = views();
    {
        std::lock_guard<std::mutex> g(v.mutex);
        v.byAddress[reinterpret_cast<uintptr_t>(p)] = View {std::move(r), bytes};
    }
    setLastError(ERROR_SUCCESS);
    return p;
}

bool unmapViewOfFile(const void* view)
{
    Views& v = views();
    RecordPtr mapping;
    {
        std::lock_guard<std::mutex> g(v.mutex);
        auto it = v.byAddress.find(reinterpret_cast<uintptr_t>(view));
        if (it == v.byAddress.end()) {
            setLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
        munmap(const_cast<void*>(view), it->second.bytes);
        mapping = std::move(it->second.mapping);
        v.byAddress.erase(it);
    }
    mapping.reset(); // outside the lock: the last hold on a named mapping locks the table
    setLastError(ERROR_SUCCESS);
    return true;
}

} // namespace platform
