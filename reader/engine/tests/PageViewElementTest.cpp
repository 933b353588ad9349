/*
 * Feeds key, command and pointer events to a page view element on a hand-built page, and checks
 * what it asks of its owner, what it returns and what it leaves selected or focused in the engine.
 * The recording owner joins the element's calls into one string, which the tests compare, while
 * selection and focus are read from the engine and the page. The element gets its engine before
 * each test, but the page must be built, painted, made current and arranged by build before events
 * are sent. Tests with a table or field of their own add it before build, which ends the page.
 */
#include "reader/engine/render/PageViewElement.h"

#include "foundation/geometry/HitArea.h"
#include "platform/Window.h"
#include "reader/engine/render/PageViewEngine.h"
#include "reader/engine/render/TextSelection.h"
#include "support/HandBuiltPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace engine;
using foundation::InputEvent;
using foundation::Point;
using foundation::Rect;

namespace {

// Writes down every call of the element, one line each.
class RecordingOwner final : public PageViewOwner {
public:
    explicit RecordingOwner(PageViewEngine& engine) : engine(engine) {}

    void movePage(int32_t delta) override { note("move " + std::to_string(delta)); }
    void firstPage() override { note("first"); }
    void lastPage() override { note("last"); }
    void historyBack() override { note("back"); }
    void moveTable(int64_t selector, const Point& d) override
    {
        note("table " + std::to_string(selector) + " " + std::to_string(d.x) + "," + std::to_string(d.y));
    }
    // Hands out the first hotspot under the point, as a pointer into the engine's own list.
    // Without a list or a hit it returns false and leaves area and index as they were.
    bool areaAt(const Point& p, foundation::HitArea*& area, int32_t& index) override
    {
        foundation::HitAreaList* list = engine.currentHotspots();
        for (uint32_t i = 0; list && i < list->count(); ++i)
            if (list->at(i).hitTest(p)) {
                area = &list->at(i);
                index = int32_t(i);
                return true;
            }
        return false;
    }
    // Reports success whatever the target is. It reads the link unchecked, so an area without a
    // link must not get here.
    bool activateArea(foundation::HitArea& area, const Point& p) override
    {
        note("activate " + std::string(area.link->target.view()) + " " + at(p));
        return true;
    }
    void showSelectionMenu(const Point& p) override { note("menu " + at(p)); }
    void repaint(bool whole) override { note(whole ? "repaint all" : "repaint"); }
    void increaseFont() override { note("larger"); }
    void decreaseFont() override { note("smaller"); }
    // barsShown, turnPageOnClick, leftMargin and openMode answer from the fields and leave no
    // note, so the expected strings hold actions only.
    bool barsShown() override { return bars; }
    // Leaves bars as it was, so a test that wants the bars shown afterwards has to set the field
    // itself.
    void toggleBars() override { note("bars"); }
    bool turnPageOnClick() override { return turnOnClick; }
    int32_t leftMargin() override { return margin; }
    int32_t openMode() override { return mode; }

    static std::string at(const Point& p) { return "@" + std::to_string(p.x) + "," + std::to_string(p.y); }
    // The first note goes in bare and later ones after a separator: "move 1" and then "first" read
    // "move 1; first".
    void note(const std::string& s) { calls += (calls.empty() ? "" : "; ") + s; }

    PageViewEngine& engine;
    std::string calls;
    bool bars = true;
    bool turnOnClick = false;
    int32_t margin = 20;
    int32_t mode = 0;
};

// Line 1 at y 30: four plain words; line 2 at y 50: three links (or plain
// words), so the page has three hotspots or none.
class PageViewElementTest : public ::testing::Test {
protected:
    // Adds to whatever the page already holds, then ends and paints it, so extra content has to go
    // in first. The text area starts at y 20, which is what makes a press at y 10 one above the
    // text. A failed ASSERT leaves only this helper, not the test that called it.
    void build(bool links)
    {
        page.line(10, 30, 300);
        page.words({"one", "two", "three", "four"});
        page.line(10, 50, 300);
        for (const char* w : {"alpha", "beta", "gamma"}) {
            // The link style holds until it is set to null, so the space after the word lies
            // outside the link.
            if (links)
                page.linkStyle(w);
            // Kept because the index of these runs depends on what a test put on the page before
            // build.
            linkRuns.push_back(&page.run(w));
            if (links)
                page.linkStyle(nullptr);
            page.space();
        }
        page.end();
        ASSERT_TRUE(page.paint());
        engine.setCurrentSlot(&page.slot);
        engine.setTextArea({0, 20, 320, 100});
        Rect rest;
        element.arrange(rest, {0, 0, page.WIDTH, page.HEIGHT});
    }
    // Asks the engine and the slot, not the element, so it still gives the words after selection
    // mode has ended. The text is empty when nothing is selected.
    std::string selected()
    {
        foundation::ByteString text;
        engine.selection().selectedText(&page.slot, text);
        return std::string(text.view());
    }
    // The centre of the run of a word on line 1 (0-3) or 2 (4-6).
    Point word(int i)
    {
        // 0-3 are taken to be the first runs of the page. A test that writes words before build
        // gets those instead, while 4-6 go through the kept pointers and stay right.
        const TextRun& r = i < 4 ? page.slot.list.textRun(uint32_t(i)) : *linkRuns[size_t(i - 4)];
        return {r.x + r.width / 2, r.y + 5};
    }

    // The order of these four must stay: the engine takes the page's painter and hotspots, the
    // owner takes the engine and the element takes the owner.
    testsupport::HandBuiltPage page{"Page View Element Test Window"};
    PageViewEngine engine{page.painter, page.hotspots};
    RecordingOwner owner{engine};
    PageViewElement element{owner};
    std::vector<TextRun*> linkRuns;

    void SetUp() override { element.setEngine(&engine); }
};

InputEvent key(int32_t code)
{
    InputEvent e;
    e.code = code;
    return e;
}
// The step through uint8_t keeps a negative char from being sign-extended: byte 0xE4 becomes
// 0x00E4 and not 0xFFE4.
InputEvent character(char c)
{
    InputEvent e;
    e.code = foundation::INPUT_CHARACTER;
    e.character = uint16_t(uint8_t(c));
    return e;
}

struct KeyCase {
    const char* name;
    bool links;
    bool selecting;
    // An event with code -41 is not sent to the element. It toggles selection mode in the middle
    // of a row and adds a false to the results, so that handled has one value for each event.
    std::vector<InputEvent> input;
    const char* calls;
    // What onInput returns, which does not tell whether anything happened: Tab moves the focus and
    // still gives false.
    std::vector<bool> handled;
    // Index of the focused hotspot after the last event, -1 for none.
    int32_t focused;
    const char* selection;
};

} // namespace

// Focus moves in a ring: four tabs over three hotspots give 0, 1, 2 and 0 again, and going
// backwards from none gives 2. Digits count from 1, so 2 is index 1, 5 is held to the last index,
// 2, and 0 means the last hotspot.
TEST_F(PageViewElementTest, KeysOfBothMaps)
{
    using namespace foundation;
    // In the selection rows Right and Down with nothing selected step on from the first word, to
    // "two" and "alpha", while Left takes the last, "gamma". In the escape row the first Right
    // selects and so calls nothing, Escape drops the selection, the mode and the focus, and the
    // last Right turns the page again, which leaves a single "move 1".
    const std::vector<KeyCase> cases = {
        {"page down", true, false, {key(INPUT_PAGE_DOWN), key(INPUT_DOWN), key(INPUT_RIGHT), key(INPUT_SPACE), key(26)},
         "move 1; move 1; move 1; move 1; move 1", {true, true, true, true, true}, -1, ""},
        {"page up", true, false, {key(INPUT_PAGE_UP), key(INPUT_UP), key(INPUT_LEFT), key(25)},
         "move -1; move -1; move -1; move -1", {true, true, true, true}, -1, ""},
        {"history and ends", true, false, {key(INPUT_BACKSPACE), key(INPUT_HOME), key(INPUT_END), key(INPUT_FIND)},
         "back; first; last; bars", {true, true, true, true}, -1, ""},
        {"tables", true, false,
         {key(INPUT_CTRL_LEFT), key(INPUT_CTRL_RIGHT), key(INPUT_CTRL_UP), key(INPUT_CTRL_DOWN)},
         "table -2 -40,0; table -2 40,0; table -2 0,-40; table -2 0,40", {false, false, false, false}, -1, ""},
        {"enter with nothing focused focuses the first", true, false, {key(INPUT_ENTER)}, "", {false}, 0, ""},
        {"enter without hotspots", false, false, {key(INPUT_ENTER)}, "", {false}, -1, ""},
        {"tab forward wraps", true, false, {key(INPUT_TAB), key(INPUT_TAB), key(INPUT_TAB), key(INPUT_TAB)}, "",
         {false, false, false, false}, 0, ""},
        {"shift tab from none is the last", true, false, {key(INPUT_SHIFT_TAB)}, "", {false}, 2, ""},
        {"31 and 30 cycle links", true, false, {key(31), key(31), key(30)}, "", {false, false, false}, 0, ""},
        {"tab without hotspots", false, false, {key(INPUT_TAB), key(INPUT_SHIFT_TAB)}, "", {false, false}, -1, ""},
        {"31 and 30 without hotspots turn", false, false, {key(31), key(30)}, "move 1; move -1", {false, false}, -1,
         ""},
        {"digit 0 is the last", true, false, {character('0')}, "", {false}, 2, ""},
        {"digit 5 is clamped", true, false, {character('5')}, "", {false}, 2, ""},
        {"digit 2", true, false, {character('2')}, "", {false}, 1, ""},
        {"digits without hotspots", false, false, {character('1')}, "", {false}, -1, ""},
        {"a blank turns", true, false, {character(' '), character('x')}, "move 1", {false, false}, -1, ""},
        {"escape takes the focus", true, false, {key(INPUT_TAB), key(INPUT_ESCAPE)}, "", {false, false}, -1, ""},
        {"selection: right from nothing is the second word", true, true, {key(INPUT_RIGHT)}, "", {true}, -1, "two"},
        {"selection: shift+right extends", true, true, {key(26), key(INPUT_SHIFT_RIGHT), key(INPUT_SHIFT_RIGHT)}, "",
         {true, true, true}, -1, "two three four"},
        {"selection: left from nothing is the last word", true, true, {key(INPUT_LEFT)}, "", {true}, -1, "gamma"},
        {"selection: shift+left extends backwards", true, true, {key(25), key(INPUT_SHIFT_LEFT)}, "", {true, true},
         -1, "beta gamma"},
        {"selection: down from nothing is the next line's first word", true, true, {key(31)}, "", {true}, -1,
         "alpha"},
        {"selection: up from there, wrapping", true, true, {key(INPUT_DOWN), key(INPUT_UP)}, "", {true, true}, -1,
         "one"},
        {"selection: shift+down", true, true, {key(INPUT_RIGHT), key(INPUT_SHIFT_DOWN)}, "", {true, true}, -1,
         "two three four alpha"},
        {"selection: other keys fall through", true, true, {key(INPUT_PAGE_DOWN), key(INPUT_HOME)}, "move 1; first",
         {true, true}, -1, ""},
        {"selection: enter opens the menu at the area", true, true, {key(INPUT_RIGHT), key(INPUT_ENTER)}, "menu @*",
         {true, true}, -1, "two"},
        {"selection: escape clears it and the focus", true, false,
         {key(INPUT_TAB), key(-41), key(INPUT_RIGHT), key(INPUT_ESCAPE), key(INPUT_RIGHT)}, "move 1",
         {false, false, true, false, true}, -1, ""},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one fixture, so the list, the record, the focus, the next position and
        // the run pointers, which point into the cleared list, all go back to their start before
        // the page is written again.
        page.slot.clear();
        page.slot.record = &page.record;
        page.record.focusedHotspot = -1;
        page.position = 1;
        linkRuns.clear();
        build(c.links);
        owner.calls.clear();
        // The command is a toggle, so it is sent only when the row before left the mode on;
        // otherwise it would switch it on here.
        if (element.selectionMode())
            element.doCommand(PAGE_VIEW_SELECTION_MODE);
        if (c.selecting)
            element.doCommand(PAGE_VIEW_SELECTION_MODE);
        std::vector<bool> handled;
        for (InputEvent e : c.input) {
            if (e.code == -41) {
                element.doCommand(PAGE_VIEW_SELECTION_MODE);
                handled.push_back(false);
                continue;
            }
            handled.push_back(element.onInput(e));
        }
        std::string calls = owner.calls;
        if (std::string(c.calls) == "menu @*") {
            // The anchor depends on where the word was laid out, so the row holds only a mark and
            // the point is read from the selection. That works after the menu call because Enter
            // ends the mode but keeps the word selected.
            const Point a = page.slot.selection.area.anchorPoint();
            EXPECT_EQ(calls, "menu " + RecordingOwner::at(a));
            EXPECT_FALSE(element.selectionMode()) << "enter ends selection mode";
        } else {
            EXPECT_EQ(calls, c.calls);
        }
        EXPECT_EQ(handled, c.handled);
        EXPECT_EQ(engine.focusedHotspot(), c.focused);
        EXPECT_EQ(selected(), c.selection);
    }
}

TEST_F(PageViewElementTest, EnterActivatesTheFocusedLinkAtItsAnchor)
{
    build(true);
    InputEvent tab = key(foundation::INPUT_TAB), enter = key(foundation::INPUT_ENTER);
    // From no focus, two tabs lead to index 0 and then 1, the link "beta", whose target is the
    // word itself. Enter then returns false although the owner answered true to the activation.
    element.onInput(tab);
    element.onInput(tab);
    EXPECT_FALSE(element.onInput(enter));
    const Point a = page.slot.hotspots.at(1).anchorPoint();
    EXPECT_EQ(owner.calls, "activate beta " + RecordingOwner::at(a));
}

TEST_F(PageViewElementTest, CommandsFontsAndSelectionMode)
{
    build(false);
    element.doCommand(PAGE_VIEW_FONT_LARGER);
    element.doCommand(PAGE_VIEW_FONT_SMALLER);
    EXPECT_EQ(owner.calls, "larger; smaller");
    EXPECT_FALSE(element.isCommandChecked(PAGE_VIEW_SELECTION_MODE));
    element.doCommand(PAGE_VIEW_SELECTION_MODE);
    EXPECT_TRUE(element.isCommandChecked(PAGE_VIEW_SELECTION_MODE));
    EXPECT_FALSE(element.isCommandChecked(13));
    EXPECT_FALSE(element.isCommandEnabled(PAGE_VIEW_SELECTION_MODE));
    // The right edge lies outside: x 319 is hit and 320 is not. Likewise the rectangle from
    // 310,110 shares the corner of the view, while the one starting at x 320 only touches its edge
    // and does not overlap.
    EXPECT_TRUE(element.hitTest({319, 119}));
    EXPECT_FALSE(element.hitTest({320, 10}));
    EXPECT_TRUE(element.overlaps({310, 110, 20, 20}));
    EXPECT_FALSE(element.overlaps({320, 0, 5, 5}));
    Rect rest;
    // The view takes on the whole rectangle and still passes all of it on as the rest.
    element.arrange(rest, {5, 6, 70, 80});
    EXPECT_EQ((std::vector<int>{rest.x, rest.y, rest.width, rest.height}), (std::vector<int>{5, 6, 70, 80}))
        << "it takes nothing";
    EXPECT_EQ(element.viewRect().width, 70);
}

namespace {

struct PointerCase {
    const char* name;
    bool turnOnClick;
    int32_t mode;
    Point press;
    std::vector<Point> moves;
    Point release;
    // A * at the end is replaced by the release point: with a release at 160,35, "menu *" is
    // compared as "menu @160,35".
    const char* calls;
    // False where the release went to selecting, even if no word was hit. The row with another
    // open mode expects true although nothing is called.
    bool releaseHandled;
    const char* selection;
};

} // namespace

// The rows fix the limits. Movement counts by axis: 3 right and 3 up stay a click, though the
// straight distance is about 4.2, and 4 along one axis select. With turnOnClick the page splits at
// its centre, 160 still turning back and 161 turning on. Without it only the margins turn: with a
// margin of 20 and a width of 320, x 19 turns back, 300 turns on and 299 does neither.
TEST_F(PageViewElementTest, PressMoveAndRelease)
{
    build(true);
    const Point two = word(1), four = word(3);
    const Point beta = word(5);
    const std::vector<PointerCase> cases = {
        {"3 pixels are a click: with the preference the page turns", true, 0, two, {{two.x + 3, two.y - 3}},
         {two.x + 3, two.y - 3}, "move -1", true, ""},
        {"4 pixels start a selection", true, 0, two, {{two.x + 4, two.y}}, {two.x + 4, two.y}, "menu *", false,
         "two"},
        {"a drag over words", true, 0, two, {{two.x + 10, two.y}, four}, four, "menu *", false, "two three four"},
        {"a click on the centre turns back", true, 0, {160, 100}, {}, {160, 100}, "move -1", true, ""},
        {"a click right of the centre turns on", true, 0, {161, 100}, {}, {161, 100}, "move 1", true, ""},
        {"left margin turns back", false, 0, {19, 100}, {}, {19, 100}, "move -1", true, ""},
        {"right margin turns on", false, 0, {300, 100}, {}, {300, 100}, "move 1", true, ""},
        {"inside the margins a click selects the word", false, 0, two, {}, two, "menu *", false, "two"},
        {"inside the margins on no word", false, 0, {299, 100}, {}, {299, 100}, "", false, ""},
        {"another open mode turns nothing", false, 1, {5, 100}, {}, {5, 100}, "", true, ""},
        {"a click on a link activates it", true, 0, beta, {{beta.x + 1, beta.y}}, {beta.x + 1, beta.y},
         "activate beta *", true, ""},
        {"a drag from a link selects instead", true, 0, beta, {{beta.x + 30, beta.y}}, {beta.x + 30, beta.y},
         "menu *", false, "beta gamma"},
    };
    for (const PointerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A selection left by the row before would make the next press clear it instead of
        // beginning a click.
        engine.clearSelection();
        owner.calls.clear();
        owner.turnOnClick = c.turnOnClick;
        owner.mode = c.mode;
        element.onPointerDown(c.press);
        for (const Point& m : c.moves)
            element.onPointerMove(true, m);
        const bool handled = element.onPointerUp(c.release);
        std::string expected = c.calls;
        if (expected.size() > 1 && expected.back() == '*')
            expected.replace(expected.size() - 1, 1, RecordingOwner::at(c.release));
        EXPECT_EQ(owner.calls, expected);
        EXPECT_EQ(handled, c.releaseHandled);
        EXPECT_EQ(selected(), c.selection);
        EXPECT_FALSE(element.selectionMode()) << "a release ends selection mode";
        EXPECT_EQ(engine.focusedHotspot(), -1);
        EXPECT_FALSE(element.holdsCapture()) << "released";
    }
}

TEST_F(PageViewElementTest, APressThatClearsASelectionTurnsNothing)
{
    build(false);
    owner.turnOnClick = true;
    // The first call starts a selection at "one" and the second, with true, extends it to "two".
    ASSERT_TRUE(engine.selectWordAt(word(0), false));
    ASSERT_TRUE(engine.selectWordAt(word(1), true));
    // Clearing uses up this press, so its release is no click, although x 5 is where turnOnClick
    // turns back. The same press and release with nothing selected do turn the page.
    EXPECT_FALSE(element.onPointerDown({5, 100}));
    EXPECT_TRUE(engine.isSelectionEmpty());
    EXPECT_FALSE(element.onPointerUp({5, 100}));
    EXPECT_EQ(owner.calls, "");
    EXPECT_FALSE(element.onPointerDown({5, 100}));
    EXPECT_TRUE(element.onPointerUp({5, 100}));
    EXPECT_EQ(owner.calls, "move -1") << "the next click turns";
}

TEST_F(PageViewElementTest, APressAboveTheTextShowsHiddenBars)
{
    build(false);
    owner.bars = false;
    // The press is used up at once and takes no capture, so no drag or click grows out of it.
    EXPECT_TRUE(element.onPointerDown({100, 10}));
    EXPECT_EQ(owner.calls, "bars");
    EXPECT_FALSE(element.holdsCapture());
    owner.calls.clear();
    owner.bars = true;
    owner.turnOnClick = true;
    element.onPointerDown({100, 10});
    element.onPointerUp({100, 10});
    EXPECT_EQ(owner.calls, "move -1") << "with the bars shown it is a click";
}

TEST_F(PageViewElementTest, ASelectedTableIsDraggedAtTwiceThePointersWay)
{
    // The key returned here is what finds the table's offset in the record later.
    const uint32_t key = page.tableBox({20, 30, 400, 40}, 200);
    page.line(20, 30, 400);
    page.words({"wide", "table"});
    page.control(CONTROL_END_OF_TABLE);
    build(false);
    TableOffset* offset = page.record.findTableOffset(key);
    ASSERT_NE(offset, nullptr);
    uint32_t found = 0;
    EXPECT_EQ(engine.tableAt({100, 40}, found), 0) << "not selected: no drag";
    offset->selected = 1;
    ASSERT_TRUE(engine.currentHotspots());
    EXPECT_TRUE(element.onPointerDown({100, 40}));
    EXPECT_TRUE(element.holdsCapture());
    EXPECT_TRUE(element.onPointerMove(true, {95, 40}));
    // The offset is twice the distance from the press, against the pointer's direction: (100 - 95)
    // * 2 = 10, then (100 - 90) * 2 = 20 and, on release, (100 - 88) * 2 = 24. Adding the second
    // to the first would give 30.
    EXPECT_EQ(offset->offsetX, 10);
    EXPECT_TRUE(element.onPointerMove(true, {90, 45}));
    EXPECT_EQ(offset->offsetX, 20) << "from the drag start, not added up";
    EXPECT_FALSE(element.onPointerUp({88, 40}));
    EXPECT_EQ(offset->offsetX, 24);
    // The offset changed three times, but the owner was called once for the whole drag.
    EXPECT_EQ(owner.calls, "repaint");
    EXPECT_FALSE(page.slot.hotspotsBuilt) << "the overlays are reset";
    EXPECT_FALSE(element.holdsCapture());
    EXPECT_TRUE(engine.isSelectionEmpty()) << "no selection was made";
}

TEST_F(PageViewElementTest, HoverShowsTheHandOverHotspots)
{
    build(true);
    // Reads the cursor of the window's class, which a hover changes. System cursors are shared, so
    // loading one again gives the same handle and the handles can be compared.
    auto cursor = [&] { return platform::getClassLongPtr(page.window.handle, platform::GCLP_HCURSOR); };
    const auto hand = reinterpret_cast<platform::LONG_PTR>(platform::loadCursor(nullptr, platform::IDC_HAND));
    const auto arrow = reinterpret_cast<platform::LONG_PTR>(platform::loadCursor(nullptr, platform::IDC_ARROW));
    EXPECT_FALSE(element.onPointerMove(false, word(4)));
    EXPECT_EQ(cursor(), hand) << "over a link";
    // The hand is still set at this point, so this also shows that leaving a link brings the arrow
    // back.
    EXPECT_FALSE(element.onPointerMove(false, word(0)));
    EXPECT_EQ(cursor(), arrow) << "over plain text";
    EXPECT_EQ(owner.calls, "") << "moves without the button only set the cursor";
}

TEST_F(PageViewElementTest, AHotspotWithItsOwnElementTakesThePointer)
{
    // An input field of the page: its element hears the pointer itself.
    class Field final : public foundation::WindowElement {
    public:
        bool hitTest(const Point&) override { return true; }
        bool onPointerDown(const Point& p) override { return log("down", p); }
        bool onPointerMove(bool held, const Point& p) override { return log(held ? "drag" : "hover", p); }
        bool onPointerUp(const Point& p) override { return log("up", p); }
        Rect& arrange(Rect& out, const Rect& available) override { return out = available; }
        int32_t depth() override { return 0; }
        // The handlers return its true, so the field claims each event it hears.
        bool log(const char* what, const Point& p)
        {
            heard += std::string(heard.empty() ? "" : "; ") + what + " " + RecordingOwner::at(p);
            return true;
        }
        std::string heard;
    };
    class FieldObject final : public EmbeddedObject {
    public:
        bool draw(foundation::Canvas&, const Rect&, const Rect*) override { return true; }
        bool naturalSize(foundation::Size& s, bool&, bool&) override { return s = {40, 16}, true; }
        bool hasHitBehaviour() override { return true; }
        foundation::WindowElement* windowElement() override { return &field; }
        Field field;
    };
    auto* object = new FieldObject;
    // The test reads the field through the raw pointer to the end, so this reference keeps the
    // object alive apart from the page's item.
    const foundation::RefPtr<EmbeddedObject> keep(object);
    page.line(10, 30, 300);
    page.run("name");
    InlineObjectItem item;
    item.object = keep;
    item.flags = OBJECT_FLOWS;
    item.width = 40;
    item.height = 16;
    // The object uses up a position of its own, so the text that build adds does not share it.
    ASSERT_TRUE(page.slot.list.appendObject(item, page.position++));
    build(false);
    // The item was given a size but no place, so its corner is read back after build. 5 pixels in
    // from there is inside its 40 by 16.
    const InlineObjectItem& placed = page.slot.list.object(0);
    const Point in{placed.x + 5, placed.y + 5};
    owner.turnOnClick = true;

    EXPECT_TRUE(element.onPointerDown(in));
    EXPECT_EQ(engine.focusedHotspot(), -1) << "the field is not focused as a link";
    // 20 pixels would start a selection on text and are still inside the field. With turnOnClick
    // set, a gesture that got past the field would show as a move or menu call.
    EXPECT_TRUE(element.onPointerMove(true, {in.x + 20, in.y}));
    EXPECT_TRUE(element.onPointerUp({in.x + 20, in.y}));
    EXPECT_EQ(object->field.heard, "down " + RecordingOwner::at(in) + "; drag " +
                                       RecordingOwner::at({in.x + 20, in.y}) + "; up " +
                                       RecordingOwner::at({in.x + 20, in.y}));
    EXPECT_EQ(owner.calls, "") << "no page turn, no selection menu";
    EXPECT_TRUE(engine.isSelectionEmpty());
    element.onPointerMove(false, in);
    EXPECT_EQ(platform::getClassLongPtr(page.window.handle, platform::GCLP_HCURSOR),
              reinterpret_cast<platform::LONG_PTR>(platform::loadCursor(nullptr, platform::IDC_ARROW)))
        << "a field that takes the move keeps the arrow";
}
