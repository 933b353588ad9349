// The link session against a library of the test's own: what it hands to
// the library, how it reads the library's codes, and that its temporary
// copies go on every path.
#include "support/DesktopFixture.h"

#include "desktop/LinkSession.h"
#include "devicelink/kx7.h"
#include "foundation/core/Endian.h"
#include "platform/system/Files.h"
#include "platform/Message.h"
#include "platform/system/Paths.h"
#include "platform/Window.h"
#include "platform/tests/support/UserDirs.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace desktoptest {
namespace {

using namespace desktop;
using namespace devicelink;
namespace fs = std::filesystem;

// Turns the byte vector that pattern() gives into a string, so that file contents read back as
// strings can be compared with it in one step.
std::string asText(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// What one call of download() handed over. The content is read during the call, because the
// session deletes its copy later and the path alone would then lead nowhere.
struct Download {
    std::string path;
    unsigned long length;
    unsigned long address;
    int appType;
    std::string bytes; // the file at the call
};

// Answers what the test sets; a getInfo that it accepts fills in the free
// bytes at once.
class FakeLibrary final : public LinkLibrary {
public:
    // The result of download, backupDatabase and restoreDatabase alike; 0 stands for a refusal.
    // getInfo and pingKX7 do not look at it.
    int answer = 1;
    uint32_t freeBytes = 0;
    // Set by an accepted getInfo and cleared by the tests, not by the fake. A test that wants a
    // second request accepted has to reset it first.
    bool infoBusy = false;
    int pings = 0;
    std::vector<Download> downloads;
    std::vector<std::string> databankPaths;

    // The comparison gives 1 for the first call and 0 for later ones, so a repeated ping on the
    // same library reads as not started.
    int pingKX7(platform::HWND) override { return ++pings == 1; }
    int getInfo(char* buffer, unsigned long* size, platform::HWND, platform::HWND) override
    {
        // A refusal leaves both the buffer and the flag as they were, so a test can tell that the
        // session's earlier figures survive it.
        if (infoBusy || *size < DEVICE_INFO_SIZE)
            return 0;
        infoBusy = true;
        // Just the free bytes are written; the rest of the caller's buffer keeps what it held. The
        // value is taken at the call, so freeBytes must be set before the request is made.
        foundation::writeU32LE(reinterpret_cast<uint8_t*>(buffer) + INFO_AT_FREE_BYTES, freeBytes);
        return 1;
    }
    int download(const char* path, unsigned long length, unsigned long address, platform::HWND, platform::HWND,
        platform::HWND, int appType) override
    {
        // Recorded before the answer is given, so a refused call shows up in the list too. An
        // empty list therefore proves that the session stopped before it reached the library.
        downloads.push_back({path, length, address, appType, fileBytes(path)});
        return answer;
    }
    int backupDatabase(const char* path, platform::HWND, platform::HWND) override
    {
        databankPaths.push_back(path);
        return answer;
    }
    int restoreDatabase(const char* path, platform::HWND, platform::HWND) override
    {
        databankPaths.push_back(path);
        return answer;
    }
};

// Members are built in the order they are declared and destroyed in reverse. The library has to
// come before the session, which refers to it from construction to destruction.
class LinkSessionTest : public DesktopTest {
protected:
    // The session with the card present, normal power and the free bytes
    // read: ready to send.
    void makeReady(uint32_t freeBytes) { makeReady(session_, library_, freeBytes); }
    // Static, so that a test with its own session and library can use it as well. The ASSERT
    // macros leave this function and not the calling test, which goes on after a failure here.
    static void makeReady(CComThread& session, FakeLibrary& library, uint32_t freeBytes)
    {
        library.freeBytes = freeBytes;
        // Ping leaves the session busy, and the presence and power codes do not change that. The
        // answered information request further down is what frees it, so the steps cannot be cut
        // to the two codes.
        session.Ping(nullptr);
        session.OnStatus(LINK_POWER_OK);
        session.OnStatus(LINK_DEVICE_PRESENT);
        ASSERT_EQ(session.RequestInfo(nullptr, nullptr), 1);
        // Lets the fake accept another request later; without it the next RequestInfo on this
        // library would be refused.
        library.infoBusy = false;
        session.OnStatus(LINK_INFO_READY);
        ASSERT_TRUE(session.IsReady());
    }
    // A stored title file with one record, listed.
    TitleEntry storedTitle(uint16_t type, size_t length)
    {
        // Every call writes the same file name, so an entry from an earlier call describes a file
        // that has been written over since. EXPECT is used below because ASSERT cannot stand in a
        // function that returns a value.
        CQvb r = makeRecord(type, "name", "title.qvb", "Title", pattern(length));
        const std::string path = store_.StorePath() + "/title.qvb";
        EXPECT_TRUE(writeRecords(path, {&r}));
        CQvb listed(r);
        return {listed, path, 0};
    }
    // The "zqt" copies in the per-user temporary folder.
    std::vector<std::string> tempCopies() const
    {
        std::vector<std::string> out;
        // Searching backwards from position 0 can match at the very start and nowhere else, which
        // makes this a plain prefix test.
        for (auto& name : filesIn(*platform::specialFolderOs(platform::SpecialFolder::Temp)))
            if (name.rfind("zqt", 0) == 0)
                out.push_back(name);
        return out;
    }

    CQvbFile store_;
    FakeLibrary library_;
    CComThread session_{library_};
};

// Data goes to the end of the free space: with 1000 bytes free, 300 bytes go to address 700, and
// 1000 bytes go to address 0. A card image goes to address 0 whatever is left over. Content larger
// than the free bytes is refused with a box, while a list-only title is refused silently.
TEST_F(LinkSessionTest, AddressAndAppTypeOfAStoredTitle)
{
    struct Case {
        const char* name;
        uint16_t type;
        uint32_t freeBytes;
        size_t length;
        int result;
        unsigned long address;
        bool tooBig;
    } cases[] = {
        {"data filling the card", TITLE_TYPE_DATA, 1000, 1000, 1, 0, false},
        {"data one byte too big", TITLE_TYPE_DATA, 1000, 1001, 0, 0, true},
        {"data at the end of the free space", TITLE_TYPE_DATA, 1000, 300, 1, 700, false},
        {"card image at address 0", TITLE_TYPE_APPLICATION, 1000, 600, 1, 0, false},
        {"card image too big", TITLE_TYPE_APPLICATION, 500, 600, 0, 0, true},
        {"list-only title", TITLE_TYPE_LIST_ONLY, 1000, 100, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        library_.downloads.clear();
        clearShown();
        // A new session for each case, because a download leaves the session busy even after it
        // has ended. It shares library_ with the fixture's session, so the records and the busy
        // flag are reset by hand.
        CComThread session(library_);
        library_.freeBytes = c.freeBytes;
        library_.infoBusy = false;
        // No presence or power code is sent to this session. The free bytes from the answered
        // request are enough for SendTitle, unlike SendReaderTitle, which asks for a ready
        // session.
        ASSERT_EQ(session.RequestInfo(nullptr, nullptr), 1);
        session.OnStatus(LINK_INFO_READY);

        EXPECT_EQ(session.SendTitle(storedTitle(c.type, c.length), nullptr, nullptr, nullptr), c.result);
        if (c.result == 1) {
            ASSERT_EQ(library_.downloads.size(), 1u);
            const Download& d = library_.downloads[0];
            EXPECT_EQ(d.length, c.length);
            EXPECT_EQ(d.address, c.address);
            EXPECT_EQ(d.appType, c.type);
            EXPECT_TRUE(platform::isAbsolutePath(d.path));
            // The copy has a name of its own with this prefix, which is also what tempCopies()
            // looks for. If the prefix changed in one place, the checks for leftovers would pass
            // without seeing anything.
            EXPECT_EQ(fs::path(d.path).filename().string().substr(0, 3), "zqt");
            // The copy holds the bare content of the title, without the record around it, which is
            // why its size equals the length that is handed over.
            EXPECT_EQ(d.bytes, asText(pattern(c.length)));
            EXPECT_TRUE(session.IsBusy());
            EXPECT_TRUE(session.IsDownloadRunning());
            session.OnStatus(LINK_DOWNLOAD_DONE);
            EXPECT_FALSE(session.IsDownloadRunning());
        } else {
            EXPECT_TRUE(library_.downloads.empty());
            EXPECT_FALSE(session.IsDownloadRunning());
        }
        auto boxes = shown();
        if (c.tooBig) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text,
                "The selected title is too big for the QUILLOX Expansion Card currently in your handheld.");
            // The size box of SendTitle has this caption; the reader path shows the same text
            // under "QUILLOX Desktop Manager".
            EXPECT_EQ(boxes[0].caption, "QuilloxDesktop");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // Holds for both outcomes: an accepted copy went with the done code above, and a refused
        // title leaves none behind.
        EXPECT_TRUE(tempCopies().empty());
    }
}

// SendTitle reads the stored file again when it sends and does not rely on the listed entry. A
// file that is gone and a file that holds some other record give the same message; altered content
// gives its own.
TEST_F(LinkSessionTest, MissingAndCorruptStoredTitles)
{
    makeReady(100000);
    TitleEntry entry = storedTitle(TITLE_TYPE_DATA, 100);
    // The intact file, kept so that it can be put back before each case. The cases damage the file
    // on disk, and one of them removes it.
    std::string bytes = fileBytes(entry.file);

    struct Case {
        const char* name;
        std::function<void()> damage;
        const char* message;
    } cases[] = {
        {"file gone", [&] { fs::remove(entry.file); },
            "The title you selected was not found.  Please click the Refresh button and try again."},
        {"content damaged",
            [&] {
                std::string b = bytes;
                // Flips one bit and keeps the length, so a check of the size alone would not
                // notice the damage.
                b.back() ^= 1;
                platformtest::writeText(entry.file, b);
            },
            "The title you selected has been corrupted.  Please download the title from the Web again and retry."},
        {"another title in its place",
            [&] {
                // A well-formed file under the right name. Its record is not the listed one, so
                // the title counts as not found and not as corrupted.
                CQvb other = makeRecord(TITLE_TYPE_DATA, "other", "title.qvb", "Other", pattern(10));
                writeRecords(entry.file, {&other});
            },
            "The title you selected was not found.  Please click the Refresh button and try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearShown();
        platformtest::writeText(entry.file, bytes);
        c.damage();
        EXPECT_EQ(session_.SendTitle(entry, nullptr, nullptr, nullptr), 0);
        auto boxes = shown();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "QUILLOX Desktop Manager");
        EXPECT_TRUE(library_.downloads.empty());
        EXPECT_TRUE(tempCopies().empty());
    }
}

// The copy has to last as long as the library may read it, so it goes with the outcome code,
// whether good or bad. A call that the library refuses brings no code, and there the copy goes
// before SendTitle returns.
TEST_F(LinkSessionTest, CopiesGoWhenTheDownloadEndsOrIsRefused)
{
    makeReady(100000);
    for (int code : {LINK_DOWNLOAD_DONE, LINK_DOWNLOAD_FAILED}) {
        // In the second round the session is still busy from the first, yet the title is accepted:
        // SendTitle does not turn a request down for the busy flag.
        ASSERT_EQ(session_.SendTitle(storedTitle(TITLE_TYPE_DATA, 100), nullptr, nullptr, nullptr), 1);
        EXPECT_EQ(tempCopies().size(), 1u);
        EXPECT_EQ(session_.Path(), library_.downloads.back().path);
        session_.OnStatus(code);
        EXPECT_TRUE(tempCopies().empty()) << code;
        // Busy stays until the next answered information request.
        EXPECT_TRUE(session_.IsBusy());
    }
    library_.answer = 0;
    EXPECT_EQ(session_.SendTitle(storedTitle(TITLE_TYPE_DATA, 100), nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(tempCopies().empty());
    EXPECT_FALSE(session_.IsDownloadRunning());
}

// Path() names the last file offered to the library, even when the library refused it. The
// clean-up after a download must therefore not go by Path(), or the done code would delete the
// user's databank here in place of the copy.
TEST_F(LinkSessionTest, ARefusedBackupDuringADownloadKeepsTheDatabank)
{
    makeReady(100000);
    ASSERT_TRUE(platformtest::writeText(store_.DataBankPath(), "databank"));
    ASSERT_EQ(session_.SendTitle(storedTitle(TITLE_TYPE_DATA, 100), nullptr, nullptr, nullptr), 1);
    library_.answer = 0;
    EXPECT_EQ(session_.Backup(store_.DataBankPath(), nullptr, nullptr), 0);
    // Path() has moved to the databank although the download is still running and its copy still
    // exists.
    EXPECT_EQ(session_.Path(), store_.DataBankPath());
    session_.OnStatus(LINK_DOWNLOAD_DONE);
    EXPECT_EQ(fileBytes(store_.DataBankPath()), "databank");
    EXPECT_TRUE(tempCopies().empty());
}

// The reader path returns the number of bytes sent and not 1. With 1000 bytes free and 400 in the
// first record, the address is 1000 - 400 = 600; the 10 bytes of the second record count for
// nothing.
TEST_F(LinkSessionTest, ReaderTitleGoesToTheEndOfTheFreeSpace)
{
    // Whatever the record's type, the first record is sent as data.
    CQvb first = makeRecord(TITLE_TYPE_APPLICATION, "first", "m.qvb", "First", pattern(400));
    CQvb second = makeRecord(TITLE_TYPE_DATA, "second", "s.qvb", "Second", pattern(10));
    const std::string handed = root_ / "m_tmpInkvale Reader 01.qvb";
    ASSERT_TRUE(writeRecords(handed, {&first, &second}));

    EXPECT_EQ(session_.SendReaderTitle(handed, nullptr, nullptr, nullptr), 0u); // not ready yet
    EXPECT_TRUE(library_.downloads.empty());

    makeReady(1000);
    EXPECT_EQ(session_.SendReaderTitle(handed, nullptr, nullptr, nullptr), 400u);
    ASSERT_EQ(library_.downloads.size(), 1u);
    const Download& d = library_.downloads[0];
    // This copy has a fixed name in the store folder and no "zqt" name in the temporary folder, so
    // tempCopies() would not see it and the test looks for the file itself.
    EXPECT_EQ(d.path, store_.StorePath() + "/temp");
    EXPECT_EQ(d.address, 600u);
    EXPECT_EQ(d.appType, TITLE_TYPE_DATA);
    EXPECT_EQ(d.bytes, asText(pattern(400)));
    EXPECT_TRUE(fs::exists(store_.StorePath() + "/temp"));
    // A failed download removes the copy just as a finished one does.
    session_.OnStatus(LINK_DOWNLOAD_FAILED);
    EXPECT_FALSE(fs::exists(store_.StorePath() + "/temp"));
}

// The library takes 1252 paths: a store in a documents folder named in
// another script reaches it through the store's link in the data folder,
// and the files it writes and reads are the store's own. Where no folder
// 1252 spells can hold the link, the user is told.
TEST_F(LinkSessionTest, AStoreInAnotherScriptReachesTheLibraryThroughItsLink)
{
    const std::string cyrillicHome = "\xD0\x94\xD0\xBE\xD0\xBC"; // "Дом"
    struct Case {
        const char* name;
        std::string home, documents;
        bool reached;
    } cases[] = {
        {"cyrillic documents", "home-ru", platformtest::CYRILLIC_DOCUMENTS, true},
        {"cjk documents", "home-zh", platformtest::CJK_DOCUMENTS, true},
        {"the whole home in cyrillic", cyrillicHome, "Documents", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be in place before the store is built, since the store's path is expected under
        // these documents. It lasts for one round of the loop.
        platformtest::UserDirs dirs(root_ / c.home, c.documents);
        FakeLibrary library;
        CComThread session{library};
        CQvbFile store;
        ASSERT_EQ(store.StorePath(), dirs.documents() + "/My QUILLOX Files");
        const std::string link = dirs.dataHome() + "/" + STORE_LINK_NAME;
        // Done for the unreachable case too, so that the refusals there come from the path and not
        // from a session that is not ready.
        makeReady(session, library, 1000);
        CQvb title = makeRecord(TITLE_TYPE_DATA, "r", "m.qvb", "R", pattern(400));
        const std::string handed = store.StorePath() + "/m_tmpInkvale Reader 01.qvb";
        ASSERT_TRUE(writeRecords(handed, {&title}));
        clearShown();
        // Here the home folder itself has a Cyrillic name, so the data folder below it, where the
        // link would go, cannot be spelled in 1252 either.
        if (!c.reached) {
            EXPECT_EQ(session.Backup(store.DataBankPath(), nullptr, nullptr), 0);
            EXPECT_EQ(session.Restore(store.DataBankPath(), nullptr, nullptr), 0);
            EXPECT_EQ(session.SendReaderTitle(handed, nullptr, nullptr, nullptr), 0u);
            EXPECT_TRUE(library.databankPaths.empty());
            EXPECT_TRUE(library.downloads.empty());
            // One box for each of the three attempts, and none of them got as far as the library.
            ASSERT_EQ(shown().size(), 3u);
            for (const Shown& box : shown())
                EXPECT_EQ(box.text, "Your title folder cannot be reached by the device link: its name cannot be "
                                    "passed on.");
            continue;
        }
        EXPECT_EQ(session.SendReaderTitle(handed, nullptr, nullptr, nullptr), 400u);
        ASSERT_EQ(library.downloads.size(), 1u);
        // The library is given the path through the link, while the checks below use the store's
        // own path for the same file.
        EXPECT_EQ(library.downloads[0].path, link + "/temp");
        EXPECT_EQ(library.downloads[0].bytes, asText(pattern(400)));
        EXPECT_TRUE(fs::exists(store.StorePath() + "/temp"));
        session.OnStatus(LINK_DOWNLOAD_DONE);
        EXPECT_FALSE(fs::exists(store.StorePath() + "/temp"));

        ASSERT_EQ(session.Backup(store.DataBankPath(), nullptr, nullptr), 1);
        ASSERT_EQ(library.databankPaths.size(), 1u);
        EXPECT_EQ(library.databankPaths[0], link + "/Backup/DataBank");
        // What the library writes there is the store's image.
        ASSERT_TRUE(platform::replaceFileContents(library.databankPaths[0], "image", 5));
        // The five bytes were written through the link and are read back here by the store's own
        // name, which shows that both lead to one file.
        EXPECT_EQ(fileBytes(store.DataBankPath()), "image");
        session.OnStatus(LINK_BACKUP_DONE);
        ASSERT_EQ(session.Restore(store.DataBankPath(), nullptr, nullptr), 1);
        EXPECT_EQ(library.databankPaths.back(), link + "/Backup/DataBank");
        EXPECT_TRUE(shown().empty());
    }
}

// One session serves all the cases, because a refusal has to leave it ready. The first title
// misses the 300 free bytes by a single byte.
TEST_F(LinkSessionTest, ReaderTitleRefusals)
{
    makeReady(300);
    const std::string handed = root_ / "m_tmpInkvale Reader 02.qvb";
    struct Case {
        const char* name;
        size_t length;
        bool damage;
        int libraryAnswer;
        const char* message; // "" for none
    } cases[] = {
        {"too big", 301, false, 1,
            "The selected title is too big for the QUILLOX Expansion Card currently in your handheld."},
        {"corrupt", 100, true, 1,
            "The title you selected has been corrupted.  Please download the title from the Web again and retry."},
        {"refused by the library", 100, false, 0, ""},
        {"empty content", 0, false, 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clearShown();
        library_.downloads.clear();
        library_.answer = c.libraryAnswer;
        CQvb r = makeRecord(TITLE_TYPE_DATA, "n", "m.qvb", "T", pattern(c.length));
        ASSERT_TRUE(writeRecords(handed, {&r}));
        if (c.damage) {
            std::string b = fileBytes(handed);
            b.back() ^= 1;
            platformtest::writeText(handed, b);
        }
        EXPECT_EQ(session_.SendReaderTitle(handed, nullptr, nullptr, nullptr), 0u);
        auto boxes = shown();
        // Tests for an empty message: the first character is then the terminator. Such cases
        // expect no box.
        if (*c.message) {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].caption, "QUILLOX Desktop Manager");
        } else {
            EXPECT_TRUE(boxes.empty());
        }
        // Also covers the refusal by the library, which comes after the copy was handed over.
        EXPECT_FALSE(fs::exists(store_.StorePath() + "/temp"));
        EXPECT_FALSE(session_.IsDownloadRunning());
        EXPECT_TRUE(session_.IsReady());
    }
    EXPECT_EQ(session_.SendReaderTitle(root_ / "missing.qvb", nullptr, nullptr, nullptr), 0u);
}

// Readiness needs a card, normal power and a free session. The test takes these away one at a time
// and gives them back through the codes.
TEST_F(LinkSessionTest, StatusCodes)
{
    // Ping leaves the session busy until an information request is answered.
    session_.Ping(nullptr);
    EXPECT_TRUE(session_.IsBusy());
    // An answer with no request behind it must not clear the busy flag that Ping has set.
    session_.OnStatus(LINK_INFO_READY); // no request pending
    EXPECT_TRUE(session_.IsBusy());
    EXPECT_EQ(session_.PowerState(), POWER_NORMAL);

    struct Case {
        int code;
        int power;
    } answers[] = {
        {LINK_INFO_READY, POWER_NORMAL},
        {LINK_INFO_NO_CA_ACK, POWER_LOW},
        {LINK_INFO_FAILED, POWER_UNKNOWN},
        {LINK_INFO_BUFFER_TOO_SMALL, POWER_UNKNOWN},
    };
    // Any of the four answers ends the request and frees the session; they differ in the power
    // they leave. A missing acknowledgement counts as low power, and the other two failures make
    // it unknown.
    for (const Case& c : answers) {
        library_.infoBusy = false;
        ASSERT_EQ(session_.RequestInfo(nullptr, nullptr), 1);
        EXPECT_TRUE(session_.IsInfoPending());
        session_.OnStatus(c.code);
        EXPECT_FALSE(session_.IsInfoPending()) << c.code;
        EXPECT_FALSE(session_.IsBusy()) << c.code;
        EXPECT_EQ(session_.PowerState(), c.power) << c.code;
    }

    session_.OnStatus(LINK_DEVICE_PRESENT);
    EXPECT_TRUE(session_.IsCardPresent());
    session_.OnStatus(LINK_POWER_LOW);
    EXPECT_FALSE(session_.IsReady());
    session_.OnStatus(LINK_POWER_OK);
    EXPECT_TRUE(session_.IsReady());
    session_.OnStatus(LINK_DEVICE_GONE);
    EXPECT_FALSE(session_.IsReady());
    session_.OnStatus(LINK_DEVICE_PRESENT);

    for (int code : {LINK_BACKUP_DONE, LINK_BACKUP_FAILED, LINK_RESTORE_DONE, LINK_RESTORE_FAILED,
             LINK_ERASE_DONE, LINK_ERASE_FAILED}) {
        // An accepted restore takes the session out of readiness. Any of the six outcome codes
        // gives it back, even those of a backup or an erase: the session does not match the code
        // to what was started.
        ASSERT_EQ(session_.Restore(store_.DataBankPath(), nullptr, nullptr), 1);
        EXPECT_FALSE(session_.IsReady());
        session_.OnStatus(code);
        EXPECT_TRUE(session_.IsReady()) << code;
    }
    // Codes the session does not know change nothing.
    for (int code : {0, 1, int(LINK_PROGRESS), int(LINK_NO_PORT), 20, LINK_INFO_REQUEST})
        session_.OnStatus(code);
    EXPECT_TRUE(session_.IsReady());
    EXPECT_EQ(library_.databankPaths.back(), store_.DataBankPath());
}

// The fake fills in the free bytes when it accepts the request, so FreeBytes() already gives 4321
// before the ready code. The refused second request must neither wipe that figure nor end the
// first.
TEST_F(LinkSessionTest, SecondInformationRequestIsRefusedAndChangesNothing)
{
    library_.freeBytes = 4321;
    ASSERT_EQ(session_.RequestInfo(nullptr, nullptr), 1);
    EXPECT_EQ(session_.RequestInfo(nullptr, nullptr), 0);
    EXPECT_TRUE(session_.IsInfoPending());
    EXPECT_TRUE(session_.IsBusy());
    EXPECT_EQ(session_.FreeBytes(), 4321u);
    session_.OnStatus(LINK_INFO_READY);
    EXPECT_FALSE(session_.IsBusy());

    // A refused backup or restore leaves the flags too.
    library_.answer = 0;
    EXPECT_EQ(session_.Backup(store_.DataBankPath(), nullptr, nullptr), 0);
    EXPECT_FALSE(session_.IsBusy());
}

platform::LRESULT recordingProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
// Shared by the window procedure and the test, since the procedure is a plain function and cannot
// reach the fixture.
std::vector<int> g_codes;

platform::LRESULT recordingProc(platform::HWND hwnd, platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam)
{
    // The link's code travels in the upper half of wParam, hence the shift by 16.
    if (msg == WM_LINK_STATUS)
        g_codes.push_back(int(wParam >> 16));
    return platform::defWindowProc(hwnd, msg, wParam, lParam);
}

TEST_F(LinkSessionTest, InformationThreadPostsTheRequest)
{
    platform::WNDCLASS wc;
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "desktop info test";
    platform::registerClass(wc);
    platform::HWND window = platform::createWindowEx(
        0, "desktop info test", "", platform::WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    g_codes.clear();
    // Taken before the thread starts, so the time measured at the end cannot come out shorter than
    // the thread's own delay.
    const auto start = std::chrono::steady_clock::now();
    session_.StartInfoThread(window);
    // The limit of 60 seconds ends the test with a failed comparison, and not a hang, if no
    // message arrives.
    while (g_codes.empty() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        platform::MSG msg;
        // The message reaches recordingProc when this thread takes it from its queue and
        // dispatches it; sleeping alone would leave g_codes empty.
        while (platform::peekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatchMessage(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The thread posts one request code and leaves the asking to the window that receives it.
    EXPECT_EQ(g_codes, std::vector<int>{LINK_INFO_REQUEST});
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(INFO_THREAD_DELAY_MS));
    platform::destroyWindow(window);
}

} // namespace
} // namespace desktoptest
