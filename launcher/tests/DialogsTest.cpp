// The choice and progress dialogs on their threads, answered by the test
// responder or looked at directly.
#include "launcher/ChoiceDialog.h"
#include "launcher/ProgressDialog.h"
#include "launcher/Resources.h"
#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/controls/Dialog.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"
#include "platform/controls/ControlTypes.h"
#include "platform/gfx/PngImage.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "support/LauncherTestSupport.h"

#include <gtest/gtest.h>

using namespace launcher;
using foundation::Destination;
using foundation::String;
using platform::getDlgItem;
namespace pt = platform::testing;

namespace {

// Drives the choice and progress dialogs, which run on threads of their own while the test looks
// on from another. A test either installs a responder before start, which fills in controls and
// presses a button, or it runs without one, waits until the window is visible and reads the
// controls itself. What the responder met can be read back afterwards as a record. The texts come
// from the installed string tables, English unless a test changes them.
foundation::Storage<Destination> destinations(std::initializer_list<std::pair<const char*, int32_t>> items)
{
    foundation::Storage<Destination> list;
    for (auto [name, id] : items) {
        Destination d;
        d.displayName = String::fromCString(name);
        d.platformId = id;
        list.append(d);
    }
    return list;
}

// The window once the dialog stands: it is shown after its set-up.
platform::HWND shownWindow(DialogThread& d)
{
    // Looks every 10 ms for up to 5 seconds. A null window ends the wait at once and is handed
    // back, and after a time-out the window comes back still hidden, so callers have to check what
    // they need.
    platform::HWND w = d.window();
    for (int i = 0; i < 500 && w && !platform::isWindowVisible(w); ++i)
        foundation::sleepMs(10);
    return w;
}

struct Dialogs : ::testing::Test {
    // Installed anew for each test, so a test that leaves another language behind does not change
    // the texts of the next.
    void SetUp() override { installResources("en"); }
    void TearDown() override { pt::removeResponder(); }
};

TEST_F(Dialogs, NoDestinationOffersOnlyReadingOnThePc)
{
    // The two flags prefer the handheld and ask for nothing but the handheld, which an empty list
    // cannot meet.
    ChoiceDialog d(destinations({}), true, true, String(), false, String::fromCString("Prompt"),
        String::fromCString("Title"));
    ASSERT_TRUE(d.start(nullptr));
    platform::HWND w = shownWindow(d);
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(platform::isWindowEnabled(getDlgItem(w, IDC_TO_HANDHELD)));
    EXPECT_FALSE(platform::isWindowVisible(getDlgItem(w, IDC_DESTINATIONS)));
    // Force-handheld is dropped with no destination: reading stays offered.
    EXPECT_TRUE(platform::isWindowVisible(getDlgItem(w, IDC_READ_ON_PC)));
    EXPECT_EQ(platform::dlgButtonCheckState(w, IDC_READ_ON_PC), platform::BST_CHECKED);
    char text[128] = {};
    platform::getDlgItemText(w, IDC_TO_HANDHELD, text, sizeof text);
    // String 5 labels the radio when there is no handheld; the test with three of them expects
    // string 6.
    EXPECT_STREQ(text, loadText(5).c_str());
    d.close();
    EXPECT_EQ(d.window(), nullptr);
}

TEST_F(Dialogs, ForceHandheldHidesReadingAndSelectsTheLastPlatform)
{
    // The last platform is given in capitals and fits both "Palm OS" and "palm os", at index 1 and
    // 2: names compare without case and the later match wins.
    ChoiceDialog d(destinations({{"Nokia", 3}, {"Palm OS", 4}, {"palm os", 5}}), false, true,
        String::fromCString("PALM OS"), true, String::fromCString("Prompt"), String::fromCString("Title"));
    ASSERT_TRUE(d.start(nullptr));
    platform::HWND w = shownWindow(d);
    EXPECT_FALSE(platform::isWindowVisible(getDlgItem(w, IDC_READ_ON_PC)));
    // Not preferring a handheld, but reading is not offered: the handheld is checked.
    EXPECT_EQ(platform::dlgButtonCheckState(w, IDC_TO_HANDHELD), platform::BST_CHECKED);
    EXPECT_EQ(platform::dlgButtonCheckState(w, IDC_READ_ON_PC), platform::BST_UNCHECKED);
    EXPECT_EQ(platform::dlgButtonCheckState(w, IDC_DO_NOT_SHOW), platform::BST_CHECKED);
    EXPECT_EQ(platform::sendDlgItemMessage(w, IDC_DESTINATIONS, platform::CB_GETCURSEL, 0, 0), 2); // the last match
    char text[128] = {};
    platform::getDlgItemText(w, IDC_TO_HANDHELD, text, sizeof text);
    EXPECT_STREQ(text, loadText(6).c_str());
    EXPECT_NE(platform::sendDlgItemMessage(w, IDC_PICTURE, platform::STM_GETIMAGE, platform::IMAGE_BITMAP, 0), 0);
    // An aid for looking at the dialog: with the variable set, the window's pixels are copied into
    // a bitmap and written as PNG to the path it holds. No expectation depends on it.
    if (const char* shot = std::getenv("LAUNCHER_DIALOG_SHOT")) {
        platform::testing::flushPresenter();
        const platform::testing::Image image = platform::testing::backBuffer(w);
        auto bitmap = platform::Bitmap::createCompatible(image.width, image.height);
        for (int32_t y = 0; y < image.height; ++y)
            for (int32_t x = 0; x < image.width; ++x)
                bitmap->row32(y)[x] = image.pixel(x, y);
        platform::writePng(*bitmap, shot);
    }
    platform::getDlgItemText(w, IDC_PROMPT, text, sizeof text);
    EXPECT_STREQ(text, "Prompt");
    d.close();
}

TEST_F(Dialogs, PickingAHandheldChecksItsRadio)
{
    // The script picks index 1 in the list and then presses OK; it does not touch the radios, so
    // the handheld counts as chosen through the pick alone.
    pt::installResponder({pt::ScriptedAnswer{platform::IDOK,
        {pt::ControlInput{IDC_DESTINATIONS, pt::ControlInput::Select, "", 1, true}}, ""}});
    ChoiceDialog d(destinations({{"Nokia", 3}, {"Palm OS", 4}}), false, false, String(), false,
        String::fromCString("Prompt"), String::fromCString("Title"));
    ASSERT_TRUE(d.start(nullptr));
    d.waitForAnswer();
    EXPECT_FALSE(d.answerCancelled());
    EXPECT_TRUE(d.handheldChosen());
    // The platform id of "Palm OS", not its index 1.
    EXPECT_EQ(d.chosenPlatform(), 4);
    EXPECT_FALSE(d.doNotShow());
    d.close();
    // What the user saw: reading checked before the pick.
    auto rec = pt::recordedDialogs();
    ASSERT_FALSE(rec.empty());
    EXPECT_EQ(rec[0].templateId, DIALOG_CHOICE);
    EXPECT_EQ(rec[0].caption, "Title");
}

TEST_F(Dialogs, OkKeepsTheBoxAndReadingOnThePc)
{
    // Only the box is ticked before OK, so the radios keep their first state, which is reading
    // when neither flag asks for a handheld.
    pt::installResponder({pt::ScriptedAnswer{platform::IDOK,
        {pt::ControlInput{IDC_DO_NOT_SHOW, pt::ControlInput::Check, "", -1, true}}, ""}});
    ChoiceDialog d(destinations({{"Nokia", 3}}), false, false, String(), false, String::fromCString("Prompt"),
        String::fromCString("Title"));
    ASSERT_TRUE(d.start(nullptr));
    d.waitForAnswer();
    EXPECT_FALSE(d.answerCancelled());
    EXPECT_FALSE(d.handheldChosen());
    EXPECT_TRUE(d.doNotShow());
    d.close();
}

TEST_F(Dialogs, CancelIsTheAnswer)
{
    pt::installResponder({pt::ScriptedAnswer{platform::IDCANCEL, {}, ""}});
    ChoiceDialog d(destinations({{"Nokia", 3}}), true, false, String(), false, String::fromCString("Prompt"),
        String::fromCString("Title"));
    ASSERT_TRUE(d.start(nullptr));
    d.waitForAnswer();
    EXPECT_TRUE(d.answerCancelled());
    // The cancel of the choice also sets the flag that the progress dialog uses for a cancelled
    // copy.
    EXPECT_TRUE(d.isCancelled());
    d.close();
}

// Every text the choice dialog shows, in every language and with none, one
// or several handhelds, fits its control as the dialog's font draws it: the
// prompt wraps within its height, the buttons, radios and box stay on one
// line beside their mark.
TEST_F(Dialogs, EveryTextFitsItsControlInEveryLanguage)
{
    constexpr int32_t kMarkAndGap = 20;    // the radio's or box's mark and the gap after it
    constexpr int32_t kButtonMargins = 12; // both sides of a push button's text
    auto width = [](const platform::Font& font, const std::string& text) {
        return font.extent(text.data(), text.size()).cx;
    };
    // Lines of the text broken at blanks within the width, as a label wraps it.
    auto lines = [&](const platform::Font& font, const std::string& text, int32_t limit) {
        // Fills each line as far as it goes: at a limit of 100, words of 60 and 50 take two lines.
        // A word wider than the limit is not split and counts as one line, so its excess width
        // goes unnoticed here.
        int32_t count = 1;
        std::string line, word;
        std::istringstream words(text);
        while (words >> word) {
            const std::string longer = line.empty() ? word : line + " " + word;
            if (width(font, longer) <= limit || line.empty()) {
                line = longer;
                continue;
            }
            ++count;
            line = word;
        }
        return count;
    };
    for (const char* language : {"en", "de", "fr", "es"}) {
        // Has to come before the dialog: prompt and title are loaded from the current table when
        // it is made, further down.
        installResources(language);
        // The handheld radio's label depends on the number of handhelds, so each count is
        // measured.
        for (size_t handhelds : {0u, 1u, 2u}) {
            SCOPED_TRACE(std::string(language) + ", handhelds " + std::to_string(handhelds));
            auto list = handhelds == 0 ? destinations({})
                : handhelds == 1       ? destinations({{"Nokia", 3}})
                                       : destinations({{"Nokia", 3}, {"Palm OS", 4}});
            ChoiceDialog d(list, false, false, String(), false, loadString(1), loadString(9));
            ASSERT_TRUE(d.start(nullptr));
            platform::HWND w = shownWindow(d);
            ASSERT_NE(w, nullptr);
            for (int32_t id : std::initializer_list<int32_t>{IDC_PROMPT, IDC_READ_ON_PC, IDC_TO_HANDHELD, IDC_DO_NOT_SHOW, platform::IDOK,
                     platform::IDCANCEL}) {
                platform::HWND control = getDlgItem(w, id);
                ASSERT_NE(control, nullptr);
                char buffer[256] = {};
                platform::getWindowText(control, buffer, sizeof buffer);
                const std::string text = buffer;
                SCOPED_TRACE(text);
                // An empty text would fit anywhere and prove nothing.
                ASSERT_FALSE(text.empty());
                // Measured with the control's own font, which WM_GETFONT hands back here as a
                // pointer in its result; another font would give other widths.
                const auto* font = reinterpret_cast<const platform::Font*>(
                    platform::sendMessage(control, platform::WM_GETFONT, 0, 0));
                ASSERT_NE(font, nullptr);
                platform::RECT r;
                ASSERT_TRUE(platform::getClientRect(control, &r));
                if (id == IDC_PROMPT) {
                    // Height is the limit here, not width: three lines of 13 pixels need a client
                    // area at least 39 high.
                    EXPECT_LE(lines(*font, text, r.right) * font->metrics().height, r.bottom)
                        << "width " << r.right << ", height " << r.bottom;
                } else {
                    // In a client area 100 wide a push button leaves 88 for its text, a radio or
                    // box 80.
                    const int32_t room = r.right - (id == platform::IDOK || id == platform::IDCANCEL
                                                           ? kButtonMargins : kMarkAndGap);
                    EXPECT_LE(width(*font, text), room);
                    EXPECT_LE(font->metrics().height, r.bottom);
                }
            }
            d.close();
        }
    }
}

TEST_F(Dialogs, ProgressModeShowsTheBar)
{
    ChoiceDialog d(destinations({{"Nokia", 3}}), true, false, String(), false, String::fromCString("Prompt"),
        String::fromCString("Title"));
    ASSERT_TRUE(d.start(nullptr));
    platform::HWND w = shownWindow(d);
    d.setRange(50);
    d.setPosition(20);
    d.setText(String::fromCString("Copying"));
    // Comes last: once the wait below sees the bar, range, position and text have been handled
    // too, and the checks can read them without waiting again.
    d.switchToProgress();
    // The posted messages are handled in order on the dialog's thread.
    for (int i = 0; i < 500 && !platform::isWindowVisible(getDlgItem(w, IDC_CHOICE_BAR)); ++i)
        foundation::sleepMs(10);
    EXPECT_TRUE(platform::isWindowVisible(getDlgItem(w, IDC_CHOICE_BAR)));
    EXPECT_FALSE(platform::isWindowVisible(getDlgItem(w, IDC_DESTINATIONS)));
    EXPECT_FALSE(platform::isWindowEnabled(getDlgItem(w, platform::IDOK)));
    EXPECT_EQ(platform::sendDlgItemMessage(w, IDC_CHOICE_BAR, platform::PBM_GETPOS, 0, 0), 20);
    char text[64] = {};
    platform::getDlgItemText(w, IDC_PROMPT, text, sizeof text);
    EXPECT_STREQ(text, "Copying");
    // Read from the dialog object, while the check above asked the bar itself.
    EXPECT_EQ(d.position(), 20);
    d.close();
}

TEST_F(Dialogs, CancelDuringTheCopySetsTheFlag)
{
    pt::installResponder({pt::ScriptedAnswer{platform::IDCANCEL, {}, ""}});
    ProgressDialog p(String::fromCString("Inkvale Reader"), String::fromCString("Copying file..."));
    ASSERT_TRUE(p.start(nullptr));
    // The press happens while this thread runs on and nothing here waits for an answer, so the
    // flag is polled for up to 5 seconds.
    for (int i = 0; i < 500 && !p.isCancelled(); ++i)
        foundation::sleepMs(10);
    EXPECT_TRUE(p.isCancelled());
    p.close();
    auto rec = pt::recordedDialogs();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].caption, "Inkvale Reader");
    bool sawText = false;
    for (const auto& c : rec[0].controls)
        sawText = sawText || (c.id == IDC_PROGRESS_TEXT && c.text == "Copying file...");
    EXPECT_TRUE(sawText);
}

TEST_F(Dialogs, ADialogThatNeverComesUpIsReportedAfterTheWait)
{
    // A template that no table describes: the dialog cannot be made.
    class Missing final : public DialogThread {
    public:
        Missing() : DialogThread(4242) {}
        // Closed here while the overrides still exist: once this destructor is done, a call from
        // the dialog's thread could no longer reach them.
        ~Missing() override { close(); }

    protected:
        platform::INT_PTR handleMessage(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM) override
        {
            return 0;
        }
        int32_t textControl() const override { return 1; }
        int32_t barControl() const override { return 2; }
    } d;
    // start gives up and answers false instead of waiting for ever, and the failure is not taken
    // for a cancel by the user.
    EXPECT_FALSE(d.start(nullptr));
    EXPECT_FALSE(d.isCancelled());
}

} // namespace
