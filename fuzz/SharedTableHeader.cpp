// The header of the per-user table of named objects lies in a file that any
// process of the user can write while this one has it mapped: its sequence
// and sleeper words, the generation counter and the layout fields are
// overwritten with input bytes (the lock stays valid, else nothing could
// be locked), with entries planted from the rest of the input; then
// objects are made, looked up, waited on with short waits and released.
// Nothing may crash, hang or wait past its time-out. The header and the
// entries are put back after each input.
#include "platform/Kernel.h"
#include "platform/kernel/SharedTable.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace platform;

// Magic, eight 32-bit fields and the 64-bit generation counter; the lock
// follows.
constexpr size_t kHeaderBytes = 48;

struct Table {
    uint8_t* view = nullptr;
    size_t length = 0;
    uint8_t header[kHeaderBytes] = {};
    Table()
    {
        const std::string root = fuzzing::lastingFolder("root").string();
        setenv("INKVALE_ROOT", root.c_str(), 1);
        closeHandle(createEvent(true, false, "attach")); // makes and attaches the table
        const std::string path = root + "/run/kernel-objects";
        int fd = open(path.c_str(), O_RDWR);
        fuzzing::check(fd >= 0);
        struct stat st {};
        fstat(fd, &st);
        length = size_t(st.st_size);
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        fuzzing::check(p != MAP_FAILED);
        view = static_cast<uint8_t*>(p);
        std::memcpy(header, view, kHeaderBytes);
    }
    uint8_t* entries() const { return view + length - sizeof(kernel::TableEntry) * kernel::kTableEntries; }
    size_t entriesBytes() const { return sizeof(kernel::TableEntry) * kernel::kTableEntries; }
};

void exercise(Handle h)
{
    if (!h)
        return;
    waitForSingleObject(h, 0);
    waitForSingleObject(h, 1);
    releaseMutex(h);
    releaseSemaphore(h, 1, nullptr);
    setEvent(h);
    resetEvent(h);
    closeHandle(h);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Table table;
    // Six mask bytes pick the header bytes that the next input bytes replace.
    uint64_t mask = 0;
    size_t at = 0;
    for (; at < 6 && at < size; ++at)
        mask |= uint64_t(data[at]) << (8 * at);
    for (size_t i = 0; i < kHeaderBytes && at < size; ++i)
        if (mask >> i & 1)
            table.view[i] = data[at++];
    // An empty input may come with no buffer at all.
    if (at < size)
        std::memcpy(table.entries(), data + at, std::min(size - at, table.entriesBytes()));

    for (const char* name : {"a", "b", "attach"}) {
        exercise(openEvent(name));
        exercise(openMutex(name));
        exercise(openSemaphore(name));
    }
    Handle event = createEvent(true, false, "fresh");
    Handle mutex = createMutex(false, "lock");
    Handle semaphore = createSemaphore(0, 2, "count");
    Handle both[] = {event, semaphore};
    if (event && semaphore) {
        waitForMultipleObjects(2, both, false, 1);
        setEvent(event);
        fuzzing::check(waitForMultipleObjects(2, both, false, 1) == WAIT_OBJECT_0);
    }
    exercise(mutex);
    exercise(semaphore);
    exercise(event);

    std::memcpy(table.view, table.header, kHeaderBytes);
    std::memset(table.entries(), 0, table.entriesBytes());
    return 0;
}
