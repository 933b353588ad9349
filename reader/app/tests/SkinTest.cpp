// Skins: joining paths, the skin list read from small XML fixtures, the
// built-in skin, the device buttons, painting and the screen's arrangement.
#include "reader/app/support/CombinePath.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/window/Skin.h"

#include "foundation/text/CodePage.h"
#include "foundation/files/FileSystem.h"
#include "foundation/tests/support/TestWindow.h"
#include "platform/Message.h"
#include "platform/Window.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Font.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace foundation;
using reader::combinePath;
using reader::Skin;
using reader::SkinManager;
namespace pt = platform::testing;

namespace {

String ansi(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), ansiCodePage());
    s.selectAll();
    return s;
}

// The length is passed along, so the copy does not rely on a closing zero.
std::string bytes(const String& s) { return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()); }

TEST(CombinePath, JoinsResolvesAndCleans)
{
    struct Case {
        const char *base, *relative, *expected;
    };
    const Case cases[] = {
        {"/opt/reader/skin/zevoreader.skin", "device.png", "/opt/reader/skin/device.png"},
        {"/opt/reader/skin/zevoreader.skin", "../images/icons.prc", "/opt/reader/images/icons.prc"},
        {"/opt/reader/skin/zevoreader.skin", "./a/../b.png", "/opt/reader/skin/b.png"},
        {"/opt/reader/", "My%20Book.prc", "/opt/reader/My Book.prc"},
        {"/opt/reader/", "start.html?a=1&amp;b=2", "/opt/reader/start.html?a=1&b=2"},
        {"/opt/reader/", "start.html&AMP;x", "/opt/reader/start.html&x"},
        {"/opt/reader/", "help.html#top", "/opt/reader/help.html"},
        {"/opt/reader/", "oeb:library", "oeb:library"},
        {"/opt/reader/", "/srv/books/a.prc", "/srv/books/a.prc"},
        {"/opt/reader/", "file:///srv/books/a.prc", "/srv/books/a.prc"},
        {"C:\\Reader\\skin\\list.skin", "pic.bmp", "C:\\Reader\\skin\\pic.bmp"},
        {"C:\\Reader\\skin\\list.skin", "..\\pic.bmp", "C:\\Reader\\pic.bmp"},
        {"C:\\Reader\\", "D:\\x.prc", "D:\\x.prc"},
        {"/a/", "../../../x", "/x"},
        {"/a/", "100%zz", "/a/100%zz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.relative);
        // Both overloads run on each case, so the plain string and the String form cannot drift
        // apart.
        EXPECT_EQ(combinePath(c.base, c.relative), c.expected);
        String out;
        EXPECT_TRUE(combinePath(ansi(c.base), ansi(c.relative), out));
        EXPECT_EQ(bytes(out), c.expected);
    }
    String out;
    // Dropping the fragment leaves nothing to join to an empty base, and that is reported as
    // false.
    EXPECT_FALSE(combinePath(ansi(""), ansi("#only"), out));
}

std::unique_ptr<SkinManager> listOf(const std::string& xml)
{
    auto manager = std::make_unique<SkinManager>(ansi("/opt/reader/"));
    // loadText reads no file, so the list's own path is set by hand. The relative file names in a
    // skin are resolved against it and not against the manager's folder.
    manager->skinListPath = ansi("/opt/reader/skin/zevoreader.skin");
    String text = ansi(xml);
    manager->loadText(text);
    return manager;
}

TEST(SkinList, SelectionFollowsTheSelectedAttribute)
{
    // The upper-case TRUE has to count, so the second skin is chosen.
    auto two = listOf("<skinlist><skin><device name='A'/></skin><skin selected='TRUE'><device name='B'/></skin>"
                      "</skinlist>");
    ASSERT_EQ(two->count(), 2u);
    EXPECT_EQ(two->selectedIndex(), 1);
    EXPECT_EQ(bytes(two->skin(1)->deviceName), "B");
    // Element names match in any case, and the unknown element is not counted. With no skin marked
    // as selected the index is 0.
    auto none = listOf("<SkinList><Skin/><skin selected='false'/><other/></SkinList>");
    EXPECT_EQ(none->count(), 2u);
    EXPECT_EQ(none->selectedIndex(), 0);
}

TEST(SkinList, ValuesOfASkin)
{
    auto list = listOf(R"(<?xml version="1.0"?>
<skinlist>
 <skin force="true">
  <device name="Tablet One" os="Own"/>
  <filename> pictures/device.png </filename>
  <iconlibrary>../icons.prc</iconlibrary>
  <StartUrl>oeb:library</StartUrl>
  <screen x="40" y="-5" width="99999" height="300" xmargin="12" ymargin="8" backcolor="#102030"
          highlightcolor="#00ff00" maximized="true" resizable="yes" nbcolumns="2" toolbar="false"
          touchscreen_turnpage="no"/>
  <font face="Serif" basesize="18" minsize="12" maxsize="30" step="3"/>
  <button x="1" y="2" width="10" height="20" action="Next"/>
  <button x="1" y="30" width="10" height="20" action="jump"/>
  <button x="1" y="60" width="10" height="20"/>
 </skin>
 <skin><screen highlightcolor="00ff00"/></skin>
 <skin><screen backcolor="#00ff0"/></skin>
</skinlist>)");
    ASSERT_EQ(list->count(), 3u);
    const Skin& s = *list->skin(0);
    EXPECT_EQ(s.force, 1);
    EXPECT_EQ(s.selected, 0);
    EXPECT_EQ(bytes(s.deviceName), "Tablet One");
    EXPECT_EQ(bytes(s.os), "Own");
    // The spaces around the name are trimmed before it is joined to the list's folder.
    EXPECT_EQ(bytes(s.pictureFile), "/opt/reader/skin/pictures/device.png");
    // From /opt/reader/skin/ the two dots lead up to /opt/reader/.
    EXPECT_EQ(bytes(s.iconLibraryFile), "/opt/reader/icons.prc");
    EXPECT_EQ(bytes(s.startUrl), "oeb:library");
    // Negative and oversized rectangle values count as 0.
    EXPECT_EQ(s.screen.rect, (Rect{40, 0, 0, 300}));
    EXPECT_EQ(s.screen.xMargin, 12);
    EXPECT_EQ(s.screen.yMargin, 8);
    Color back, green;
    back.setRgb(0x10, 0x20, 0x30);
    green.setRgb(0, 255, 0);
    EXPECT_EQ(s.screen.backColor.value, back.value);
    EXPECT_EQ(s.screen.highlightColor.value, green.value);
    EXPECT_EQ(s.screen.maximized, 1);
    EXPECT_EQ(s.screen.resizable, 0); // only "true" sets it
    EXPECT_EQ(s.screen.columns, 2);
    EXPECT_EQ(s.screen.toolbar, 0);
    EXPECT_EQ(s.screen.touchscreenTurnPage, 1); // only "false" clears it
    EXPECT_EQ(bytes(s.fontFace), "Serif");
    EXPECT_EQ(s.fontBase, 18);
    EXPECT_EQ(s.fontMin, 12);
    EXPECT_EQ(s.fontMax, 30);
    EXPECT_EQ(s.fontStep, 3);
    ASSERT_EQ(s.buttons.size(), 3u);
    EXPECT_EQ(s.buttons[0].action, reader::SKIN_NEXT);
    // An unknown action and a missing one both fall back to power.
    EXPECT_EQ(s.buttons[1].action, reader::SKIN_POWER);
    EXPECT_EQ(s.buttons[2].action, reader::SKIN_POWER);
    EXPECT_EQ(s.buttons[0].height, 20);

    // The six digits without the sign give black; so does a short value.
    EXPECT_EQ(list->skin(1)->screen.highlightColor.value, 0u);
    EXPECT_EQ(list->skin(2)->screen.backColor.value, 0u);
    // Without the attribute the highlight stays white.
    EXPECT_EQ(list->skin(2)->screen.highlightColor.value, 0xFFFFFFu);
    // The defaults of a skin without a font element. They differ from those of the built-in PC
    // skin, whose base size is 20.
    EXPECT_EQ(bytes(list->skin(2)->fontFace), "Arial");
    EXPECT_EQ(list->skin(2)->fontBase, 16);
}

TEST(SkinList, NoSkinGivesTheBuiltInPC)
{
    // An empty list, a skin under another root, a broken tag and no text at all: each must still
    // leave one skin, so callers can always take the selected one.
    for (const char* xml : {"<skinlist></skinlist>", "<other><skin/></other>", "<skinlist", ""}) {
        SCOPED_TRACE(xml);
        auto list = listOf(xml);
        ASSERT_EQ(list->count(), 1u);
        EXPECT_EQ(bytes(list->skin(0)->deviceName), "PC");
    }
    SkinManager missing(ansi("/nonexistent-inkvale-folder/"));
    missing.load(ansi("skin\\zevoreader.skin"));
    // The load error is kept for the caller even though the built-in skin has taken the list's
    // place.
    EXPECT_EQ(missing.errorCode, reader::SKIN_ERROR_LOAD);
    ASSERT_EQ(missing.count(), 1u);
    const Skin& pc = *missing.skin(0);
    EXPECT_EQ(bytes(pc.deviceName), "PC");
    EXPECT_EQ(bytes(pc.os), "Default");
    EXPECT_EQ(pc.screen.rect, (Rect{0, 0, 570, 0}));
    EXPECT_EQ(pc.screen.resizable, 1);
    EXPECT_EQ(pc.fontBase, 20);
    EXPECT_EQ(pc.fontMin, 16);
    EXPECT_EQ(pc.fontMax, 35);
    EXPECT_TRUE(pc.buttons.empty());
}

TEST(SkinList, HostileListsEndCleanly)
{
    std::string deep = "<skinlist>";
    // Thousands of nested tags whose quotes never pair up properly. The result hardly matters; the
    // reader has to come to an end and still offer a skin.
    for (int i = 0; i < 2000; ++i)
        deep += "<skin><button action='";
    auto list = listOf(deep);
    EXPECT_GE(list->count(), 1u);
    // An unfinished list keeps the skin read so far.
    auto cut = listOf("<skinlist><skin><device name='Cut'/>");
    ASSERT_EQ(cut->count(), 1u);
    EXPECT_EQ(bytes(cut->skin(0)->deviceName), "Cut");
    // 4294967295 does not fit a signed 32-bit number and counts as 0, and an impossible column
    // count falls back to 1.
    auto huge = listOf("<skinlist><skin><screen x='4294967295' nbcolumns='70000'/><font basesize='999'/></skin>"
                       "</skinlist>");
    EXPECT_EQ(huge->skin(0)->screen.rect.x, 0);
    EXPECT_EQ(huge->skin(0)->screen.columns, 1);
}

// An element that records the input events it is given.
class PageRecorder : public WindowElement {
public:
    // It claims no point, so presses are left to the skin under test.
    bool hitTest(const Point&) override { return false; }
    Rect& arrange(Rect& out, const Rect& available) override
    {
        // Keeps the area the skin leaves for the page, which is how the tests see the screen being
        // given and taken away.
        arranged = available;
        out = available;
        return out;
    }
    bool onInput(InputEvent& e) override
    {
        codes.push_back(e.code);
        return true;
    }
    int32_t depth() override { return 0; }
    std::vector<int32_t> codes;
    Rect arranged;
};

class TestFonts : public FontNameTable {
public:
    // The outputs are filled for any index, but only index 1 is reported as present, so the table
    // has a single font.
    bool fontEntry(uint32_t index, bool& isBitmapFont, std::string& name) const override
    {
        isBitmapFont = false;
        name = platform::TEST_FONT_FACE;
        return index == 1;
    }
    bool clearTypeEnabled() const override { return false; }
};

class SkinDevice : public ::testing::Test {
protected:
    static constexpr int WIDTH = 300, HEIGHT = 400;
    // The window must exist before the canvas is tied to it, and the recorder joins the canvas
    // before it registers for input. Controller and preferences point at each other, because
    // applying a skin reaches the preferences through the controller.
    void SetUp() override
    {
        shown.emplace("Skin Test", WIDTH, HEIGHT);
        window = shown->handle;
        ASSERT_NE(window, nullptr);
        canvas.setWindow(window);
        recorder.attach(&canvas);
        recorder.registerInputHandler(0);
        controller.canvas = &canvas;
        controller.preferences = &preferences;
        preferences.controller = &controller;
    }
    void TearDown() override
    {
        // The skins go first, while the controller and canvas they were attached to still stand.
        // The canvas lets go of the window before the window is destroyed.
        list.reset();
        recorder.detach();
        controller.canvas = nullptr;
        canvas.setWindow(nullptr);
        shown.reset();
    }
    static void pump() { testsupport::TestWindow::pump(); }
    // Turns the back buffer's word into the form of Color's value, with red in the low byte.
    uint32_t pixel(int x, int y) { return platform::wordToColor(pt::backBuffer(window).pixel(x, y)); }
    // The controller has to be set before apply, which arranges it and hands the skin's values to
    // the preferences. The reference is good until the list is reset or replaced.
    Skin& attachList(const std::string& xml)
    {
        list = listOf(xml);
        list->controller = &controller;
        list->apply(nullptr, list->selectedIndex());
        return *list->attachedSkin;
    }

    std::optional<testsupport::TestWindow> shown;
    platform::HWND window = nullptr;
    TestFonts fonts;
    Canvas canvas{&fonts};
    PageRecorder recorder;
    reader::ReaderController controller;
    reader::ReaderPreferences preferences;
    std::unique_ptr<SkinManager> list;
};

const char* DEVICE = R"(<skinlist><skin>
  <screen x="20" y="30" width="200" height="250" backcolor="#000080" highlightcolor="#f0f0e0"/>
  <font basesize="26" minsize="10" maxsize="26" step="4"/>
  <button x="0" y="0" width="20" height="20" action="power"/>
  <button x="0" y="300" width="20" height="20" action="next"/>
  <button x="20" y="300" width="20" height="20" action="Previous"/>
  <button x="40" y="300" width="20" height="20" action="back"/>
  <button x="60" y="300" width="20" height="20" action="space"/>
  <button x="80" y="300" width="20" height="20" action="enter"/>
 </skin></skinlist>)";

TEST_F(SkinDevice, ButtonsTurnPagesAndPowerBlanksTheScreen)
{
    Skin& skin = attachList(DEVICE);
    // The device is the screen plus its offset on both sides: 200 + 2 × 20 = 240 and 250 + 2 × 30
    // = 310.
    EXPECT_EQ(skin.bounds, (Rect{0, 0, 240, 310}));
    EXPECT_EQ(controller.bounds, skin.bounds);
    EXPECT_EQ(recorder.arranged, (Rect{20, 30, 200, 250}));
    EXPECT_TRUE(skin.hitTest({5, 5}));
    EXPECT_FALSE(skin.hitTest({50, 50})); // the screen belongs to the page
    EXPECT_FALSE(skin.hitTest({300, 5}));

    EXPECT_TRUE(skin.onPointerDown({5, 305}));
    EXPECT_TRUE(skin.onPointerDown({25, 305}));
    EXPECT_TRUE(skin.onPointerDown({45, 305}));
    EXPECT_FALSE(skin.onPointerDown({85, 305})); // enter is not consumed
    EXPECT_FALSE(skin.onPointerDown({20, 320})); // half-open: on no button
    EXPECT_TRUE(recorder.codes.empty()) << "page keys go to the view, and there is none here";

    canvas.beginDraw();
    skin.paint(nullptr);
    canvas.endDraw();
    pump();
    // The lit screen is painted in the highlight colour #f0f0e0, here with its bytes turned round.
    EXPECT_EQ(pixel(100, 100), 0xE0F0F0u); // 0x00BBGGRR
    EXPECT_EQ(pixel(5, 100), 0xFFFFFFu);

    // The power button switches the device off. From then on the skin claims the screen area too,
    // and paints it in its back colour, #000080.
    EXPECT_TRUE(skin.onPointerDown({5, 5}));
    EXPECT_EQ(skin.screenOn, 0);
    EXPECT_TRUE(skin.hitTest({50, 50}));
    EXPECT_EQ(recorder.arranged, Rect{}); // the page gets no room
    canvas.beginDraw();
    skin.paint(nullptr);
    canvas.endDraw();
    pump();
    EXPECT_EQ(pixel(100, 100), 0x800000u);
    // Page keys are consumed but do nothing while the device is off.
    recorder.codes.clear();
    EXPECT_TRUE(skin.onPointerDown({5, 305}));
    EXPECT_TRUE(skin.onPointerDown({25, 305}));
    EXPECT_TRUE(recorder.codes.empty());
    // A second press on power brings the device back, and the page gets its old area again.
    EXPECT_TRUE(skin.onPointerDown({5, 5}));
    EXPECT_EQ(recorder.arranged, (Rect{20, 30, 200, 250}));
}

TEST_F(SkinDevice, FontLimitsAndTheirWrap)
{
    // Set before the skin is applied: a skin without force hands over its font values only to
    // fresh preferences.
    preferences.fresh = 1;
    attachList(DEVICE);
    EXPECT_EQ(preferences.fontMin, 10);
    EXPECT_EQ(preferences.fontMax, 26);
    EXPECT_EQ(preferences.fontStep, 4);
    EXPECT_EQ(preferences.fontSize, 26);
    // 26 + 4 = 30 is above the maximum of 26, so the size starts again at the minimum, 10.
    preferences.setFontSize(uint8_t(preferences.fontSize + preferences.fontStep));
    EXPECT_EQ(preferences.fontSize, 10);
}

TEST_F(SkinDevice, ForcedSkinsResetThePreferencesAtEveryStart)
{
    const std::string body = R"(<skin><screen width="100" height="100" xmargin="7" ymargin="9" nbcolumns="2"
        highlightcolor="#112233" touchscreen_turnpage="false"/><font face="Serif" basesize="18"/></skin>)";
    struct Case {
        bool force, fresh, reset;
    };
    // Either force or fresh preferences is enough for a reset; with neither, the user's size of 22
    // and the default margins stay.
    for (const Case c : {Case{true, false, true}, Case{false, true, true}, Case{false, false, false}}) {
        SCOPED_TRACE(std::to_string(c.force) + std::to_string(c.fresh));
        preferences = reader::ReaderPreferences();
        // The assignment above wiped the pointer along with the rest, so it is set again.
        preferences.controller = &controller;
        preferences.fresh = c.fresh;
        preferences.fontSize = 22;
        std::string xml = "<skinlist>" + body + "</skinlist>";
        if (c.force)
            xml.insert(xml.find("<skin>") + 5, " force='true'");
        attachList(xml);
        EXPECT_EQ(preferences.fontSize, c.reset ? 18 : 22);
        EXPECT_EQ(preferences.hMargin, c.reset ? 7 : 30);
        EXPECT_EQ(preferences.skinYMargin, c.reset ? 9 : 20);
        EXPECT_EQ(preferences.columns, c.reset ? 2 : 1);
        EXPECT_EQ(bytes(preferences.fontFamily), c.reset ? "Serif" : "");
        // Expected 0 in all three cases: the skin's page turning setting applies without a reset
        // as well.
        EXPECT_EQ(preferences.turnPage, 0);
        if (c.reset) {
            Color blue;
            blue.setRgb(0x11, 0x22, 0x33);
            // The skin's highlight colour becomes the page background in the preferences.
            EXPECT_EQ(preferences.backgroundColor.value, blue.value);
        }
        list.reset();
    }
}

TEST_F(SkinDevice, ThePCSkinFillsTheWindow)
{
    // The folder does not exist, so the load falls back to the built-in PC skin.
    list = std::make_unique<SkinManager>(ansi("/nonexistent-inkvale-folder/"));
    list->load(ansi("skin/zevoreader.skin"));
    list->controller = &controller;
    list->apply(window, list->selectedIndex());
    Skin& pc = *list->attachedSkin;
    // Height 0: the window keeps its size.
    EXPECT_EQ(pc.bounds, (Rect{0, 0, 570, 0}));
    platform::RECT r{};
    platform::getWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, WIDTH);
    Rect out;
    // This skin has no frame around the page: it takes whatever area it is given and claims no
    // point of it.
    EXPECT_EQ(pc.arrange(out, Rect{0, 0, 640, 480}), (Rect{0, 0, 640, 480}));
    EXPECT_FALSE(pc.hitTest({10, 10}));
}

TEST_F(SkinDevice, FullScreenAndBack)
{
    // The size has to be in place before going to full screen, which takes the skin's bounds from
    // it.
    pt::setScreenSize(1024, 768);
    Skin& skin = attachList(DEVICE);
    list->setFullScreen(nullptr, true);
    EXPECT_EQ(skin.bounds, (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(controller.bounds, skin.bounds);
    // The screen is centred across: 246 + 532 + 246 = 1024.
    EXPECT_EQ(skin.screen.rect, (Rect{246, 7, 532, 729}));
    list->setFullScreen(nullptr, false);
    // Leaving full screen does not bring back the first 240 by 310; the bounds become the screen
    // rectangle worked out for full screen.
    EXPECT_EQ(skin.bounds, (Rect{246, 7, 532, 729}));
    EXPECT_EQ(skin.fullScreen, 0);
    // Takes the pretend size back, as it would otherwise carry over into later tests.
    pt::setScreenSize(0, 0);
}

} // namespace

namespace {

// The skin folder the build puts beside the program.
TEST(SkinFolder, TheBuiltListHoldsTheHandheldAndThePC)
{
    // Relies on the build having put the skin folder beside the program; without it the load fails
    // and only the built-in skin is there.
    SkinManager list(ansi(std::string(INKVALE_TEST_HELPER_DIR) + "/../bin/"));
    list.load(ansi("skin\\zevoreader.skin"));
    EXPECT_EQ(list.errorCode, 0);
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(bytes(list.skin(list.selectedIndex())->deviceName), "PC");
    // The PC's page keeps the store's margins off the window's edges.
    const Skin& pc = *list.skin(list.selectedIndex());
    // The same 30 and 20 that the preferences keep when no skin resets them.
    EXPECT_EQ(pc.screen.xMargin, 30);
    EXPECT_EQ(pc.screen.yMargin, 20);
    const Skin& device = *list.skin(0);
    uint32_t size = 0;
    // The size is of no interest; the call succeeds only if the path in the list leads to a file.
    EXPECT_TRUE(foundation::getFileSize(device.pictureFile, size)) << bytes(device.pictureFile);
    EXPECT_TRUE(foundation::getFileSize(device.iconLibraryFile, size)) << bytes(device.iconLibraryFile);
    EXPECT_FALSE(device.screen.rect.isEmpty());
    EXPECT_GE(device.buttons.size(), 4u);
    // A press on the lit screen belongs to the page, so a button lying over it could not be
    // reached.
    for (const reader::SkinButton& b : device.buttons)
        EXPECT_FALSE(device.screen.rect.overlaps(Rect{b.x, b.y, b.width, b.height})) << b.action;
}

} // namespace
