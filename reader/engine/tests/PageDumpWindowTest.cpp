// The page dump's window: a generated book paged in it with the platform's
// own input shows what the dump's pictures show, with the selected words
// inverted; and under Xvfb "pagedump --window" puts page 1 on the screen.
#include "reader/engine/render/PageViewWindow.h"

#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Bitmap.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/PngImage.h"
#include "foundation/tests/support/TestWindow.h"
#include "platform/tests/support/XvfbServer.h"
#include "reader/engine/LibraryCallback.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/library/DocumentLibrary.h"

#include "support/BookFixture.h"
#include "support/GeneratedBook.h"
#include "support/LayoutCanvas.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace engine;
using foundation::Point;
using foundation::Rect;

namespace {

// These must equal the 400x300 that SIZE hands to the tool, because the two pictures are compared
// pixel by pixel.
constexpr int32_t W = 400, H = 300;
const std::string SIZE = "--size 400x300 --test-font ";

// Drops the library's messages, so the test learns of a failed find or layout only through its own
// assertions.
class QuietCallback final : public LibraryCallback {
public:
    void showError(int32_t) override {}
    void showBusyMessage(int32_t) override {}
    void hideBusyMessage() override {}
};

// Writes one generated book per test. The tool and the window in this process read the same file,
// so a difference between their pictures comes from paging or painting and not from the text.
class PageDumpWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        engine::testing::GeneratedBookOptions options;
        options.seed = 7;
        options.paragraphs = 30;
        options.longWords = false;
        options.pageBreaks = false;
        const std::string markup = engine::testing::generateBook(options).markup;
        book = folder.write("generated.htm", engine::testing::Bytes(markup.begin(), markup.end()));
    }
    // The dump's picture of one page.
    std::shared_ptr<platform::Bitmap> pagePicture(int32_t page)
    {
        const std::string dir = (folder.path() / "pictures").string();
        // Paths stand in single quotes for the shell and so must not contain one themselves. The
        // offscreen platform lets the tool paint without a display.
        const std::string command = "mkdir -p '" + dir + "' && QT_QPA_PLATFORM=offscreen '" INKVALE_TOOLS_DIR
                                    "/pagedump' " + SIZE + "--pages " + std::to_string(page) + " --png '" + dir +
                                    "' '" + book + "' >/dev/null";
        // A failed run is recorded but does not leave the function, since ASSERT macros need a
        // void function. Callers therefore check the returned bitmap before they use it.
        EXPECT_EQ(std::system(command.c_str()), 0);
        char name[32];
        // The number is padded to four digits: page 3 is read from /page-0003.png.
        std::snprintf(name, sizeof name, "/page-%04d.png", page);
        return platform::readPng(dir + name);
    }

    engine::testing::BookFolder folder;
    std::string book;
};

// Called after each input event, so that the window has reacted before the next event is sent or a
// result is read.
void pump()
{
    testsupport::TestWindow::pumpTwice();
}

} // namespace

// Compares two paintings of page 3: the tool's file, and the window's back buffer once the
// selection's inversion has been undone. Any pixel left over is a difference in layout, painting
// or selection.
TEST_F(PageDumpWindowTest, TwoPageDownsAndADragShowPageThreeWithTheWordsInverted)
{
    const std::shared_ptr<platform::Bitmap> expected = pagePicture(3);
    ASSERT_TRUE(expected);

    // The window set up as the dump sets it up.
    platform::setTestFontForAll(true);
    engine::testing::TestFontTable fonts;
    // Declared outside the block because the window's callback holds a reference to it. The block
    // ends the window, layout and library before the test font is switched off again.
    std::vector<std::string> reports;
    {
        QuietCallback callback;
        DocumentLibrary library;
        library.attach(&callback, nullptr, nullptr, nullptr);
        Location where;
        ASSERT_TRUE(where.parseText(foundation::ByteString(book.data(), uint32_t(book.size()))));
        foundation::RefPtr<LibraryDocument> document = library.find(where, nullptr);
        ASSERT_TRUE(document);
        PageViewWindow window(&fonts, PaintSettings{}, {W, H}, {0, 0},
                              [&](const std::string& line) { reports.push_back(line); });
        ASSERT_TRUE(window.ready());
        std::unique_ptr<TokenSource> source;
        std::unique_ptr<LayoutEngine> layout;
        ASSERT_TRUE(document->createLayout(source, layout, 0));
        layout->setDocuments(&library, document.get());
        ViewSettings view;
        view.fontSize = 24;
        view.fontNames = &fonts;
        layout->setCanvas(&window.canvas());
        layout->setViewRect({0, 0, W, H});
        // The command line passes only the size and the test font, so these margins and the font
        // size of 24 have to match what the tool uses by itself. With other values the lines would
        // break elsewhere and the pictures would differ.
        layout->setMargins(30, 20, 30, 20, false);
        layout->applyViewSettings(view);
        ASSERT_TRUE(layout->start());
        ASSERT_TRUE(layout->goToPage(1));
        // The window paints with its own painter, which must have the layout's colours and margins
        // before the first show.
        window.painter().settings() = layout->paintSettings();
        LayoutPageSource pages(*layout);
        window.show(pages);
        pump();
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(platform::testing::keyPress(window.handle(), platform::VK_NEXT));
            platform::testing::keyRelease(window.handle(), platform::VK_NEXT);
            pump();
        }
        // One report for the first show and one for each key press, which proves that neither
        // press was lost or counted twice.
        ASSERT_EQ(reports, (std::vector<std::string>{"page 1", "page 2", "page 3"}));

        // Three words in a row on one line of the page.
        PageSlot* slot = layout->currentSlot();
        ASSERT_NE(slot, nullptr);
        std::vector<const TextRun*> row;
        int32_t y = -1;
        // Gathers runs that share one y. A new line box, a table box, a change of y or a hyphen
        // empties the row, while blanks leave it alone. A run before a hyphen is only part of a
        // word, which would not fit the expected text joined with single spaces.
        for (DisplayListCursor c = DisplayListCursor::atStart(slot->list); !c.isAtEnd() && row.size() < 3;
             c.advance()) {
            if (c.kind() == ITEM_LINE_BOX || c.kind() == ITEM_TABLE_BOX) {
                row.clear();
            } else if (c.kind() == ITEM_TEXT_RUN) {
                const TextRun& r = slot->list.textRun(c.recordIndex());
                if (r.y != y)
                    row.clear();
                y = r.y;
                row.push_back(&r);
            } else if (c.kind() == ITEM_CONTROL &&
                       slot->list.record<ControlItem>(c.recordIndex()).kind == CONTROL_HYPHEN) {
                row.clear();
            }
        }
        ASSERT_EQ(row.size(), 3u);
        const std::string words = std::string(row[0]->text.view()) + " " + std::string(row[1]->text.view()) + " " +
                                  std::string(row[2]->text.view());
        // The drag starts one pixel inside the first word at half its height and ends on the last
        // word's final pixel: a run at x 100 that is 40 wide ends at 139.
        const Point from{row[0]->x + 1, row[0]->y + row[0]->height / 2};
        const Point to{row[2]->x + row[2]->width - 1, from.y};
        // A move event carries the buttons still down as a bit mask; without this bit it would be
        // a plain move and not a drag.
        const uint32_t held = 1u << int(platform::testing::MouseButton::Left);
        platform::testing::mousePress(window.handle(), from.x, from.y, platform::testing::MouseButton::Left);
        pump();
        platform::testing::mouseMove(window.handle(), from.x + 8, from.y, held);
        pump();
        platform::testing::mouseMove(window.handle(), to.x, to.y, held);
        pump();
        platform::testing::mouseRelease(window.handle(), to.x, to.y, platform::testing::MouseButton::Left);
        pump();
        EXPECT_EQ(reports.back(), "selected: " + words);

        // These are pointers into the slot's selection, not copies, so the selection must stay
        // unchanged until the loop below is done.
        std::vector<const Rect*> rects;
        slot->selection.area.collectRects(rects);
        ASSERT_FALSE(rects.empty());
        platform::testing::Image shown = platform::testing::backBuffer(window.handle());
        ASSERT_EQ(shown.width, W);
        // Exclusive or with the low 24 bits undoes an inversion: 0x123456 was shown as 0xEDCBA9
        // and turns back into 0x123456. The top byte is left as it is. W serves as the row length,
        // hence the check of the width above.
        for (const Rect* r : rects)
            for (int32_t yy = r->y; yy < r->y + r->height; ++yy)
                for (int32_t xx = r->x; xx < r->x + r->width; ++xx)
                    shown.pixels[size_t(yy) * W + size_t(xx)] ^= 0x00FFFFFFu;
        std::shared_ptr<platform::Bitmap> unselected =
            platform::Bitmap::wrap(shown.pixels.data(), shown.width, shown.height, shown.width * 4);
        ASSERT_TRUE(unselected);
        EXPECT_EQ(platform::countDifferingPixels(*unselected, *expected), 0)
            << "page 3 as the dump paints it, the selected words inverted";

        // The canvas belongs to the window, so the layout lets go of it before it returns to the
        // document.
        layout->setCanvas(nullptr);
        document->releaseLayout(std::move(source), std::move(layout));
    }
    platform::setTestFontForAll(false);
}

TEST_F(PageDumpWindowTest, WithoutADisplayItSaysSoAndFails)
{
    const std::string command = "QT_QPA_PLATFORM=offscreen '" INKVALE_TOOLS_DIR "/pagedump' --window '" + book +
                                "' 2>'" + (folder.path() / "err.txt").string() + "' >/dev/null";
    // std::system returns a wait status and not the exit code, so it has to be taken apart with
    // the W macros.
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::ifstream in(folder.path() / "err.txt");
    std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
}

TEST_F(PageDumpWindowTest, OnXvfbPageOneIsOnTheScreen)
{
    if (!platformtest::XvfbServer::installed())
        GTEST_SKIP() << "Xvfb is not installed";
    const std::shared_ptr<platform::Bitmap> expected = pagePicture(1);
    ASSERT_TRUE(expected);
    // The file pagePicture has just written; the helper process opens it by its path.
    const std::string picture = (folder.path() / "pictures" / "page-0001.png").string();
    platformtest::XvfbServer server;
    if (server.display().empty())
        GTEST_SKIP() << "Xvfb did not start";

    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t tool = platformtest::startOnDisplay(
        server.display(), {INKVALE_TOOLS_DIR "/pagedump", "--window", "--size", "400x300", "--test-font", book}, out[1]);
    // The tool keeps its own copy of the writing end. With this one closed, read returns 0 as soon
    // as the tool ends, and the loop below need not run to its deadline.
    close(out[1]);
    ASSERT_GT(tool, 0);
    // Its report up to the window's place.
    std::string text;
    int x = -1, y = -1;
    const auto until = platformtest::Clock::now() + std::chrono::seconds(30);
    // Text is collected across reads, so a report split between two of them is still found. The
    // poll gives up after 200 ms, which lets the deadline be checked while the tool is silent.
    while (platformtest::Clock::now() < until && text.find("window at") == std::string::npos) {
        pollfd p{out[0], POLLIN, 0};
        char buffer[256];
        if (poll(&p, 1, 200) > 0) {
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
    }
    const size_t at = text.find("window at ");
    if (at != std::string::npos)
        std::sscanf(text.c_str() + at, "window at %d,%d", &x, &y);

    // On Linux -1 does not count as a normal exit, so WIFEXITED below fails when the helper never
    // ran or had to be stopped.
    int status = -1;
    if (x >= 0) {
        const std::string helper = std::string(INKVALE_TEST_HELPER_DIR) + "/readerengine_ScreenMatch";
        const pid_t match =
            platformtest::startOnDisplay(server.display(), {helper, picture, std::to_string(x), std::to_string(y)});
        if (!platformtest::waitUntil(match, platformtest::Clock::now() + std::chrono::seconds(30), &status)) {
            platformtest::stopChild(match);
            status = -1;
        }
    }
    // Stopping the tool and closing the pipe come before the assertions, because a failed ASSERT
    // leaves the function at once and would leave the tool running.
    platformtest::stopChild(tool);
    close(out[0]);
    ASSERT_NE(at, std::string::npos) << "the tool said: " << text;
    EXPECT_EQ(text.rfind("page 1\n", 0), 0u) << text;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the screen shows another picture";
}
