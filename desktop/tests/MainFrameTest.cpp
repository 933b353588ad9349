// The main frame against a library of the test's own: what the status
// line, the send button, the progress pane and the boxes show for the
// link's codes, and how the card's title is matched against the store.
#include "support/DesktopFixture.h"

#include "desktop/ui/MainFrame.h"
#include "devicelink/kx7.h"
#include "foundation/core/Endian.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/ControlTypes.h"

#include <cstring>

namespace desktoptest {
namespace {

using namespace desktop;
using namespace devicelink;

// Takes every request and fills the information record with the card's
// model and title.
class CardLibrary final : public LinkLibrary {
public:
    // Has 14 characters and starts at byte 8 of the record, so it ends well before the title at
    // byte 53.
    std::string model = "KX7-0001 rev B";
    std::string title = "ABC-1 2.0";
    int infoRequests = 0;
    bool refuseInfo = false;
    int pingKX7(platform::HWND) override { return 1; }
    int getInfo(char* buffer, unsigned long* size, platform::HWND, platform::HWND) override
    {
        // Counted before the refusal, so the figure gives the requests made and not the ones
        // accepted.
        ++infoRequests;
        if (refuseInfo)
            return 0;
        // The two copies below bring no terminator with them. The cleared buffer supplies it, and
        // it also removes the rest of a longer title from an earlier request.
        std::memset(buffer, 0, *size);
        std::memcpy(buffer + 8, model.c_str(), model.size());
        std::memcpy(buffer + 53, title.c_str(), title.size());
        // Large enough for the 70000 bytes of the progress test, so that no title in these tests
        // is refused for its size.
        foundation::writeU32LE(reinterpret_cast<uint8_t*>(buffer) + INFO_AT_FREE_BYTES, 1000000);
        return 1;
    }
    int download(const char*, unsigned long, unsigned long, platform::HWND, platform::HWND, platform::HWND,
        int) override
    {
        // Accepts and does nothing more. Progress and outcome come from the tests through
        // status().
        return 1;
    }
    int backupDatabase(const char*, platform::HWND, platform::HWND) override { return 1; }
    int restoreDatabase(const char*, platform::HWND, platform::HWND) override { return 1; }
};

// The session refers to the library and the frame to the session, so the members must be declared
// in this order. The frame is then destroyed first, while the other two still exist.
class MainFrameTest : public DesktopTest {
protected:
    MainFrameTest() : link_(library_), frame_(link_)
    {
        frame_.quitOnDestroy = false;
        // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
        // constructor.
        EXPECT_TRUE(frame_.CreateFrame(0, 0));
    }

    // Sends the message and does not post it: the frame has dealt with the code when this returns,
    // and a test can check the result on the next line. The code goes in the upper half of wParam,
    // as the frame expects it.
    void status(int code, int lParam = 0)
    {
        platform::sendMessage(frame_.GetSafeHwnd(), WM_LINK_STATUS, platform::WPARAM(code) << 16,
            platform::LPARAM(lParam));
    }
    std::string line() { return frame_.Books().StatusLine().Message(); }
    bool sendOn() { return frame_.Books().SendButton().IsWindowEnabled(); }
    // Hands out the texts and empties the list, so a box is reported once and a second call
    // straight after gives nothing.
    std::vector<std::string> boxTexts()
    {
        std::vector<std::string> out;
        for (const auto& s : shown())
            out.push_back(s.text);
        clearShown();
        return out;
    }
    // The card plugged in, its information read with the given code.
    void cardInfo(int code)
    {
        // The request has to come first, because the session frees itself on an answer to a
        // pending request. Presence is not sent here; a test that needs a card reports it
        // beforehand.
        status(LINK_INFO_REQUEST);
        status(code);
    }

    CardLibrary library_;
    CComThread link_;
    CMainFrame frame_;
};

TEST_F(MainFrameTest, PresencePowerAndInformation)
{
    EXPECT_EQ(line(), texts::NOT_FOUND);
    EXPECT_FALSE(sendOn());
    status(LINK_DEVICE_PRESENT);
    EXPECT_EQ(line(), texts::FOUND);
    EXPECT_FALSE(sendOn());

    // Sent by hand so that the test need not wait for the delayed request that presence starts.
    // That one is a posted message, and nothing here takes it from the queue, so the count stays
    // at 1.
    status(LINK_INFO_REQUEST);
    EXPECT_EQ(line(), texts::GETTING_INFO);
    EXPECT_EQ(library_.infoRequests, 1);
    status(LINK_INFO_READY);
    // The store is empty, so the card's own text is shown in its folded form: "ABC-1 2.0" loses
    // the dash and its capitals and becomes "abc1 2.0".
    EXPECT_EQ(line(), std::string(texts::CONTAINS) + "abc1 2.0");
    EXPECT_TRUE(sendOn());
    EXPECT_TRUE(link_.IsReady());

    status(LINK_POWER_LOW);
    EXPECT_EQ(line(), texts::LOW_POWER);
    EXPECT_FALSE(sendOn());
    // Power back: the last snapshot of the record shows again.
    library_.title = "changed meanwhile";
    // No new request is made when power returns. The line is built from the record read earlier,
    // so the title changed in the library does not appear.
    status(LINK_POWER_OK);
    EXPECT_EQ(line(), std::string(texts::CONTAINS) + "abc1 2.0");
    EXPECT_TRUE(sendOn());

    status(LINK_DEVICE_GONE);
    EXPECT_EQ(line(), texts::NOT_FOUND);
    EXPECT_FALSE(sendOn());
    status(LINK_NO_PORT);
    EXPECT_EQ(line(), texts::NO_PORT);
    // Codes the frame has nothing for change nothing.
    for (int code : {0, 1, 7, 20, 1123, 1125, 5000})
        status(code);
    EXPECT_EQ(line(), texts::NO_PORT);
    EXPECT_TRUE(boxTexts().empty());
}

// The same code gives two lines. Before any good answer it shows low power; after one, the card's
// content stays on the line. The send button is off in both cases.
TEST_F(MainFrameTest, NoAcknowledgementShowsTheContentOnlyWhenThePowerWasNormal)
{
    status(LINK_DEVICE_PRESENT);
    cardInfo(LINK_INFO_NO_CA_ACK);
    EXPECT_EQ(line(), texts::LOW_POWER);
    EXPECT_FALSE(sendOn());

    cardInfo(LINK_INFO_READY);
    EXPECT_TRUE(sendOn());
    cardInfo(LINK_INFO_NO_CA_ACK);
    EXPECT_EQ(line(), std::string(texts::CONTAINS) + "abc1 2.0");
    EXPECT_FALSE(sendOn());
}

TEST_F(MainFrameTest, FailedInformationIsAskedForAgainTwoSecondsLater)
{
    status(LINK_DEVICE_PRESENT);
    // The request the presence starts, then one that fails.
    bool requested = false;
    // ASSERT inside a lambda leaves the lambda and not the test. The flag carries the success
    // outward, so that the test can stop if the first wait failed.
    auto pumpUntilRequest = [&](int count) {
        while (library_.infoRequests < count) {
            platform::MSG msg;
            // Blocks until a message arrives, so the wait lasts as long as the frame's delay and
            // has no limit of its own.
            ASSERT_GT(platform::getMessage(&msg, nullptr, 0, 0), 0);
            platform::dispatchMessage(&msg);
        }
        requested = true;
    };
    pumpUntilRequest(1);
    ASSERT_TRUE(requested);
    EXPECT_EQ(line(), texts::GETTING_INFO);
    // The failure frees the session and makes the frame ask again later, which the second wait
    // picks up. If the session stayed busy, that request could not go out.
    status(LINK_INFO_FAILED);
    EXPECT_FALSE(link_.IsBusy());
    pumpUntilRequest(2);
    EXPECT_EQ(library_.infoRequests, 2);

    // A refused request leaves the session free; without a card, a failure
    // asks nothing more.
    status(LINK_INFO_READY);
    library_.refuseInfo = true;
    status(LINK_INFO_REQUEST);
    EXPECT_FALSE(link_.IsBusy());
    // Presence is withdrawn before the failure is reported, since it is the presence of a card
    // that makes the frame ask again.
    status(LINK_DEVICE_GONE);
    status(LINK_INFO_FAILED);
    EXPECT_FALSE(link_.IsInfoPending());
}

TEST_F(MainFrameTest, OutcomesAreShownInBoxes)
{
    const struct {
        int code;
        const char* text;
        bool sendAfter;
    } cases[] = {
        {LINK_DOWNLOAD_DONE, texts::WRITTEN, false},
        {LINK_DOWNLOAD_FAILED, texts::NOT_WRITTEN, false},
        {LINK_BACKUP_DONE, texts::BACKED_UP, true},
        {LINK_BACKUP_FAILED, texts::BACKUP_FAILED, true},
        {LINK_RESTORE_DONE, texts::RESTORED, true},
        {LINK_RESTORE_FAILED, texts::RESTORE_FAILED, true},
        {LINK_ERASE_DONE, texts::ERASED, false},
        {LINK_ERASE_FAILED, texts::NOT_ERASED, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Switched off first, so that a button found on afterwards was switched on by the outcome
        // itself. Backup and restore do that; the download and erase outcomes leave it off.
        frame_.EnableSend(false);
        status(c.code);
        EXPECT_EQ(boxTexts(), std::vector<std::string>{c.text});
        EXPECT_EQ(sendOn(), c.sendAfter);
        for (const auto& s : shown())
            EXPECT_EQ(s.caption, MANAGER_CAPTION);
    }
}

TEST_F(MainFrameTest, ProgressMovesOnlyWhileADownloadRuns)
{
    CQvb title = makeRecord(TITLE_TYPE_DATA, "t", "t.qvb", "Title", pattern(70000));
    ASSERT_TRUE(writeRecords(storePath() + "/t.qvb", {&title}));
    // The file was written after the frame had built its list, so the title has no row until the
    // refresh.
    frame_.Books().OnRefresh();
    auto& bar = frame_.StatusBar();
    // With no download running the code must not bring up the progress pane.
    status(LINK_PROGRESS, 5 << 16);
    EXPECT_FALSE(bar.IsProgressShown());

    status(LINK_DEVICE_PRESENT);
    cardInfo(LINK_INFO_READY);
    // Select the stored title (row 1) and send it.
    platform::LVITEM item;
    item.stateMask = platform::LVIS_SELECTED;
    item.state = platform::LVIS_SELECTED;
    // wParam is the row. Row 0 is the reader row, so the one stored title is row 1.
    platform::sendMessage(frame_.Books().List(), platform::LVM_SETITEMSTATE, 1, reinterpret_cast<platform::LPARAM>(&item));
    EXPECT_EQ(frame_.Books().SelectionLabel().Text(), "Title");
    frame_.Books().OnSend();
    ASSERT_TRUE(link_.IsDownloadRunning());
    EXPECT_TRUE(bar.IsProgressShown());
    // The division drops the remainder: 70000 / 16384 gives 4, as four blocks cover 65536 bytes.
    // The bar starts at 1 and not at 0.
    EXPECT_EQ(bar.Upper(), 70000 / 16384);
    EXPECT_EQ(bar.Position(), 1);
    EXPECT_FALSE(sendOn());
    EXPECT_EQ(line(), "Sending selected title to your QUILLOX Expansion Card");
    // The block number is in the upper half of lParam, and the bar stands one past it: block 2
    // gives position 3, and 3 of 4 is 75%.
    status(LINK_PROGRESS, 2 << 16);
    EXPECT_EQ(bar.Position(), 3);
    EXPECT_EQ(bar.PercentText(), "75%");
    status(LINK_DOWNLOAD_DONE);
    EXPECT_FALSE(bar.IsProgressShown());
    // The content of the card has changed, so the frame goes back to reading its information and
    // does not show the old title.
    EXPECT_EQ(line(), texts::GETTING_INFO);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{texts::WRITTEN});
}

// The card's text up to its first space, without dashes and in lower case, is looked up as the
// start of a file name. "ABC-1 2.0" gives "abc1", and the first entry that fits in list order
// wins.
TEST_F(MainFrameTest, CardTitleIsMatchedByFileNamePrefix)
{
    auto entry = [](const std::string& fileName, const std::string& title) {
        TitleEntry e;
        e.record = makeRecord(TITLE_TYPE_DATA, "n", fileName, title, {});
        return e;
    };
    // The order matters. "Abc1.qvb" comes first but fails on its capital, since the file names are
    // not folded. "abc1x.qvb" then wins over the closer "abc1.qvb" because it stands earlier.
    const std::vector<TitleEntry> store{entry("Abc1.qvb", "Upper"), entry("abc1x.qvb", "First"),
        entry("abc1.qvb", "Second")};
    const std::string contains = texts::CONTAINS;
    const struct {
        std::string card;
        std::vector<TitleEntry> titles;
        std::string shown;
    } cases[] = {
        {"ABC-1 2.0", store, contains + "First"},
        {"ABC-1 2.0", {store[0]}, contains + "abc1 2.0"},
        {"ABC-1 2.0", {store[2]}, contains + "Second"},
        {"My Inkvale Reader Book", store, contains + texts::READER_TITLE},
        {"", store, texts::BLANK},
        {"abc1", store, contains + "First"},
        {" abc1", store, contains + " abc1"},
    };
    // In the last case the text begins with a space, so there is nothing before it to look up and
    // the card's text is shown as it is.
    for (const auto& c : cases)
        EXPECT_EQ(CardContentText(c.card, c.titles), c.shown) << c.card;

    uint8_t info[DEVICE_INFO_SIZE] = {};
    // Fills 40 bytes with no terminator among them. CardModel must stop by itself after 31
    // characters, while the title ends at the zero that follows "Card".
    std::memset(info + 8, 'M', 40);
    std::memcpy(info + 53, "Card", 4);
    EXPECT_EQ(CardModel(info), std::string(31, 'M'));
    EXPECT_EQ(CardTitle(info), "Card");
}

TEST_F(MainFrameTest, TabsSwitchTheTabWindows)
{
    // The frame has not been shown yet, and a child window does not count as visible inside a
    // hidden parent, so the check accepts that state as well.
    EXPECT_TRUE(frame_.TabWindow(0).IsWindowVisible() || !frame_.IsWindowVisible());
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(platform::isWindowVisible(frame_.TabWindow(i).GetSafeHwnd()));
    platform::sendMessage(frame_.TabStrip().Tab(2).GetSafeHwnd(), platform::WM_LBUTTONDOWN, 0, 0);
    EXPECT_EQ(frame_.CurrentTab(), 2);
    EXPECT_TRUE(frame_.TabStrip().Tab(2).IsSelected());
    EXPECT_FALSE(frame_.TabStrip().Tab(0).IsSelected());
    // The tab was changed while the frame was hidden. Showing the frame now must bring up the
    // chosen tab and not the first one.
    frame_.ShowWindow(platform::SW_SHOW);
    EXPECT_TRUE(frame_.TabWindow(2).IsWindowVisible());
    EXPECT_FALSE(frame_.TabWindow(0).IsWindowVisible());
}

TEST_F(MainFrameTest, ReaderRowAndSizes)
{
    // Sizes are counted in thousands of bytes and cut off, not rounded: 999 gives 0KB and 1234567
    // gives 1234KB.
    EXPECT_EQ(SizeText(999), "0KB");
    EXPECT_EQ(SizeText(1000), "1KB");
    EXPECT_EQ(SizeText(1234567), "1234KB");

    CQvb small = makeRecord(TITLE_TYPE_DATA, "s", "s.qvb", "Small", pattern(999));
    ASSERT_TRUE(writeRecords(storePath() + "/s.qvb", {&small}));
    auto& books = frame_.Books();
    books.OnRefresh();
    const auto list = books.List();
    // The reader row is there in addition to the stored titles, so one title makes two rows.
    ASSERT_EQ(platform::sendMessage(list, platform::LVM_GETITEMCOUNT, 0, 0), 2);
    // Reads one cell through the list's own message, with the row in wParam and the column in the
    // item, so the test sees the text that the control holds.
    auto cell = [&](int row, int column) {
        char text[128] = {};
        platform::LVITEM item;
        item.iSubItem = column;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        platform::sendMessage(list, platform::LVM_GETITEMTEXT, platform::WPARAM(row),
            reinterpret_cast<platform::LPARAM>(&item));
        return std::string(text);
    };
    EXPECT_EQ(cell(0, 0), READER_ROW_TEXT);
    EXPECT_EQ(cell(0, 1), "");
    EXPECT_EQ(cell(1, 0), "Small");
    EXPECT_EQ(cell(1, 1), "0KB");

    platform::LVITEM item;
    item.stateMask = platform::LVIS_SELECTED;
    item.state = platform::LVIS_SELECTED;
    platform::sendMessage(list, platform::LVM_SETITEMSTATE, 0, reinterpret_cast<platform::LPARAM>(&item));
    EXPECT_EQ(books.SelectionLabel().Text(), READER_ROW_TEXT);
    // Delete on the reader row asks nothing; Delete on a title asks first.
    platform::sendMessage(list, platform::WM_KEYDOWN, platform::VK_DELETE, 0);
    EXPECT_TRUE(boxTexts().empty());
    platform::sendMessage(list, platform::LVM_SETITEMSTATE, 1, reinterpret_cast<platform::LPARAM>(&item));
    platform::sendMessage(list, platform::WM_KEYDOWN, platform::VK_DELETE, 0);
    EXPECT_EQ(boxTexts(), std::vector<std::string>{"Are you sure you want to delete this file from your computer?"});
    // The fixture's reply to the question lets the deletion go ahead: the row goes, the file goes,
    // and the reader row remains.
    EXPECT_EQ(platform::sendMessage(list, platform::LVM_GETITEMCOUNT, 0, 0), 1);
    EXPECT_TRUE(filesIn(storePath()).empty());
    // After the rebuild nothing is selected and the label keeps its text.
    EXPECT_EQ(books.SelectionLabel().Text(), "Small");

    // Sending while the link is not ready does nothing.
    books.OnSend();
    // No card has been reported in this test, so the session is not ready and no download may
    // start.
    EXPECT_FALSE(link_.IsDownloadRunning());
    EXPECT_EQ(books.ToolTipText(books.SendButton().GetSafeHwnd()),
        std::string("Send the selected title to your QUILLOX Expansion Card"));
    // The tip of the status line repeats its current message, whereas the button's tip is a fixed
    // text.
    EXPECT_EQ(books.ToolTipText(books.StatusLine().GetSafeHwnd()), std::string(texts::NOT_FOUND));
}

} // namespace
} // namespace desktoptest
