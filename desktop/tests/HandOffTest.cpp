// What the manager is given: files handed to a running frame (a book for
// the reader, a title file for the store, the reader's hand-off for the
// card), and the program itself started twice, with a file at start-up,
// and handing the reader's title to a first instance that runs over the
// real link library and the simulated device.
#include "support/DeviceFixture.h"

#include "desktop/QuilloxDesktopApp.h"
#include "devicelink/LinkTesting.h"
#include "devicelink/kx7.h"
#include "foundation/core/Endian.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Mutex.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/system/ShellOpen.h"
#include "platform/tests/support/ProgramRecorder.h"
#include "platform/tests/support/UserDirs.h"

#include <algorithm>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace desktoptest {
namespace {

using namespace desktop;
using namespace devicelink;
using platformtest::recordedArguments;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

constexpr uint32_t kCardFree = 100000;

// Accepts a download at once and notes where it would go, but reports no progress or end. The
// transfer therefore stays open until a test sends a closing status, which is what the busy case
// relies on.
class SendingLibrary final : public LinkLibrary {
public:
    int downloads = 0;
    unsigned long length = 0, address = 0;
    int pingKX7(platform::HWND) override { return 1; }
    int getInfo(char* buffer, unsigned long* size, platform::HWND, platform::HWND) override
    {
        std::memset(buffer, 0, *size);
        // Only the free bytes are filled in, in little-endian order; the rest of the info block
        // stays zero.
        foundation::writeU32LE(reinterpret_cast<uint8_t*>(buffer) + INFO_AT_FREE_BYTES, kCardFree);
        return 1;
    }
    int download(const char*, unsigned long len, unsigned long at, platform::HWND, platform::HWND, platform::HWND,
        int) override
    {
        ++downloads;
        length = len;
        address = at;
        return 1;
    }
    int backupDatabase(const char*, platform::HWND, platform::HWND) override { return 0; }
    int restoreDatabase(const char*, platform::HWND, platform::HWND) override { return 0; }
};

// Registers a program as the reader.
void registerReader(const std::string& program)
{
    // One object stands for the hive's root, the other receives the key that createKey makes or
    // opens.
    platform::RegistryKey machine(platform::RegistryHive::LocalMachine), key(platform::RegistryHive::LocalMachine);
    ASSERT_EQ(machine.createKey(READER_KEY, key), 0);
    // The quotes keep a program path with spaces together as one item of the command line.
    key.setString("PCReaderFullName", "\"" + program + "\"");
}

class RunningFrameTest : public DesktopTest {
protected:
    RunningFrameTest() : link_(library_), frame_(link_)
    {
        frame_.quitOnDestroy = false;
        // No application object runs here, so the frame is given the static function that passes
        // books to the reader.
        frame_.Books().sendPrcToReader = &CQuilloxDesktopApp::SendPrcToReader;
        EXPECT_TRUE(frame_.CreateFrame(0, 0));
        // Walks the link through device present, info requested and info ready, after which titles
        // can be sent. The code travels in the high word of wParam.
        for (int code : {int(LINK_DEVICE_PRESENT), LINK_INFO_REQUEST, int(LINK_INFO_READY)})
            platform::sendMessage(frame_.GetSafeHwnd(), WM_LINK_STATUS, platform::WPARAM(code) << 16, 0);
    }
    // Hands bytes over as a second start does.
    void hand(const std::string& bytes, uint32_t size)
    {
        platform::COPYDATASTRUCT data;
        data.cbData = size;
        data.lpData = bytes.data();
        // sendMessage returns only after the frame has handled the data, so the bytes need to live
        // no longer and the checks can follow directly.
        platform::sendMessage(frame_.GetSafeHwnd(), platform::WM_COPYDATA, 0, reinterpret_cast<platform::LPARAM>(&data));
    }
    // The size counts the terminating NUL, which the frame needs to find the end of the path;
    // std::string keeps one behind its characters.
    void hand(const std::string& path) { hand(path, uint32_t(path.size() + 1)); }
    // A reader's hand-off in the store with its lists, and a list of its own.
    std::string writeHandOff(size_t contentLength)
    {
        const std::string path = storePath() + "/m_tmpInkvale Reader Bo.qvb";
        CQvb title = makeRecord(TITLE_TYPE_DATA, "reader titles", "m_tmpInkvale Reader Bo.qvb", "Reader Titles",
            pattern(contentLength));
        EXPECT_TRUE(writeRecords(path, {&title}));
        // One list shares the hand-off's base name and "old.lst" does not; the tests expect both
        // to be gone afterwards.
        EXPECT_TRUE(platformtest::writeText(storePath() + "/m_tmpInkvale Reader Bo.lst", "a.prc;ebook;A\r\n"));
        EXPECT_TRUE(platformtest::writeText(storePath() + "/old.lst", ""));
        return path;
    }

    // The order matters: the link is built on the library and the frame on the link, and they are
    // destroyed the other way round.
    SendingLibrary library_;
    CComThread link_;
    CMainFrame frame_;
};

TEST_F(RunningFrameTest, ReaderHandOffGoesToTheCardAndIsDeletedWithItsLists)
{
    const std::string path = writeHandOff(40000);
    // Taken before the hand-off, to show that sending it leaves the displayed list alone.
    const size_t listed = frame_.Books().Store().Titles().size();
    hand(path);
    ASSERT_EQ(library_.downloads, 1);
    EXPECT_EQ(library_.length, 40000u);
    // 100000 - 40000 = 60000: the title fills the end of the free space.
    EXPECT_EQ(library_.address, kCardFree - 40000);
    EXPECT_TRUE(frame_.StatusBar().IsProgressShown());
    // Whole blocks only: 40000 / 16384 gives 2. The position stays at 0, since the library here
    // reports no progress.
    EXPECT_EQ(frame_.StatusBar().Upper(), 40000 / 16384);
    EXPECT_EQ(frame_.StatusBar().Position(), 0);
    EXPECT_EQ(frame_.Books().StatusLine().Message(), texts::SENDING);
    EXPECT_FALSE(frame_.Books().SendButton().IsWindowEnabled());
    EXPECT_EQ(frame_.Books().Store().Titles().size(), listed) << "the list shown is not refreshed";
    // The files go as soon as the download has been accepted, not when it ends.
    for (const std::string& name : filesIn(storePath()))
        EXPECT_TRUE(name.find("m_tmp") == std::string::npos && name.find(".lst") == std::string::npos) << name;
    EXPECT_TRUE(shown().empty());
}

// Every hand-off that is not sent says why, once, and is deleted all the
// same with its lists.
TEST_F(RunningFrameTest, HandOffRefusalsAreEachSaidOnceAndDeleted)
{
    const char* const tooBig =
        "The selected title is too big for the QUILLOX Expansion Card currently in your handheld.";
    const std::string corrupted = "The file: " + storePath() +
                                  "/m_tmpInkvale Reader Bo.qvb has been corrupted.  Please download the title from "
                                  "the Web again and retry.";
    const char* const unreadable =
        "The title you selected was not found.  Please click the Refresh button and try again.";
    // Sends a link status directly to the frame, as the link would while the device comes and
    // goes.
    auto status = [this](int code) {
        platform::sendMessage(frame_.GetSafeHwnd(), WM_LINK_STATUS, platform::WPARAM(code) << 16, 0);
    };
    struct Case {
        const char* name;
        size_t length;
        std::function<void(std::string&)> before; // may damage or remove the hand-off
        std::string text;
    } cases[] = {
        {"too big for the card", kCardFree + 1, [](std::string&) {}, tooBig},
        {"corrupted", 100,
            [](std::string& path) {
                std::string b = fileBytes(path);
                // Flips the lowest bit of the last byte, so the file keeps its length but no
                // longer holds what was written.
                b.back() ^= 1;
                platformtest::writeText(path, b);
            },
            corrupted},
        {"unreadable", 100, [](std::string& path) { fs::remove(path); }, unreadable},
        {"no card", 100, [&](std::string&) { status(LINK_DEVICE_GONE); }, texts::NOT_FOUND},
        {"low power", 100,
            [&](std::string&) {
                // The info request comes first, so that the failure is the answer to a request
                // under way.
                status(LINK_INFO_REQUEST);
                status(LINK_INFO_NO_CA_ACK);
            },
            texts::LOW_POWER},
        {"busy", 100, [&](std::string&) { hand(writeHandOff(100)); }, texts::BUSY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Makes the link ready again for each case, as the ones without a card or with low power
        // leave it otherwise.
        for (int code : {int(LINK_DEVICE_PRESENT), LINK_INFO_REQUEST, int(LINK_INFO_READY)})
            status(code);
        link_.OnStatus(LINK_DOWNLOAD_FAILED); // ends the busy case's download
        const int downloads = library_.downloads;
        std::string path = writeHandOff(c.length);
        // The busy case writes and hands over a file at this same path, which is deleted once
        // accepted. The second hand-off must therefore be refused as busy before its missing file
        // is noticed.
        c.before(path);
        // Counted after the preparation, because the busy case starts a download of its own there.
        const int before = library_.downloads;
        // Drops boxes the preparation may have caused, so that exactly one, from the hand-off
        // itself, remains to be checked.
        clearShown();
        hand(path);
        EXPECT_EQ(library_.downloads, before);
        const auto boxes = shown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.text);
        for (const std::string& name : filesIn(storePath()))
            EXPECT_TRUE(name.find("m_tmp") == std::string::npos && name.find(".lst") == std::string::npos) << name;
        library_.downloads = downloads;
    }
}

TEST_F(RunningFrameTest, FilesHandedOverAreSortedByKind)
{
    // The capital extensions of the book and the title check that a running frame sorts by
    // extension without regard to case.
    const std::string book = root_ / "Book.PRC", title = root_ / "x.QVB", text = root_ / "notes.txt";
    CQvb record = makeRecord(TITLE_TYPE_DATA, "x", "x.qvb", "X Title", pattern(100));
    ASSERT_TRUE(writeRecords(title, {&record}));
    ASSERT_TRUE(platformtest::writeText(book, "book"));
    ASSERT_TRUE(platformtest::writeText(text, "text"));

    // Without a NUL inside the bytes sent the path is not read.
    hand(title, uint32_t(title.size()));
    EXPECT_TRUE(fs::exists(title));
    // Only title files go into the store.
    hand(text);
    EXPECT_TRUE(fs::exists(text));
    // Without the reader a book is a file like the others.
    hand(book);
    // This has to come before registerReader below, which changes where books go.
    EXPECT_TRUE(fs::exists(book));
    // A title file moves in, its extension read without regard to case.
    hand(title);
    EXPECT_FALSE(fs::exists(title));
    EXPECT_TRUE(fs::exists(storePath() + "/x.QVB"));
    const auto& titles = frame_.Books().Store().Titles();
    EXPECT_TRUE(std::any_of(titles.begin(), titles.end(), [](const TitleEntry& e) { return e.record.GetTitle() == "X Title"; }));

    // A registered reader gets the book, as one argument after its switch.
    const std::string out = root_ / "reader.txt";
    // The recorder writes the arguments it was started with to `out`, one per line.
    registerReader(platformtest::writeRecorder(root_ / "programs/reader", out));
    hand(book);
    EXPECT_EQ(recordedArguments(out), (Lines{READER_SEND_ARGUMENT, book}));
    // A book is only passed on; unlike a title file it stays where it was.
    EXPECT_TRUE(fs::exists(book));
    // Names in another script are handed over in the system's form, and
    // reach the reader and the store as they are.
    const std::string cyrillic = root_ / (platformtest::CYRILLIC_DOCUMENTS + ".prc");
    ASSERT_TRUE(platformtest::writeText(cyrillic, "book"));
    // Removes the first recording, so that the next check cannot read it again.
    fs::remove(out);
    hand(cyrillic);
    EXPECT_EQ(recordedArguments(out), (Lines{READER_SEND_ARGUMENT, cyrillic}));
    const std::string cyrillicTitle = root_ / (platformtest::CYRILLIC_DOCUMENTS + ".qvb");
    ASSERT_TRUE(writeRecords(cyrillicTitle, {&record}));
    hand(cyrillicTitle);
    EXPECT_FALSE(fs::exists(cyrillicTitle));
    EXPECT_TRUE(fs::exists(storePath() + "/" + platformtest::CYRILLIC_DOCUMENTS + ".qvb"));
    EXPECT_TRUE(shown().empty());
}

// The program, started as the user would start it.
class DesktopProgramTest : public DeviceTest {
protected:
    static std::string program()
    {
        // The manager is looked for in the folder of the running test program.
        return platform::joinPath(platform::specialFolder(platform::SpecialFolder::Program).value_or(""),
            "QuilloxDesktop");
    }
    platform::Process start(const std::vector<std::string>& args)
    {
        // The arguments as a desktop passes them: in the system's form.
        platform::Process p = platform::startProcessOs(platform::ansiToOsText(program()), args);
        EXPECT_TRUE(p.valid());
        return p;
    }
    // Waits for the manager's window of another process to show.
    platform::HWND waitForWindow(platform::Process& p)
    {
        // 6000 rounds of at most 10 ms give about a minute. The wait on the process serves as the
        // pause and ends the search early if the program exits.
        for (int i = 0; i < 6000; ++i) {
            platform::HWND w = platform::findWindow(nullptr, MANAGER_CAPTION);
            // The window can be found before it is shown, so being visible is asked for as well.
            if (w && platform::isWindowVisible(w))
                return w;
            if (p.wait(10) == platform::WAIT_OBJECT_0)
                return nullptr;
        }
        return nullptr;
    }
    void closeProgram(platform::Process& p, platform::HWND w)
    {
        platform::sendMessage(w, platform::WM_CLOSE, 0, 0);
        EXPECT_EQ(p.wait(60000), platform::WAIT_OBJECT_0);
    }
    // The reader's hand-off in the store, handed by a second start to this
    // process as the first instance, reaches the simulated card.
    void handOffThroughTheFirstInstance(const std::string& store)
    {
        startDevice("");
        // This process is the first instance: it holds the mutex and shows the frame.
        platform::Handle mutex = platform::createMutex(false, DESKTOP_MUTEX);
        ASSERT_NE(mutex, nullptr);
        CComThread link;
        CMainFrame frame(link);
        frame.quitOnDestroy = false;
        ASSERT_TRUE(frame.CreateFrame(0, 0));
        frame.ShowWindow(platform::SW_SHOW);
        ASSERT_TRUE(pumpUntil([&] { return link.IsReady(); }));
        // A hand-off that arrives while the link is still busy would be refused, so the test waits
        // for it to be idle too.
        ASSERT_TRUE(pumpUntil([] { return !linkBusy(); }));

        const std::string path = store + "/m_tmpInkvale Reader Bo.qvb";
        CQvb title = makeRecord(TITLE_TYPE_DATA, "reader titles", "m_tmpInkvale Reader Bo.qvb", "Reader Titles",
            pattern(40000));
        ASSERT_TRUE(writeRecords(path, {&title}));
        ASSERT_TRUE(platformtest::writeText(store + "/m_tmpInkvale Reader Bo.lst", "a.prc;ebook;A\r\n"));
        platform::Process second = start({path});
        // The messages must be pumped while waiting: the second process sends its data to this
        // thread's window and is held until that is handled. The box saying the title was written
        // marks the end of the transfer.
        ASSERT_TRUE(pumpUntil([&] {
            for (const auto& s : shown())
                if (s.text == texts::WRITTEN)
                    return true;
            return false;
        }));
        EXPECT_EQ(second.wait(60000), platform::WAIT_OBJECT_0);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_FALSE(fs::exists(store + "/m_tmpInkvale Reader Bo.lst"));

        expectTitleWrittenAtTheEnd(40000);
        platform::closeHandle(mutex);
    }
};

TEST_F(DesktopProgramTest, SecondPlainStartLeavesTheFirstAlone)
{
    platform::Process first = start({});
    const platform::HWND w = waitForWindow(first);
    ASSERT_NE(w, nullptr);
    platform::Process second = start({});
    ASSERT_EQ(second.wait(60000), platform::WAIT_OBJECT_0);
    // Starts as 1, so that the 0 expected below must come from the process.
    uint32_t code = 1;
    ASSERT_TRUE(second.exitCode(code));
    EXPECT_EQ(code, 0u);
    ASSERT_TRUE(first.exitCode(code));
    // The exit code of a process that is still running.
    EXPECT_EQ(code, platform::STILL_ACTIVE);
    EXPECT_EQ(platform::findWindow(nullptr, MANAGER_CAPTION), w);
    closeProgram(first, w);
}

TEST_F(DesktopProgramTest, CapitalTitleFileIsLeftAtStartAndMovedInByTheRunningOne)
{
    const std::string title = root_ / "x.QVB";
    CQvb record = makeRecord(TITLE_TYPE_DATA, "x", "x.qvb", "X Title", pattern(100));
    ASSERT_TRUE(writeRecords(title, {&record}));
    platform::Process first = start({title});
    const platform::HWND w = waitForWindow(first);
    ASSERT_NE(w, nullptr);
    // The start-up path compares the extension exactly, so ".QVB" is passed over although the
    // window opens normally.
    EXPECT_TRUE(fs::exists(title)) << "the extension is read as written at start";
    // The same path, now handed to the running frame, which ignores case; the file moves although
    // the first start left it.
    platform::Process second = start({title});
    ASSERT_EQ(second.wait(60000), platform::WAIT_OBJECT_0);
    EXPECT_FALSE(fs::exists(title));
    EXPECT_TRUE(fs::exists(storePath() + "/x.QVB"));
    closeProgram(first, w);
}

TEST_F(DesktopProgramTest, BookAtStartReachesTheReaderOnceTheWindowShows)
{
    const std::string out = root_ / "reader.txt";
    // Set in this process's environment, from which the manager and then the reader it starts
    // inherit it.
    setenv("READER_STUB_OUT", out.c_str(), 1);
    registerReader(INKVALE_TEST_HELPER_DIR "/desktopapp_readerstub");
    const std::string book = root_ / "a book.prc";
    ASSERT_TRUE(platformtest::writeText(book, "book"));
    platform::Process first = start({book});
    const platform::HWND w = waitForWindow(first);
    ASSERT_NE(w, nullptr);
    // The stub's first line tells that the manager's window was already visible when it ran; its
    // arguments follow, with the path's space intact.
    EXPECT_EQ(recordedArguments(out), (Lines{"shown", READER_SEND_ARGUMENT, book}));
    closeProgram(first, w);
    // Unset again, so that programs started by later tests do not inherit it.
    unsetenv("READER_STUB_OUT");
}

TEST_F(DesktopProgramTest, HelpAskedForOpensTheEnglishPageOnceTheWindowShows)
{
    const std::string out = root_ / "viewer.txt";
    setenv("READER_STUB_OUT", out.c_str(), 1);
    fs::create_directories(root_ / "viewer");
    // The stub takes the name of the desktop's opener, and with its folder put first in PATH the
    // manager starts it instead of a browser.
    fs::create_symlink(INKVALE_TEST_HELPER_DIR "/desktopapp_readerstub", root_ / "viewer/xdg-open");
    platformtest::PathPrefix opener(root_ / "viewer");
    platform::Process first = start({"-help"});
    const platform::HWND w = waitForWindow(first);
    ASSERT_NE(w, nullptr);
    // The page is expected beside the program, so its path is made from the program's folder.
    EXPECT_EQ(recordedArguments(out), (Lines{"shown", platform::joinPath(program().substr(0, program().rfind('/')), ENGLISH_HELP)}));
    closeProgram(first, w);
    unsetenv("READER_STUB_OUT");
}

TEST_F(DesktopProgramTest, InstalledTitleFilesOpenInTheManager)
{
    // Writes the registry entries an installation would make, for the folder the program is in.
    platform::Process seed = platform::startProcess(INKVALE_TEST_HELPER_DIR "/../bin/seedregistry",
        {program().substr(0, program().rfind('/'))});
    ASSERT_EQ(seed.wait(60000), platform::WAIT_OBJECT_0);
    std::string verb, type, line;
    ASSERT_TRUE(platform::findShellCommand(".qvb", verb, type, line));
    // Both parts are quoted, so "shelf title.qvb" with its space arrives as one argument.
    EXPECT_EQ(line, "\"" + program() + "\" \"%1\"");
    // Opened through the shell, a title file starts the manager, which files it.
    const std::string title = root_ / "shelf title.qvb";
    CQvb record = makeRecord(TITLE_TYPE_DATA, "s", "shelf title.qvb", "Shelf Title", pattern(100));
    ASSERT_TRUE(writeRecords(title, {&record}));
    ASSERT_TRUE(platform::shellOpen(title));
    platform::HWND w = nullptr;
    // shellOpen returns no process to wait on, so the window is polled for, up to about a minute.
    for (int i = 0; i < 6000 && !(w = platform::findWindow(nullptr, MANAGER_CAPTION)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(w, nullptr);
    // Checked without a further wait: the file must have been moved by the time the window can be
    // found.
    EXPECT_FALSE(fs::exists(title));
    EXPECT_TRUE(fs::exists(storePath() + "/shelf title.qvb"));
    uint32_t pid = 0;
    platform::getWindowThreadProcessId(w, &pid);
    platform::sendMessage(w, platform::WM_CLOSE, 0, 0);
    // With no process handle to wait on, the end is seen by the process's entry under /proc going
    // away.
    for (int i = 0; i < 6000 && fs::exists("/proc/" + std::to_string(pid)); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST_F(DesktopProgramTest, ReaderHandOffReachesTheCardThroughTheFirstInstance)
{
    handOffThroughTheFirstInstance(storePath());
}

// The same with the store in a documents folder named in another script:
// the link library is handed the store's link, which 1252 spells.
TEST_F(DesktopProgramTest, ReaderHandOffFromAStoreNamedInAnotherScriptReachesTheCard)
{
    // Redirects the documents folder for this test, before anything asks for the store; the
    // store's path is then built from it.
    platformtest::UserDirs dirs(root_ / "home", platformtest::CYRILLIC_DOCUMENTS);
    handOffThroughTheFirstInstance(dirs.documents() + "/My QUILLOX Files");
}

} // namespace
} // namespace desktoptest
