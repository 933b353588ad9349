// The frameset element: splitting its rectangle by percent, pixels, scale
// and share, placing frames one after another, nested framesets with the
// outer scale, and letting go of frames (kept ones stay alive, the others go
// to the owner or are deleted).
#include "reader/engine/frames/Frameset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace engine {
namespace {

using foundation::ByteString;
using foundation::Rect;

// A frame that remembers the rectangle it was given.
class Probe final : public foundation::WindowElement {
public:
    explicit Probe(bool* destroyed = nullptr) : destroyed_(destroyed) {}
    ~Probe() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }
    bool hitTest(const foundation::Point&) override { return false; }
    Rect& arrange(Rect& out, const Rect& available) override
    {
        // Copied before out is written, so the record is right even if both parameters refer to
        // one object. The rectangle handed back has height 0, as the probe takes all the space.
        given = available;
        ++arranged;
        out = Rect{available.x, available.bottom(), available.width, 0};
        return out;
    }
    int32_t depth() override { return 0; }

    Rect given;
    int arranged = 0;

private:
    // Not owned and may be null; the flag has to outlive the probe.
    bool* destroyed_;
};

struct Released {
    bool nested;
    foundation::WindowElement* element;
};

class RecordingOwner final : public FrameOwner {
public:
    // Only notes the call and deletes nothing, so a test with this owner can keep its frames on
    // the stack.
    void releaseFrame(bool nested, foundation::WindowElement* element) override
    {
        released.push_back({nested, element});
    }
    std::vector<Released> released;
};

struct FrameSize {
    int32_t unit;
    int32_t size;
};

TEST(Frameset, SplitsByUnit)
{
    // Orientation 1 splits the height from the top down, and 0 splits the width from left to
    // right. sizes holds what each frame gets in that direction, in the order of adding.
    struct Case {
        const char* what;
        int32_t orientation;
        Rect bounds;
        int32_t scale;
        std::vector<FrameSize> frames;
        std::vector<int32_t> sizes;
    };
    // Percent, pixels and scale are taken first, and the shares divide what is left, with the
    // rounding remainder going to the last: of 50, shares 1 and 2 get 16 and 34. Fixed frames of
    // 150 in 100 leave 0 and not -50. Shares adding up to 0 must not become a divisor, and the 90
    // left over go to nobody. A share of -5 counts as 0, so the share of 1 beside it gets all 100.
    // The product 0x7FFFFFFF * 0x7FFFFFFF stops at the largest int32_t.
    const Case cases[] = {
        {"30 percent and share 1 in rows of 200",
         1,
         {0, 0, 50, 200},
         0,
         {{FRAME_UNIT_PERCENT, 30}, {FRAME_UNIT_SHARE, 1}},
         {60, 140}},
        {"shares 1, 1, 1 in columns of 100",
         0,
         {0, 0, 100, 10},
         0,
         {{FRAME_UNIT_SHARE, 1}, {FRAME_UNIT_SHARE, 1}, {FRAME_UNIT_SHARE, 1}},
         {33, 33, 34}},
        {"bars of pixels around a share",
         1,
         {0, 0, 10, 400},
         0,
         {{FRAME_UNIT_PIXELS, 38}, {FRAME_UNIT_SHARE, 1}, {FRAME_UNIT_PIXELS, 50}},
         {38, 312, 50}},
        {"multiples of the scale", 0, {0, 0, 100, 10}, 12, {{FRAME_UNIT_SCALE, 3}, {FRAME_UNIT_SHARE, 1}}, {36, 64}},
        {"unequal shares, the remainder to the last",
         0,
         {0, 0, 100, 10},
         0,
         {{FRAME_UNIT_PERCENT, 50}, {FRAME_UNIT_SHARE, 1}, {FRAME_UNIT_SHARE, 2}},
         {50, 16, 34}},
        {"shares adding up to 0 get nothing",
         0,
         {0, 0, 100, 10},
         0,
         {{FRAME_UNIT_SHARE, 0}, {FRAME_UNIT_SHARE, 0}, {FRAME_UNIT_PIXELS, 10}},
         {0, 0, 10}},
        {"fixed frames larger than the frameset leave no rest",
         0,
         {0, 0, 100, 10},
         0,
         {{FRAME_UNIT_PIXELS, 150}, {FRAME_UNIT_SHARE, 1}},
         {150, 0}},
        {"negative sizes count as 0",
         0,
         {0, 0, 100, 10},
         0,
         {{FRAME_UNIT_PIXELS, int32_t(0x80000000)}, {FRAME_UNIT_SHARE, -5}, {FRAME_UNIT_SHARE, 1}},
         {0, 0, 100}},
        {"an unknown unit takes nothing", 0, {0, 0, 100, 10}, 0, {{9, 40}, {FRAME_UNIT_SHARE, 1}}, {0, 100}},
        {"huge sizes stay in range",
         0,
         {0, 0, 100, 10},
         0x7FFFFFFF,
         {{FRAME_UNIT_SCALE, 0x7FFFFFFF}, {FRAME_UNIT_PERCENT, 0x7FFFFFFF}, {FRAME_UNIT_SHARE, 1}},
         {0x7FFFFFFF, 0x7FFFFFFF, 0}},
    };
    for (const Case& c : cases) {
        Frameset set;
        set.setOrientation(c.orientation);
        set.setScale(c.scale);
        std::vector<Probe*> probes;
        for (const FrameSize& f : c.frames) {
            // Added with keep false to a set without an owner, the probe is deleted along with the
            // set, so these pointers are good only within the loop body.
            probes.push_back(new Probe);
            ASSERT_TRUE(set.addFrame(probes.back(), ByteString(), f.size, f.unit, false, false)) << c.what;
        }
        set.setBounds(c.bounds);
        std::vector<int32_t> sizes;
        for (Probe* p : probes)
            sizes.push_back(c.orientation ? p->given.height : p->given.width);
        EXPECT_EQ(sizes, c.sizes) << c.what;
    }
}

TEST(Frameset, PlacesFramesOneAfterAnotherAcrossTheWholeExtent)
{
    for (int32_t orientation : {1, 0}) {
        Frameset set;
        set.setOrientation(orientation);
        auto* a = new Probe;
        auto* b = new Probe;
        auto* c = new Probe;
        set.addFrame(a, ByteString(), 20, FRAME_UNIT_PIXELS, false, false);
        set.addFrame(b, ByteString(), 1, FRAME_UNIT_SHARE, false, false);
        set.addFrame(c, ByteString(), 30, FRAME_UNIT_PIXELS, false, false);
        // As rows, b gets 100 - 20 - 30 = 50 and the tops are 20, 40 and 90. As columns it gets
        // 200 - 20 - 30 = 150 and the left edges are 10, 30 and 180. The other extent isn't
        // divided.
        set.setBounds(Rect{10, 20, 200, 100});
        if (orientation) {
            EXPECT_EQ(a->given, (Rect{10, 20, 200, 20}));
            EXPECT_EQ(b->given, (Rect{10, 40, 200, 50}));
            EXPECT_EQ(c->given, (Rect{10, 90, 200, 30}));
        } else {
            EXPECT_EQ(a->given, (Rect{10, 20, 20, 100}));
            EXPECT_EQ(b->given, (Rect{30, 20, 150, 100}));
            EXPECT_EQ(c->given, (Rect{180, 20, 30, 100}));
        }
    }
}

TEST(Frameset, NestedFramesetsInheritTheScale)
{
    Frameset outer;
    outer.setOrientation(1);
    outer.setScale(10);
    auto* inner = new Frameset;
    inner->setOrientation(0);
    auto* scaled = new Probe;
    auto* rest = new Probe;
    ASSERT_TRUE(inner->addFrame(scaled, ByteString(), 2, FRAME_UNIT_SCALE, false, false));
    ASSERT_TRUE(inner->addFrame(rest, ByteString(), 1, FRAME_UNIT_SHARE, false, false));
    auto* top = new Probe;
    ASSERT_TRUE(outer.addFrame(top, ByteString(), 3, FRAME_UNIT_SCALE, false, false));
    ASSERT_TRUE(outer.addFrame(inner, ByteString(), 1, FRAME_UNIT_SHARE, true, false));
    // The scale has to reach inner before its frames are placed, since inner was never given one
    // of its own. The top row takes 3 * 10 = 30 and leaves 70 for inner, where the scaled frame
    // takes 2 * 10 = 20 of the width and the rest gets 80.
    outer.setBounds(Rect{0, 0, 100, 100});
    EXPECT_EQ(inner->scale(), 10);
    EXPECT_EQ(top->given, (Rect{0, 0, 100, 30}));
    EXPECT_EQ(inner->bounds(), (Rect{0, 30, 100, 70}));
    EXPECT_EQ(scaled->given, (Rect{0, 30, 20, 70}));
    EXPECT_EQ(rest->given, (Rect{20, 30, 80, 70}));
}

TEST(Frameset, RelayoutAndArrangeUseTheRectangle)
{
    Frameset set;
    auto* a = new Probe;
    set.addFrame(a, ByteString(), 1, FRAME_UNIT_SHARE, false, false);
    Rect left;
    set.arrange(left, Rect{5, 5, 40, 60});
    EXPECT_TRUE(left.isEmpty());
    EXPECT_EQ(set.bounds(), (Rect{5, 5, 40, 60}));
    EXPECT_EQ(a->given, (Rect{5, 5, 40, 60}));
    auto* b = new Probe;
    set.addFrame(b, ByteString(), 20, FRAME_UNIT_PIXELS, false, false);
    // relayout() takes no rectangle and works from the bounds that arrange() stored. No
    // orientation was set, and the height is what gets divided: b takes 20 of the 60, a keeps 40,
    // and b starts at 5 + 40 = 45.
    set.relayout();
    EXPECT_EQ(a->given, (Rect{5, 5, 40, 40}));
    EXPECT_EQ(b->given, (Rect{5, 45, 40, 20}));
}

TEST(Frameset, AddedFramesKeepTheirDetails)
{
    Frameset set;
    Probe main;
    ASSERT_TRUE(set.addFrame(&main, ByteString::fromCString("_main"), 1, FRAME_UNIT_SHARE, false, true));
    EXPECT_EQ(main.parent(), &set);
    ASSERT_EQ(set.frameCount(), 1u);
    const Frameset::Frame& f = set.frame(0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.name.data()), f.name.length()), "_main");
    EXPECT_EQ(f.size, 1);
    EXPECT_EQ(f.unit, FRAME_UNIT_SHARE);
    EXPECT_FALSE(f.nested);
    EXPECT_TRUE(f.keep);
    EXPECT_EQ(f.child, &main);
    EXPECT_FALSE(set.addFrame(nullptr, ByteString(), 1, FRAME_UNIT_SHARE, false, false));
    // main is declared after set and so destroyed first. Emptying the set here keeps it from
    // reaching a dead element in its own destructor.
    set.removeFrames();
}

TEST(Frameset, RemoveFramesTellsTheOwnerOfFramesNotKept)
{
    // Declared before the set, which holds a pointer to it, so that it is still there when the set
    // is destroyed.
    RecordingOwner owner;
    Frameset set(&owner);
    Probe main;
    Probe view;
    Probe innerView;
    Probe innerKept;
    // Has no owner of its own, yet its frames are reported to the owner of the outer set.
    Frameset inner;
    set.addFrame(&main, ByteString(), 1, FRAME_UNIT_SHARE, false, true);
    set.addFrame(&view, ByteString(), 10, FRAME_UNIT_PIXELS, false, false);
    inner.addFrame(&innerView, ByteString(), 1, FRAME_UNIT_SHARE, false, false);
    inner.addFrame(&innerKept, ByteString(), 1, FRAME_UNIT_SHARE, false, true);
    set.addFrame(&inner, ByteString(), 1, FRAME_UNIT_SHARE, true, false);

    set.removeFrames();
    EXPECT_EQ(set.frameCount(), 0u);
    EXPECT_EQ(inner.frameCount(), 0u);
    ASSERT_EQ(owner.released.size(), 3u);
    // The frames of a nested frameset are released before the frameset itself, so by the time the
    // owner receives inner it is already empty. main and innerKept are kept and not reported,
    // which leaves three of the five.
    EXPECT_EQ(owner.released[0].element, &view);
    EXPECT_FALSE(owner.released[0].nested);
    EXPECT_EQ(owner.released[1].element, &innerView);
    EXPECT_FALSE(owner.released[1].nested);
    EXPECT_EQ(owner.released[2].element, &inner);
    EXPECT_TRUE(owner.released[2].nested);
    // Kept frames lose their parent just like released ones, so none of them points back to a set
    // that has let go of it.
    const std::vector<foundation::WindowElement*> all = {&main, &view, &innerView, &innerKept, &inner};
    for (foundation::WindowElement* e : all)
        EXPECT_EQ(e->parent(), nullptr);
    EXPECT_TRUE(set.children().empty());
}

TEST(Frameset, WithoutOwnerFramesNotKeptAreDeleted)
{
    bool keptGone = false, droppedGone = false, nestedGone = false;
    // Lives outside the block below and so outlasts the set. Its flag is declared before it,
    // because its destructor writes there at the end of the test.
    Probe kept(&keptGone);
    {
        // Nothing calls removeFrames() here: leaving the block destroys the set, and that alone
        // has to delete the dropped probe and inner, which in turn deletes its own probe.
        Frameset set;
        auto* inner = new Frameset;
        inner->addFrame(new Probe(&nestedGone), ByteString(), 1, FRAME_UNIT_SHARE, false, false);
        set.addFrame(&kept, ByteString(), 1, FRAME_UNIT_SHARE, false, true);
        set.addFrame(new Probe(&droppedGone), ByteString(), 1, FRAME_UNIT_SHARE, false, false);
        set.addFrame(inner, ByteString(), 1, FRAME_UNIT_SHARE, true, false);
    }
    EXPECT_FALSE(keptGone);
    EXPECT_TRUE(droppedGone);
    EXPECT_TRUE(nestedGone);
    EXPECT_EQ(kept.parent(), nullptr);
}

} // namespace
} // namespace engine
