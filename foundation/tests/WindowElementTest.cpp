// Routing in the element tree with elements that record what they are told:
// child order by depth, target finding with hover, capture and hit
// priority, activation along one path, the input handler order, the paint
// and arrange walks, and the translation of keys, characters and the wheel.
#include "foundation/ui/WindowElement.h"

#include "platform/WindowTypes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace foundation;

namespace {

using Log = std::vector<std::string>;

// A leaf covering a rectangle that writes every call into a shared log.
class Recorder : public WindowElement {
public:
    // Builds small trees of recording leaves under counting containers, drives them mostly through
    // the root and compares the whole log, which shows who was told, in which order, and that
    // nobody else was. Events travel down from the root to a leaf, while capture, activation and
    // handler registration start at a leaf and work up through its parents, so an element has to
    // be attached first. The log is held by reference and is therefore declared before the
    // elements that write to it. The last test needs no tree: it checks how raw keys, characters
    // and wheel turns become input events.
    Recorder(std::string name, Log& log, Rect area, int32_t depth = 10, int32_t priority = LOWEST_HIT_PRIORITY)
        : name_(std::move(name)), log_(log), area_(area), depth_(depth), priority_(priority)
    {
    }
    // Like overlaps, depth and hitPriority, this writes nothing to the log: these are questions a
    // container may ask as often as it needs, and the expected logs do not depend on how often.
    bool hitTest(const Point& p) override { return area_.contains(p); }
    bool onPointerDown(const Point&) override { return note("down"); }
    // The pointer handlers always answer true, so a false from the root means that no leaf was
    // reached.
    bool onPointerMove(bool, const Point&) override { return note("move"); }
    bool onPointerUp(const Point&) override { return note("up"); }
    bool onHover(bool entered) override { return note(entered ? "enter" : "leave"); }
    bool onInput(InputEvent& e) override
    {
        // Logged before answering, so the log also lists handlers that were asked and declined.
        note("input" + std::to_string(e.code));
        return handles;
    }
    void paint(const Rect*) override { note("paint"); }
    void onActiveChanged(bool a) override { note(a ? "active" : "inactive"); }
    Rect& arrange(Rect& out, const Rect& available) override
    {
        // Takes 10 pixels off the top.
        note("arrange" + std::to_string(available.y));
        // The braces build the complete rectangle before it is assigned, so the result is right
        // even if out and available are the same object. {0, 0, 100, 100} becomes {0, 10, 100,
        // 90}.
        out = {available.x, available.y + 10, available.width, available.height - 10};
        return out;
    }
    bool overlaps(const Rect& dirty) override { return area_.overlaps(dirty); }
    int32_t depth() override { return depth_; }
    int32_t hitPriority() override { return priority_; }

    // Public so that a test can switch a leaf from declining input to taking it.
    bool handles = false;

private:
    // Returns true so that a handler can log and report the event as handled in one expression;
    // void callers drop the result.
    bool note(const std::string& what)
    {
        log_.push_back(name_ + ":" + what);
        return true;
    }
    std::string name_;
    Log& log_;
    Rect area_;
    int32_t depth_;
    int32_t priority_;
};

// A plain container that counts the paint notices of its children. It writes no log, so when one
// serves as a nested panel only the leaves show up there.
class Root : public ContainerElement {
public:
    int painted = 0;
    void onChildPainted() override { ++painted; }
};

} // namespace

TEST(WindowElement, EqualDepthsPaintTheNewerFirstAndHitTheOlderFirst)
{
    Log log;
    Root root;
    Recorder a("A", log, {0, 0, 10, 10}), b("B", log, {0, 0, 10, 10});
    Recorder back("back", log, {0, 0, 10, 10}, 50);
    ASSERT_TRUE(a.attach(&root));
    ASSERT_TRUE(b.attach(&root));
    ASSERT_TRUE(back.attach(&root));
    // The list runs from the greatest depth to the smallest, and among equals the newer comes
    // first: depth 50, then B and A, both at 10. Painting follows the list, so A is painted last
    // and ends up on top.
    EXPECT_EQ(root.children(), (std::vector<WindowElement*>{&back, &b, &a}));
    root.paint(nullptr);
    EXPECT_EQ(log, (Log{"back:paint", "B:paint", "A:paint"}));
    EXPECT_EQ(root.painted, 3);
    WindowElement* target = nullptr;
    // All three contain the point with the same hit priority, so the one painted last, A, is
    // found.
    ASSERT_TRUE(root.findTarget({5, 5}, target));
    EXPECT_EQ(target, &a);

    // A dirty rectangle skips children that do not overlap it.
    Recorder aside("aside", log, {50, 50, 5, 5});
    ASSERT_TRUE(aside.attach(&root));
    log.clear();
    // Covers 40 to 60 both ways: "aside" at 50 to 55 lies inside, while the others end at 10.
    Rect dirty{40, 40, 20, 20};
    root.paint(&dirty);
    EXPECT_EQ(log, (Log{"aside:paint"}));
}

TEST(WindowElement, HoverFollowsThePointerAndLeavesOnlyForAnotherChild)
{
    Log log;
    Root root;
    Recorder a("A", log, {0, 0, 10, 10}), b("B", log, {20, 0, 10, 10});
    a.attach(&root);
    b.attach(&root);
    // The first move onto a child brings the enter notice before the move itself.
    EXPECT_TRUE(root.onPointerMove(false, {5, 5}));
    EXPECT_EQ(log, (Log{"A:enter", "A:move"}));
    log.clear();
    // Empty space: no target, A stays the hover child without a leave notice.
    EXPECT_FALSE(root.onPointerMove(false, {15, 5}));
    // 15 lies in the gap between A, which ends at 10, and B, which starts at 20.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(root.hoverChild(), &a);
    EXPECT_TRUE(root.onPointerMove(false, {25, 5}));
    // The old child hears of the leave before the new one hears of the enter, and the move comes
    // last.
    EXPECT_EQ(log, (Log{"A:leave", "B:enter", "B:move"}));
    log.clear();
    // Leaving the container tells its hover child and forgets it.
    root.onHover(false);
    EXPECT_EQ(log, (Log{"B:leave"}));
    EXPECT_EQ(root.hoverChild(), nullptr);
}

TEST(WindowElement, HighHitPriorityWinsFromBehind)
{
    Log log;
    Root root;
    // Depth 90 puts the bar behind the page at depth 10, but its hit priority of 127 outranks the
    // page's default, the lowest.
    Recorder bar("bar", log, {0, 0, 100, 10}, 90, 127);
    Recorder page("page", log, {0, 0, 100, 100}, 10);
    bar.attach(&root);
    page.attach(&root);
    WindowElement* target = nullptr;
    ASSERT_TRUE(root.findTarget({5, 5}, target));
    EXPECT_EQ(target, &bar);
    // At y 50 the point is below the bar, which is 10 high. Priority counts only among children
    // that contain the point.
    ASSERT_TRUE(root.findTarget({5, 50}, target));
    EXPECT_EQ(target, &page);
}

TEST(WindowElement, CaptureSendsEveryPointerEventToTheHolder)
{
    Log log;
    Root root;
    Recorder a("A", log, {0, 0, 10, 10}), b("B", log, {20, 0, 10, 10});
    a.attach(&root);
    b.attach(&root);
    // Puts the hover on B first, so that taking the capture has a child to send the leave notice
    // to.
    root.onPointerMove(false, {25, 5});
    log.clear();
    // With true the change of hover is announced to both children; with false, as in the nested
    // test, the holder gets no enter notice.
    a.takeCapture(true);
    EXPECT_TRUE(a.holdsCapture());
    EXPECT_TRUE(root.childHasCapture());
    EXPECT_TRUE(root.holdsCapture());
    EXPECT_EQ(log, (Log{"B:leave", "A:enter"}));
    log.clear();
    // The point is outside every child. While a capture is held, the holder gets the event without
    // any hit test.
    EXPECT_TRUE(root.onPointerUp({500, 500}));
    EXPECT_EQ(log, (Log{"A:up"}));
    log.clear();

    // Another child taking the capture releases the first holder.
    b.takeCapture(true);
    EXPECT_FALSE(a.holdsCapture());
    EXPECT_TRUE(b.holdsCapture());
    EXPECT_EQ(log, (Log{"A:leave", "B:enter"}));
    log.clear();

    EXPECT_TRUE(b.releaseCapture(true));
    // Releasing what is not held answers false and logs nothing.
    EXPECT_FALSE(b.releaseCapture(true));
    EXPECT_EQ(log, (Log{"B:leave"}));
    EXPECT_FALSE(root.childHasCapture());
    EXPECT_FALSE(root.holdsCapture());
    // The release also clears the hover child, so the next move has to find its target afresh.
    EXPECT_EQ(root.hoverChild(), nullptr);

    // Detaching the holder drops the capture along the chain.
    a.takeCapture(false);
    // The container must forget a holder that leaves, or later pointer events would go to an
    // element that is no longer its child.
    a.detach();
    EXPECT_FALSE(root.holdsCapture());
    EXPECT_FALSE(root.childHasCapture());
    EXPECT_FALSE(root.onPointerDown({5, 5}));
}

TEST(WindowElement, CaptureChainsThroughNestedContainers)
{
    Log log;
    Root root;
    Root panel;
    Recorder leaf("leaf", log, {0, 0, 10, 10});
    panel.attach(&root);
    leaf.attach(&panel);
    // Each container on the way up marks the child the capture came through, so the root holds it
    // by way of the panel and the panel by way of the leaf.
    leaf.takeCapture(false);
    EXPECT_TRUE(panel.holdsCapture());
    EXPECT_TRUE(root.childHasCapture());
    // The hover child follows the capture even though no notice was asked for.
    EXPECT_EQ(root.hoverChild(), &panel);
    // Both levels pass the event on by capture alone, as the point is outside the leaf.
    EXPECT_TRUE(root.onPointerDown({99, 99}));
    EXPECT_EQ(log, (Log{"leaf:down"}));
    leaf.releaseCapture(false);
    EXPECT_FALSE(root.holdsCapture());
}

TEST(WindowElement, OneActivePathFromTheRoot)
{
    Log log;
    Root root;
    Root panel;
    // Empty rectangles are enough here, since activation does not look at positions.
    Recorder a("A", log, {}), b("B", log, {});
    panel.attach(&root);
    a.attach(&panel);
    b.attach(&root);
    EXPECT_TRUE(a.activate());
    // The answer tells whether anything changed: false for an element that is already active.
    EXPECT_FALSE(a.activate());
    EXPECT_TRUE(a.isActive());
    EXPECT_TRUE(panel.isActive());
    EXPECT_TRUE(root.isActive());
    EXPECT_EQ(root.activeChild(), &panel);
    EXPECT_EQ(log, (Log{"A:active"}));
    log.clear();

    // Activating B takes the path from the panel, which clears its own child.
    b.activate();
    // An element counts as active only while it is on the root's path, so switching from the panel
    // to B turns off everything below the panel.
    EXPECT_FALSE(panel.isActive());
    EXPECT_FALSE(a.isActive());
    EXPECT_EQ(panel.activeChild(), nullptr);
    // The old leaf is told before the new one, so at no time do two leaves believe they are
    // active.
    EXPECT_EQ(log, (Log{"A:inactive", "B:active"}));
    log.clear();

    EXPECT_TRUE(b.deactivate());
    EXPECT_FALSE(b.deactivate());
    EXPECT_EQ(log, (Log{"B:inactive"}));
    EXPECT_EQ(root.activeChild(), nullptr);
}

TEST(WindowElement, InputHandlersAreAskedHighestAndLatestFirst)
{
    Log log;
    Root root;
    Recorder first("first", log, {}), front("front", log, {}), second("second", log, {});
    first.attach(&root);
    front.attach(&root);
    second.attach(&root);
    // An element outside any tree has no root to keep its entry, so registering fails.
    EXPECT_FALSE(Recorder("loose", log, {}).registerInputHandler(0));
    ASSERT_TRUE(first.registerInputHandler(0));
    ASSERT_TRUE(front.registerInputHandler(256));
    ASSERT_TRUE(second.registerInputHandler(0));
    InputEvent e{INPUT_UP, 0};
    EXPECT_FALSE(root.onInput(e));
    // Every handler declines, so all are asked: 256 before 0, and between the two at 0 the later
    // one first.
    EXPECT_EQ(log, (Log{"front:input2", "second:input2", "first:input2"}));

    // The same priority again changes nothing; another moves the entry.
    ASSERT_TRUE(first.registerInputHandler(0));
    // The list is kept in reverse of the asking order: the front entry is asked last and the back
    // entry first.
    EXPECT_EQ(root.inputHandlers().front().element, &first);
    ASSERT_TRUE(first.registerInputHandler(300));
    // The order is now second at 0, front at 256 and first at 300.
    EXPECT_EQ(root.inputHandlers().back().element, &first);
    // 256 goes in front of everything registered before it.
    ASSERT_TRUE(second.registerInputHandler(256));
    // 256 is not simply compared by size: it puts second behind the entry at 300, so second is
    // asked first.
    EXPECT_EQ(root.inputHandlers().back().element, &second);

    log.clear();
    second.handles = true;
    // Asking stops at the first handler that answers true, so the other two do not appear in the
    // log.
    EXPECT_TRUE(root.onInput(e));
    EXPECT_EQ(log, (Log{"second:input2"}));

    // Destroyed or detached elements leave the list.
    second.detach();
    {
        // Its destructor runs at the closing brace and has to remove the entry, or the root would
        // keep a pointer to a dead element.
        Recorder gone("gone", log, {});
        gone.attach(&root);
        gone.registerInputHandler(0);
    }
    // Only front and first remain.
    EXPECT_EQ(root.inputHandlers().size(), 2u);
}

TEST(WindowElement, ArrangeHandsTheRestOn)
{
    Log log;
    Root root;
    Rect out;
    Rect available{0, 0, 100, 100};
    // With no children the whole area comes back unchanged, and such a container is hit nowhere.
    EXPECT_EQ(root.arrange(out, available), available);
    EXPECT_FALSE(root.hitTest({1, 1}));
    Recorder a("A", log, {}), b("B", log, {}, 5);
    a.attach(&root);
    b.attach(&root);
    // A, at depth 10, comes before B, at depth 5. A is offered y 0 and leaves {0, 10, 100, 90}; B
    // is offered that and leaves {0, 20, 100, 80}.
    EXPECT_EQ(root.arrange(out, available), (Rect{0, 20, 100, 80}));
    EXPECT_EQ(log, (Log{"A:arrange0", "B:arrange10"}));
}

TEST(WindowElement, ContainerGoneFirstLeavesChildrenDetached)
{
    Log log;
    Recorder a("A", log, {});
    {
        Root root;
        a.attach(&root);
    }
    // The leaf outlives its container here, so the container must clear the parent pointers as it
    // goes; otherwise the leaf's own destructor would follow a dangling one.
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(a.root(), nullptr);
}

TEST(WindowElement, AContainerLeavingTheTreeTakesItsSubtreesHandlersAlong)
{
    enum class Leaves { Detached, Destroyed, DestroyedBeforeItsChildren };
    for (Leaves how : {Leaves::Detached, Leaves::Destroyed, Leaves::DestroyedBeforeItsChildren}) {
        SCOPED_TRACE(int(how));
        Log log;
        Root root;
        Recorder kept("kept", log, {});
        kept.attach(&root);
        ASSERT_TRUE(kept.registerInputHandler(0));
        // Held by unique_ptr so that each way of leaving can choose when an element dies. The tree
        // is root, panel, then leaf and inner side by side, with deep below inner.
        auto panel = std::make_unique<ContainerElement>();
        auto inner = std::make_unique<ContainerElement>();
        auto leaf = std::make_unique<Recorder>("leaf", log, Rect{});
        auto deep = std::make_unique<Recorder>("deep", log, Rect{});
        panel->attach(&root);
        inner->attach(panel.get());
        leaf->attach(panel.get());
        deep->attach(inner.get());
        ASSERT_TRUE(leaf->registerInputHandler(0));
        ASSERT_TRUE(deep->registerInputHandler(ContainerElement::FRONT_PRIORITY));
        ASSERT_TRUE(inner->registerInputHandler(0));
        // Handlers from every level are kept in the root's one list: kept, leaf, deep and inner,
        // which is itself a container.
        ASSERT_EQ(root.inputHandlers().size(), 4u);

        if (how == Leaves::Detached) {
            panel->detach();
            // Still a tree of its own, just no longer below the root.
            EXPECT_EQ(deep->root(), panel.get());
        } else if (how == Leaves::Destroyed) {
            // The three elements below the panel are still alive at the checks, so their entries
            // must go with the panel and not through their own destructors.
            panel.reset();
        } else {
            // Parents die before their children here, so each later destructor has to cope with a
            // container that is already gone.
            panel.reset();
            inner.reset();
            leaf.reset();
            deep.reset();
        }
        ASSERT_EQ(root.inputHandlers().size(), 1u);
        EXPECT_EQ(root.inputHandlers().front().element, &kept);
        InputEvent e{INPUT_UP, 0};
        EXPECT_FALSE(root.onInput(e));
        // Had an entry from the lost subtree stayed, it would be logged here or lead to a
        // destroyed element.
        EXPECT_EQ(log, (Log{"kept:input2"}));
    }
}

TEST(InputEvent, KeysCharactersAndTheWheel)
{
    using namespace platform;
    struct KeyCase {
        uint32_t key;
        bool shift, ctrl;
        int32_t code;
    };
    // Ctrl is looked at before Shift: Right gives 16 with Shift alone but 22 with both, and Down
    // gives 18 and 24 in the same way.
    const KeyCase keys[] = {
        {VK_NEXT, false, false, 0},  {VK_PRIOR, false, false, 1}, {VK_UP, false, false, 2},
        {VK_DOWN, false, false, 3},  {VK_RIGHT, false, false, 4}, {VK_LEFT, false, false, 5},
        {VK_HOME, false, false, 10}, {VK_END, false, false, 11},  {0x86, false, false, 12},
        {VK_DELETE, false, false, 14}, {VK_LEFT, true, false, 15}, {VK_RIGHT, true, false, 16},
        {VK_UP, true, false, 17},    {VK_DOWN, true, false, 18},  {VK_HOME, true, false, 19},
        {VK_END, true, false, 20},   {VK_LEFT, false, true, 21},  {VK_RIGHT, true, true, 22},
        {VK_UP, false, true, 23},    {VK_DOWN, true, true, 24},
    };
    for (const KeyCase& k : keys) {
        // Starts with values that no row expects, so a field left unwritten is noticed.
        InputEvent e{99, 7};
        ASSERT_EQ(inputFromKey(k.key, k.shift, k.ctrl, e), InputTranslation::Deliver) << k.key;
        EXPECT_EQ(e.code, k.code) << k.key << " shift " << k.shift << " ctrl " << k.ctrl;
        EXPECT_EQ(e.character, 0);
    }
    InputEvent e;
    EXPECT_EQ(inputFromKey(VK_F1, false, false, e), InputTranslation::Ignore);

    struct CharCase {
        // Unsigned, so 0xE9 stays 233 instead of turning negative where char is signed.
        uint8_t c;
        bool shift;
        InputTranslation result;
        int32_t code;
        uint16_t character;
    };
    // A printable character is delivered as code 32 with the character beside it. The space,
    // although its own value is 32, is a command with code 7 and carries no character.
    const CharCase chars[] = {
        {' ', false, InputTranslation::Deliver, 7, 0},     {8, false, InputTranslation::Deliver, 8, 0},
        {6, false, InputTranslation::Deliver, 12, 0},      {27, false, InputTranslation::Deliver, 13, 0},
        {13, false, InputTranslation::Deliver, 27, 0},     {9, false, InputTranslation::Deliver, 28, 0},
        {9, true, InputTranslation::Deliver, 29, 0},       {'!', false, InputTranslation::Deliver, 32, '!'},
        {0xE9, false, InputTranslation::Deliver, 32, 0xE9}, {24, false, InputTranslation::CloseWindow, 0, 0},
        {1, false, InputTranslation::Ignore, 0, 0},
    };
    for (const CharCase& c : chars) {
        InputEvent ev;
        EXPECT_EQ(inputFromCharacter(c.c, c.shift, ev), c.result) << int(c.c);
        // Only a delivered event is compared; for the other results the zeros in the row are not
        // checked.
        if (c.result == InputTranslation::Deliver) {
            EXPECT_EQ(ev.code, c.code) << int(c.c);
            EXPECT_EQ(ev.character, c.character) << int(c.c);
        }
    }

    // Forward whole notches page up; backward ones (0xFF88 is -120) and
    // partial turns page down.
    EXPECT_EQ(inputFromWheel(120).code, INPUT_PAGE_UP);
    // Two notches give the same event as one: the code does not carry the distance.
    EXPECT_EQ(inputFromWheel(240).code, INPUT_PAGE_UP);
    // The turn arrives as an unsigned 16-bit number: 0xFF88 is 65416, and 65416 - 65536 = -120.
    EXPECT_EQ(inputFromWheel(0xFF88).code, INPUT_PAGE_DOWN);
    EXPECT_EQ(inputFromWheel(60).code, INPUT_PAGE_DOWN);
}
