// Frame sizes come from a book's frameset records or a web page's frameset
// tag: any count, unit and value. The input gives a frameset tree (per
// frame: a unit byte whose high bits nest a frameset, and a little-endian
// size; 0xFF closes a nested frameset), its orientation, scale and bounds.
// Arranged, the frames follow one another from the frameset's start, no
// frame is negative, and frames sharing what fixed frames leave fill the
// frameset exactly when they leave anything.
#include "reader/engine/frames/Frameset.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <memory>
#include <vector>

using engine::Frameset;
using foundation::Rect;

namespace {

class Leaf final : public foundation::WindowElement {
public:
    bool hitTest(const foundation::Point&) override { return false; }
    Rect& arrange(Rect& out, const Rect& available) override
    {
        given = available;
        ++arranged;
        out = available;
        return out;
    }
    int32_t depth() override { return 0; }
    Rect given;
    int arranged = 0;
};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int32_t word()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(byte()) << (8 * i);
        return int32_t(v);
    }
    bool more() const { return at < size; }
};

// Everything made, kept alive past the framesets that point at it.
struct Tree {
    std::vector<std::unique_ptr<Leaf>> leaves;
    std::vector<std::unique_ptr<Frameset>> sets;
};

Frameset* build(Reader& in, Tree& tree, int depth)
{
    auto set = std::make_unique<Frameset>();
    set->setOrientation(in.byte() & 1);
    Frameset* raw = set.get();
    tree.sets.push_back(std::move(set));
    for (int frames = 0; frames < 16 && in.more(); ++frames) {
        const uint8_t unit = in.byte();
        if (unit == 0xFF)
            break;
        const int32_t size = (unit & 0x40) ? in.word() : int32_t(in.byte()) * ((unit & 0x20) ? 7 : 1);
        foundation::WindowElement* child;
        const bool nested = (unit & 0x80) && depth < 4;
        if (nested) {
            child = build(in, tree, depth + 1);
        } else {
            tree.leaves.push_back(std::make_unique<Leaf>());
            child = tree.leaves.back().get();
        }
        fuzzing::check(raw->addFrame(child, foundation::ByteString(), size, unit & 3, nested, true));
    }
    return raw;
}

void checkArranged(const Frameset& set, const Tree& tree)
{
    const Rect b = set.bounds();
    const bool rows = set.orientation() != 0;
    int64_t at = rows ? b.y : b.x;
    int64_t fixed = 0, sum = 0;
    bool shares = false;
    for (uint32_t i = 0; i < set.frameCount(); ++i) {
        const Frameset::Frame& f = set.frame(i);
        Rect r;
        if (f.nested) {
            const auto* inner = static_cast<const Frameset*>(f.child);
            r = inner->bounds();
            checkArranged(*inner, tree);
        } else {
            const auto* leaf = static_cast<const Leaf*>(f.child);
            fuzzing::check(leaf->arranged > 0);
            r = leaf->given;
        }
        const int32_t length = rows ? r.height : r.width;
        fuzzing::check(length >= 0);
        // In order while the positions stay in range.
        if (at <= INT32_MAX)
            fuzzing::check((rows ? r.y : r.x) == int32_t(at));
        fuzzing::check(rows ? (r.x == b.x && r.width == b.width) : (r.y == b.y && r.height == b.height));
        at += length;
        sum += length;
        if (f.unit == engine::FRAME_UNIT_SHARE && f.size > 0)
            shares = true;
        else
            fixed += length;
    }
    const int64_t total = std::max<int32_t>(rows ? b.height : b.width, 0);
    if (shares && fixed < total && fixed < INT32_MAX)
        fuzzing::check(sum == total);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    Reader in{data, size};
    const int32_t scale = int32_t(in.byte()) - 8;
    const Rect bounds{int32_t(in.byte()) - 16, int32_t(in.byte()), in.word() % 5000, in.word() % 5000};
    Tree tree;
    Frameset* top = build(in, tree, 0);
    top->setScale(scale);
    Rect rest;
    top->arrange(rest, bounds);
    checkArranged(*top, tree);
    // Arranged again in another rectangle, and emptied.
    top->arrange(rest, Rect{0, 0, bounds.height, bounds.width});
    checkArranged(*top, tree);
    top->removeFrames();
    fuzzing::check(top->frameCount() == 0);
    return 0;
}
