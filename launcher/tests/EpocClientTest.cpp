// Copies to the simulated EPOC handhelds: the library folder found on any
// drive or made on C, the reader's settings name handed over only when the
// file holds a sound one, the cancel that removes the partial file, the
// second server's retry and the waits that end at their time-outs.
#include "foundation/palm/Destination.h"
#include "launcher/EpocClient.h"
#include "launcher/LauncherFlow.h"
#include "launcher/PathText.h"
#include "launcher/ProgressDialog.h"
#include "launcher/Resources.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/io/RemoteApiDevice.h"
#include "platform/system/Text.h"

#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>

using namespace launcher;
using namespace launchertest;
using foundation::String;
using platform::HandheldSoftware;
using platform::RegistryHive;
namespace pt = platform::testing;
namespace fs = std::filesystem;

namespace {

// Runs EpocClient against two simulated handhelds, whose drives are folders on disk. A test writes
// a book, transfers it and then checks the files in the device's folder, the requests the device
// logged and the message boxes recorded. Except for the table of failures at the end, the tests
// loop over both servers, whose differences hang on the nokia flag. Where a progress dialog is
// passed in, it has to be up before the responder is installed, or the responder would answer it.
struct Server {
    bool nokia;
    HandheldSoftware kind;
    const char* name;
};
const Server kServers[] = {{false, HandheldSoftware::Psion, "Psion"}, {true, HandheldSoftware::Nokia, "Nokia"}};

class Epoc : public ::testing::Test {
protected:
    TempRoot root{true};
    void SetUp() override
    {
        installResources("en");
        for (const Server& s : kServers) {
            platform::installHandheldSoftware(s.kind);
            // Both drives exist but neither has a Library folder, so a test that does not make one
            // has the client make it on C.
            fs::create_directories(device(s.kind) + "/C");
            fs::create_directories(device(s.kind) + "/D");
        }
    }
    void TearDown() override
    {
        // Leaves no record behind for the tests that look for none.
        pt::installResponder(std::vector<pt::ScriptedAnswer>());
        pt::removeResponder();
    }

    std::string device(HandheldSoftware kind) { return platform::handheldDeviceFolder(kind); }
    void setSetting(HandheldSoftware kind, const char* name, uint32_t v)
    {
        ASSERT_TRUE(platform::setHandheldDeviceSetting(kind, name, v));
    }
    // Splits the device's log into one request a line. The log goes on from one transfer to the
    // next, so loops that count requests remove it before each.
    std::vector<std::string> requests(HandheldSoftware kind)
    {
        std::vector<std::string> lines;
        std::istringstream in(readText(device(kind) + "/requests.log"));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    size_t count(const std::vector<std::string>& lines, const std::string& prefix)
    {
        size_t n = 0;
        // rfind from position 0 matches only at the start of the line, so "name" does not count a
        // request that has the word further on.
        for (const auto& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
    std::vector<std::string> messages() { return recordedMessages(); }
    // A progress dialog the responder does not answer: started before it.
    std::unique_ptr<ProgressDialog> openDialog()
    {
        // Any responder from an earlier round of a loop goes first, or it would press a button on
        // this new dialog.
        pt::removeResponder();
        auto d = std::make_unique<ProgressDialog>(loadString(103), loadString(11));
        // Up when its thread says so, however long a loaded machine takes.
        EXPECT_TRUE(d->start(nullptr, platform::INFINITE));
        // Answered once the dialog's thread runs its loop, past the
        // responder's look at new dialogs.
        platform::sendMessage(d->window(), platform::WM_NULL, 0, 0);
        return d;
    }
};

TEST_F(Epoc, LibraryOnAnyDriveIsUsedElseMadeOnC)
{
    for (const Server& s : kServers)
        for (bool onD : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (onD ? ", Library on D" : ", no Library"));
            // The round before leaves its Library behind, and with one still on D the second round
            // would never see it made on C.
            fs::remove_all(device(s.kind) + "/C/Library");
            fs::remove_all(device(s.kind) + "/D/Library");
            if (onD)
                fs::create_directories(device(s.kind) + "/D/Library");
            const std::string book = bookBytes(10000);
            ASSERT_TRUE(writeText(root / "Title[2].prc", book));
            auto dialog = openDialog();
            pt::installResponder(std::vector<pt::ScriptedAnswer>());
            EXPECT_TRUE(EpocClient(s.nokia).transfer(widePath(root / "Title[2].prc"), dialog.get()));
            EXPECT_EQ(messages(), std::vector<std::string>());
            // The "[2]" at the end of the name is gone on the device: "Title[2].prc" is stored as
            // "Title.prc".
            EXPECT_EQ(readText(device(s.kind) + (onD ? "/D" : "/C") + "/Library/Title.prc"), book);
            EXPECT_EQ(fs::exists(device(s.kind) + "/C/Library"), !onD);
            dialog->close();
        }
}

TEST_F(Epoc, LauncherDispatchReachesEachServerWithItsOwnDialog)
{
    ASSERT_TRUE(writeText(root / "Mine[4].prc", bookBytes(9000)));
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        pt::removeResponder(); // the client's own progress dialog runs as the user sees it
        LauncherServices services;
        services.dispatchToDestination(s.nokia ? foundation::PLATFORM_NOKIA : foundation::PLATFORM_PSION,
            widePath(root / "Mine[4].prc"), nullptr);
        EXPECT_EQ(readText(device(s.kind) + "/C/Library/Mine.prc"), bookBytes(9000));
    }
}

TEST_F(Epoc, SettingsNameIsHandedOverOnlyWhenSound)
{
    struct Case {
        const char* name;
        // One byte for the character size, a two-byte little-endian count, then the characters: 01
        // 05 00 stands before the five bytes of "Maria". 01 01 01 counts 257, one more than is
        // taken. 02 08 00 asks for 16 bytes where the file has 2. The case with size 3 does hold
        // its 6 bytes, so only the size speaks against it.
        std::string file;
        const char* handed; // null: nothing handed over
        bool psionToo = true; // false: a name the ANSI server cannot take
    } cases[] = {
        {"a single-byte name", std::string("\x01\x05\x00", 3) + "Maria", "name Maria"},
        {"a UTF-16 name", std::string("\x02\x03\x00", 3) + std::string("J\x00\xE9\x00n\x00", 6), "name Jén"},
        {"a UTF-16 name beyond 1252", std::string("\x02\x02\x00", 3) + std::string("\xA3\x03\xA9\x03", 4), "name ΣΩ",
            false},
        {"a count above 256", std::string("\x01\x01\x01", 3) + std::string(257, 'x'), nullptr},
        {"a character size of 3", std::string("\x03\x02\x00", 3) + "abcdef", nullptr},
        {"a name cut short", std::string("\x02\x08\x00", 3) + "ab", nullptr},
    };
    for (const Server& s : kServers)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.name) + ", " + c.name);
            const std::string folder = device(s.kind) + "/C/System/Apps/Zevoreader";
            fs::create_directories(folder);
            ASSERT_TRUE(writeText(folder + "/zevoreader.ini2", c.file));
            fs::remove(device(s.kind) + "/requests.log");
            ASSERT_TRUE(writeText(root / "B.prc", bookBytes(50)));
            auto dialog = openDialog();
            pt::installResponder(std::vector<pt::ScriptedAnswer>());
            EXPECT_TRUE(EpocClient(s.nokia).transfer(widePath(root / "B.prc"), dialog.get()));
            EXPECT_EQ(messages(), std::vector<std::string>());
            const auto lines = requests(s.kind);
            // A name is handed over when the file is sound and the server can take it: the Greek
            // one goes to Nokia and is dropped for Psion. The copy succeeds either way and no
            // message is shown.
            if (c.handed && (s.nokia || c.psionToo)) {
                EXPECT_EQ(count(lines, c.handed), 1u);
            } else {
                EXPECT_EQ(count(lines, "name"), 0u);
            }
            // Asked for once in every case, so an unsound file is fetched and dropped, not tried
            // again.
            EXPECT_EQ(count(lines, "from C:\\System\\Apps\\Zevoreader\\zevoreader.ini2"), 1u);
        }
}

TEST_F(Epoc, CancelDeletesThePartialFileSilently)
{
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(writeText(root / "Long[1].prc", bookBytes(60000)));
        fs::remove(device(s.kind) + "/requests.log");
        auto dialog = openDialog();
        dialog->close(); // the user's cancel, seen at the first progress notification
        ASSERT_TRUE(dialog->isCancelled());
        pt::installResponder(std::vector<pt::ScriptedAnswer>());
        EpocClient client(s.nokia);
        EXPECT_FALSE(client.transfer(widePath(root / "Long[1].prc"), dialog.get()));
        // The client reports a cancel by this warning code and by returning false, not by a
        // message box.
        EXPECT_EQ(client.errors().warningCode, 48);
        EXPECT_EQ(messages(), std::vector<std::string>());
        EXPECT_FALSE(fs::exists(device(s.kind) + "/C/Library/Long.prc"));
        // The log shows that the client asked for the delete; the file's absence alone could also
        // mean that the copy never began.
        EXPECT_EQ(count(requests(s.kind), "delete C:\\Library\\Long.prc"), 1u);
    }
}

// A book already in the library stays as it was until a new copy is
// whole; then the copy takes its name and nothing else is left.
TEST_F(Epoc, AFailedOrCancelledCopyKeepsTheBookAlreadyThere)
{
    const std::string old = bookBytes(3000), fresh = bookBytes(60000) + "new";
    ASSERT_TRUE(writeText(root / "b1.prc", fresh));
    for (const Server& s : kServers)
        for (const bool cancel : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (cancel ? ", cancelled" : ", whole"));
            fs::remove_all(device(s.kind) + "/C/Library");
            fs::create_directories(device(s.kind) + "/C/Library");
            ASSERT_TRUE(writeText(device(s.kind) + "/C/Library/b1.prc", old));
            auto dialog = openDialog();
            if (cancel)
                dialog->close();
            pt::installResponder(std::vector<pt::ScriptedAnswer>());
            EXPECT_EQ(EpocClient(s.nokia).transfer(widePath(root / "b1.prc"), dialog.get()), !cancel);
            EXPECT_EQ(messages(), std::vector<std::string>());
            EXPECT_EQ(readText(device(s.kind) + "/C/Library/b1.prc"), cancel ? old : fresh);
            // The whole folder is listed, not just the book looked up: a temporary copy left
            // beside it would show up here.
            std::vector<std::string> files;
            for (auto& e : fs::directory_iterator(device(s.kind) + "/C/Library"))
                files.push_back(e.path().filename().string());
            EXPECT_EQ(files, std::vector<std::string>{"b1.prc"});
        }
}

TEST_F(Epoc, SecondServerAsksAgainOnOk)
{
    ASSERT_TRUE(writeText(root / "A.prc", bookBytes(10)));
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        fs::remove(device(s.kind) + "/requests.log");
        // The device turns the first connection down. Nokia shows the prompt, the scripted OK
        // makes it connect again and the copy goes through; Psion gives up after one connection,
        // without a message.
        setSetting(s.kind, "Connect failures", 1);
        auto dialog = openDialog();
        pt::installResponder({pt::ScriptedAnswer {platform::IDOK, {}, ""}});
        const bool copied = EpocClient(s.nokia).transfer(widePath(root / "A.prc"), dialog.get());
        EXPECT_EQ(copied, s.nokia);
        EXPECT_EQ(count(requests(s.kind), "connect"), s.nokia ? 2u : 1u);
        EXPECT_EQ(messages(), s.nokia ? std::vector<std::string> {"Inkvale eBook Launcher: Please connect your PDA and "
                                                                  "click OK to synchronize your eBook."}
                                      : std::vector<std::string> {});
        EXPECT_EQ(fs::exists(device(s.kind) + "/C/Library/A.prc"), s.nokia);
    }
}

// Counts the test's own message, WM_USER + 7, in the int whose address the window keeps as user
// data; that address has to be set before the message can arrive. Every message then gets the
// default handling as well.
platform::LRESULT recordingProc(platform::HWND hwnd, platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam)
{
    if (message == platform::WM_USER + 7)
        *reinterpret_cast<int*>(platform::getWindowLongPtr(hwnd, platform::GWLP_USERDATA)) += 1;
    return platform::defWindowProc(hwnd, message, wParam, lParam);
}

TEST_F(Epoc, SilentServerFailsTheWaitAtItsTimeOutWhileMessagesAreDispatched)
{
    platform::WNDCLASS wc;
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "EpocTestWindow";
    platform::registerClass(wc);
    platform::HWND window = platform::createWindowEx(0, "EpocTestWindow", "", platform::WS_POPUP, 0, 0, 0, 0,
        nullptr, 0, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    int dispatched = 0;
    platform::setWindowLongPtr(window, platform::GWLP_USERDATA, reinterpret_cast<platform::LONG_PTR>(&dispatched));

    ASSERT_TRUE(writeText(root / "A.prc", bookBytes(10)));
    for (const Server& s : kServers) {
        SCOPED_TRACE(s.name);
        setSetting(s.kind, "Silent", 1);
        dispatched = 0;
        // Posted, so it waits in this thread's queue and reaches the window only if the client
        // dispatches messages during its waits; the test has no message loop of its own.
        platform::postMessage(window, platform::WM_USER + 7, 0, 0);
        // Cancel at Nokia's prompt, so that it does not connect again; Psion shows none.
        pt::installResponder({pt::ScriptedAnswer {platform::IDCANCEL, {}, ""}});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(EpocClient(s.nokia).transfer(widePath(root / "A.prc"), nullptr));
        // The first wait, for the sink's registration, takes its whole second.
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
        EXPECT_EQ(dispatched, 1);
        EXPECT_EQ(messages(), s.nokia ? std::vector<std::string> {"Inkvale eBook Launcher: Please connect your PDA and "
                                                                  "click OK to synchronize your eBook."}
                                      : std::vector<std::string> {});
        EXPECT_FALSE(fs::exists(device(s.kind) + "/C/Library/A.prc"));
    }
    // dispatched is a local that the window still points to, so the window must go before the test
    // returns.
    platform::destroyWindow(window);
}

TEST_F(Epoc, FailuresShowTheErrorAndLeaveNoFile)
{
    struct Case {
        const char* name;
        bool nokia;
        // Null for the case whose overlong path is built in the loop.
        const char* book;
        bool drives;
        bool copied;
        std::string message = "Inkvale eBook Launcher: An error occured while copying the eBook on your PDA.";
    } cases[] = {
        {"a Greek name on the UTF-16 server", true, "Βιβλίο.prc", true, true},
        // Each character the server cannot hold is named once.
        {"a Greek name the ANSI server cannot take", false, "Βιβλίο ο Café.prc", true, false,
            "Inkvale eBook Launcher: The name of this eBook cannot be stored on your PDA, which cannot hold these "
            "characters: U+0392, U+03B9, U+03B2, U+03BB, U+03AF, U+03BF. Please rename the file and try again."},
        {"a device without drives", true, "A.prc", false, false},
        {"a path longer than its record", true, nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HandheldSoftware kind = c.nokia ? HandheldSoftware::Nokia : HandheldSoftware::Psion;
        // Takes away the drives that SetUp made as well, so the case's own flag decides whether
        // there is one.
        fs::remove_all(device(kind));
        if (c.drives)
            fs::create_directories(device(kind) + "/C");
        // 250 + 1 + 20 + 4 makes 275 characters below root, while the folder and the file name
        // each stay under the usual file-system limit of 255, so the book can be written here but
        // its path is too long for the client.
        const std::string file = c.book ? root / c.book : root / (std::string(250, 'n') + "/" + std::string(20, 'l') + ".prc");
        fs::create_directories(fs::path(file).parent_path());
        ASSERT_TRUE(writeText(file, bookBytes(300)));
        auto dialog = openDialog();
        pt::installResponder(std::vector<pt::ScriptedAnswer>());
        EXPECT_EQ(EpocClient(c.nokia).transfer(widePath(file), dialog.get()), c.copied);
        if (c.copied) {
            EXPECT_EQ(messages(), std::vector<std::string>());
            EXPECT_EQ(readText(device(kind) + "/C/Library/" + c.book), bookBytes(300));
        } else {
            EXPECT_EQ(messages(), std::vector<std::string> {c.message});
            if (c.drives) {
                // The Library folder must exist, as is_empty throws for a missing one, and hold
                // nothing: the client gets as far as the folder but leaves no file in it.
                EXPECT_TRUE(fs::is_empty(device(kind) + "/C/Library"));
            }
        }
    }
}

} // namespace
