// The databank, web and help tabs: why an operation may not start, the
// progress a backup runs while the library works, the backup's date; the
// web tab's routing of addresses and its menu page; one help viewer.
#include "support/DesktopFixture.h"

#include "desktop/ui/CorvaneText.h"
#include "desktop/ui/MainFrame.h"
#include "desktop/ui/Marquee.h"
#include "devicelink/kx7.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/controls/HtmlView.h"
#include "platform/system/Paths.h"
#include "platform/system/Process.h"
#include "platform/system/Registry.h"
#include "platform/tests/support/ProgramRecorder.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

namespace desktoptest {
namespace {

using namespace desktop;
using namespace devicelink;
using platformtest::recordedArguments;
using Lines = std::vector<std::string>;

// Answers each call with 1 at once and moves no data, so a transfer here has no end of its own; a
// test ends it by sending the link status itself.
class DataBankLibrary final : public LinkLibrary {
public:
    // Calls that reached the library: a refused operation leaves them unchanged, a started one
    // adds one.
    int backups = 0, restores = 0;
    int pingKX7(platform::HWND) override { return 1; }
    int getInfo(char* buffer, unsigned long* size, platform::HWND, platform::HWND) override
    {
        // Clears the whole buffer the caller announced in *size, so what it reads afterwards is
        // defined; *size itself stays as it was.
        std::memset(buffer, 0, *size);
        return 1;
    }
    int download(const char*, unsigned long, unsigned long, platform::HWND, platform::HWND, platform::HWND,
        int) override
    {
        return 1;
    }
    // The comma raises the count first and then answers 1 whatever the count is. No image is
    // written, so a test that needs one writes the file itself.
    int backupDatabase(const char*, platform::HWND, platform::HWND) override { return ++backups, 1; }
    int restoreDatabase(const char*, platform::HWND, platform::HWND) override { return ++restores, 1; }
};

// Link is built from library and frame from link, so the members must stay in this order; they are
// destroyed in reverse, the frame first.
struct Frame {
    DataBankLibrary library;
    CComThread link{library};
    CMainFrame frame{link};
    Frame()
    {
        frame.quitOnDestroy = false;
        // An EXPECT, since a fatal assertion cannot return out of a constructor; the test goes on
        // even when the window was not created.
        EXPECT_TRUE(frame.CreateFrame(0, 0));
    }
    // The code travels in the high word of WPARAM, the low word being 0. The message is sent, not
    // posted, so tests check the outcome on the next line.
    void status(int code) { platform::sendMessage(frame.GetSafeHwnd(), WM_LINK_STATUS, platform::WPARAM(code) << 16, 0); }
    // Takes the link through its three steps in order. Stopping after the second leaves it still
    // searching, a state in which backup and restore are refused.
    void ready()
    {
        status(LINK_DEVICE_PRESENT);
        status(LINK_INFO_REQUEST);
        status(LINK_INFO_READY);
    }
    // Sends the command straight to the tab instead of pressing the button, so it arrives even
    // while the button is disabled. The high word 0 is the code of a plain click.
    void click(int id) { frame.DataBank().SendMessage(platform::WM_COMMAND, platform::WPARAM(id), 0); }
};

using TabsTest = DesktopTest;

// Every label of every tab holds its text as its font draws it: broken at
// blanks within its width (less the pixel it starts in from each edge),
// its lines fit its height. The backup date is long enough to wrap.
TEST_F(TabsTest, EveryLabelHoldsItsWholeText)
{
    // The folders must exist before the file is written, and the file before the frame is built,
    // so that the tab starts with a backup date to measure.
    CQvbFile().MakeFolders();
    ASSERT_TRUE(platformtest::writeText(storePath() + "/Backup/DataBank", "databank"));
    Frame f;
    size_t measured = 0;
    for (int tab = 0; tab < TAB_COUNT; ++tab) {
        std::vector<platform::HWND> children;
        platform::enumChildWindows(f.frame.TabWindow(tab).GetSafeHwnd(), &children);
        for (platform::HWND child : children) {
            // Children of other classes give null here and are skipped, as are labels without
            // text, which have nothing to fit.
            auto* label = dynamic_cast<CCorvaneText*>(CWnd::FromHandle(child));
            if (!label || label->Text().empty())
                continue;
            SCOPED_TRACE(label->Text());
            ++measured;
            const auto font = CreateLabelFont(label->FontHeight());
            ASSERT_TRUE(font);
            platform::RECT r;
            ASSERT_TRUE(platform::getClientRect(child, &r));
            // A client rectangle starts at 0,0, so right is the width and bottom the height. A
            // label 100 wide leaves 98 for text.
            const int32_t room = r.right - 2;
            int32_t lines = 1;
            std::string line, word;
            std::istringstream words(label->Text());
            while (words >> word) {
                // A single word cannot be broken at a blank. Without this check a word wider than
                // the label would just take a line of its own and could still pass the height
                // check.
                EXPECT_LE(font->extent(word.data(), word.size()).cx, room) << word;
                const std::string longer = line.empty() ? word : line + " " + word;
                // The first word is taken whatever its width; later ones join while the line still
                // fits. With room 98, a line that would grow to 104 stays as it was and the word
                // starts the next one.
                if (line.empty() || font->extent(longer.data(), longer.size()).cx <= room) {
                    line = longer;
                } else {
                    ++lines;
                    line = word;
                }
            }
            // Three lines of a font 14 high need 3 * 14 + 2 = 44 pixels.
            EXPECT_LE(lines * font->metrics().height + 2, r.bottom) << "width " << r.right << ", height " << r.bottom;
        }
    }
    // The captions of both tabs with labels, the backup's date among them.
    EXPECT_GE(measured, 6u);

    // The status line holds each status as its font draws it, or scrolls
    // it; a card's title in capitals makes a short status wide.
    CCorvaneMarquee* line = nullptr;
    std::vector<platform::HWND> children;
    platform::enumChildWindows(f.frame.TabWindow(0).GetSafeHwnd(), &children);
    for (platform::HWND child : children)
        if (auto* found = dynamic_cast<CCorvaneMarquee*>(CWnd::FromHandle(child)))
            line = found;
    ASSERT_NE(line, nullptr);
    platform::RECT r;
    ASSERT_TRUE(platform::getClientRect(line->GetSafeHwnd(), &r));
    const auto font = CreateLabelFont(16);
    ASSERT_TRUE(font);
    // The margin counts twice, above and below the text; the width check further down does the
    // same for left and right.
    EXPECT_LE(font->metrics().height + 2 * CCorvaneMarquee::TEXT_MARGIN, r.bottom);
    for (const std::string& status : {std::string(texts::GETTING_INFO), std::string(texts::FOUND),
             std::string(texts::NOT_FOUND), std::string(texts::LOW_POWER), std::string(texts::NO_PORT),
             std::string(texts::BLANK), std::string(texts::SENDING), std::string(texts::SEARCHING),
             std::string(texts::BUSY), std::string(texts::CONTAINS) + texts::READER_TITLE,
             std::string(texts::CONTAINS) + "THE WORLD ALMANAC", std::string(texts::CONTAINS) + "Ivanhoe"}) {
        SCOPED_TRACE(status);
        line->SetText(status);
        // Asked right after SetText, so the answer belongs to this status. One that scrolls may be
        // wider than the line, so only a still one is measured.
        if (!CCorvaneMarquee::IsScrolling()) {
            EXPECT_LE(font->extent(status.data(), status.size()).cx + 2 * CCorvaneMarquee::TEXT_MARGIN, r.right);
        }
    }
    line->SetText(texts::FOUND);
}

// Each case brings a new frame into a state in which neither operation may start, then tries both
// buttons. Both must give the same box and leave the library, the operation and the progress
// untouched.
TEST_F(TabsTest, DataBankOperationThatMayNotStartSaysWhy)
{
    struct Case {
        const char* name;
        std::function<void(Frame&)> setUp;
        std::string box;
    } cases[] = {
        {"no card", [](Frame&) {}, texts::NOT_FOUND},
        {"information asked for",
            [](Frame& f) {
                f.status(LINK_DEVICE_PRESENT);
                f.status(LINK_INFO_REQUEST);
            },
            "Searching for your QUILLOX Expansion Card."},
        {"busy",
            [](Frame& f) {
                // The backup is started and never reported as done, so the link stays busy.
                // StopProgress ends only the tab's side of it, which is why the checks below can
                // expect no running operation and no progress.
                f.ready();
                f.click(BACKUP_BUTTON_ID);
                f.frame.DataBank().StopProgress();
            },
            "Your QUILLOX Expansion Card is busy. Please wait for the operation to complete. "},
        {"low power",
            [](Frame& f) {
                f.ready();
                f.status(LINK_POWER_LOW);
            },
            texts::LOW_POWER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        c.setUp(f);
        // Taken after the set-up, because the busy case has already made one backup: its count
        // must stay 1, the others' 0. No set-up restores, so that count is compared with 0
        // directly.
        const int backups = f.library.backups;
        // Drops any box the set-up itself brought up, so the two counted below come from the two
        // clicks.
        clearShown();
        f.click(BACKUP_BUTTON_ID);
        f.click(RESTORE_BUTTON_ID);
        const auto boxes = shown();
        ASSERT_EQ(boxes.size(), 2u);
        for (const auto& b : boxes) {
            EXPECT_EQ(b.text, c.box);
            EXPECT_EQ(b.caption, MANAGER_CAPTION);
        }
        EXPECT_EQ(f.library.backups, backups);
        EXPECT_EQ(f.library.restores, 0);
        EXPECT_FALSE(f.frame.DataBank().IsOperationRunning());
        EXPECT_FALSE(f.frame.StatusBar().IsProgressShown());
    }
}

TEST_F(TabsTest, RestoreWithoutABackupChangesNothing)
{
    Frame f;
    f.ready();
    // Makes sure the button starts out enabled; otherwise the last check could not tell that the
    // refused restore left it alone.
    ASSERT_TRUE(f.frame.Books().SendButton().IsWindowEnabled());
    EXPECT_EQ(f.frame.DataBank().LastBackupCaption().Text(), "");
    f.click(RESTORE_BUTTON_ID);
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_EQ(shown()[0].text, "No Backup available to Restore");
    EXPECT_EQ(f.library.restores, 0);
    EXPECT_TRUE(f.frame.Books().SendButton().IsWindowEnabled()) << "the send button as it was";
}

TEST_F(TabsTest, BackupStepsTheProgressUntilItEndsAndShowsTheImageDate)
{
    // The expected date is written for UTC, while the label shows local time. tzset makes the C
    // library take up the changed variable, here and again at the end.
    setenv("TZ", "UTC", 1);
    tzset();
    Frame f;
    f.ready();
    auto& bank = f.frame.DataBank();
    auto& bar = f.frame.StatusBar();
    f.click(BACKUP_BUTTON_ID);
    EXPECT_EQ(f.library.backups, 1);
    EXPECT_TRUE(bank.IsOperationRunning());
    ASSERT_TRUE(bar.IsProgressShown());
    EXPECT_EQ(bar.Lower(), 0);
    EXPECT_EQ(bar.Upper(), 100);
    EXPECT_EQ(bar.Position(), 0);
    EXPECT_FALSE(f.frame.Books().SendButton().IsWindowEnabled());
    // The bar moves only while messages are handled, so the test has to pump them instead of just
    // waiting.
    ASSERT_TRUE(pumpMessagesUntil([&] { return bar.Position() >= 10; })) << "a step each second";

    // The library writes the image, then reports the end.
    const std::string image = f.frame.Books().Store().DataBankPath();
    // The image must be in place before the end is reported, since the label is expected to show
    // its date right after that status.
    ASSERT_TRUE(platformtest::writeText(image, "databank"));
    using namespace std::chrono;
    // 13:05:09 becomes 01:05:09 PM in the label: a twelve-hour clock with a leading zero.
    const auto when = sys_days{year{2002} / 7 / 24} + hours{13} + minutes{5} + seconds{9};
    // The file clock may count from another epoch than the system clock, so the time is converted,
    // not just cast.
    std::filesystem::last_write_time(image, file_clock::from_sys(when));
    f.status(LINK_BACKUP_DONE);
    // The end hides the bar where it stands, after a step or two of the 100; it is not run up to
    // its upper bound first.
    EXPECT_LE(bar.Position(), 20);
    EXPECT_FALSE(bar.IsProgressShown());
    EXPECT_FALSE(bank.IsOperationRunning());
    // Used as a probe: killing a timer that does not exist fails, so false means the tab had
    // already ended it.
    EXPECT_FALSE(platform::killTimer(bank.GetSafeHwnd(), DATABANK_TIMER_ID)) << "the timer is gone";
    EXPECT_EQ(bank.DateLabel().Text(), "Wednesday, July 24, 2002, 01:05:09 PM");
    EXPECT_EQ(bank.LastBackupCaption().Text(), LAST_BACKUP_CAPTION) << "also when the tab began without an image";
    EXPECT_TRUE(f.frame.Books().SendButton().IsWindowEnabled());
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back().text, texts::BACKED_UP);

    // With the image there, restore starts.
    f.click(RESTORE_BUTTON_ID);
    EXPECT_EQ(f.library.restores, 1);
    EXPECT_TRUE(bank.IsOperationRunning());
    // A failure ends the operation just as success does; otherwise the tab would keep reporting
    // one as running.
    f.status(LINK_RESTORE_FAILED);
    EXPECT_FALSE(bank.IsOperationRunning());
    unsetenv("TZ");
    tzset();
}

std::string programFile(const std::string& name)
{
    return platform::joinPath(platform::specialFolder(platform::SpecialFolder::Program).value_or(""), name);
}

// Puts a recording script named xdg-open on the search path, so an address handed to the desktop
// ends up as lines in out_ and no real browser opens.
class WebTabTest : public DesktopTest {
protected:
    WebTabTest() : opener_(root_ / "opener")
    {
        platformtest::writeRecorder(root_ / "opener/xdg-open", out_);
    }
    // What the desktop's opener was given for an address, and whether the
    // view may load it.
    Lines route(const std::string& url, bool* cancel)
    {
        // Removes the record of the call before, so its arguments cannot be taken for this one's.
        std::filesystem::remove(out_);
        // The count of started processes tells whether anything was opened at all; if it has not
        // changed, route answers an empty list without looking for a record.
        const uint64_t before = platform::testing::processesStarted();
        CMyHtml html;
        html.OnBeforeNavigate2(url, cancel);
        if (platform::testing::processesStarted() == before)
            return {};
        return recordedArguments(out_);
    }

    std::string out_ = root_ / "opened.txt";
    platformtest::PathPrefix opener_;
};

TEST_F(WebTabTest, AddressesAreRoutedByTheirWords)
{
    const std::string page = programFile(WEB_TAB_PAGE);
    const std::string site = "http://www.corvane.com/cgi-bin/redirect.pl?location=";
    struct Case {
        const char* name;
        std::string url;
        bool cancel;
        Lines opened;
    } cases[] = {
        {"updates and support: updates only", "quillox:My Updates and Product Support", true,
            {site + "quillox3_my_updates"}},
        {"support", "quillox:Product Support", true, {site + "quillox3_product_support"}},
        {"download library", "x:My Download Library", true, {site + "quillox3_my_corvane_account"}},
        {"shop", "quillox:Find ebooks at corvane.com", true, {site + "quillox3_find_ebooks"}},
        {"shop of another domain", "quillox:Find ebooks at elsewhere.com", true, {}},
        {"the menu page", page, false, {}},
        {"an anchor of it", page + "#about", false, {}},
        {"its file address", "file://" + page + "#top", false, {}},
        {"an address holding its name", "http://127.0.0.1:1/web_tab.html", true, {}},
        {"a page beside it", page + ".old", true, {}},
        {"inkvale in lower case", "quillox:inkvale web content", true, {}},
        {"web content without the program", "quillox:Inkvale web content", true, {}}, // said, below
        {"anything else", "quillox:Weather", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so the hook has to set it in both
        // directions; a value left alone would fail.
        bool cancel = !c.cancel;
        EXPECT_EQ(route(c.url, &cancel), c.opened);
        EXPECT_EQ(cancel, c.cancel);
    }

    // Without a program that opens web pages, the user hears of it.
    {
        const std::string none = root_ / "no-opener";
        std::filesystem::create_directories(none);
        const char* old = std::getenv("PATH");
        // Copied before setenv, which may invalidate the pointer getenv returned.
        const std::string saved = old ? old : "";
        // The empty folder becomes the whole search path, so no opener of the machine running the
        // test can be found either.
        setenv("PATH", none.c_str(), 1);
        clearShown();
        bool cancel = false;
        CMyHtml().OnBeforeNavigate2("quillox:Product Support", &cancel);
        // Put back before the assertions, since a failing ASSERT leaves the test and would keep
        // the empty path for later ones.
        setenv("PATH", saved.c_str(), 1);
        EXPECT_TRUE(cancel);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, "The page cannot be shown: no program on this computer opens web pages.");
    }

    // The maker's site is a setting; the web-content program is started
    // from its registration, with no arguments.
    platform::RegistryKey user(platform::RegistryHive::CurrentUser), key(platform::RegistryHive::CurrentUser);
    ASSERT_EQ(user.createKey(DESKTOP_SETTINGS_KEY, key), 0);
    // The setting ends in a slash and the expected address has just one before cgi-bin, so the
    // site is the part in front of the fixed path.
    key.setString(MAKER_SITE_VALUE, "http://127.0.0.1:9/");
    bool cancel = false;
    EXPECT_EQ(route("quillox:My Updates", &cancel), Lines{"http://127.0.0.1:9/cgi-bin/redirect.pl?location=quillox3_my_updates"});
    const std::string webContent = root_ / "web-content.txt";
    platform::RegistryKey feedloom(platform::RegistryHive::CurrentUser);
    ASSERT_EQ(user.createKey(FEEDLOOM_KEY, feedloom), 0);
    // Registers a recording script as the program, with its own output file, so its start cannot
    // be mistaken for the opener's.
    feedloom.setString(FEEDLOOM_EXE_VALUE, platformtest::writeRecorder(root_ / "programs/feedloom", webContent));
    clearShown();
    CMyHtml().OnBeforeNavigate2("quillox:Inkvale web content", &cancel);
    EXPECT_TRUE(cancel);
    // One empty line means the program ran without arguments; an empty list would mean that
    // nothing was recorded.
    EXPECT_EQ(recordedArguments(webContent), Lines{""}) << "no arguments";
    EXPECT_TRUE(shown().empty());

    // A program that is not registered, or not there, is said once.
    struct Missing {
        const char* name;
        bool registered;
        std::string text;
    } missing[] = {
        {"no registration", false, "Inkvale web content is not installed.  Please install it again."},
        {"a program that is gone", true,
            "Inkvale web content cannot be started from " + (root_ / "programs/gone") + ".  Please install it again."},
    };
    // The first case deletes the value that worked above, the second writes a path where no file
    // exists. The two texts differ, and only the second names the path.
    for (const Missing& m : missing) {
        SCOPED_TRACE(m.name);
        if (m.registered)
            feedloom.setString(FEEDLOOM_EXE_VALUE, root_ / "programs/gone");
        else
            feedloom.deleteValue(FEEDLOOM_EXE_VALUE);
        clearShown();
        CMyHtml().OnBeforeNavigate2("quillox:Inkvale web content", &cancel);
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_EQ(shown()[0].text, m.text);
        EXPECT_EQ(shown()[0].caption, "QUILLOX Desktop Manager");
    }
}

TEST_F(WebTabTest, MenuPageLoadsItsAnchorsAndItsLinksGoThroughTheHook)
{
    Frame f;
    // The cast is unchecked and relies on tab 1 being the web tab; the help tests rely on tab 3 in
    // the same way.
    const platform::HWND view = static_cast<CWndWeb&>(f.frame.TabWindow(1)).Html().GetSafeHwnd();
    ASSERT_NE(view, nullptr);
    const std::string page = programFile(WEB_TAB_PAGE);
    EXPECT_EQ(platform::htmlViewLocation(view), page);
    EXPECT_FALSE(platform::htmlViewShowsError(view));
    EXPECT_TRUE(platform::htmlViewNavigate(view, page + "#about"));
    EXPECT_EQ(platform::htmlViewLocation(view), page + "#about");
    // The file name matches but the host does not, so the hook refuses it and the view must keep
    // the anchor it was at.
    EXPECT_FALSE(platform::htmlViewNavigate(view, "http://127.0.0.1:1/web_tab.html"));
    EXPECT_EQ(platform::htmlViewLocation(view), page + "#about");

    // A click on the page's "My Updates" link opens the maker's page.
    ASSERT_TRUE(platform::htmlViewNavigate(view, page));
    platform::RECT r;
    platform::getClientRect(view, &r);
    // -1 means not found yet. The scan tries points 3 pixels apart down and 5 across, and both
    // loops stop at the first hit; a link at least that large cannot slip between them.
    platform::POINT link{-1, -1};
    for (int y = 0; y < r.bottom && link.x < 0; y += 3)
        for (int x = 0; x < r.right && link.x < 0; x += 5)
            if (platform::htmlViewLinkAt(view, {x, y}) == "quillox:My Updates")
                link = {x, y};
    ASSERT_GE(link.x, 0);
    std::filesystem::remove(out_);
    // The release of the button alone is enough to follow a link; no press is sent first.
    platform::sendMessage(view, platform::WM_LBUTTONUP, 0, platform::makeLParam(link.x, link.y));
    EXPECT_EQ(recordedArguments(out_), Lines{"http://www.corvane.com/cgi-bin/redirect.pl?location=quillox3_my_updates"});
    EXPECT_EQ(platform::htmlViewLocation(view), page) << "the tab stays on its page";
}

TEST_F(TabsTest, EnglishHelpTwiceLeavesOneViewer)
{
    // A viewer that stays open until it is ended.
    const std::string opened = root_ / "help.txt";
    std::filesystem::create_directories(root_ / "viewer");
    // Each run appends its arguments, one to a line, so two runs add up in one file. exec replaces
    // the shell with sleep under the same process id, so ending that id leaves no child running.
    std::ofstream(root_ / "viewer/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"" << opened
                                              << "\"\nexec sleep 60\n";
    std::filesystem::permissions(root_ / "viewer/xdg-open", std::filesystem::perms::owner_all);
    platformtest::PathPrefix path(root_ / "viewer");
    Frame f;
    auto& help = static_cast<CWndHelp&>(f.frame.TabWindow(3));
    // The viewer has run when it has written its line.
    auto linesWritten = [&](size_t n) {
        for (int i = 0; i < 2000; ++i) {
            std::ifstream in(opened);
            size_t lines = 0;
            for (std::string line; std::getline(in, line);)
                ++lines;
            if (lines >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    help.SendMessage(platform::WM_COMMAND, ENGLISH_HELP_ID, 0);
    const int first = HelpViewerPid();
    ASSERT_GT(first, 0);
    // Must come before the second click: that click ends the first viewer, and one ended before it
    // wrote would leave the count short of 2.
    ASSERT_TRUE(linesWritten(1));
    help.SendMessage(platform::WM_COMMAND, ENGLISH_HELP_ID, 0);
    const int second = HelpViewerPid();
    ASSERT_TRUE(linesWritten(2));
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    // An ended process keeps its /proc entry until its parent collects it, so a missing entry
    // shows that it was both ended and collected.
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(first))) << "the first viewer was closed";
    CloseHelpFiles();
    EXPECT_EQ(HelpViewerPid(), 0);
    EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(second)));
    EXPECT_EQ(recordedArguments(opened), (Lines{programFile(ENGLISH_HELP), programFile(ENGLISH_HELP)}));
}

// What a hand-off to the desktop's opener says with each stand-in opener:
// one that cannot start, or that ends with a failure, is said once; one
// that ends is collected, so no zombie is left behind. open hands the page
// over and answers the opener's process id (0 when none runs).
void expectOpenerEndsSaidAndCollected(const std::string& root, const std::function<int(Frame&)>& open,
    const std::function<std::vector<Shown>()>& shown, const std::function<void()>& clearShown,
    const char* failedText, const char* notStartedText)
{
    // A text of "" marks the case in which nothing may be said, so the failure texts passed in
    // must not be empty.
    struct Case {
        const char* name;
        const char* viewer; // the stand-in opener's script; null: no opener at all
        const char* text;   // "" for none
    } cases[] = {
        {"the opener fails", "#!/bin/sh\nexit 3\n", failedText},
        {"the opener hands the page on", "#!/bin/sh\nexit 0\n", ""},
        {"no opener", nullptr, notStartedText},
    };
    const char* old = std::getenv("PATH");
    const std::string savedPath = old ? old : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // c refers to the array element itself, so the difference is its index: viewer-0,
        // viewer-1, viewer-2. Each case gets its own folder, and the one without an opener stays
        // empty.
        const std::string folder = root + "/viewer-" + std::to_string(&c - cases);
        std::filesystem::create_directories(folder);
        if (c.viewer) {
            std::ofstream(folder + "/xdg-open") << c.viewer;
            std::filesystem::permissions(folder + "/xdg-open", std::filesystem::perms::owner_all);
        }
        // Replaces the whole path, so a real xdg-open cannot step in. The scripts still run, as
        // they name /bin/sh in full and use only the shell's own exit.
        setenv("PATH", folder.c_str(), 1);
        Frame f;
        clearShown();
        const int pid = open(f);
        if (*c.text) {
            // How the opener ended is noticed while messages are handled, so the box may come only
            // after open has returned.
            ASSERT_TRUE(pumpMessagesUntil([&] { return !shown().empty(); }));
            // A timer tick more would say it again.
            pumpMessagesUntil([] { return false; }, 1);
            ASSERT_EQ(shown().size(), 1u);
            EXPECT_EQ(shown()[0].text, c.text);
        } else {
            // Collected once it has ended: no process of that id is left.
            ASSERT_TRUE(pumpMessagesUntil([&] {
                // An id of 0 means no opener is left to wait for, for example when it was
                // collected before open asked.
                return pid == 0 || !std::filesystem::exists("/proc/" + std::to_string(pid));
            }));
            EXPECT_TRUE(shown().empty());
        }
        // Checked for the failing opener too: saying that it failed is not enough, it must be
        // collected as well. With no opener there is no id to look for.
        if (pid > 0) {
            EXPECT_TRUE(pumpMessagesUntil([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); }))
                << "the ended viewer is still a zombie";
        }
    }
    setenv("PATH", savedPath.c_str(), 1);
}

TEST_F(TabsTest, HelpViewerThatFailsIsSaidAndCollected)
{
    // The helper is a free function, so the fixture's shown and clearShown reach it through
    // lambdas.
    expectOpenerEndsSaidAndCollected(
        root_.path(),
        [](Frame& f) {
            auto& help = static_cast<CWndHelp&>(f.frame.TabWindow(3));
            help.SendMessage(platform::WM_COMMAND, ENGLISH_HELP_ID, 0);
            return HelpViewerPid();
        },
        [this] { return shown(); }, [this] { clearShown(); }, HELP_VIEWER_FAILED, HELP_NOT_STARTED);
}

// The maker's pages of the web tab go the same way.
TEST_F(TabsTest, WebPageOpenerThatFailsIsSaidAndCollected)
{
    expectOpenerEndsSaidAndCollected(
        root_.path(),
        [](Frame& f) {
            // The tab's own view is used, not a temporary one as in the routing test, because it
            // has to live on while the helper pumps messages and watches the opener.
            CMyHtml& html = static_cast<CWndWeb&>(f.frame.TabWindow(1)).Html();
            bool cancel = false;
            html.OnBeforeNavigate2("quillox:My Updates", &cancel);
            // An EXPECT, since a fatal assertion returns without a value and this lambda must
            // answer an id.
            EXPECT_TRUE(cancel);
            return html.Openers().Pid();
        },
        [this] { return shown(); }, [this] { clearShown(); }, WEB_PAGE_FAILED, WEB_PAGE_NOT_SHOWN);
}

} // namespace
} // namespace desktoptest
