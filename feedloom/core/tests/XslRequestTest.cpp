// Requests compiled into request nodes and evaluated against small data
// documents: each case names the request, the data and what it selects.
#include "feedloom/core/XslParser.h"

#include "platform/system/Random.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace feedloom {
namespace {

using foundation::String;
using foundation::XmlParser;

String ansi(const std::string& text)
{
    String s;
    s.assign(text.data(), uint32_t(text.size()), 1252);
    s.selectAll();
    return s;
}

std::string text(const String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data() + s.rangeStart()), size_t(s.rangeEnd() - s.rangeStart()));
}

// The compiled tree in a written form: steps joined by their axes, groups
// and unions in parentheses, subscripts in brackets.
std::string dump(const XslParser& p, int32_t root);

std::string subscriptOf(const XslParser& p, const XslRequestNode& n)
{
    std::string s;
    switch (n.subscript) {
    case XSL_SUB_NONE: return "";
    case XSL_SUB_INDEX: s = std::to_string(n.firstNumber); break;
    case XSL_SUB_RANDOM: s = "#random"; break;
    case XSL_SUB_LOOP: s = "#loop" + std::to_string(n.loop); break;
    case XSL_SUB_RANGE: s = std::to_string(n.firstNumber) + ".." + std::to_string(n.secondNumber); break;
    case XSL_SUB_FROM: s = std::to_string(n.firstNumber) + ".."; break;
    case XSL_SUB_LAST: s = "#last"; break;
    case XSL_SUB_ANY: s = "#any"; break;
    case XSL_SUB_REQUEST: s = "?" + dump(p, n.subscriptRequest); break;
    default: s = "bad"; break;
    }
    return n.modular ? "[{" + s + "}]" : "[" + s + "]";
}

std::string dump(const XslParser& p, int32_t root)
{
    if (root == XSL_BAD_REQUEST)
        return "<bad>";
    std::string out;
    for (int32_t at = root, guard = 0; at >= 0 && guard < 100; ++guard) {
        const XslRequestNode* n = p.requestNode(at);
        if (!n)
            return out + "<missing>";
        switch (n->kind) {
        case XSL_STEP_PARENT: out += ".."; break;
        case XSL_STEP_SELF: out += "."; break;
        case XSL_STEP_ROOT: out += "^"; break;
        case XSL_STEP_ANY: out += "*"; break;
        case XSL_STEP_NAME: out += text(n->name); break;
        case XSL_STEP_UNION: out += "(" + dump(p, n->inner) + " | " + dump(p, n->right) + ")"; break;
        case XSL_STEP_GROUP: out += "(" + dump(p, n->inner) + ")"; break;
        }
        out += subscriptOf(p, *n);
        if (n->next >= 0)
            out += n->axis == XSL_AXIS_DESCENDANTS ? "//" : n->axis == XSL_AXIS_CHILDREN ? "/" : " ";
        at = n->next;
    }
    return out;
}

struct CompileCase {
    const char* request;
    const char* tree; // null when it fails
    int32_t error;
};

TEST(XslRequestCompile, TextsGiveTreesOrErrors)
{
    const CompileCase cases[] = {
        {"item", "item", 0},
        {"channel/item", "channel/item", 0},
        {"//item", "^//item", 0},
        {"/channel", "^/channel", 0},
        {"  channel  //  item ", "channel//item", 0},
        {"a/", "a", 0},
        {"a/ ", "a", 0},
        {"", "", 0},
        {"*[2]", "*[2]", 0},
        {"..", "..", 0},
        {"../b", "../b", 0},
        {"..[0]", "(..)[0]", 0},
        {".[0]", "(.)[0]", 0},
        {"a.b-c:d_e", "a.b-c:d_e", 0},
        {"item[0]", "item[0]", 0},
        {"item[ { 5 } ]", "item[{5}]", 0},
        {"item[1..2]", "item[1..2]", 0},
        {"item[2 ..]", "item[2..]", 0},
        {"item[{2..}]", "item[{2..}]", 0},
        {"item[#LAST]", "item[#last]", 0},
        {"item[#any]", "item[#any]", 0},
        {"item[{#any}]", "item[{#any}]", 0},
        {"item[#Random]", "item[#random]", 0},
        {"item[0][1]", "(item[0])[1]", 0},
        {"a[0][1][2]", "((a[0])[1])[2]", 0},
        {"(item)[0]", "(item)[0]", 0},
        {"(a|b)/c", "((a | b))/c", 0},
        {"a | b", "(a | b)", 0},
        {"a/b | c", "(a/b | c)", 0},
        {"a | b | c", "(a | (b | c))", 0},
        {"item[name]", "item[?name]", 0},
        {"item[{x/y}]", "item[{?x/y}]", 0},
        {"a b", "a b", 0},
        {"99999999999", nullptr, XSL_ERROR_SYNTAX},
        {"a[99999999999]", "a[4294967295]", 0},
        {"a[1", nullptr, XSL_ERROR_END},
        {"a[", nullptr, XSL_ERROR_END},
        {"a[{1}", nullptr, XSL_ERROR_END},
        {"a[1}", nullptr, XSL_ERROR_BRACKETS},
        {"a[{1]", nullptr, XSL_ERROR_BRACKETS},
        {"(a", nullptr, XSL_ERROR_BRACKETS},
        {"a[b", nullptr, XSL_ERROR_BRACKETS},
        {"a[#]", nullptr, XSL_ERROR_IDENTIFIER},
        {"a[#1]", nullptr, XSL_ERROR_IDENTIFIER},
        {"a[#j]", nullptr, XSL_ERROR_UNKNOWN_LOOP},
        {"a[1.2]", nullptr, XSL_ERROR_SYNTAX},
        {"+", nullptr, XSL_ERROR_SYNTAX},
        {"a/+", nullptr, XSL_ERROR_SYNTAX},
        {"a/|b", nullptr, XSL_ERROR_SYNTAX},
    };
    for (const CompileCase& c : cases) {
        SCOPED_TRACE(c.request);
        XslParser p;
        String request = ansi(c.request);
        const int32_t root = p.parseRequest(7, request, -1);
        EXPECT_EQ(p.errorCode, c.error);
        if (c.tree) {
            EXPECT_EQ(dump(p, root), c.tree);
        } else {
            EXPECT_EQ(root, XSL_BAD_REQUEST);
            EXPECT_EQ(p.requestCount(), 0u) << "nodes of a failed request stay";
        }
        // The text's selection and cursor are put back.
        EXPECT_EQ(request.rangeStart(), 0);
        EXPECT_EQ(request.rangeEnd(), int32_t(request.byteLength()));
    }
}

TEST(XslRequestCompile, ErrorsInsideBracketsLeaveTheRestStanding)
{
    struct Case {
        const char* request;
        const char* tree;
        int32_t error;
    } cases[] = {
        {"(a[1)/b", "(<bad>)/b", XSL_ERROR_END},
        {"a | +", "(a | <bad>)", XSL_ERROR_SYNTAX},
        {"a[(+)]", "a[?(<bad>)]", XSL_ERROR_SYNTAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        XslParser p;
        String request = ansi(c.request);
        EXPECT_EQ(dump(p, p.parseRequest(1, request, -1)), c.tree);
        EXPECT_EQ(p.errorCode, c.error);
    }
}

TEST(XslRequestCompile, TextWithErrorsIsRefused)
{
    XslParser p;
    String request = ansi("item");
    request.errorCode = 2;
    EXPECT_EQ(p.parseRequest(1, request, -1), XSL_BAD_REQUEST);
    EXPECT_EQ(p.errorCode, XSL_ERROR_BAD_TEXT);
}

TEST(XslRequestCompile, DeepNestingFailsCleanly)
{
    XslParser p;
    String request = ansi(std::string(5000, '(') + "a" + std::string(5000, ')'));
    const std::string tree = dump(p, p.parseRequest(1, request, -1));
    EXPECT_NE(tree.find("(<bad>)"), std::string::npos);
    EXPECT_EQ(tree.find("a)"), std::string::npos);
    EXPECT_EQ(p.errorCode, XSL_ERROR_BRACKETS);
}

TEST(XslRequestCompile, UtfSixteenTextCompilesTheSame)
{
    XslParser p;
    String request = ansi("channel/item[#last] | a");
    ASSERT_TRUE(request.convert(foundation::KIND_UTF16, 65002));
    request.selectAll();
    const int32_t root = p.parseRequest(1, request, -1);
    EXPECT_EQ(p.errorCode, 0);
    const XslRequestNode* u = p.requestNode(root);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->kind, XSL_STEP_UNION);
    const XslRequestNode* item = p.requestNode(p.requestNode(u->inner)->next);
    ASSERT_NE(item, nullptr);
    String name(item->name);
    EXPECT_TRUE(name.equalsNoCase("ITEM"));
    EXPECT_EQ(item->subscript, XSL_SUB_LAST);
}

// A data document, a parser, and the selection written as the "n" values
// (or names) of the selected nodes.
struct Selection {
    XslParser xsl;
    XmlParser data;

    explicit Selection(const std::string& xml)
    {
        String s = ansi(xml);
        data.parse(s);
    }

    std::string describe(int32_t node)
    {
        String n;
        if (data.getAttribute(node, "n", n))
            return text(n);
        return text(data.node(node).text);
    }

    std::string select(int32_t request, int32_t context = 0)
    {
        foundation::Storage<int32_t> result;
        xsl.evaluateRequest(-1, 1, data, request, context, result, -1, 1);
        std::string out;
        for (uint32_t i = 0; i < result.count(); ++i)
            out += (i ? " " : "") + describe(*result.get(i));
        return out;
    }

    int32_t compile(const char* request)
    {
        String r = ansi(request);
        return xsl.parseRequest(1, r, -1);
    }

    std::string select(const char* request, int32_t context = 0) { return select(compile(request), context); }

    // The first element named name.
    int32_t element(const char* name)
    {
        for (uint32_t i = 0; i < data.nodeCount(); ++i)
            if (data.node(int32_t(i)).kind == foundation::XML_ELEMENT && data.node(int32_t(i)).text.equalsNoCase(name))
                return int32_t(i);
        return -1;
    }
};

const char* kChannels = "<channel n='c1'><item n='i1'><name n='x1'/></item><ITEM n='i2'/><other n='o1'>"
                        "<item n='deep'/></other><Item n='i3'/></channel>"
                        "<channel n='c2'><item n='i4'/></channel><item n='top'/>";

TEST(XslRequestEval, StepsSubscriptsAndUnions)
{
    struct Case {
        const char* request;
        const char* context; // element the evaluation starts from; null: the document
        const char* selected;
    } cases[] = {
        {"item", nullptr, "top"},
        {"channel/item", nullptr, "i1 i2 i3 i4"},
        {"//item", nullptr, "i1 i2 deep i3 i4 top"},
        {"channel//item", nullptr, "i1 i2 deep i3 i4"},
        {"channel/*", nullptr, "i1 i2 o1 i3 i4"},
        {"channel/item[0]", nullptr, "i1 i4"},
        {"channel/item[5]", nullptr, ""},
        {"channel/item[{5}]", nullptr, "i3 i4"},
        {"item[1..2]", "channel", "i2 i3"},
        {"item[1..1]", "channel", "i2"},
        {"item[2..]", "channel", "i3"},
        {"item[#last]", "channel", "i3"},
        {"channel/item[#last]", nullptr, "i3 i4"},
        {"other | item", "channel", "i1 i2 o1 i3"},
        {"other/item | item[0]", "channel", "i1 deep"},
        {"(item)[0]", "channel", "i1"},
        {"item[0][1]", "channel", ""},
        {"item[0][0]", "channel", "i1"},
        {"(channel/item)[#last]", nullptr, "i4"},
        {"..", "channel", ""},
        {"..", "item", "c1"},
        {".", nullptr, ""},
        {".", "channel", "c1"},
        {"../..", "name", "c1"},
        {"/", "item", ""},
        {"//other/item", "name", "deep"},
        {"/channel", "name", "c1 c2"},
        {"a b", "channel", ""},
        {"", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Selection s(kChannels);
        const int32_t from = c.context ? s.element(c.context) : 0;
        std::string got = s.select(c.request, from);
        EXPECT_EQ(s.xsl.errorCode, 0);
        // Unions and ranges come back in document order.
        EXPECT_EQ(got, c.selected);
    }
}

TEST(XslRequestEval, ModularFromWrapsAndIsSortedBack)
{
    Selection s("<r><i n='1'/><i n='2'/><i n='3'/><i n='4'/></r>");
    EXPECT_EQ(s.select("r/i[{2..}]"), "1 2 3 4");
    EXPECT_EQ(s.select("r/i[{6..}]"), "1 2 3 4");
    EXPECT_EQ(s.select("r/i[{5}]"), "2");
    EXPECT_EQ(s.select("r/i[4..]"), "");
}

TEST(XslRequestEval, AnyCountsEvaluationsOfItsRequest)
{
    Selection s("<r><i n='1'/><i n='2'/><i n='3'/></r>");
    const int32_t plain = s.compile("r/i[#any]");
    const int32_t modular = s.compile("r/i[{#any}]");
    s.xsl.resetAnyCounters();
    EXPECT_EQ(s.select(plain), "1");
    EXPECT_EQ(s.select(plain), "2");
    EXPECT_EQ(s.select(plain), "3");
    EXPECT_EQ(s.select(plain), "");
    // The other request keeps a counter of its own, and wraps round.
    const char* expected[] = {"1", "2", "3", "1", "2"};
    for (const char* e : expected)
        EXPECT_EQ(s.select(modular), e);
}

TEST(XslRequestEval, RandomIsFixedBySeed)
{
    Selection s("<r><i n='1'/><i n='2'/><i n='3'/><i n='4'/><i n='5'/></r>");
    const int32_t request = s.compile("r/i[#random]");
    auto run = [&] {
        platform::seedRandom(77);
        std::string out;
        for (int i = 0; i < 8; ++i)
            out += s.select(request) + ",";
        return out;
    };
    const std::string first = run();
    EXPECT_EQ(run(), first);
    EXPECT_NE(first, "1,1,1,1,1,1,1,1,");
    for (size_t i = 0; i < first.size(); i += 2)
        EXPECT_TRUE(first[i] >= '1' && first[i] <= '5');
}

TEST(XslRequestEval, RequestSubscriptRecordsNotImplemented)
{
    Selection s("<r><item n='1'><name/></item></r>");
    const int32_t request = s.compile("r/item[name]");
    ASSERT_GE(request, 0);
    EXPECT_EQ(s.xsl.errorCode, 0);
    for (int i = 0; i < 2; ++i) {
        s.xsl.clearCodes();
        EXPECT_EQ(s.select(request), "");
        EXPECT_EQ(s.xsl.errorCode, XSL_ERROR_NOT_IMPLEMENTED);
    }
}

TEST(XslRequestEval, NothingIsSelectedWithoutARequestOrFromBadData)
{
    Selection s("<r><i n='1'/></r>");
    EXPECT_EQ(s.select(XSL_BAD_REQUEST), "");
    EXPECT_EQ(s.select(XSL_NO_REQUEST), "");
    EXPECT_EQ(s.select(12345), "");
    EXPECT_EQ(s.select("r/i", 99999), "");
    EXPECT_EQ(s.select("r/i", -1), "");
    s.data.errorCode = 26;
    EXPECT_EQ(s.select("r/i"), "");
}

// A template whose loops carry index attributes, with the request of its
// innermost value-of.
struct LoopTemplate {
    XslParser xsl;
    int32_t request = -1;
    int32_t loop = -1;

    explicit LoopTemplate(const std::string& xsl)
    {
        String t = ansi(xsl);
        this->xsl.parse(t);
        this->xsl.indexLoops();
        for (uint32_t i = 0; i < this->xsl.nodeCount(); ++i) {
            foundation::XmlNode& n = this->xsl.node(int32_t(i));
            if (n.kind == foundation::XML_ATTRIBUTE && n.name().equalsNoCase("select"))
                request = n.requestIndex;
            if (n.kind == foundation::XML_ELEMENT && n.loopIndex >= 0)
                loop = n.loopIndex;
        }
    }
};

TEST(XslRequestEval, LoopReferencesFollowTheirCounter)
{
    LoopTemplate t("<xsl:stylesheet><xsl:for-each select='item' INDEX='I'>"
                   "<xsl:value-of select='price[#i]'/></xsl:for-each></xsl:stylesheet>");
    ASSERT_EQ(t.xsl.errorCode, 0);
    ASSERT_GE(t.request, 0);
    ASSERT_EQ(t.loop, 0);
    Selection s("<item><price n='p0'/><price n='p1'/></item>");
    auto pass = [&](uint32_t v) {
        t.xsl.setLoopCounter(t.loop, v);
        foundation::Storage<int32_t> result;
        t.xsl.evaluateRequest(-1, 1, s.data, t.request, s.element("item"), result, -1, 1);
        return result.count() == 1 ? s.describe(*result.get(0)) : std::to_string(result.count());
    };
    EXPECT_EQ(pass(0), "p0");
    EXPECT_EQ(pass(1), "p1");
    EXPECT_EQ(pass(2), "0");
    t.xsl.setLoopCounter(57, 3); // outside the array: nothing happens
    EXPECT_EQ(t.xsl.loopCounter(57), 0u);
}

TEST(XslRequestCompile, LoopsAreNumberedAndUnknownNamesFail)
{
    LoopTemplate t("<xsl:stylesheet><xsl:for-each select='a' index='i'><xsl:for-each select='b' index='j'>"
                   "</xsl:for-each></xsl:for-each><xsl:value-of select='row[#j]'/></xsl:stylesheet>");
    EXPECT_EQ(t.xsl.loopCount(), 2u);
    EXPECT_EQ(t.xsl.errorCode, XSL_ERROR_UNKNOWN_LOOP);
    EXPECT_EQ(t.request, XSL_BAD_REQUEST);
    // Keywords are not loop names, even where a loop is called so.
    LoopTemplate k("<xsl:stylesheet><xsl:for-each select='a' index='last'>"
                   "<xsl:value-of select='row[#last]'/></xsl:for-each></xsl:stylesheet>");
    ASSERT_GE(k.request, 0);
    EXPECT_EQ(k.xsl.requestNode(k.request)->subscript, XSL_SUB_LAST);
}

} // namespace
} // namespace feedloom
