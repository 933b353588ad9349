// The frames of the reader view in an offscreen reader window: the frame
// tree of the page shown decides which frame views there are (skipped
// entries and their children make none, frame id 0 is the view itself,
// nested groups become nested framesets sized by their records); paging
// inside one layout keeps the frame views and their pages, text without a
// layout leaves the main frame alone, and a rebuild between layouts reuses
// the frame views that show the same frame. The library page shows its top
// and bottom frames around the list and follows their links; a rebuild that
// runs out of memory halfway shows the main frame and leaks nothing.
#include "reader/app/commands/ReaderController.h"
#include "reader/app/view/ReaderView.h"
#include "reader/app/window/ReaderWindow.h"

#include "foundation/core/Memory.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Font.h"
#include "reader/engine/frames/FramesetIterator.h"
#include "reader/engine/tests/support/BookBuilder.h"
#include "reader/engine/tests/support/FrameLayoutWriter.h"

#include "support/GoldenImage.h"
#include "support/ReaderMainWindow.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using foundation::ByteString;
using foundation::Rect;
namespace et = engine::testing;
namespace pt = platform::testing;

ByteString bytes(const std::string& s) { return ByteString(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())); }

constexpr uint16_t SKIPPED = 4;
constexpr uint16_t ROWS = 0x40;
constexpr uint16_t PX = engine::FRAME_UNIT_PIXELS;
constexpr uint16_t SHARE = engine::FRAME_UNIT_SHARE;
constexpr uint32_t NESTED = ~0u;
constexpr int32_t MAIN_PAGES = 6;

// A frame of a frameset as the test sees it.
struct Shown {
    std::string name;
    int32_t size;
    int32_t unit;
    uint32_t frameId; // of a frame view; 0 for the view itself, NESTED for a nested frameset
};

class ReaderFrames : public readerapptest::ReaderMainWindowTest {
protected:
    void SetUp() override
    {
        platform::setTestFontForAll(true);
        // The internal pages take their texts from the interface store.
        for (const char* store : {"InkvaleCommonRez.prc", "InkvaleCommonImages.prc"})
            std::filesystem::copy_file(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/" + store, root / store);
        openReader({50, 50, 420, 520});
        view = session.mainWindow->view;
        ASSERT_TRUE(view->start(true));
        pump();
        session.mainWindow->controller->relayout();
    }
    void TearDown() override
    {
        foundation::testing::failAllocationsAfter(-1);
        ReaderMainWindowTest::TearDown();
        platform::setTestFontForAll(false);
    }
    void paint()
    {
        pump();
        pump();
    }

    // A book of MAIN_PAGES pages in section 0 and one short text in each
    // frame section 1-9; the frame map's records send text positions to the trees.
    std::string writeBook(const std::string& name, const std::vector<et::FrameNode>& trees,
                          const std::vector<et::FrameMapRecordSpec>& records)
    {
        std::string text = "<html><body>";
        breaks_.clear();
        for (int page = 1; page <= MAIN_PAGES; ++page) {
            text += "<h1>Page " + std::to_string(page) + "</h1><p>";
            for (int i = 0; i < 6; ++i)
                text += "words of page " + std::to_string(page) + " ";
            text += "</p>";
            if (page < MAIN_PAGES) {
                breaks_.push_back(uint32_t(text.size()));
                text += "<ktq:pagebreak>";
            }
        }
        text += "</body></html>";
        et::BookSpec spec;
        spec.sections.push_back({0, uint32_t(text.size())});
        for (int section = 1; section <= 9; ++section) {
            const uint32_t start = uint32_t(text.size());
            text += "<html><body><p>frame " + std::to_string(section) + "</p></body></html>";
            spec.sections.push_back({start, uint32_t(text.size())});
        }
        spec.text = text;
        et::FrameLayoutSpec layout;
        layout.framesets = trees;
        layout.records = records;
        et::addFrameLayout(spec, et::writeFrameLayout(layout));
        const std::string path = root / name;
        EXPECT_TRUE(et::writeFile(path, et::buildBook(spec).file));
        return path;
    }
    // A book whose every position shows the one tree.
    std::string writeBook(const std::string& name, const et::FrameNode& tree)
    {
        return writeBook(name, {tree}, {{0xFFFFFF, {{0, 0}}}});
    }
    // Page n + 1 starts at or after the break that ends page n.
    uint32_t breakBefore(int page) const { return breaks_[size_t(page - 2)]; }
    bool open(const std::string& path)
    {
        const bool opened = view->navigate(bytes(path));
        paint();
        return opened;
    }
    bool turnTo(int page)
    {
        const bool moved = view->gotoPage(page);
        paint();
        return moved && view->currentPage() == page;
    }

    static std::vector<Shown> framesOf(const engine::Frameset& frameset)
    {
        std::vector<Shown> out;
        for (uint32_t i = 0; i < frameset.frameCount(); ++i) {
            const auto& f = frameset.frame(i);
            uint32_t id = NESTED;
            if (auto* v = dynamic_cast<reader::FrameView*>(f.child))
                id = v->frameIndex();
            out.push_back({std::string(f.name.view()), f.size, f.unit, id});
        }
        return out;
    }
    std::vector<reader::FrameView*> frameViews()
    {
        std::vector<reader::FrameView*> out;
        collectViews(view->frameset(), out);
        return out;
    }
    void collectViews(const engine::Frameset& frameset, std::vector<reader::FrameView*>& out)
    {
        for (uint32_t i = 0; i < frameset.frameCount(); ++i) {
            auto* child = frameset.frame(i).child;
            if (auto* nested = dynamic_cast<engine::Frameset*>(child))
                collectViews(*nested, out);
            else if (auto* v = dynamic_cast<reader::FrameView*>(child); v && v != view)
                out.push_back(v);
        }
    }
    bool showsOnlyMain()
    {
        const engine::Frameset& f = view->frameset();
        return f.frameCount() == 1 && f.frame(0).child == view && f.frame(0).name.view() == "_main";
    }

    reader::ReaderView* view = nullptr;
    std::vector<uint32_t> breaks_;
};

bool operator==(const Shown& a, const Shown& b)
{
    return a.name == b.name && a.size == b.size && a.unit == b.unit && a.frameId == b.frameId;
}

std::ostream& operator<<(std::ostream& os, const Shown& s)
{
    return os << "{" << s.name << " " << s.size << "/" << s.unit << " id " << s.frameId << "}";
}

TEST_F(ReaderFrames, SkippedEntriesMakeNoFramesAndFrameIdZeroIsTheViewItself)
{
    // Columns: [leaf 5, skipped group (leaves 6, 8), the view, leaf 7].
    et::FrameNode skipped = et::frameGroup(SKIPPED, PX, 20, {et::frameLeaf(6, PX, 10), et::frameLeaf(8, PX, 10)});
    et::FrameNode tree = et::frameGroup(0, 0, 0,
                                        {et::frameLeaf(5, PX, 60, "left"), skipped, et::frameLeaf(0, SHARE, 1, "_main"),
                                         et::frameLeaf(7, engine::FRAME_UNIT_PERCENT, 25, "right")});
    ASSERT_TRUE(open(writeBook("skipped.prc", tree)));
    const std::vector<Shown> expected = {{"left", 60, PX, 5}, {"_main", 1, SHARE, 0}, {"right", 25, 0, 7}};
    EXPECT_EQ(framesOf(view->frameset()), expected);
    EXPECT_EQ(view->frameset().orientation(), 0);
    EXPECT_EQ(view->frameset().frame(1).child, view);
    EXPECT_TRUE(view->frameset().frame(1).keep);
    const std::vector<reader::FrameView*> views = frameViews();
    ASSERT_EQ(views.size(), 2u);
    for (reader::FrameView* v : views) {
        // Each shows its section of this book, from its own layout.
        EXPECT_EQ(v->currentDocument(), view->currentDocument());
        EXPECT_NE(v->layout(), nullptr);
        EXPECT_NE(v->layout(), view->layout());
    }
    // The columns split the view's width: 60 px, the rest, a quarter.
    const Rect all = view->frameset().bounds();
    EXPECT_EQ(views[0]->bounds().width, 60);
    EXPECT_EQ(views[1]->bounds().width, all.width / 4);
    EXPECT_EQ(view->bounds().width, all.width - 60 - all.width / 4);
    EXPECT_EQ(view->bounds().x, all.x + 60);
}

TEST_F(ReaderFrames, ANestedGroupIsANestedFramesetOfItsOrientationSizedByItsRecords)
{
    // Columns [the view, a 120-px group of rows [leaf 5 of 30 px, leaf 7 of share 1]].
    et::FrameNode rows = et::frameGroup(ROWS, PX, 120, {et::frameLeaf(5, PX, 30), et::frameLeaf(7, SHARE, 1)});
    et::FrameNode tree = et::frameGroup(0, 0, 0, {et::frameLeaf(0, SHARE, 1), rows});
    ASSERT_TRUE(open(writeBook("nested.prc", tree)));
    const engine::Frameset& top = view->frameset();
    const std::vector<Shown> expected = {{"", 1, SHARE, 0}, {"", 120, PX, NESTED}};
    ASSERT_EQ(framesOf(top), expected);
    EXPECT_EQ(top.orientation(), 0);
    EXPECT_TRUE(top.frame(1).nested);
    auto* inner = dynamic_cast<engine::Frameset*>(top.frame(1).child);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->orientation(), 1);
    EXPECT_EQ(framesOf(*inner), (std::vector<Shown>{{"", 30, PX, 5}, {"", 1, SHARE, 7}}));

    const Rect all = top.bounds();
    EXPECT_EQ(view->bounds().width, all.width - 120);
    EXPECT_EQ(inner->bounds(), (Rect{all.x + all.width - 120, all.y, 120, all.height}));
    const std::vector<reader::FrameView*> views = frameViews();
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0]->bounds(), (Rect{inner->bounds().x, all.y, 120, 30}));
    EXPECT_EQ(views[1]->bounds(), (Rect{inner->bounds().x, all.y + 30, 120, all.height - 30}));
}

TEST_F(ReaderFrames, PagingKeepsTheFrameViewsAndARebuildReusesThoseOfTheSameFrame)
{
    const et::FrameNode a = et::frameGroup(ROWS, 0, 0, {et::frameLeaf(5, PX, 40), et::frameLeaf(0, SHARE, 1)});
    const et::FrameNode b =
        et::frameGroup(ROWS, 0, 0, {et::frameLeaf(5, PX, 40), et::frameLeaf(7, PX, 40), et::frameLeaf(0, SHARE, 1)});
    const et::FrameNode c =
        et::frameGroup(ROWS, 0, 0, {et::frameLeaf(7, PX, 40), et::frameLeaf(0, SHARE, 1), et::frameLeaf(9, PX, 30)});
    // Layout a on pages 1-2, none on pages 3-4, b on page 5, c on page 6
    // (in record 1, page 4 lies before its first pair).
    writeBook("paged.prc", {a, b, c}, {});
    const std::string path = writeBook("paged.prc", {a, b, c},
                     {{breakBefore(3) - 1, {{0, 0}}}, {0xFFFFFF, {{breakBefore(5), 1}, {breakBefore(6), 2}}}});
    ASSERT_TRUE(open(path));
    std::vector<reader::FrameView*> onPage1 = frameViews();
    ASSERT_EQ(onPage1.size(), 1u);
    EXPECT_EQ(onPage1[0]->frameIndex(), 5u);
    engine::LayoutEngine* layout5 = onPage1[0]->layout();
    ASSERT_NE(layout5, nullptr);

    ASSERT_TRUE(turnTo(2));
    EXPECT_EQ(frameViews(), onPage1);
    EXPECT_EQ(onPage1[0]->layout(), layout5);

    ASSERT_TRUE(turnTo(3));
    EXPECT_TRUE(showsOnlyMain());
    EXPECT_EQ(view->spareFrameViewCount(), 0u);
    ASSERT_TRUE(turnTo(4));
    EXPECT_TRUE(showsOnlyMain());

    ASSERT_TRUE(turnTo(5));
    std::vector<reader::FrameView*> onPage5 = frameViews();
    ASSERT_EQ(onPage5.size(), 2u);
    EXPECT_EQ(onPage5[0]->frameIndex(), 5u);
    EXPECT_EQ(onPage5[1]->frameIndex(), 7u);
    engine::LayoutEngine* layout7 = onPage5[1]->layout();

    // Layout c keeps frame 7's view with its pages, makes one for 9.
    ASSERT_TRUE(turnTo(6));
    std::vector<reader::FrameView*> onPage6 = frameViews();
    ASSERT_EQ(onPage6.size(), 2u);
    EXPECT_EQ(onPage6[0], onPage5[1]);
    EXPECT_EQ(onPage6[0]->layout(), layout7);
    EXPECT_EQ(onPage6[1]->frameIndex(), 9u);
    EXPECT_EQ(view->spareFrameViewCount(), 0u);
    EXPECT_EQ(framesOf(view->frameset()),
              (std::vector<Shown>{{"", 40, PX, 7}, {"", 1, SHARE, 0}, {"", 30, PX, 9}}));

    // Back in layout b: frame 7's view again, frame 5 opened anew.
    ASSERT_TRUE(turnTo(5));
    std::vector<reader::FrameView*> again = frameViews();
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[1], onPage5[1]);
    EXPECT_EQ(again[0]->frameIndex(), 5u);
}

TEST_F(ReaderFrames, TreesNestedDeeperThanTheIteratorWalksShowTheMainFrame)
{
    // depth groups in all, the innermost holding the view and frame 5.
    auto chain = [](int depth) {
        et::FrameNode node = et::frameGroup(ROWS, SHARE, 1, {et::frameLeaf(0, SHARE, 1), et::frameLeaf(5, PX, 20)});
        for (int d = 1; d < depth; ++d)
            node = et::frameGroup(ROWS, SHARE, 1, {node});
        return node;
    };
    ASSERT_TRUE(open(writeBook("deep32.prc", chain(int(engine::FramesetIterator::MAX_DEPTH)))));
    ASSERT_EQ(frameViews().size(), 1u);
    EXPECT_EQ(frameViews()[0]->frameIndex(), 5u);
    ASSERT_TRUE(open(writeBook("deep33.prc", chain(int(engine::FramesetIterator::MAX_DEPTH) + 1))));
    EXPECT_TRUE(showsOnlyMain());
    EXPECT_NE(view->layout(), nullptr);
}

TEST_F(ReaderFrames, ARebuildThatRunsOutOfMemoryShowsTheMainFrame)
{
    const et::FrameNode b =
        et::frameGroup(ROWS, 0, 0, {et::frameLeaf(5, PX, 40), et::frameLeaf(0, SHARE, 1), et::frameLeaf(7, PX, 40)});
    writeBook("short.prc", {b}, {});
    const std::string path = writeBook("short.prc", {b}, {{0xFFFFFF, {{breakBefore(5), 0}}}});
    ASSERT_TRUE(open(path));
    // Page 3, without frames, and page 5, with them, by position.
    const uint32_t inPage3 = breakBefore(3) + 30, inPage5 = breakBefore(5) + 30;
    ASSERT_TRUE(view->gotoPosition(inPage3));
    ASSERT_TRUE(showsOnlyMain());
    int failures = 0;
    bool built = false;
    for (int32_t n = 0; n < 4000 && !built; ++n) {
        foundation::testing::failAllocationsAfter(n);
        view->gotoPosition(inPage5);
        foundation::testing::failAllocationsAfter(-1);
        paint();
        if (view->currentPageStart() < int64_t(breakBefore(5))) {
            EXPECT_TRUE(showsOnlyMain()) << n;
            continue;
        }
        built = !showsOnlyMain();
        if (built) {
            EXPECT_EQ(frameViews().size(), 2u) << n << " " << testing::PrintToString(framesOf(view->frameset()));
        } else {
            ++failures;
            // The main text is still shown, and no frame view is left over.
            EXPECT_NE(view->layout(), nullptr) << n;
            EXPECT_EQ(view->spareFrameViewCount(), 0u) << n;
        }
        ASSERT_TRUE(view->gotoPosition(inPage3)) << n;
        ASSERT_TRUE(showsOnlyMain()) << n;
    }
    EXPECT_TRUE(built);
    EXPECT_GT(failures, 0);
}

TEST_F(ReaderFrames, TheLibraryPageShowsItsTopAndBottomFramesAndFollowsTheirLinks)
{
    ASSERT_TRUE(open("oeb:library"));
    const std::vector<Shown> expected = {{"", 38, PX, 1}, {"", 1, SHARE, 0}, {"", 50, PX, 2}};
    EXPECT_EQ(framesOf(view->frameset()), expected);
    EXPECT_EQ(view->frameset().orientation(), 1);
    readerapptest::expectGolden(shown, "library-frames.png");

    // A user clicks the bottom frame's "About".
    const std::vector<reader::FrameView*> views = frameViews();
    ASSERT_EQ(views.size(), 2u);
    const Rect bottom = views[1]->bounds();
    foundation::HitArea* last = nullptr;
    for (int32_t y = bottom.y; y < bottom.bottom(); y += 2) {
        for (int32_t x = bottom.x; x < bottom.right(); x += 2) {
            foundation::HitArea* area = nullptr;
            int32_t index = -1;
            if (views[1]->areaAt({x, y}, area, index) && area->link && area->link->target.view() == "oeb:about")
                last = area;
        }
    }
    ASSERT_NE(last, nullptr);
    const Rect link = last->bounds();
    const foundation::Point at{link.x + link.width / 2, link.y + link.height / 2};
    pt::mousePress(shown, at.x, at.y, pt::MouseButton::Left);
    pump();
    pt::mouseRelease(shown, at.x, at.y, pt::MouseButton::Left);
    paint();
    ASSERT_NE(view->currentLocation(), nullptr);
    EXPECT_EQ(view->currentLocation()->kind, 0);
    EXPECT_EQ(view->currentLocation()->id, 5);
    // The about page has its one top frame.
    EXPECT_EQ(frameViews().size(), 1u);
}

} // namespace
