// The xsl: instructions of the rendering templates. Each reads its
// attributes from the element's attribute children, selects data nodes with
// the element's compiled request (or takes the context node) and appends
// what it produces under the output's document node.
#include "feedloom/pipeline/XslRenderer.h"

#include "feedloom/core/Url.h"
#include "feedloom/pipeline/EngineText.h"

namespace feedloom {

using foundation::String;
using foundation::XmlNode;
using foundation::XmlParser;

namespace {

// Links a copied node to node 0 in both directions. Parent field and child list are separate, so
// with only one of them set the node would be lost to a walk up or a walk down the tree. A
// negative index means nothing was copied and leaves the output as it was.
void linkUnderDocument(XmlParser& out, int32_t copy)
{
    if (copy < 0)
        return;
    out.node(copy).parent = 0;
    out.node(0).children.append(copy);
}

// "max-char": the digits at the start of the value (after blanks), 0 when
// there are none; -1 without the attribute.
int32_t budgetOf(XmlParser& parser, int32_t element)
{
    String value;
    if (!parser.getAttribute(element, "max-char", value))
        return -1;
    int32_t budget = 0;
    // Text without leading digits becomes 0, which spent() treats as used up at once. That is not
    // the same as a missing attribute, whose -1 means no limit.
    if (!readCount(value, budget))
        budget = 0;
    return budget;
}

// The -1 is tested first because as an unsigned number it would be the largest limit, not the
// absence of one. With a limit of 10, a counter of 9 leaves room and 10 ends the output; a limit
// of 0 is spent before the first node.
bool spent(int32_t limit, int32_t counter)
{
    return limit != -1 && uint32_t(counter) >= uint32_t(limit);
}

// Both numbers go by reference, so whatever copySubtreeLimited() writes to them carries over to
// the next node and the next spent() test. The copy still has to be attached with
// linkUnderDocument().
int32_t copyNode(XmlParser& out, XmlParser& data, int32_t node, int32_t& limit, int32_t& counter)
{
    return limit == -1 ? out.copySubtree(data, node) : out.copySubtreeLimited(data, node, limit, counter);
}

} // namespace

// The first attribute bearing either name decides, so when an element has both, their order in the
// template matters. On false, request is left untouched.
bool XslRenderer::requestOf(int32_t element, const char* name, const char* other, int32_t& request)
{
    XmlNode& e = node(element);
    for (uint32_t c = 0; c < e.children.count(); ++c) {
        const int32_t child = *node(element).children.get(c);
        if (child < 0 || uint32_t(child) >= nodeCount())
            continue;
        XmlNode& a = node(child);
        if (a.kind != foundation::XML_ATTRIBUTE)
            continue;
        if (a.name().equalsNoCase(name) || (other && a.name().equalsNoCase(other))) {
            request = a.requestIndex;
            return true;
        }
    }
    return false;
}

// The reason for a failure is recorded here or in isElement(), so callers just return. They do so
// before running any children, hence an instruction without a request produces nothing at all.
bool XslRenderer::requiredRequest(int32_t element, int32_t& request)
{
    if (!isElement(element))
        return false;
    if (!requestOf(element, "select", "select-log", request)) {
        record(element, true, RENDER_WARNING_NO_SELECT);
        return false;
    }
    return true;
}

// The result is handed over as a vector of its own, so the set stays fixed while the children of
// the instruction run further requests.
XslRenderer::NodeSet XslRenderer::evaluate(XmlParser& data, int32_t element, int32_t request, int32_t context)
{
    foundation::Storage<int32_t> result;
    XmlNode& e = node(element);
    evaluateRequest(e.text.contextId(), e.line, data, request, context, result, -1, XSL_AXIS_CHILDREN);
    NodeSet set;
    for (uint32_t i = 0; i < result.count(); ++i)
        set.push_back(*result.get(i));
    return set;
}

XslRenderer::NodeSet XslRenderer::nodeSet(XmlParser& data, int32_t element, int32_t context, const char* name,
                                          const char* other)
{
    int32_t request = -1;
    if (requestOf(element, name, other, request))
        return evaluate(data, element, request, context);
    // Context 0 is the document node and -1 is no node. Neither stands in for a missing request;
    // the set is then empty.
    if (context != 0 && context != -1)
        return NodeSet{context};
    return NodeSet{};
}

// Copies each selected node itself, where valueOf() copies only what is inside it. One budget
// spans the whole set, as the counter is not reset between nodes. The children run afterwards in
// the same context, even when nothing was selected.
void XslRenderer::copyInstruction(XmlParser& data, XmlParser& out, int32_t element, int32_t context)
{
    if (!isElement(element))
        return;
    int32_t limit = budgetOf(*this, element);
    int32_t counter = 0;
    for (const int32_t n : nodeSet(data, element, context, "select", "select-log")) {
        if (spent(limit, counter))
            break;
        linkUnderDocument(out, copyNode(out, data, n, limit, counter));
    }
    execute(data, out, element, context);
}

// Works on the children of the selected nodes: for a node holding the text A and an element b, A
// and b are copied but not the node around them. With "no-tags" the texts below each child are
// stripped and gathered into a single output text instead.
void XslRenderer::valueOf(XmlParser& data, XmlParser& out, int32_t element, int32_t context)
{
    if (!isElement(element))
        return;
    int32_t limit = budgetOf(*this, element);
    int32_t counter = 0;
    String filter;
    const bool noTags = getAttribute(element, "html-filter", filter) && filter.equalsNoCase("no-tags");
    int32_t joined = -1; // the one output text of the tag removal
    for (const int32_t n : nodeSet(data, element, context, "select", "select-log")) {
        // A budget of 0 has to stop both branches here, because the tag removal below does not go
        // through spent().
        if (limit == 0)
            break;
        for (uint32_t c = 0; c < data.node(n).children.count(); ++c) {
            const int32_t child = *data.node(n).children.get(c);
            if (child < 0 || uint32_t(child) >= data.nodeCount() ||
                data.node(child).kind == foundation::XML_ATTRIBUTE)
                continue;
            if (!noTags) {
                // Leaves only the child loop. The counter lives on across nodes, so the next node
                // meets the same test.
                if (spent(limit, counter))
                    break;
                linkUnderDocument(out, copyNode(out, data, child, limit, counter));
                continue;
            }
            foundation::Storage<int32_t> texts;
            data.collectTextNodes(texts, data, child);
            for (uint32_t t = 0; t < texts.count(); ++t) {
                foundation::MarkedString source;
                source.assignFrom(data.node(*texts.get(t)).text);
                String piece;
                piece.adoptEncodingOf(source);
                foundation::stripTags(source, piece);
                piece.selectAll();
                // The first piece creates the output node and sets its encoding; later pieces are
                // fitted to it before they are appended. As joined outlives the node loop, the
                // texts of several selected nodes end up in one output node.
                if (joined < 0) {
                    joined = out.addTextNode(0, piece);
                    continue;
                }
                String& target = out.node(joined).text;
                matchEncoding(piece, target);
                target.append(piece);
                target.selectAll();
            }
        }
    }
    execute(data, out, element, context);
}

// For xsl:if-exist wanted is true: a set with nodes gives false != true and the children run. For
// xsl:if-not-exist an empty set gives true != false. The children keep the original context, not a
// node that was found.
void XslRenderer::ifExist(XmlParser& data, XmlParser& out, int32_t element, int32_t context, bool wanted)
{
    int32_t request = -1;
    if (!requiredRequest(element, request))
        return;
    if (evaluate(data, element, request, context).empty() != wanted)
        execute(data, out, element, context);
}

// The counter is raised only after a pass, so the children run under the zero-based number of
// their pass: 0, 1 and 2 for three nodes, with 3 left behind at the end.
void XslRenderer::forEach(XmlParser& data, XmlParser& out, int32_t element, int32_t context)
{
    int32_t request = -1;
    if (!requiredRequest(element, request))
        return;
    const NodeSet set = evaluate(data, element, request, context);
    const int32_t loop = node(element).loopIndex;
    setLoopCounter(loop, 0);
    for (const int32_t n : set) {
        execute(data, out, element, n);
        setLoopCounter(loop, loopCounter(loop) + 1);
    }
}

// Runs the children once, with the first selected node as their context. Further nodes are
// ignored, and no loop counter is touched.
void XslRenderer::contextInstruction(XmlParser& data, XmlParser& out, int32_t element, int32_t context)
{
    int32_t request = -1;
    if (!requiredRequest(element, request))
        return;
    const NodeSet set = evaluate(data, element, request, context);
    if (!set.empty())
        execute(data, out, element, set.front());
}

namespace {

// The first text child of the nodes, in order; -1 when there is none.
int32_t firstTextChild(XmlParser& data, const std::vector<int32_t>& nodes, int32_t* holder)
{
    // Nodes without a text child are passed over, so the text may belong to a later node than the
    // first. The holder tells which one, and keeps the caller's value when no text is found.
    for (const int32_t n : nodes) {
        for (uint32_t c = 0; c < data.node(n).children.count(); ++c) {
            const int32_t child = *data.node(n).children.get(c);
            if (child >= 0 && uint32_t(child) < data.nodeCount() && data.node(child).kind == foundation::XML_TEXT) {
                if (holder)
                    *holder = n;
                return child;
            }
        }
    }
    return -1;
}

} // namespace

// Here "select" and "select-log" are two requests, not two names for one as in the other
// instructions: the first finds the address, the second an optional text for "logas". Without an
// address no tag is written, but the children still run.
void XslRenderer::image(XmlParser& data, XmlParser& out, int32_t element, int32_t context)
{
    if (!isElement(element))
        return;
    const NodeSet set = nodeSet(data, element, context, "select", nullptr);
    NodeSet logSet;
    int32_t logRequest = -1;
    if (requestOf(element, "select-log", nullptr, logRequest))
        logSet = evaluate(data, element, logRequest, context);
    int32_t holder = -1;
    const int32_t textNode = firstTextChild(data, set, &holder);
    if (textNode >= 0) {
        const String address = data.node(textNode).text;
        // The page names the picture by its bare file name, the name it is
        // saved under; a name that would leave the folder writes no tag.
        String name = fileNamePart(address);
        String word;
        word.assignFrom(name);
        word.resetCursor();
        word.scanToBlank();
        word.keepSelection();
        word.clearCodes();
        if (!word.isEmpty() && !word.equalsNoCase(".") && !word.equalsNoCase("..")) {
            String tag = asciiLike(address, "<img src=\"");
            tag.append(name);
            appendAscii(tag, "\" ");
            const int32_t logText = firstTextChild(data, logSet, nullptr);
            if (logText >= 0) {
                String log;
                log.assignFrom(data.node(logText).text);
                matchEncoding(log, tag);
                appendAscii(tag, "logas=\"");
                tag.append(log);
                appendAscii(tag, "\" ");
            }
            appendAscii(tag, "/>");
            tag.selectAll();
            out.addTextNode(0, tag);
            // The tag carries the bare name while the list gets the full address. The search for
            // "incurl" and "incsec" starts at holder, the node that owns the address text.
            addImageUrl(data, holder, address);
        }
    }
    execute(data, out, element, context);
}

// Both ends of a jump take their key from elementKey(), so an xsl:ahref and an xsl:aname that
// select the same data node fit together. The children run between the two tags.
void XslRenderer::anchor(XmlParser& data, XmlParser& out, int32_t element, int32_t context, bool link)
{
    if (!isElement(element))
        return;
    int32_t request = -1;
    NodeSet set;
    if (requestOf(element, "select", "select-log", request))
        set = evaluate(data, element, request, context);
    else if (context != 0 && context != -1)
        set.push_back(context);
    // Only a warning: with several nodes the first one supplies the key, and with none the
    // children are still carried out, without a tag around them.
    if (set.size() != 1)
        record(element, true, RENDER_WARNING_NOT_ONE);
    String closing;
    if (!set.empty()) {
        String key;
        data.elementKey(key, set.front());
        if (key.kind() == foundation::KIND_UNSET)
            key.setAnsiEncoding();
        String tag = asciiLike(key, link ? "<a href=\"#" : "<a name=\"");
        tag.append(key);
        appendAscii(tag, "\" >");
        out.addTextNode(0, tag);
        closing = asciiLike(key, "</a>");
    }
    execute(data, out, element, context);
    // An empty closing means no opening tag was written, so the two stay paired.
    if (!closing.isEmpty())
        out.addTextNode(0, closing);
}

void XslRenderer::date(XmlParser& out, int32_t element)
{
    if (!isElement(element))
        return;
    String picture;
    String text;
    bool failed;
    if (getAttribute(element, "format", picture)) {
        const std::string bytes = ansiBytes(picture);
        failed = text.assignCurrentDate(bytes.c_str());
    } else {
        failed = text.assignCurrentDate();
    }
    if (failed)
        return;
    // When convert() returns false, the text is only relabelled with the template's kind and code
    // page.
    if (!text.convert(templateKind_, templateCodePage_)) {
        text.setKind(templateKind_);
        text.setCodePage(templateCodePage_);
    }
    text.selectAll();
    out.addTextNode(0, text);
}

} // namespace feedloom
