// Evaluation of compiled requests against a data document: each step builds
// the candidates of every context node (parent, self, child or descendant
// elements, a nested request) and its subscript picks from them. Context
// sets are kept free of repeats between steps, so chains of descendant
// steps stay polynomial; the final set is sorted into document order.
#include "feedloom/core/XslParser.h"

#include "platform/system/Random.h"

#include <algorithm>
#include <vector>

namespace feedloom {

using foundation::XmlParser;

namespace {

// Runs a compiled request against a data document and hands back the indexes of the nodes it
// selects. evaluateRequest sets up an Evaluator, whose request method walks the chain of steps
// with path; for each context node, collect gathers the candidates and pick applies the subscript.
// Groups and unions go back through request with a greater depth, so their parts arrive sorted and
// free of repeats. The parser's loop and request counters are read on the way, and the request's
// own counter advances only after the walk.
constexpr int kMaxNesting = 200;

void sortUnique(std::vector<int32_t>& set)
{
    if (set.size() < 2)
        return;
    // std::unique drops only neighbouring repeats, so the sort has to come first; ascending index
    // is document order.
    std::stable_sort(set.begin(), set.end());
    set.erase(std::unique(set.begin(), set.end()), set.end());
}

} // namespace

struct XslParser::Evaluator {
    XslParser& parser;
    XmlParser& data;
    int32_t contextId;
    int32_t line;
    // Nested groups and unions share the slot of the outermost request, so every #any within one
    // evaluation sees the same count.
    int32_t slot;

    void record(int32_t code) { parser.setError(code, line, contextId); }

    const XslRequestNode* step(int32_t index) const { return parser.requestNode(index); }

    bool validData(int32_t node) const { return node >= 0 && uint32_t(node) < data.nodeCount(); }

    // A request evaluated from one node: the path, then sorted.
    void request(int32_t root, int32_t context, int32_t axis, std::vector<int32_t>& out, int depth)
    {
        // Emptied before any early return, so a caller may reuse its vector and a part that failed
        // to compile (-2) gives an empty set instead of stale nodes.
        out.clear();
        if (root < 0 || !step(root))
            return;
        // The compiler's limit does not cover this depth: each further subscript in "a[0][0][0]"
        // wraps another group without a nested compile call.
        if (depth > kMaxNesting) {
            record(XSL_ERROR_EVALUATION);
            return;
        }
        path(root, context, axis, out, depth);
        sortUnique(out);
    }

    void path(int32_t first, int32_t context, int32_t axis, std::vector<int32_t>& out, int depth)
    {
        std::vector<int32_t> contexts;
        // With context -1 an ordinary first step finds nothing, but a path beginning with a slash
        // still works, since the root step needs no context.
        if (context != -1)
            contexts.push_back(context);
        std::vector<int32_t> candidates;
        int32_t current = first;
        // A path is at most as long as the array; a damaged link ends it.
        for (uint32_t steps = 0; steps <= parser.requestCount(); ++steps) {
            const XslRequestNode* s = step(current);
            if (!s)
                return;
            out.clear();
            if (s->kind == XSL_STEP_ROOT) {
                // Added once whatever the number of contexts, so a root step restarts the path at
                // the document node.
                out.push_back(0);
            } else {
                for (const int32_t node : contexts) {
                    candidates.clear();
                    if (!collect(*s, node, axis, candidates, depth))
                        return;
                    // The subscript applies per context node: "a/b[0]" gives the first b of every
                    // a, while "(a/b)[0]" evaluates the whole path as one set and gives a single
                    // b.
                    pick(*s, candidates, out);
                }
            }
            // Takes effect in the next round: the axis passed in serves the first step, and each
            // later step uses the one stored on the step before it.
            axis = s->axis;
            if (s->next == -1)
                return;
            contexts = out;
            // Without this, nodes reached by several routes would be expanded again at each step,
            // and their number could multiply along a chain of "//".
            sortUnique(contexts);
            current = s->next;
        }
    }

    // False after error 42.
    bool collect(const XslRequestNode& s, int32_t node, int32_t axis, std::vector<int32_t>& out, int depth)
    {
        if (!validData(node))
            return true;
        switch (s.kind) {
        case XSL_STEP_PARENT: {
            const int32_t parent = data.node(node).parent;
            // Going up from a node without a valid parent adds nothing and is no error.
            if (validData(parent))
                out.push_back(parent);
            return true;
        }
        case XSL_STEP_SELF:
            out.push_back(node);
            return true;
        case XSL_STEP_ANY:
        case XSL_STEP_NAME:
            elements(s, node, axis, out);
            return true;
        // A node that both sides select is entered twice here; the request around it removes the
        // repeat before an outer subscript counts, so "(a|a)[1]" is the second distinct a.
        case XSL_STEP_UNION: {
            std::vector<int32_t> part;
            request(s.inner, node, axis, part, depth + 1);
            out.insert(out.end(), part.begin(), part.end());
            request(s.right, node, axis, part, depth + 1);
            out.insert(out.end(), part.begin(), part.end());
            return true;
        }
        case XSL_STEP_GROUP:
            request(s.inner, node, axis, out, depth + 1);
            return true;
        default:
            record(XSL_ERROR_EVALUATION);
            return false;
        }
    }

    void elements(const XslRequestNode& s, int32_t node, int32_t axis, std::vector<int32_t>& out)
    {
        auto keep = [&](int32_t element) {
            if (s.kind == XSL_STEP_ANY || data.node(element).text.equalsNoCaseString(s.name))
                out.push_back(element);
        };
        if (axis == XSL_AXIS_CHILDREN) {
            // nextChildElement is given only the parent, so the document itself remembers the
            // place; keep must not start another walk over children in between.
            for (int32_t e = data.firstChildElement(node); e >= 0; e = data.nextChildElement(node))
                keep(e);
        } else if (axis == XSL_AXIS_DESCENDANTS) {
            for (int32_t e = data.firstChildElement(node); e >= 0; e = data.nextElement(node, e))
                keep(e);
        }
    }

    // Positions count from 0 among the candidates of one context node. A plain position beyond the
    // last adds nothing, and a modular one wraps.
    void pick(const XslRequestNode& s, const std::vector<int32_t>& candidates, std::vector<int32_t>& out)
    {
        const uint64_t k = candidates.size();
        auto one = [&](uint64_t position, bool modular) {
            if (modular) {
                if (k > 0)
                    out.push_back(candidates[size_t(position % k)]);
            } else if (position < k) {
                out.push_back(candidates[size_t(position)]);
            }
        };
        switch (s.subscript) {
        case XSL_SUB_NONE:
            out.insert(out.end(), candidates.begin(), candidates.end());
            break;
        case XSL_SUB_INDEX:
            one(s.firstNumber, s.modular);
            break;
        case XSL_SUB_RANDOM:
            // The guard is needed here because the remainder is taken before one can test for an
            // empty set.
            if (k > 0)
                one(uint32_t(platform::nextRandom()) % k, false);
            break;
        case XSL_SUB_LOOP:
            one(parser.loopCounter(s.loop), s.modular);
            break;
        case XSL_SUB_RANGE:
            // Both ends are included and the candidates limit the upper one: "[1..9]" on four
            // gives 1, 2 and 3, and "[3..1]" gives nothing.
            for (uint64_t i = s.firstNumber; i < k && i <= s.secondNumber; ++i)
                out.push_back(candidates[size_t(i)]);
            break;
        case XSL_SUB_FROM:
            if (s.modular) {
                // Takes each candidate once from a wrapped start: for "[{6..}]" on four, 6 % 4 = 2
                // and the positions are 2, 3, 0, 1. With no candidates the loop body, and so the
                // division by k, is never reached.
                for (uint64_t i = 0; i < k; ++i)
                    out.push_back(candidates[size_t((s.firstNumber % k + i) % k)]);
            } else {
                for (uint64_t i = s.firstNumber; i < k; ++i)
                    out.push_back(candidates[size_t(i)]);
            }
            break;
        case XSL_SUB_LAST:
            if (k > 0)
                out.push_back(candidates.back());
            break;
        case XSL_SUB_ANY:
            // On three candidates "[{#any}]" picks 0, 1, 2 and then 0 again over successive
            // evaluations of the request.
            one(parser.requestCounter(slot), s.modular);
            break;
        case XSL_SUB_REQUEST:
            record(XSL_ERROR_NOT_IMPLEMENTED);
            break;
        default:
            record(XSL_ERROR_EVALUATION);
            break;
        }
    }
};

void XslParser::evaluateRequest(int32_t contextId, int32_t line, XmlParser& data, int32_t request, int32_t contextNode,
                                foundation::Storage<int32_t>& result, int32_t counterSlot, int32_t axis)
{
    const bool topLevel = counterSlot == -1;
    if (topLevel)
        counterSlot = request;
    // Such a call leaves the request counter as it was, so a failed document does not use up a
    // turn of #any.
    if (request < 0 || !requestNode(request) || data.errorCode != 0 || result.errors.errorCode != 0) {
        result.reset(0);
        return;
    }
    Evaluator evaluator{*this, data, contextId, line, counterSlot};
    std::vector<int32_t> selected;
    evaluator.request(request, contextNode, axis, selected, 0);
    if (topLevel) {
        // Advanced after the evaluation, so the first one reads 0, and also when nothing was
        // selected.
        if (counterSlot >= 0 && uint32_t(counterSlot) < requestCounters_.count())
            ++*requestCounters_.at(uint32_t(counterSlot));
        // The set is sorted without repeats, so the document node, index 0, can only stand in
        // front, and only once.
        if (!selected.empty() && selected.front() == 0)
            selected.erase(selected.begin());
    }
    if (!result.reset(uint32_t(selected.size())))
        return;
    for (const int32_t node : selected)
        result.append(node);
}

} // namespace feedloom
