// The step checkpoints against a plain model that keeps every checkpoint's
// whole state and stack: pushes that share the last state or stack or save
// their own, pops, drops from the front and clears in long random runs, so
// that the storage of dropped checkpoints is reused many times over, and
// moves of the whole set between pushes.
#include "support/InMemorySource.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/layout/StepCheckpoints.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace engine;
using engine::testing::InMemorySource;

namespace {

// Stacks told apart by their depth: from HTML alone to BODY with count
// DIVs open.
std::vector<ElementStack> stacksOfEveryDepth(uint32_t count)
{
    std::string text = "<html><body>";
    for (uint32_t i = 0; i < count; ++i)
        text += "<div>";
    InMemorySource source(text);
    MarkupParser parser;
    parser.attach(&source, 0);
    std::vector<ElementStack> stacks;
    ElementStack stack;
    for (int kind; (kind = parser.nextToken()) != TOKEN_END; parser.releaseToken()) {
        if (kind == TOKEN_TAG && stack.push(parser))
            stacks.emplace_back().copyFrom(stack);
    }
    parser.releaseToken();
    return stacks;
}

std::vector<uint8_t> bytesOf(const foundation::ByteStream& s)
{
    std::vector<uint8_t> b(s.size());
    s.bytes().readRange(0, b.data(), s.size());
    return b;
}

struct Expected {
    std::vector<uint8_t> state;
    uint64_t version = 0; // that of the state it names
    uint32_t depth = 0;
};

} // namespace

TEST(StepCheckpoints, EveryCheckpointGivesBackItsStateAndElements)
{
    const std::vector<ElementStack> stacks = stacksOfEveryDepth(6);
    ASSERT_GE(stacks.size(), 3u);
    StepCheckpoints checkpoints;
    std::deque<Expected> model;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    uint64_t version = 1;
    uint32_t resumeAt = 100;
    size_t shared = 0, saved = 0;
    for (int step = 0; step < 20000; ++step) {
        const uint32_t op = next(20);
        if (op < 14) {
            // Mostly the same version (only the position moves), now and
            // then a new one or a source that cannot tell.
            const uint32_t kind = next(10);
            const uint64_t v = kind < 7 ? version : kind < 9 ? ++version : 0;
            resumeAt += 1 + next(9);
            const ElementStack& stack = stacks[next(uint32_t(stacks.size()))];
            const bool shareElements = next(3) != 0;
            Expected e;
            e.depth = shareElements && !model.empty() ? model.back().depth : stack.depth();
            foundation::ByteStream* fill = checkpoints.push(stack, shareElements, v, resumeAt);
            const bool shares = v != 0 && !model.empty() && model.back().version == v;
            ASSERT_EQ(fill == nullptr, shares) << "step " << step;
            if (shares) {
                e.state = model.back().state;
                ++shared;
            } else {
                ASSERT_EQ(fill->size(), 0u);
                e.state.resize(8 + 4 * next(5));
                for (uint8_t& b : e.state)
                    b = uint8_t(next(256));
                ++saved;
            }
            // A source that tells its version begins its state with where
            // it resumes.
            if (v != 0)
                foundation::writeU32BE(e.state.data(), resumeAt);
            if (fill) {
                ASSERT_TRUE(fill->writeBytes(e.state.data(), uint32_t(e.state.size())));
            }
            e.version = v;
            checkpoints.back().position = resumeAt;
            model.push_back(e);
        } else if (op < 16 && !model.empty()) {
            checkpoints.popBack();
            model.pop_back();
        } else if (op < 19 && !model.empty()) {
            const size_t n = next(uint32_t(model.size()) + 1);
            checkpoints.dropFront(n);
            model.erase(model.begin(), model.begin() + std::ptrdiff_t(n));
        } else if (op == 19 && next(8) == 0) {
            checkpoints.clear();
            model.clear();
        } else if (op == 19) {
            // Lent to a page and given back, as the engine does, the
            // storage moving along; the one left behind serves another
            // page meanwhile, with room of its own.
            StepCheckpoints lent(std::move(checkpoints));
            ASSERT_TRUE(checkpoints.empty());
            const uint64_t v = ++version;
            for (uint32_t n = 1 + next(100), i = 0; i < n; ++i) {
                if (foundation::ByteStream* fill = checkpoints.push(stacks[0], true, v, resumeAt + i)) {
                    ASSERT_EQ(i, 0u);
                    ASSERT_TRUE(fill->writeBytes("\0\0\0\0", 4));
                }
            }
            checkpoints.clear();
            checkpoints = std::move(lent);
        }
        ASSERT_EQ(checkpoints.size(), model.size()) << "step " << step;
        for (size_t i = 0; i < model.size(); ++i) {
            const StepCheckpoint& c = checkpoints[i];
            foundation::ByteStream out;
            ASSERT_TRUE(checkpoints.stateOf(c, out)) << "step " << step << ", checkpoint " << i;
            ASSERT_EQ(bytesOf(out), model[i].state) << "step " << step << ", checkpoint " << i;
            EXPECT_EQ(out.position(), 0u);
            uint32_t at = 0;
            ASSERT_TRUE(checkpoints.resumePositionOf(c, at));
            EXPECT_EQ(at, foundation::readU32BE(model[i].state.data()));
            ASSERT_EQ(checkpoints.elementsOf(c).depth(), model[i].depth) << "step " << step << ", checkpoint " << i;
        }
        if (!model.empty()) {
            // The same state resuming elsewhere changes only its first word.
            foundation::ByteStream moved;
            ASSERT_TRUE(checkpoints.stateResumingAt(checkpoints.back(), 7, moved));
            std::vector<uint8_t> expected = model.back().state;
            foundation::writeU32BE(expected.data(), 7);
            ASSERT_EQ(bytesOf(moved), expected);
        }
    }
    // Both kinds of push were taken often.
    EXPECT_GT(shared, 1000u);
    EXPECT_GT(saved, 1000u);
}
