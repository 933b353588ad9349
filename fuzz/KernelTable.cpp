// The per-user table of named objects is read from a file that any process
// of the user can write. Fuzzed bytes replace its entries (the header and
// its lock stay valid, else nothing could be locked), then objects are
// looked up, made, waited on and released by names the input may have
// planted: no entry may lead to a crash, a hang or a trusted lie.
#include "platform/Kernel.h"
#include "platform/kernel/SharedTable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace platform;

struct Root {
    std::filesystem::path path = std::filesystem::temp_directory_path()
        / ("inkvale-fuzz-kernel-" + std::to_string(getpid()));
    std::string table;
    Root()
    {
        std::filesystem::create_directories(path);
        setenv("INKVALE_ROOT", path.c_str(), 1);
        closeHandle(createEvent(true, false, "attach")); // makes and attaches the table
        table = (path / "run" / "kernel-objects").string();
    }
    ~Root()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

void plant(const std::string& table, const uint8_t* data, size_t size)
{
    int fd = open(table.c_str(), O_RDWR);
    if (fd < 0)
        return;
    struct stat st {};
    fstat(fd, &st);
    size_t length = static_cast<size_t>(st.st_size);
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (p == MAP_FAILED)
        return;
    // The entries are the tail of the file.
    size_t entriesBytes = sizeof(kernel::TableEntry) * kernel::kTableEntries;
    auto* entries = static_cast<uint8_t*>(p) + (length - entriesBytes);
    std::memset(entries, 0, entriesBytes);
    if (data && size > 0)
        std::memcpy(entries, data, size < entriesBytes ? size : entriesBytes);
    munmap(p, length);
}

void exercise(Handle h)
{
    if (!h)
        return;
    waitForSingleObject(h, 0);
    releaseMutex(h);
    releaseSemaphore(h, 1, nullptr);
    setEvent(h);
    if (void* v = mapViewOfFile(h, FILE_MAP_READ, 0, 0)) {
        volatile uint8_t last = static_cast<uint8_t*>(v)[fileMappingSize(h) - 1];
        (void)last;
        unmapViewOfFile(v);
    }
    closeHandle(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Root root;
    plant(root.table, data, size);
    for (const char* name : {"a", "b", "attach"}) {
        exercise(openMutex(name));
        exercise(openEvent(name));
        exercise(openSemaphore(name));
        exercise(openFileMapping(FILE_MAP_READ, name));
        exercise(createSemaphore(1, 2, name));
    }
    Handle fresh = createEvent(false, true, "fresh");
    exercise(fresh);
    return 0;
}
