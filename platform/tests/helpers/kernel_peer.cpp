// The second process of the kernel-object tests. It inherits INKVALE_ROOT
// and acts on the named objects given on its command line; its exit code
// tells the test what it saw (0 = as expected).
#include "platform/Kernel.h"
#include "platform/kernel/SharedTable.h"
#include "platform/tests/support/KernelRing.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;

namespace {

bool signal(const char* name)
{
    Handle e = openEvent(name);
    if (!e)
        return false;
    bool ok = setEvent(e);
    closeHandle(e);
    return ok;
}

[[noreturn]] void sleepForever()
{
    for (;;)
        pause();
}

int run(int argc, char** argv)
{
    std::string cmd = argc > 1 ? argv[1] : "";
    auto arg = [&](int i) { return i < argc ? argv[i] : ""; };
    if (cmd == "set-event")
        return signal(arg(2)) ? 0 : 2;
    if (cmd == "wait-event") {
        Handle e = openEvent(arg(2));
        if (!e)
            return 2;
        return waitForSingleObject(e, static_cast<uint32_t>(std::atoi(arg(3)))) == WAIT_OBJECT_0 ? 0 : 1;
    }
    if (cmd == "hold-mutex") { // name ready: takes the mutex, says so, and never lets go
        Handle m = createMutex(false, arg(2));
        if (!m || waitForSingleObject(m, 10000) != WAIT_OBJECT_0 || !signal(arg(3)))
            return 2;
        sleepForever();
    }
    if (cmd == "hold-event") { // name ready release: holds a handle until told to close it
        Handle e = createEvent(true, false, arg(2));
        Handle release = openEvent(arg(4));
        if (!e || !release || !signal(arg(3)))
            return 2;
        if (waitForSingleObject(release, 30000) != WAIT_OBJECT_0)
            return 1;
        closeHandle(e);
        closeHandle(release);
        return 0;
    }
    if (cmd == "hold-mapping") { // name ready: fills a mapping and waits to be killed
        Handle m = createFileMapping(4096, arg(2));
        auto* view = m ? static_cast<uint8_t*>(mapViewOfFile(m, FILE_MAP_WRITE, 0, 0)) : nullptr;
        if (!view)
            return 2;
        std::memset(view, 0xA5, 4096);
        if (!signal(arg(3)))
            return 2;
        sleepForever();
    }
    if (cmd == "ring-reader") { // name bytes maxStalls: reads and checks the sequence
        kerneltest::Ring ring;
        if (!ring.open(arg(2), false, 0))
            return 2;
        uint32_t total = static_cast<uint32_t>(std::atoi(arg(3)));
        std::vector<uint8_t> got(total);
        if (!ring.read(got.data(), total, static_cast<uint32_t>(std::atoi(arg(4)))))
            return 4;
        for (uint32_t i = 0; i < total; i++)
            if (got[i] != kerneltest::ringByte(i))
                return 3;
        std::fprintf(stdout, "reader stalls %u\n", ring.stalls());
        return 0;
    }
    if (cmd == "lock-table") { // file: takes the table's lock, says so through the file, waits to be killed
        kernel::SharedTable* table = kernel::SharedTable::current();
        if (!table || !table->lock())
            return 2;
        if (FILE* f = std::fopen(arg(2), "w"))
            std::fclose(f);
        sleepForever();
    }
    if (cmd == "open-as-nobody") { // name: 0 when another user cannot open it
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 2;
        Handle e = openEvent(arg(2));
        Handle c = createEvent(true, false, arg(2));
        return e == nullptr && c == nullptr ? 0 : 1;
    }
    std::fprintf(stderr, "unknown command %s\n", cmd.c_str());
    return 64;
}

} // namespace

int main(int argc, char** argv) { return run(argc, argv); }
