// Write-backs of an open store: a change is written at once when the last
// write-back is a second old, else at the end of that second with whatever
// came meanwhile; a failed one is tried again; the thread timer runs them
// from the message loop.
#include "foundation/stores/StoreWriteBack.h"

#include "foundation/stores/AnnotationStore.h"

#include "platform/Message.h"
#include "platform/system/LastError.h"
#include "platform/tests/support/Child.h"

#include "support/TaggedRecords.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace foundation;
using namespace foundationtest;

namespace {

// Temporaries of interrupted write-backs beside the store.
std::vector<std::string> temporariesOf(const std::string& folder, const std::string& store)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("." + store + ".", 0) == 0)
            found.push_back(entry.path().string());
    }
    return found;
}

class StoreWriteBackTest : public ::testing::Test {
protected:
    std::string bookPath() const { return root / "Book.prc"; }
    std::string storePath() const { return root / "Book.ktq"; }
    // BKMK records in the file as it is on disk now.
    size_t annotationsOnDisk()
    {
        FileImage image = parseDatabase(readBytes(storePath()));
        size_t n = 0;
        for (const FileRecord& r : image.records)
            n += r.tag() == "BKMK" ? 1 : 0;
        return image.ok ? n : size_t(-1);
    }
    uint32_t add(uint32_t start) { return store.addAnnotation(start, start + 5, start, 1, 0, ANNOTATION_NOTE); }

    TestRoot root;
    AnnotationStore store;
    int64_t now = 0;
    StoreWriteBack::Clock clock = [this] { return now; };
};

TEST_F(StoreWriteBackTest, ChangesAreWrittenAtMostOnceASecond)
{
    ASSERT_FALSE(store.openOrCreate(ansiPath(bookPath()), "Book", 4, false));
    StoreWriteBack writeBack(store, clock);
    // The new store itself is a change.
    ASSERT_TRUE(writeBack.isScheduled());
    EXPECT_EQ(writeBack.scheduledDelayMs(), 1u);
    EXPECT_FALSE(writeBack.writeNow());
    EXPECT_EQ(annotationsOnDisk(), 0u);
    EXPECT_FALSE(writeBack.isScheduled());

    struct Step {
        int64_t at;
        bool write; // the timer fires (else an annotation is added)
        uint32_t delay;
        size_t onDisk;
    } steps[] = {
        {200, false, 800, 0}, // within the second of the last write-back
        {500, false, 800, 0}, // the pending write-back takes it too
        {1000, true, 0, 2},
        {1400, false, 600, 2},
        {2000, true, 0, 3},
        {9000, false, 1, 3}, // long after: at once
        {9001, true, 0, 4},
    };
    uint32_t start = 10;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        now = s.at;
        if (s.write) {
            EXPECT_FALSE(writeBack.writeNow());
            EXPECT_FALSE(writeBack.isScheduled());
            EXPECT_FALSE(store.hasUnsavedChanges());
        } else {
            ASSERT_NE(add(start += 10), RECORD_NONE);
            ASSERT_TRUE(writeBack.isScheduled());
            EXPECT_EQ(writeBack.scheduledDelayMs(), s.delay);
        }
        EXPECT_EQ(annotationsOnDisk(), s.onDisk);
    }
    EXPECT_EQ(writeBack.writeBackCount(), 4u);
    // Nothing changed: no write-back.
    now = 20000;
    EXPECT_FALSE(writeBack.writeNow());
    EXPECT_EQ(writeBack.writeBackCount(), 4u);
}

TEST_F(StoreWriteBackTest, PuttingBackWhatIsThereIsNoChange)
{
    ASSERT_FALSE(store.openOrCreate(ansiPath(bookPath()), "Book", 4, false));
    const uint32_t u = add(10);
    ASSERT_NE(u, RECORD_NONE);
    ASSERT_FALSE(store.setAnnotationText(u, u"a note", 6));
    ASSERT_FALSE(store.writeBack());
    ASSERT_FALSE(store.hasUnsavedChanges());
    uint32_t calls = 0;
    store.setChangeListener([](void* n) { ++*static_cast<uint32_t*>(n); }, &calls);

    struct Edit {
        const char* name;
        std::function<bool()> edit; // true on failure, as the store answers
        bool changes;
    } edits[] = {
        {"same style", [&] { return store.setAnnotationStyle(u, 0); }, false},
        {"same text", [&] { return store.setAnnotationText(u, u"a note", 6); }, false},
        {"same list filter", [&] { return store.setListFilter(store.listFilter()); }, false},
        {"other text of the same length", [&] { return store.setAnnotationText(u, u"A note", 6); }, true},
        {"longer text", [&] { return store.setAnnotationText(u, u"a longer note", 13); }, true},
        {"other style", [&] { return store.setAnnotationStyle(u, 3); }, true},
        {"no text", [&] { return store.setAnnotationText(u, nullptr, 0); }, true},
        {"a new annotation", [&] { return add(50) == RECORD_NONE; }, true},
        {"deleted", [&] { return store.deleteAnnotation(u); }, true},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        calls = 0;
        ASSERT_FALSE(e.edit());
        EXPECT_EQ(store.hasUnsavedChanges(), e.changes);
        EXPECT_EQ(calls, e.changes ? 1u : 0u);
        ASSERT_FALSE(store.writeBack());
    }
    store.setChangeListener(nullptr, nullptr);
}

TEST_F(StoreWriteBackTest, AFailedWriteBackIsTriedAgainAndTheOldFileStays)
{
    ASSERT_FALSE(store.openOrCreate(ansiPath(bookPath()), "Book", 4, false));
    StoreWriteBack writeBack(store, clock);
    EXPECT_FALSE(writeBack.writeNow());
    now = 5000;
    ASSERT_NE(add(10), RECORD_NONE);
    // The folder goes away for a moment: nothing can be written into it.
    std::filesystem::rename(root.path(), root.path() + ".away");
    EXPECT_TRUE(writeBack.writeNow());
    EXPECT_TRUE(store.hasUnsavedChanges());
    ASSERT_TRUE(writeBack.isScheduled());
    EXPECT_EQ(writeBack.scheduledDelayMs(), StoreWriteBack::INTERVAL_MS);
    std::filesystem::rename(root.path() + ".away", root.path());
    EXPECT_EQ(annotationsOnDisk(), 0u);
    now = 6000;
    EXPECT_FALSE(writeBack.writeNow());
    EXPECT_EQ(annotationsOnDisk(), 1u);
}

TEST_F(StoreWriteBackTest, TheOwnerHearsOnceThatWriteBacksFailAndOnceThatTheyWorkAgain)
{
    ASSERT_FALSE(store.openOrCreate(ansiPath(bookPath()), "Book", 4, false));
    StoreWriteBack writeBack(store, clock);
    std::vector<std::pair<bool, uint32_t>> heard;
    writeBack.setListener([&](bool failing, uint32_t error) { heard.emplace_back(failing, error); });
    EXPECT_FALSE(writeBack.writeNow());
    EXPECT_TRUE(heard.empty()) << "a write-back that works says nothing";
    std::filesystem::rename(root.path(), root.path() + ".away");
    for (int i = 0; i < 3; ++i) {
        now += 1000;
        ASSERT_NE(add(10 + uint32_t(i)), RECORD_NONE);
        EXPECT_TRUE(writeBack.writeNow());
        EXPECT_TRUE(writeBack.isFailing());
        EXPECT_EQ(writeBack.lastError(), platform::ERROR_PATH_NOT_FOUND);
    }
    std::filesystem::rename(root.path() + ".away", root.path());
    now += 1000;
    EXPECT_FALSE(writeBack.writeNow());
    EXPECT_FALSE(writeBack.isFailing());
    now += 1000;
    ASSERT_NE(add(40), RECORD_NONE);
    EXPECT_FALSE(writeBack.writeNow());
    const std::vector<std::pair<bool, uint32_t>> expected = {{true, platform::ERROR_PATH_NOT_FOUND},
                                                             {false, platform::ERROR_SUCCESS}};
    EXPECT_EQ(heard, expected);
    EXPECT_EQ(annotationsOnDisk(), 4u);
}

TEST_F(StoreWriteBackTest, AWriterPastTheFileSizeLimitIsToldOfTheFullDiskAndKeepsGoing)
{
    // ulimit -f below the store's size stands in for a full disk; the
    // writer is not killed by the signal such a write raises.
    platformtest::Child writer("foundation_store_writer", {bookPath()});
    ASSERT_TRUE(writer.started());
    const std::string opened = writer.readLine();
    ASSERT_EQ(opened.rfind("opened ", 0), 0u) << opened;
    const pid_t pid = pid_t(std::stol(opened.substr(opened.rfind(' ') + 1)));
    writer.writeLine("go");
    const auto waitFor = [&](const std::string& prefix) {
        for (std::string line = writer.readLine(); !line.empty(); line = writer.readLine())
            if (line.rfind(prefix, 0) == 0)
                return line;
        return std::string("the writer ended before \"" + prefix + "\"");
    };
    ASSERT_EQ(waitFor("saved ").rfind("saved ", 0), 0u);
    struct rlimit small {};
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, nullptr, &small), 0);
    const struct rlimit whole = small;
    small.rlim_cur = 2048;
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &small, nullptr), 0);
    EXPECT_EQ(waitFor("failing "), "failing " + std::to_string(platform::ERROR_DISK_FULL));
    // It goes on annotating and trying.
    EXPECT_EQ(waitFor("added ").rfind("added ", 0), 0u);
    const uint32_t onDiskWhileFull = uint32_t(annotationsOnDisk());
    ASSERT_EQ(prlimit(pid, RLIMIT_FSIZE, &whole, nullptr), 0);
    EXPECT_EQ(waitFor("saved again"), "saved again");
    const std::string saved = waitFor("saved ");
    ASSERT_EQ(saved.rfind("saved ", 0), 0u) << saved;
    ::kill(pid, SIGKILL);
    writer.finish();
    EXPECT_GT(annotationsOnDisk(), onDiskWhileFull);
}

TEST_F(StoreWriteBackTest, TheThreadTimerWritesFromTheMessageLoop)
{
    ASSERT_FALSE(store.openOrCreate(ansiPath(bookPath()), "Book", 4, false));
    StoreWriteBack writeBack(store); // the real clock
    EXPECT_FALSE(writeBack.writeNow());
    ASSERT_NE(add(10), RECORD_NONE);
    ASSERT_NE(add(20), RECORD_NONE);
    ASSERT_TRUE(writeBack.isScheduled());
    while (writeBack.isScheduled()) {
        platform::MSG m;
        if (platform::peekMessage(&m, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatchMessage(&m);
        else
            platform::waitMessage();
    }
    EXPECT_EQ(annotationsOnDisk(), 2u);
    EXPECT_EQ(writeBack.writeBackCount(), 2u);
}

TEST_F(StoreWriteBackTest, AReadOnlyStoreIsNeverWritten)
{
    ASSERT_FALSE(store.openOrCreate(ansiPath(bookPath()), "Book", 4, false));
    ASSERT_FALSE(store.close());
    const std::string before = readBytes(storePath());
    ASSERT_FALSE(store.openForReading(ansiPath(bookPath())));
    StoreWriteBack writeBack(store, clock);
    EXPECT_EQ(add(10), RECORD_NONE);
    EXPECT_FALSE(writeBack.isScheduled());
    EXPECT_FALSE(writeBack.writeNow());
    EXPECT_EQ(readBytes(storePath()), before);
}

TEST_F(StoreWriteBackTest, AWriterKilledAtRandomLosesOnlyWhatWasNotWrittenBackAndLeavesNoTemporaries)
{
    std::mt19937 random(47);
    uint32_t before = 0; // annotations the last round found in the store
    size_t leftBehind = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        platformtest::Child writer("foundation_store_writer", {bookPath()});
        ASSERT_TRUE(writer.started());
        const std::string opened = writer.readLine();
        ASSERT_EQ(opened.rfind("opened ", 0), 0u) << opened;
        const size_t blank = opened.find(' ', 7);
        ASSERT_NE(blank, std::string::npos) << opened;
        EXPECT_EQ(uint32_t(std::stoul(opened.substr(7, blank - 7))), before);
        const pid_t pid = pid_t(std::stol(opened.substr(blank + 1)));
        // Opening for writing took away what earlier kills left (aged below).
        EXPECT_TRUE(temporariesOf(root.path(), "Book.ktq").empty());
        writer.writeLine("go");

        // Killed after one or two write-backs and a random number of
        // annotations more: often in the middle of the next write-back.
        const int writeBacks = 1 + int(random() % 2);
        const int more = int(random() % 600);
        uint32_t saved = before;
        int seenWriteBacks = 0, seenMore = 0;
        while (seenWriteBacks < writeBacks || seenMore < more) {
            const std::string line = writer.readLine();
            ASSERT_FALSE(line.empty()) << "the writer ended";
            if (line.rfind("saved ", 0) == 0) {
                saved = uint32_t(std::stoul(line.substr(6)));
                ++seenWriteBacks;
            } else if (seenWriteBacks >= writeBacks) {
                ++seenMore;
            }
        }
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        writer.finish();

        // Everything written back is there, in a store that opens whole.
        AnnotationStore reopened;
        ASSERT_FALSE(reopened.openForReading(ansiPath(bookPath())));
        uint32_t found = 0;
        uint32_t expectedStart = 10;
        AnnotationCursor cursor;
        for (uint32_t u = reopened.firstAnnotation(0, 0xFFFFFFFF, cursor); u != RECORD_NONE;
             u = reopened.nextAnnotation(cursor)) {
            uint32_t start = 0;
            ASSERT_FALSE(reopened.annotationPlace(u, &start, nullptr, nullptr, nullptr, nullptr));
            EXPECT_EQ(start, expectedStart);
            expectedStart += 10;
            ++found;
        }
        EXPECT_GE(found, saved);
        reopened.close();
        before = found;

        // A kill in the middle of a write-back leaves the start of the new
        // file under a temporary name; one such is put there every round,
        // as the kill points above land in one only now and then.
        const std::string whole = readBytes(storePath());
        ASSERT_TRUE(writeBytes(root / (".Book.ktq.cut00" + std::to_string(round)),
                               whole.substr(0, whole.size() / 2)));
        // What a kill left is aged past the minute a write-back may take.
        for (const std::string& t : temporariesOf(root.path(), "Book.ktq")) {
            const struct timespec old[2] = {{time(nullptr) - 120, 0}, {time(nullptr) - 120, 0}};
            utimensat(AT_FDCWD, t.c_str(), old, AT_SYMLINK_NOFOLLOW);
            ++leftBehind;
        }
    }
    EXPECT_GE(leftBehind, 8u);
    // The next open for writing clears what the last kill left.
    ASSERT_FALSE(store.openOrCreate(ansiPath(bookPath()), "Book", 4, false));
    EXPECT_TRUE(temporariesOf(root.path(), "Book.ktq").empty());
    EXPECT_FALSE(store.close());
}

} // namespace
