// The picture viewer on an offscreen window: loading, margins and the
// visible part by pixels, commands with their enable rules, keys as drags,
// and a viewer without a usable picture or view.
#include "reader/app/view/PictureViewer.h"

#include "foundation/tests/support/ImageFiles.h"

#include "support/OffscreenWindow.h"

#include "platform/WindowTesting.h"

#include <gtest/gtest.h>

#include <vector>

using namespace foundation;
using reader::PictureViewer;
using reader::ZoomModel;
namespace pt = platform::testing;

namespace {

constexpr uint32_t GREEN_BG = 0x00FF00;

class NoFonts : public FontNameTable {
public:
    bool fontEntry(uint32_t, bool&, std::string&) const override { return false; }
    bool clearTypeEnabled() const override { return false; }
};

class RecordingHost : public reader::PictureViewerHost {
public:
    void refreshBars() override { ++refreshes; }
    void toggleBars() override { ++toggles; }
    void runMenuCommand(int32_t command) override { commands.push_back(command); }
    int refreshes = 0;
    int toggles = 0;
    std::vector<int32_t> commands;
};

// An 8-bit BMP whose pixel (x, y) has palette entry (x + y) % 2: red, blue.
foundationtest::Bytes checkerBmp(int32_t w, int32_t h)
{
    const int32_t stride = (w + 3) & ~3;
    foundationtest::Bytes px(size_t(stride) * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            px[size_t(h - 1 - y) * stride + x] = uint8_t((x + y) & 1); // bottom-up rows
    return foundationtest::bmpFile(w, h, 8, 0, 1, {{0, 0, 255, 0}, {255, 0, 0, 0}}, px);
}

class PictureViewerTest : public readerapptest::OffscreenWindowTest {
protected:
    void SetUp() override
    {
        openWindow(canvas, 64, 48);
        viewer.setBackground(Color{GREEN_BG});
    }
    bool load(int32_t w, int32_t h)
    {
        picture = checkerBmp(w, h);
        return viewer.load(picture.data(), picture.size());
    }

    NoFonts fonts;
    Canvas canvas{&fonts};
    RecordingHost host;
    PictureViewer viewer{&host, &canvas};
    foundationtest::Bytes picture;
};

constexpr uint32_t RED = 0x0000FF, BLUE = 0xFF0000;

uint32_t checker(int x, int y)
{
    return (x + y) & 1 ? BLUE : RED;
}

} // namespace

TEST_F(PictureViewerTest, LoadAnswersTrueOnFailure)
{
    const uint8_t junk[] = {'G', 'I', 'F', '8', '9', 'a', 1};
    EXPECT_TRUE(viewer.load(junk, sizeof junk));
    EXPECT_FALSE(viewer.loaded());
    EXPECT_TRUE(viewer.load(nullptr, 0));
    EXPECT_FALSE(load(4, 2));
    EXPECT_TRUE(viewer.loaded());
    EXPECT_EQ(viewer.model().pictureSize().width, 4);
    EXPECT_EQ(viewer.model().scale(), 256);
}

TEST_F(PictureViewerTest, SmallPictureIsCentredWithItsMargins)
{
    ASSERT_FALSE(load(4, 2));
    viewer.setBounds({10, 6, 40, 30}); // picture at (18, 14) of the view
    viewer.paint(nullptr);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(pixel(10 + 18 + x, 6 + 14 + y), checker(x, y)) << x << "," << y;
    const Point margins[] = {{10, 6}, {49, 35}, {27, 20}, {32, 20}, {28, 19}, {28, 22}, {30, 6}, {30, 35}};
    for (const Point& m : margins)
        EXPECT_EQ(pixel(m.x, m.y), GREEN_BG) << m.x << "," << m.y;
    EXPECT_NE(pixel(9, 6), GREEN_BG); // outside the bounds
}

TEST_F(PictureViewerTest, LargePictureShowsItsVisiblePartAndPansWithArrows)
{
    ASSERT_FALSE(load(100, 100));
    viewer.setBounds({0, 0, 40, 30});
    viewer.paint(nullptr);
    EXPECT_EQ(pixel(0, 0), checker(0, 0));
    EXPECT_EQ(pixel(39, 29), checker(39, 29));

    // Left pans the picture right: already at the left edge, so it stays.
    EXPECT_FALSE(viewer.onKey(INPUT_LEFT));
    EXPECT_EQ(viewer.model().offset().x, 0);
    struct Case {
        int32_t key;
        Point offset;
    };
    const Case cases[] = {{INPUT_RIGHT, {-16, 0}}, {26, {-32, 0}}, {INPUT_DOWN, {-32, -16}},
                          {INPUT_LEFT, {-16, -16}}, {30, {-16, 0}}, {INPUT_UP, {-16, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_FALSE(viewer.onKey(c.key));
        EXPECT_EQ(viewer.model().offset().x, c.offset.x);
        EXPECT_EQ(viewer.model().offset().y, c.offset.y);
    }
    EXPECT_FALSE(viewer.model().dragging());
    EXPECT_EQ(pixel(0, 0), checker(16, 0));
}

TEST_F(PictureViewerTest, PointerDragPansByTwiceTheMove)
{
    ASSERT_FALSE(load(100, 100));
    viewer.setBounds({4, 4, 40, 30});
    viewer.onPointerDown({20, 20});
    viewer.onPointerMove(true, {15, 17});
    EXPECT_EQ(viewer.model().offset().x, -10);
    EXPECT_EQ(viewer.model().offset().y, -6);
    EXPECT_FALSE(viewer.onPointerMove(false, {0, 0}));
    viewer.onPointerUp({15, 17});
    EXPECT_EQ(pixel(4, 4), checker(10, 6));
}

TEST_F(PictureViewerTest, MarginsStayInsideTheView)
{
    // Wider than tall: zoomed in, the picture runs past the view's bottom while
    // the margins left and right of it are filled.
    ASSERT_FALSE(load(20, 100));
    canvas.beginDraw();
    canvas.surface()->fillRect({0, 0, 64, 48}, platform::createSolidBrush(0xFFFFFF));
    canvas.endDraw();
    viewer.setBounds({4, 4, 40, 30});
    viewer.paint(nullptr);
    EXPECT_EQ(pixel(5, 20), GREEN_BG);
    EXPECT_EQ(pixel(5, 40), 0xFFFFFFu); // below the view
    EXPECT_EQ(pixel(50, 20), 0xFFFFFFu); // right of it
}

TEST_F(PictureViewerTest, FitPageDrawsTheWholePictureStretched)
{
    ASSERT_FALSE(load(80, 60));
    viewer.setBounds({0, 0, 40, 30});
    viewer.doCommand(28);
    EXPECT_EQ(viewer.model().scale(), 128);
    EXPECT_EQ(host.refreshes, 1);
    // Shrunk by two: a 2 x 2 block of the checker averages or picks a colour,
    // never the background.
    EXPECT_NE(pixel(0, 0), GREEN_BG);
    EXPECT_NE(pixel(39, 29), GREEN_BG);
    // The pan tool makes the shrunken copy on a press and draws from it.
    viewer.onPointerDown({5, 5});
    ASSERT_NE(viewer.bitmap().scaled(), nullptr);
    viewer.onPointerUp({5, 5});
    viewer.paint(nullptr);
    EXPECT_NE(pixel(20, 15), GREEN_BG);
    viewer.doCommand(29);
    EXPECT_EQ(viewer.bitmap().scaled(), nullptr);
    EXPECT_EQ(viewer.model().scale(), 256);
}

TEST_F(PictureViewerTest, CommandsAndTheirEnableRulesAtTheLimits)
{
    ASSERT_FALSE(load(100, 100));
    viewer.setBounds({0, 0, 400, 300});
    EXPECT_FALSE(viewer.isCommandEnabled(13)); // not one of the viewer's own
    EXPECT_FALSE(viewer.isCommandEnabled(40));
    EXPECT_TRUE(viewer.isCommandEnabled(26));
    EXPECT_TRUE(viewer.isCommandEnabled(30));
    EXPECT_FALSE(viewer.isCommandEnabled(32)); // 256 and fitting
    EXPECT_FALSE(viewer.isCommandEnabled(39));
    viewer.doCommand(30);
    EXPECT_TRUE(viewer.isCommandEnabled(32));
    EXPECT_FALSE(viewer.isCommandEnabled(39)); // 119 x 119 still fits
    while (viewer.isCommandEnabled(30))
        viewer.doCommand(13);
    EXPECT_EQ(viewer.model().scale(), 6701);
    EXPECT_TRUE(viewer.isCommandEnabled(39));
    viewer.doCommand(30); // refused
    EXPECT_EQ(viewer.model().scale(), 6701);
    viewer.doCommand(29);
    EXPECT_FALSE(viewer.isCommandEnabled(32));

    // Zoom out stays enabled at 256 while the picture is larger than the view.
    viewer.setBounds({0, 0, 50, 50});
    EXPECT_TRUE(viewer.isCommandEnabled(32));
    EXPECT_TRUE(viewer.isCommandEnabled(39));
    std::vector<int32_t> scales;
    while (viewer.isCommandEnabled(32) && scales.size() < 10) {
        viewer.doCommand(32);
        scales.push_back(viewer.model().scale());
    }
    // 129 would fit the view below natural size: fit page takes over.
    EXPECT_EQ(scales, (std::vector<int32_t>{204, 162, 128}));
    EXPECT_FALSE(viewer.isCommandEnabled(32));
    EXPECT_FALSE(viewer.isCommandEnabled(39));
}

TEST_F(PictureViewerTest, ZoomToolsAndPanMode)
{
    ASSERT_FALSE(load(100, 100));
    viewer.setBounds({0, 0, 40, 30});
    viewer.doCommand(26);
    EXPECT_EQ(host.refreshes, 0); // a tool change does not touch the bars
    viewer.onPointerDown({10, 10});
    EXPECT_EQ(viewer.model().scale(), 307);
    viewer.doCommand(27);
    viewer.onPointerDown({10, 10});
    EXPECT_EQ(viewer.model().scale(), 256);
    viewer.doCommand(37);
    viewer.onPointerDown({10, 10});
    EXPECT_TRUE(viewer.model().dragging());
}

TEST_F(PictureViewerTest, KeysForTheController)
{
    EXPECT_TRUE(viewer.onKey(INPUT_FIND));
    EXPECT_EQ(host.toggles, 1);
    EXPECT_FALSE(viewer.onKey(INPUT_ESCAPE));
    EXPECT_EQ(host.commands, std::vector<int32_t>{3});
    EXPECT_FALSE(viewer.onKey(INPUT_ENTER));
}

TEST_F(PictureViewerTest, NoUsablePictureShowsTheBackgroundAndDisablesCommands)
{
    struct Case {
        bool loadPicture;
        Rect bounds;
    };
    const Case cases[] = {{false, {0, 0, 40, 30}}, {true, {0, 0, 0, 0}}, {true, {0, 0, 40, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds.width * 1000 + c.bounds.height);
        PictureViewer v(&host, &canvas);
        v.setBackground(Color{GREEN_BG});
        if (c.loadPicture) {
            picture = checkerBmp(4, 2);
            ASSERT_FALSE(v.load(picture.data(), picture.size()));
        }
        v.setBounds(c.bounds);
        for (int32_t command = 26; command <= 39; ++command)
            EXPECT_FALSE(v.isCommandEnabled(command)) << command;
        for (int32_t command : {13, 14, 28, 29, 30, 31, 32})
            v.doCommand(command);
        v.onPointerDown({1, 1});
        v.onPointerMove(true, {3, 3});
        v.onPointerUp({3, 3});
        v.onKey(INPUT_DOWN);
        v.paint(nullptr);
        if (!c.bounds.isEmpty()) {
            EXPECT_EQ(pixel(5, 5), GREEN_BG);
        }
    }
}
