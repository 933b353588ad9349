// Named objects within one process and between two real processes: the
// "already exists" answer, per-user privacy, Windows lifetime (also after a
// holder is killed), abandoned mutexes, the semaphore hand-off, mixed waits
// and what is found broken in the runtime folder.
#include "platform/Kernel.h"
#include "platform/system/LastError.h"
#include "platform/kernel/SharedTable.h"
#include "support/KernelPeer.h"
#include "support/KernelRing.h"
#include "support/KernelTestRoot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace platform;
using kerneltest::Peer;
using kerneltest::TestRoot;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot disturb a measurement. Part
// milliseconds are cut off: 39.9 ms reads as 39, so a result never overstates the time passed.
long long msSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

std::vector<fs::path> mappingFiles(const fs::path& dir)
{
    std::vector<fs::path> found;
    // Searching backwards from position 0 can match only at the start of the name, so this is a
    // prefix test. The folder must exist, or the iterator throws.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("kmap-", 0) == 0)
            found.push_back(e.path());
    return found;
}

unsigned modeOf(const fs::path& p)
{
    struct stat st {};
    // lstat looks at the entry itself, so a symbolic link is not mistaken for the file it points
    // to. 0xFFFF lies outside the nine permission bits and so fails any comparison with a real
    // mode.
    return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0xFFFF;
}

// Lets one test body run over all four kinds of object. The lambdas in the table capture nothing,
// which is what allows them to become plain function pointers.
struct KindOps {
    const char* name;
    Handle (*create)(const char*);
    Handle (*open)(const char*);
};

const KindOps kKinds[] = {
    {"mutex", [](const char* n) { return createMutex(false, n); }, openMutex},
    {"event", [](const char* n) { return createEvent(true, false, n); }, openEvent},
    {"semaphore", [](const char* n) { return createSemaphore(0, 10, n); }, openSemaphore},
    {"mapping", [](const char* n) { return createFileMapping(4096, n); },
        [](const char* n) { return openFileMapping(FILE_MAP_ALL_ACCESS, n); }},
};

TEST(KernelNamed, SecondCreatorLearnsItExistedAndTheLastCloseEndsIt)
{
    TestRoot root;
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(k.open("obj"), nullptr);
        EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
        Handle a = k.create("obj");
        ASSERT_NE(a, nullptr);
        // The last error is the only sign that tells a new object from an existing one, so a
        // successful create has to set it to success. It must be read before another call changes
        // it.
        EXPECT_EQ(getLastError(), ERROR_SUCCESS);
        Handle b = k.create("obj");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
        // Two handles to one object are separate, and each needs its own close.
        EXPECT_NE(a, b);
        Handle c = k.open("obj");
        ASSERT_NE(c, nullptr);
        EXPECT_TRUE(closeHandle(a));
        EXPECT_TRUE(closeHandle(b));
        // The two creators' handles are closed by now, yet the one that was merely opened keeps
        // the object and its name alive.
        Handle d = k.create("obj");
        EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS) << "one handle is still open";
        closeHandle(d);
        EXPECT_TRUE(closeHandle(c));
        EXPECT_EQ(k.open("obj"), nullptr);
        // The name can be used again at once, and the object behind it is a new one.
        Handle e = k.create("obj");
        EXPECT_EQ(getLastError(), ERROR_SUCCESS);
        closeHandle(e);
    }
}

TEST(KernelNamed, HandlesShareOneObject)
{
    TestRoot root;
    Handle e1 = createEvent(false, false, "ev");
    Handle e2 = openEvent("ev");
    setEvent(e1);
    EXPECT_EQ(waitForSingleObject(e2, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(e1, 0), WAIT_TIMEOUT) << "auto reset: one wait consumed it";

    // Opening keeps the count; the initial count of a second creator is ignored.
    Handle s1 = createSemaphore(2, 5, "sem");
    Handle s2 = createSemaphore(0, 5, "sem");
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    // The count is still 2 from the first creator, not 0 from the second: two waits succeed
    // through different handles and the third finds nothing.
    EXPECT_EQ(waitForSingleObject(s2, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(s1, 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitForSingleObject(s2, 0), WAIT_TIMEOUT);

    // A second creator does not become the owner of an existing mutex.
    Handle m1 = createMutex(false, "mx");
    // Asks for ownership at creation, which must be ignored because the mutex exists already.
    Handle m2 = createMutex(true, "mx");
    std::atomic<uint32_t> r {0};
    // The check needs a second thread: a mutex lets its owner take it again, so a wait on this
    // thread would succeed even if the call above had wrongly made it the owner.
    std::thread([&] {
        r = waitForSingleObject(m1, 0);
        releaseMutex(m1);
    }).join();
    EXPECT_EQ(r.load(), WAIT_OBJECT_0);
    for (Handle h : {e1, e2, s1, s2, m1, m2})
        closeHandle(h);
}

TEST(KernelNamed, NameOfAnotherKindIsRefused)
{
    TestRoot root;
    Handle m = createMutex(false, "taken");
    // The kinds share one set of names, so a name in use by a mutex cannot also name an event,
    // whether by creating or by opening.
    EXPECT_EQ(createEvent(true, false, "taken"), nullptr);
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(openSemaphore("taken"), nullptr);
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(createFileMapping(4096, "taken"), nullptr);
    closeHandle(m);
}

TEST(KernelNamed, BadNamesFailCleanly)
{
    TestRoot root;
    // The limit is inclusive: a name of exactly MAX_OBJECT_NAME characters works and one more is
    // refused.
    std::string longest(MAX_OBJECT_NAME, 'n');
    std::string tooLong(MAX_OBJECT_NAME + 1, 'n');
    // Apart from the long one, these names hold a slash or backslash, with which a name used as a
    // file name could lead out of the runtime folder.
    const char* bad[] = {tooLong.c_str(), "a/b", "Global\\x", "..\\up", "/abs"};
    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.name);
        for (const char* name : bad) {
            SCOPED_TRACE(name);
            EXPECT_EQ(k.create(name), nullptr);
            EXPECT_EQ(getLastError(), ERROR_INVALID_NAME);
            EXPECT_EQ(k.open(name), nullptr);
            EXPECT_EQ(getLastError(), ERROR_INVALID_NAME);
        }
        Handle h = k.create(longest.c_str());
        EXPECT_NE(h, nullptr);
        closeHandle(h);
        // Opening needs a name: null and "" name nothing.
        EXPECT_EQ(k.open(nullptr), nullptr);
        EXPECT_EQ(k.open(""), nullptr);
    }
    // An iterator equal to a default one means an empty folder. The objects with the longest name
    // must have left something here for the loop below to look at.
    EXPECT_EQ(fs::directory_iterator(root.runDir()) == fs::directory_iterator(), false);
    for (const auto& e : fs::directory_iterator(root.runDir()))
        EXPECT_EQ(e.path().parent_path(), root.runDir()) << "a name made a path";
}

TEST(KernelNamed, MappingIsZeroFilledSharedAndOutlivedByItsViews)
{
    TestRoot root;
    // The size is no multiple of a page, and the mapping must still report exactly 10000 bytes and
    // not a rounded figure.
    Handle m = createFileMapping(10000, "map");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(fileMappingSize(m), 10000u);
    // A length of 0 maps everything from the offset to the end.
    auto* w = static_cast<uint8_t*>(mapViewOfFile(m, FILE_MAP_WRITE, 0, 0));
    ASSERT_NE(w, nullptr);
    for (size_t i = 0; i < 10000; i++)
        ASSERT_EQ(w[i], 0) << i;
    std::memcpy(w, "hello", 5);

    Handle again = createFileMapping(99, "map");
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(fileMappingSize(again), 10000u) << "an existing mapping keeps its size";
    closeHandle(again);

    Handle ro = openFileMapping(FILE_MAP_READ, "map");
    ASSERT_NE(ro, nullptr);
    // The access asked for at opening limits the views: a handle opened for reading gives no
    // writable view, even though this same process has one through the other handle.
    EXPECT_EQ(mapViewOfFile(ro, FILE_MAP_WRITE, 0, 0), nullptr);
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
    auto* r = static_cast<const char*>(mapViewOfFile(ro, FILE_MAP_READ, 0, 5));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r, 5), "hello");

    // Views keep the object alive after every handle is closed.
    closeHandle(ro);
    closeHandle(m);
    // No handle is open here, so the object is kept up by the two views alone. The handle from
    // this probe is closed at once, or it would keep the mapping alive itself.
    Handle peek = openFileMapping(FILE_MAP_READ, "map");
    EXPECT_NE(peek, nullptr);
    closeHandle(peek);
    EXPECT_TRUE(unmapViewOfFile(w));
    EXPECT_TRUE(unmapViewOfFile(r));
    // With the last view gone the name ends, and its backing file must leave the runtime folder
    // too.
    EXPECT_EQ(openFileMapping(FILE_MAP_READ, "map"), nullptr);
    EXPECT_TRUE(mappingFiles(root.runDir()).empty());
}

TEST(KernelNamed, MappingArgumentsAreChecked)
{
    TestRoot root;
    EXPECT_EQ(createFileMapping(0, "zero"), nullptr);
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    Handle m = createFileMapping(8192, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mapViewOfFile(m, FILE_MAP_READ, 100, 0), nullptr) << "unaligned offset";
    EXPECT_EQ(mapViewOfFile(m, FILE_MAP_READ, 0, 8193), nullptr) << "beyond the end";
    EXPECT_EQ(mapViewOfFile(m, FILE_MAP_READ, 8192, 0), nullptr) << "offset at the end";
    EXPECT_EQ(mapViewOfFile(m, 0, 0, 0), nullptr);
    // Offset 4096 with length 0 gives the second half of the 8192 bytes, so index 4095 here is
    // byte 8191 in the view of the whole.
    auto* v = static_cast<uint8_t*>(mapViewOfFile(m, FILE_MAP_WRITE, 4096, 0));
    ASSERT_NE(v, nullptr);
    v[4095] = 1; // the last byte of the mapping
    auto* whole = static_cast<uint8_t*>(mapViewOfFile(m, FILE_MAP_READ, 0, 0));
    EXPECT_EQ(whole[8191], 1) << "two views of an unnamed mapping share bytes";
    // An address that was never mapped must be refused, and so must a second unmap of the same
    // view further down.
    int local = 0;
    EXPECT_FALSE(unmapViewOfFile(&local));
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(unmapViewOfFile(v));
    EXPECT_FALSE(unmapViewOfFile(v));
    EXPECT_TRUE(unmapViewOfFile(whole));
    closeHandle(m);
}

TEST(KernelNamed, ObjectsArePrivateToTheUser)
{
    TestRoot root;
    Handle e = createEvent(true, false, "private-ev");
    Handle m = createFileMapping(4096, "private-map");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(m, nullptr);
    // The folder is closed to other users, and the table and the mapping files each carry their
    // own restriction as well.
    EXPECT_EQ(modeOf(root.runDir()), 0700u);
    EXPECT_EQ(modeOf(root.runDir() / "kernel-objects"), 0600u);
    auto maps = mappingFiles(root.runDir());
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(modeOf(maps[0]), 0600u);
    // Only root can start a process that turns into another user, so other accounts skip this part
    // and rely on the modes checked above.
    if (getuid() == 0) {
        Peer other({"open-as-nobody", "private-ev"});
        ASSERT_TRUE(other.started());
        EXPECT_EQ(other.exitCode(), 0) << "another user opened or made the object";
    }
    closeHandle(e);
    closeHandle(m);
}

TEST(KernelNamed, BrokenTableFileIsReplacedNeverTrusted)
{
    // Each case puts something wrong where the table belongs. The outcome must be the same for all
    // of them: a new, working table, and no change to the file outside.
    struct Case {
        const char* name;
        void (*plant)(const fs::path& run, const fs::path& outside);
    } cases[] = {
        {"garbage of the right size", [](const fs::path& run, const fs::path&) {
             std::ofstream(run / "kernel-objects", std::ios::binary)
                 << std::string(sizeof(kernel::TableEntry) * kernel::kTableEntries + 4096, '\x5a');
         }},
        {"truncated", [](const fs::path& run, const fs::path&) {
             std::ofstream(run / "kernel-objects", std::ios::binary) << "INKVKOBJ";
         }},
        {"symbolic link to a file elsewhere", [](const fs::path& run, const fs::path& outside) {
             fs::create_symlink(outside, run / "kernel-objects");
         }},
        {"readable by others", [](const fs::path& run, const fs::path&) {
             std::ofstream(run / "kernel-objects", std::ios::binary) << std::string(1 << 20, '\0');
             chmod((run / "kernel-objects").c_str(), 0644);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        // The folder is made by hand with the mode the kernel code expects, since the bad file has
        // to be there before the first call that opens the table.
        fs::create_directories(root.runDir());
        chmod(root.runDir().c_str(), 0700);
        fs::path outside = root.path() / "outside.txt";
        std::ofstream(outside) << "keep me";
        c.plant(root.runDir(), outside);
        Handle e = createEvent(true, false, "ev");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(getLastError(), ERROR_SUCCESS);
        EXPECT_TRUE(setEvent(e));
        EXPECT_EQ(waitForSingleObject(e, 0), WAIT_OBJECT_0);
        // The status is taken without following links, so a planted link that was kept would fail
        // here even though it points to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root.runDir() / "kernel-objects")));
        EXPECT_EQ(modeOf(root.runDir() / "kernel-objects"), 0600u);
        // For the link case this shows that replacing the table did not write through the link
        // into its target.
        std::ifstream in(outside);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "keep me");
        closeHandle(e);
    }
}

// Finds the entry of a name in the table file and lets the test scribble on it.
template <class F> void scribbleOnEntry(const fs::path& run, const char* name, F change)
{
    // Maps the table a second time, shared, so that changes reach the mapping the kernel code
    // uses. It takes no table lock, so nothing else should be using the table meanwhile. A failed
    // ASSERT in here leaves only this helper, and the calling test goes on.
    int fd = open((run / "kernel-objects").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct stat st {};
    fstat(fd, &st);
    void* p = mmap(nullptr, st.st_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    ASSERT_NE(p, MAP_FAILED);
    auto* bytes = static_cast<char*>(p);
    // The terminating zero is part of the search, so a longer name that merely begins with this
    // one does not match.
    void* at = memmem(bytes, st.st_size, name, std::strlen(name) + 1);
    ASSERT_NE(at, nullptr);
    // The hit is the name field inside an entry; taking off that field's offset gives the start of
    // the entry.
    auto* e = reinterpret_cast<kernel::TableEntry*>(static_cast<char*>(at) - offsetof(kernel::TableEntry, name));
    change(*e);
    munmap(p, st.st_size);
}

TEST(KernelNamed, CorruptEntryIsDroppedAndRecreated)
{
    // Each change breaks one field of a valid entry and leaves the name in place, so a lookup
    // still reaches the entry and has to judge its contents.
    struct Case {
        const char* name;
        void (*change)(kernel::TableEntry&);
    } cases[] = {
        {"unknown kind", [](kernel::TableEntry& e) { e.state.kind = 77; }},
        {"count above maximum", [](kernel::TableEntry& e) { e.state.count = e.state.maximum + 1; }},
        {"negative maximum", [](kernel::TableEntry& e) { e.state.maximum = -4; }},
        {"name not terminated", [](kernel::TableEntry& e) { e.nameLen = kernel::kTableEntries + 1000; }},
        {"holder with a bad process id", [](kernel::TableEntry& e) { e.holders[1] = {-5, 3, 0}; }},
        {"thread record", [](kernel::TableEntry& e) { e.state.kind = 4; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        Handle old = createSemaphore(1, 3, "victim");
        ASSERT_NE(old, nullptr);
        scribbleOnEntry(root.runDir(), "victim", c.change);
        // The old semaphore had a count of 1 and this one starts at 0. The timeout below therefore
        // shows that the old count was not taken over, and releasing 3 from 0 up to the maximum
        // that this one starts empty.
        Handle fresh = createSemaphore(0, 3, "victim");
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(getLastError(), ERROR_SUCCESS) << "the broken entry was used";
        EXPECT_EQ(waitForSingleObject(fresh, 0), WAIT_TIMEOUT);
        EXPECT_TRUE(releaseSemaphore(fresh, 3, nullptr));
        closeHandle(fresh);
        closeHandle(old);
    }
}

TEST(KernelNamed, SwappedMappingFileIsNotMapped)
{
    TestRoot root;
    Handle m = createFileMapping(4096, "swap");
    ASSERT_NE(m, nullptr);
    auto files = mappingFiles(root.runDir());
    ASSERT_EQ(files.size(), 1u);
    fs::path outside = root.path() / "secret";
    // The file elsewhere has the same size as the mapping, so a comparison of sizes alone would
    // not notice the swap.
    std::ofstream(outside) << std::string(4096, 's');
    fs::remove(files[0]);
    fs::create_symlink(outside, files[0]);

    EXPECT_EQ(openFileMapping(FILE_MAP_READ, "swap"), nullptr);
    // Creating under the same name must give a new object although the old handle is still open.
    // Its first byte is 0, not the 's' of the linked file.
    Handle fresh = createFileMapping(4096, "swap");
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(getLastError(), ERROR_SUCCESS);
    auto* v = static_cast<uint8_t*>(mapViewOfFile(fresh, FILE_MAP_WRITE, 0, 0));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v[0], 0);
    v[0] = 'x';
    unmapViewOfFile(v);
    std::ifstream in(outside);
    // The write through the new view must have gone to a new file and not through the link.
    EXPECT_EQ(in.get(), 's');
    closeHandle(fresh);
    closeHandle(m);
}

TEST(KernelNamed, EventSetInOneProcessIsSeenInTheOther)
{
    TestRoot root;
    Handle e = createEvent(false, false, "cross-ev");
    {
        Peer setter({"set-event", "cross-ev"});
        // The event resets itself, so this wait uses up the signal and the second half starts with
        // the event unset.
        EXPECT_EQ(waitForSingleObject(e, 20000), WAIT_OBJECT_0);
        EXPECT_EQ(setter.exitCode(), 0);
    }
    {
        Peer waiter({"wait-event", "cross-ev", "20000"});
        // Gives the other process time to fall asleep, so that a real wake-up is tested. If it is
        // late the test still holds, as the event stays set until a wait takes it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        setEvent(e);
        EXPECT_EQ(waiter.exitCode(), 0);
    }
    closeHandle(e);
}

TEST(KernelNamed, MutexOfKilledProcessIsAbandonedToTheNextWaiter)
{
    TestRoot root;
    Handle ready = createEvent(true, false, "mx-ready");
    Peer holder({"hold-mutex", "mx-held", "mx-ready"});
    // The other process reports through this event that it has the mutex; looking for the mutex
    // earlier could find it missing or free.
    ASSERT_EQ(waitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    Handle m = openMutex("mx-held");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(waitForSingleObject(m, 0), WAIT_TIMEOUT);
    std::atomic<uint32_t> got {0};
    std::atomic<uint32_t> after {0};
    // The wait runs on its own thread so that this one can kill the holder while the wait is
    // asleep. Both results are read only after the join.
    std::thread waiter([&] {
        got = waitForSingleObject(m, 20000);
        releaseMutex(m);
        // Abandonment is reported once. After the new owner releases the mutex normally, the next
        // wait gives the ordinary result.
        after = waitForSingleObject(m, 0);
        releaseMutex(m);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    holder.killHard();
    waiter.join();
    EXPECT_EQ(got.load(), WAIT_ABANDONED_0);
    EXPECT_EQ(after.load(), WAIT_OBJECT_0);
    closeHandle(m);
    closeHandle(ready);
}

TEST(KernelNamed, ObjectVanishesWithItsLastHolderEvenAKilledOne)
{
    TestRoot root;
    Handle ready = createEvent(true, false, "ready");
    Handle release = createEvent(true, false, "release");

    Handle mine = createEvent(true, false, "shared-ev");
    Peer closer({"hold-event", "shared-ev", "ready", "release"});
    ASSERT_EQ(waitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    // Leaves the other process as the only holder, so finding the name again just below shows that
    // its handle counts.
    closeHandle(mine);
    Handle probe = createEvent(true, false, "shared-ev");
    EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS) << "the other process still holds it";
    // Must be closed before the release, or this process would keep the event alive and the later
    // create would find it.
    closeHandle(probe);
    setEvent(release);
    EXPECT_EQ(closer.exitCode(), 0);
    probe = createEvent(true, false, "shared-ev");
    EXPECT_EQ(getLastError(), ERROR_SUCCESS);
    closeHandle(probe);

    // The event is reset by hand only. Left set from the first peer, it would end the next wait
    // before the second peer had made its mapping.
    resetEvent(ready);
    Peer killed({"hold-mapping", "shared-map", "ready"});
    ASSERT_EQ(waitForSingleObject(ready, 20000), WAIT_OBJECT_0);
    Handle seen = openFileMapping(FILE_MAP_READ, "shared-map");
    ASSERT_NE(seen, nullptr);
    auto* v = static_cast<const uint8_t*>(mapViewOfFile(seen, FILE_MAP_READ, 0, 0));
    ASSERT_NE(v, nullptr);
    // The other process wrote this byte at the end of the mapping; seeing it shows that the memory
    // is shared before the holder is killed.
    EXPECT_EQ(v[4095], 0xA5);
    unmapViewOfFile(v);
    closeHandle(seen);
    // Our view and handle are closed first, so the killed process is the last holder. As a zombie
    // it still has a process id, so the mere existence of that id must not count as being alive.
    killed.killLeavingZombie(); // not yet collected by its parent: still gone
    Handle again = createFileMapping(4096, "shared-map");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(getLastError(), ERROR_SUCCESS) << "a killed holder kept the mapping alive";
    v = static_cast<const uint8_t*>(mapViewOfFile(again, FILE_MAP_READ, 0, 0));
    // Zero here and not 0xA5 means fresh memory and not the dead holder's.
    EXPECT_EQ(v[4095], 0);
    unmapViewOfFile(v);
    EXPECT_EQ(mappingFiles(root.runDir()).size(), 1u) << "the dead holder's memory stayed behind";
    closeHandle(again);
    closeHandle(ready);
    closeHandle(release);
}

TEST(KernelNamed, TableLockOfAKilledProcessIsRecovered)
{
    TestRoot root;
    Handle before = createEvent(true, true, "before");
    // The signal is a plain file because the peer stops while holding the table lock, and a named
    // event would need that same lock.
    fs::path flag = root.path() / "locked";
    Peer locker({"lock-table", flag.string()});
    // Waits up to 2000 * 5 ms, about ten seconds, for the peer to take the lock.
    for (int i = 0; i < 2000 && !fs::exists(flag); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(flag));
    locker.killHard();
    // Creating a name needs the table lock, so this call succeeds only if the lock is taken over
    // from the dead process.
    Handle after = createEvent(true, false, "after");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(getLastError(), ERROR_SUCCESS);
    // The event was created set, so the wait shows that its state is intact and not just its name.
    EXPECT_EQ(waitForSingleObject(before, 0), WAIT_OBJECT_0) << "objects made before the crash survive";
    closeHandle(after);
    closeHandle(before);
}

TEST(KernelNamed, ManyObjectsAndManyHoldersOfOneObject)
{
    TestRoot root;
    // A process with several hundred named objects.
    std::vector<Handle> many;
    for (int i = 0; i < 600; ++i) {
        Handle h = createEvent(true, false, ("many-" + std::to_string(i)).c_str());
        ASSERT_NE(h, nullptr) << i << " error " << getLastError();
        many.push_back(h);
    }
    for (Handle h : many)
        closeHandle(h);

    // Forty processes holding one object at once.
    constexpr int kPeers = 40;
    Handle release = createEvent(true, false, "release");
    std::vector<Handle> ready;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < kPeers; ++i) {
        std::string name = "ready-" + std::to_string(i);
        // Each peer has its own ready event, so the test knows that all forty hold the object at
        // the same moment and can name the one that failed.
        ready.push_back(createEvent(true, false, name.c_str()));
        peers.push_back(std::make_unique<Peer>(std::vector<std::string> {"hold-event", "held-by-all", name, "release"}));
    }
    for (int i = 0; i < kPeers; ++i)
        EXPECT_EQ(waitForSingleObject(ready[i], 20000), WAIT_OBJECT_0) << "peer " << i;
    Handle probe = openEvent("held-by-all");
    EXPECT_NE(probe, nullptr);
    closeHandle(probe);
    // One call is enough for all forty, because an event with manual reset stays set for every
    // waiter.
    setEvent(release);
    for (int i = 0; i < kPeers; ++i)
        EXPECT_EQ(peers[i]->exitCode(), 0) << "peer " << i;
    EXPECT_EQ(openEvent("held-by-all"), nullptr) << "gone with its last holder";
    for (Handle h : ready)
        closeHandle(h);
    closeHandle(release);
}

TEST(KernelNamed, FullRingHandOffBetweenProcessesKeepsMoving)
{
    TestRoot root;
    // About 2000 passes through a ring of 7 usable bytes. The protocol's own
    // lost wake-ups stall a few of them, more on a busy machine; a releaser
    // that takes its units back from a waiting peer stalls nearly all.
    constexpr uint32_t kBytes = 14000;
    // 14000 bytes at 7 a pass are 2000 passes, and half of them, 1000, may stall. That leaves room
    // for a busy machine and still fails when nearly all do.
    constexpr uint32_t kMaxStalls = kBytes / 7 / 2;
    kerneltest::Ring ring;
    // One byte of the 8 stays unused, which gives the 7 usable ones. The ring is made before the
    // reader starts, so the reader finds it under its name.
    ASSERT_TRUE(ring.open("ring", true, 8));
    Peer reader({"ring-reader", "ring", std::to_string(kBytes), std::to_string(kMaxStalls)});
    std::vector<uint8_t> data(kBytes);
    for (uint32_t i = 0; i < kBytes; i++)
        data[i] = kerneltest::ringByte(i);
    EXPECT_TRUE(ring.write(data.data(), kBytes, kMaxStalls)) << "stalls: " << ring.stalls();
    EXPECT_EQ(reader.exitCode(60000), 0);
    std::printf("writer stalls %u\n", ring.stalls());
}

TEST(KernelNamed, WaitsOverUnnamedAndNamedEvents)
{
    TestRoot root;
    // The events reset themselves, so a successful wait leaves them unset for the next step. Only
    // the last has a name; one wait has to cover both sorts.
    Handle set[3] = {createEvent(false, false, nullptr), createEvent(false, false, nullptr),
        createEvent(false, false, "any-named")};
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        // Already set before the wait.
        setEvent(set[i]);
        EXPECT_EQ(waitForMultipleObjects(3, set, false, 0), WAIT_OBJECT_0 + i);
        // Set by another thread while the wait sleeps.
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            setEvent(set[i]);
        });
        EXPECT_EQ(waitForMultipleObjects(3, set, false, 20000), WAIT_OBJECT_0 + i);
        // The thread uses the set and the loop counter by reference, so it has to end before the
        // next round.
        setter.join();
    }
    // Set by another process while the wait sleeps.
    Peer setter({"set-event", "any-named"});
    EXPECT_EQ(waitForMultipleObjects(3, set, false, 20000), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(setter.exitCode(), 0);
    // Several set: the lowest index wins.
    setEvent(set[2]);
    // Set in the opposite order to their indexes, to show that the index decides and not the time
    // of setting. The first wait may take only event 1, and the second then finds event 2 still
    // set.
    setEvent(set[1]);
    EXPECT_EQ(waitForMultipleObjects(3, set, false, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(waitForMultipleObjects(3, set, false, 0), WAIT_OBJECT_0 + 2);
    // Wait-all over the same mix ends only when the other process sets the
    // last one, and takes all three.
    setEvent(set[0]);
    setEvent(set[1]);
    Peer last({"set-event", "any-named"});
    EXPECT_EQ(waitForMultipleObjects(3, set, true, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(last.exitCode(), 0);
    // Nothing may be left over: the wait for all has to use up each of the three.
    EXPECT_EQ(waitForMultipleObjects(3, set, false, 0), WAIT_TIMEOUT);
    for (Handle h : set)
        closeHandle(h);
}

// Context switches of a thread of this process, from /proc.
long switchesOf(uint32_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/status");
    std::string line;
    // The match is at the start of the line, which keeps "nonvoluntary_ctxt_switches" out. A
    // thread that goes to sleep in a wait adds to the voluntary count, so the count shows how
    // often it woke and slept again.
    while (std::getline(in, line))
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    // Also the result when the thread has ended and its status file is gone; the caller checks for
    // it.
    return -1;
}

TEST(KernelNamed, SignalsDoNotWakeThreadsWaitingForOtherObjects)
{
    TestRoot root;
    for (const char* prefix : {"", "named-"}) {
        SCOPED_TRACE(*prefix ? "named" : "unnamed");
        // An empty prefix passes a null name and so makes an unnamed event. The joined string is a
        // temporary that lives until the call returns.
        auto make = [&](const char* n) { return createEvent(false, false, *prefix ? (std::string(prefix) + n).c_str() : nullptr); };
        Handle awaited = make("awaited");
        Handle busy = make("busy");
        std::atomic<uint32_t> tid {0};
        std::thread sleeper([&] {
            tid = currentThreadId();
            waitForSingleObject(awaited, 20000);
        });
        while (tid.load() == 0)
            std::this_thread::yield();
        // The thread has given its id but may not be asleep yet; its way into the wait must not
        // count among the switches measured.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        long before = switchesOf(tid.load());
        for (int i = 0; i < 300; i++) {
            setEvent(busy);
            waitForSingleObject(busy, 0);
            std::this_thread::sleep_for(std::chrono::microseconds(200)); // time for a woken sleeper to sleep again
        }
        // Read before the awaited event is set, as the thread may end after that and its count
        // would vanish.
        long after = switchesOf(tid.load());
        setEvent(awaited);
        sleeper.join();
        ASSERT_GE(before, 0);
        // A sleeper woken by each signal would gain about 300 switches; up to 49 are accepted as
        // noise.
        EXPECT_LT(after - before, 50) << "the sleeper woke for another object's signals";
        closeHandle(awaited);
        closeHandle(busy);
    }
}

TEST(KernelNamed, TimeOutsAreHonoured)
{
    TestRoot root;
    Handle unnamed = createEvent(true, false, nullptr);
    Handle named = createEvent(true, false, "timed-ev");
    Handle sem = createSemaphore(0, 1, "timed-sem");
    Handle mutex = createMutex(true, "timed-mx"); // owned here, so another thread must wait
    // The last flag moves the wait to a new thread. The mutex case needs it, because this thread
    // owns the mutex and its own wait would succeed at once.
    struct Case {
        const char* name;
        std::vector<Handle> set;
        bool all;
        bool otherThread;
    } cases[] = {
        {"unnamed event", {unnamed}, false, false},
        {"named event", {named}, false, false},
        {"mixed, any", {unnamed, named}, false, false},
        {"mixed, all", {unnamed, named, sem}, true, false},
        {"named semaphore", {sem}, false, false},
        {"mutex owned by another thread", {mutex}, false, true},
    };
    for (const auto& c : cases) {
        for (uint32_t ms : {0u, 40u, 250u}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(ms) + " ms");
            uint32_t result = 0;
            long long elapsed = 0;
            auto run = [&] {
                auto t0 = Clock::now();
                result = waitForMultipleObjects(static_cast<uint32_t>(c.set.size()), c.set.data(), c.all, ms);
                elapsed = msSince(t0);
            };
            if (c.otherThread)
                std::thread(run).join();
            else
                run();
            EXPECT_EQ(result, WAIT_TIMEOUT);
            // A wait may not end early by even a millisecond, while the upper bound allows five
            // seconds for a loaded machine.
            EXPECT_GE(elapsed, static_cast<long long>(ms));
            EXPECT_LT(elapsed, static_cast<long long>(ms) + 5000);
        }
    }
    // Has to happen on this thread, the one that became the owner when the mutex was created.
    releaseMutex(mutex);
    for (Handle h : {unnamed, named, sem, mutex})
        closeHandle(h);
}

} // namespace
