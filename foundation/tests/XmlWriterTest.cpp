// The writer: the written forms of each node kind, the option bits, the
// hooks, failures that must leave the old file, very deep trees, and random
// trees that must read back as they were written.
#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"
#include "support/TestRoot.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace foundation;
using foundationtest::readBytes;
using foundationtest::TestRoot;
using foundationtest::writeBytes;
using stringtest::narrow;
using xmltest::dump;
namespace fs = std::filesystem;

namespace {

// Puts the low byte of each unit first, to match the byte order mark FF FE that the expected texts
// begin with. The unit 20AC becomes the bytes AC 20.
std::string wideBytes(const std::u16string& s)
{
    std::string out;
    for (char16_t u : s) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

// Parses the text, writes the tree with the options and answers the bytes.
std::string rewrite(const std::string& text, uint32_t options, XmlParser& parser, const std::string& prologue = "")
{
    // The folder must live until the bytes have been read, so it is a local here and the bytes are
    // returned, not a path. The parser belongs to the caller, who can look at the tree afterwards.
    TestRoot root;
    String s = narrow(text);
    parser.parse(s);
    const std::string path = root / "out.xml";
    EXPECT_TRUE(parser.saveFile(narrow(path), options, narrow(prologue)));
    return readBytes(path);
}

// The order of a directory listing is not defined, so the callers compare with a single name. A
// test that expects several files would have to sort them first.
std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    return names;
}

// The tree keeps whether an element was self-closed or had an end tag, and it keeps references in
// texts as they were read. It does not keep the kind of quotes or the blanks inside a tag, so
// single quotes come back as double ones and the line end within the tag of f becomes one blank.
TEST(XmlWriter, WritesWhatItReadByteForByte)
{
    const std::string doc = "<?xml version=\"1.0\"?>\n<r a=\"1\" b='x'><b/><c x=\"y\"/><d></d><e>t &amp; u<!--c--></e>"
                            "<f\n  g=\"h\"  /></r>";
    XmlParser parser;
    EXPECT_EQ(rewrite(doc, 0, parser),
              "<?xml version=\"1.0\"?>\n<r a=\"1\" b=\"x\"><b/><c x=\"y\"/><d></d><e>t &amp; u<!--c--></e>"
              "<f g=\"h\"/></r>");
}

TEST(XmlWriter, FormsOfUnclosedAndSelfClosedElements)
{
    XmlParser unclosed;
    // b never gets an end tag, so it is written as an empty element and the x that followed it
    // comes after it, inside a.
    EXPECT_EQ(rewrite("<a><b>x</a>", 0, unclosed), "<a><b/>x</a>");

    XmlParser grown;
    String s = narrow("<a><b k=\"v\"/></a>");
    grown.parse(s);
    // Node 2 is b, which was read as self-closed. It now has content, so the writer must give it a
    // start and an end tag in spite of that flag, or the text would be lost.
    grown.addTextNode(2, narrow("t"));
    TestRoot root;
    ASSERT_TRUE(grown.saveFile(narrow(root / "g.xml"), 0, String()));
    EXPECT_EQ(readBytes(root / "g.xml"), "<a><b k=\"v\">t</b></a>");
}

TEST(XmlWriter, UtfSixteenByOptionOrByTheTree)
{
    XmlParser narrowTree;
    String s = narrow("<r a=\"\xe9\">\xfc\x80</r>");
    narrowTree.parse(s);
    TestRoot root;
    ASSERT_TRUE(narrowTree.saveUtf16(narrow(root / "u.xml")));
    // The 8-bit characters are converted and not merely widened: the byte 80 becomes the euro
    // sign, 20AC. Widening would give 0080.
    EXPECT_EQ(readBytes(root / "u.xml"), "\xFF\xFE" + wideBytes(u"<r a=\"\u00e9\">\u00fc\u20ac</r>"));

    // A UTF-16 tree gets the mark and two-byte mark-up without the option.
    XmlParser wideTree;
    String w = stringtest::wide(u"<r a=\"\u4e2d\"/>");
    wideTree.parse(w);
    ASSERT_TRUE(wideTree.saveFile(narrow(root / "w.xml"), 0, narrow("P")));
    // The prologue stands after the byte order mark as the one byte it was given. It is not
    // converted, so its encoding is the caller's business.
    EXPECT_EQ(readBytes(root / "w.xml"), "\xFF\xFEP" + wideBytes(u"<r a=\"\u4e2d\"/>"));
}

TEST(XmlWriter, NarrowTextsInAUtfSixteenFileAreConverted)
{
    // An 8-bit part grafted into a UTF-16 tree (an included file) is
    // written in the file's UTF-16, not as its bytes.
    XmlParser tree;
    String w = stringtest::wide(u"<r><x/></r>");
    tree.parse(w);
    // The document node is 0 and r is 1, so x is 2.
    const int32_t x = 2;
    tree.addAttributeNode(x, narrow("k"));
    String value = narrow("\xe9");
    // The call names the element and not the attribute, so it has to come right after the
    // attribute was added. The same pair of calls builds the attributes of the random trees
    // further down.
    tree.readAttributeValue(x, value, false);
    tree.addTextNode(x, narrow("caf\xe9 \x80"));
    TestRoot root;
    ASSERT_TRUE(tree.saveFile(narrow(root / "m.xml"), 0, String()));
    EXPECT_EQ(readBytes(root / "m.xml"), "\xFF\xFE" + wideBytes(u"<r><x k=\"\u00e9\">caf\u00e9 \u20ac</x></r>"));
}

TEST(XmlWriter, PrologueComesAsItIs)
{
    XmlParser parser;
    // The line break belongs to the prologue. The writer puts nothing of its own between the
    // prologue and the first tag.
    EXPECT_EQ(rewrite("<r/>", 0, parser, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"),
              "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<r/>");
}

// Mark 2 takes a subtree out under the drop option, mark 1 takes away an element's tags but keeps
// its content under the unwrap option. The marked text and the marked attribute go under either of
// the two. With no option the marks have no effect.
TEST(XmlWriter, OptionBits)
{
    struct Case {
        const char* name;
        uint32_t options;
        const char* expected;
    };
    // Marks: b (mark 2) with its subtree, c (mark 1) unwrapped, the text
    // " t " (mark 1), the attribute k (mark 2).
    const Case cases[] = {
        {"none", 0, "<R K=\"v\" L=\"w\">\n  <b>x</b><C d=\"e\">in</C> t <D/></R>"},
        {"collapse blanks", XML_SAVE_COLLAPSE_BLANKS, "<R K=\"v\" L=\"w\"> <b>x</b><C d=\"e\">in</C> t <D/></R>"},
        {"drop marked", XML_SAVE_DROP_MARKED, "<R L=\"w\"> <C d=\"e\">in</C><D/></R>"},
        {"unwrap marked", XML_SAVE_UNWRAP_MARKED, "<R L=\"w\"> <b>x</b>in<D/></R>"},
        {"drop and unwrap", XML_SAVE_DROP_MARKED | XML_SAVE_UNWRAP_MARKED, "<R L=\"w\"> in<D/></R>"},
        {"lower names", XML_SAVE_LOWER_NAMES, "<r k=\"v\" l=\"w\"> <b>x</b><c d=\"e\">in</c> t <d/></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row parses the text again, because writing with lower names changes the names in
        // the tree itself and would spoil the rows after it.
        XmlParser parser;
        String s = narrow("<R K=\"v\" L=\"w\">\n  <b>x</b><C d=\"e\">in</C> t <D/></R>");
        parser.parse(s);
        // The indexes below count the nodes in this order: R 1, K 2, L 3, the blank text 4, b 5,
        // its x 6, C 7, d 8, its text 9, " t " 10 and D 11. Attributes take an index as well.
        ASSERT_EQ(dump(parser), "R{@K=v @L=w \"\n  \" b{\"x\"} C{@d=e \"in\"} \" t \" D/}");
        parser.node(5).mark = 2;  // b
        parser.node(7).mark = 1;  // C
        parser.node(10).mark = 1; // " t "
        parser.node(2).mark = 2;  // K
        TestRoot root;
        ASSERT_TRUE(parser.saveFile(narrow(root / "o.xml"), c.options, String()));
        // The line end and two blanks after the first tag become one blank in each row but the
        // first, also in those that do not name the collapse option.
        EXPECT_EQ(readBytes(root / "o.xml"), c.expected);
        if (c.options & XML_SAVE_LOWER_NAMES) {
            EXPECT_EQ(xmltest::ascii(parser.node(1).text), "r"); // the tree itself changed
        }
    }
}

// The last blank of the first text and the tab and line end of the second form one run, although
// two nodes hold them. A state kept per node would write two blanks between a and b.
TEST(XmlWriter, BlankStateCarriesAcrossNodes)
{
    XmlParser parser;
    String s = narrow("<r>a </r>");
    parser.parse(s);
    parser.addTextNode(1, narrow("\t\nb"));
    TestRoot root;
    ASSERT_TRUE(parser.saveFile(narrow(root / "b.xml"), XML_SAVE_COLLAPSE_BLANKS, String()));
    EXPECT_EQ(readBytes(root / "b.xml"), "<r>a b</r>");
}

// Overrides the two points at which the writer calls back: one decides whether a node is written
// at all, the other may add text before an end tag.
class HookedParser : public XmlParser {
public:
    bool shouldWriteNode(XmlWriteFile&, int32_t node) override
    {
        // Recorded before the answer is given, so the list also holds the node that is then
        // refused.
        asked.push_back(node);
        return node != skip;
    }
    void beforeEndTag(XmlWriteFile& file, int32_t node) override
    {
        // The parameter hides the method of the same name, so the method has to be called through
        // this.
        String note = narrow("[" + xmltest::ascii(this->node(node).text) + "]");
        writeText8(file, note);
    }
    // No node has the index -1, so nothing is skipped until a test sets it.
    int32_t skip = -1;
    std::vector<int32_t> asked;
};

TEST(XmlWriter, HooksDecideAndAdd)
{
    HookedParser parser;
    String s = narrow("<r><a x=\"1\">t</a><b/><c></c></r>");
    parser.parse(s);
    parser.skip = 4; // the text t
    TestRoot root;
    ASSERT_TRUE(parser.saveFile(narrow(root / "h.xml"), 0, String()));
    // b is self-closed and has no end tag, so it gets no note. The empty c was read with an end
    // tag, is written with one, and does get its note.
    EXPECT_EQ(readBytes(root / "h.xml"), "<r><a x=\"1\">[a]</a><b/><c>[c]</c>[r]</r>");
    // The question is put in document order and covers the document node and the attribute 3 as
    // well as elements and texts.
    EXPECT_EQ(parser.asked, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

// The tag scan makes a node out of a lone end tag, and that kind has no written form. The save
// must fail with an error, keep the old file and leave no second file in the folder.
TEST(XmlWriter, EndTagNodeCannotBeWritten)
{
    TestRoot root;
    const std::string path = root / "keep.xml";
    ASSERT_TRUE(writeBytes(path, "old"));
    XmlParser scan;
    scan.setMode(XML_MODE_TAG_SCAN);
    String page = narrow("</a>");
    scan.parse(page);
    EXPECT_FALSE(scan.saveFile(narrow(path), 0, String()));
    EXPECT_EQ(scan.errorCode, XML_ERROR_UNKNOWN);
    EXPECT_EQ(readBytes(path), "old");
    EXPECT_EQ(filesIn(root.path()), std::vector<std::string>{"keep.xml"});
}

// Each row sets up one reason for the save to fail. Afterwards the old content must be in place
// and the folder must hold nothing beside it, such as a half-written file.
TEST(XmlWriter, FailedWriteLeavesTheOldFile)
{
    struct Case {
        const char* name;
        void (*arrange)(const std::string& folder, const std::string& file);
        // What to add to the folder's name to find the old file again after the arrangement; empty
        // where the folder stayed where it was.
        const char* movedFolder;
        bool byPermission;
    };
    const Case cases[] = {
        {"file made read-only", [](const std::string&, const std::string& file) {
             // This row is not marked as resting on permissions, so the save is expected to fail
             // even for a user who could write to the file in spite of them.
             fs::permissions(file, fs::perms::owner_read | fs::perms::group_read);
         }, "", false},
        {"folder made read-only", [](const std::string& folder, const std::string&) {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         }, "", true},
        {"folder replaced by a file", [](const std::string& folder, const std::string&) {
             // The path now runs through a plain file, which nobody can open as a folder, so this
             // row holds for root as well.
             fs::rename(folder, folder + ".moved");
             ASSERT_TRUE(writeBytes(folder, "not a folder"));
         }, ".moved", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestRoot root;
        const std::string folder = root / "cfg";
        fs::create_directory(folder);
        const std::string path = folder + "/kx7config.xml";
        ASSERT_TRUE(writeBytes(path, "<old/>"));
        XmlParser parser;
        String s = narrow("<new/>");
        parser.parse(s);
        // Comes after the old file is written, since two of the rows make that writing impossible.
        c.arrange(folder, path);
        // Tries to create a file in the read-only folder. If that works, the row cannot make the
        // save fail, so it tidies up and goes on to the next one.
        if (c.byPermission && std::ofstream(folder + "/probe").is_open()) {
            // Permissions do not bind this user (root): nothing to show.
            fs::remove(folder + "/probe");
            fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
            continue;
        }
        EXPECT_FALSE(parser.saveFile(narrow(path), 0, String()));
        EXPECT_EQ(parser.errorCode, XML_ERROR_FILE);
        // Gives the owner's rights back before the checks, so that a failed check cannot leave
        // behind a folder that is hard to delete.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        const std::string oldFolder = folder + c.movedFolder;
        EXPECT_EQ(readBytes(oldFolder + "/kx7config.xml"), "<old/>");
        EXPECT_EQ(filesIn(oldFolder), std::vector<std::string>{"kx7config.xml"});
    }
}

// A chain of a million elements, which a writer that called itself once per level could hardly
// finish without running out of stack.
TEST(XmlWriter, MillionDeepTreeIsWritten)
{
    const int32_t depth = 1000000;
    XmlParser parser;
    String name = narrow("e");
    int32_t parent = 0;
    for (int32_t i = 0; i < depth; ++i) {
        parent = parser.addElementNode(parent, name);
        ASSERT_GE(parent, 0);
        // The elements are built by hand and no end tag was read for them, so the flag is set here
        // to have them written with one.
        parser.node(parent).closed = 1;
    }
    TestRoot root;
    ASSERT_TRUE(parser.saveFile(narrow(root / "deep.xml"), 0, String()));
    const std::string written = readBytes(root / "deep.xml");
    // Each level takes 3 bytes for the start tag and 4 for the end tag. The innermost element must
    // have both as well: as a self-closed tag it would take 4 bytes and the file would be 3 bytes
    // short.
    ASSERT_EQ(written.size(), size_t(depth) * 7);
    EXPECT_EQ(written.substr(0, 6), "<e><e>");
    EXPECT_EQ(written.substr(written.size() - 8), "</e></e>");
}

// The child lists now run from a to b and back to a, so plain following would write without end.
// The writer must notice, set an error and leave no file.
TEST(XmlWriter, NodeInsideItselfStopsTheWriter)
{
    XmlParser parser;
    String s = narrow("<a><b/></a>");
    parser.parse(s);
    parser.node(2).children.append(1); // b now holds a
    parser.node(2).selfClosed = 0;
    TestRoot root;
    EXPECT_FALSE(parser.saveFile(narrow(root / "c.xml"), 0, String()));
    EXPECT_EQ(parser.errorCode, XML_ERROR_UNKNOWN);
    EXPECT_FALSE(foundationtest::exists(root / "c.xml"));
}

// ---- random trees ------------------------------------------------------------

struct TreeMaker {
    // All choices come from this one engine, so a seed names the same tree in each run. Adding or
    // moving a draw changes the trees of the existing seeds.
    std::mt19937 random;
    std::string valueAlphabet;
    std::string textAlphabet;

    // The length runs from 0 to most, both included, so an empty string is a possible answer that
    // the caller has to expect.
    std::string pick(const std::string& alphabet, size_t most)
    {
        std::string s;
        size_t n = random() % (most + 1);
        for (size_t i = 0; i < n; ++i)
            s += alphabet[random() % alphabet.size()];
        return s;
    }

    // Adds up to three attributes and up to four children to the element and calls itself for the
    // child elements. Attributes come first, because that is where a parse of the written text
    // will put them.
    void fill(XmlParser& parser, int32_t element, int depth)
    {
        static const char* NAMES[] = {"a", "item", "x:y", "B_2", "long-name", "\xe9t\xe9"};
        const int attributes = int(random() % 4);
        for (int i = 0; i < attributes; ++i) {
            // The names run ka, kb, kc, so no element gets the same attribute twice.
            parser.addAttributeNode(element, narrow(std::string("k") + char('a' + i)));
            String v = narrow(pick(valueAlphabet, 8));
            parser.readAttributeValue(element, v, false);
        }
        // The root has depth 0, so elements at depth 5 get attributes but no children, which
        // bounds the recursion.
        const int children = depth > 4 ? 0 : int(random() % 5);
        bool lastWasText = false;
        for (int i = 0; i < children; ++i) {
            // Two texts side by side would be written without a border and read back as one node,
            // so a text is never followed by another.
            if (!lastWasText && random() % 3 == 0) {
                std::string t = pick(textAlphabet, 10);
                // An empty text leaves no trace in the file and would be missing from the tree
                // read back, so an element is made in its place.
                if (!t.empty()) {
                    parser.addTextNode(element, narrow(t));
                    lastWasText = true;
                    continue;
                }
            }
            int32_t child = parser.addElementNode(element, narrow(NAMES[random() % 6]));
            parser.node(child).closed = 1;
            fill(parser, child, depth + 1);
            // Must come after the call that fills the child. An element with content is written
            // with an end tag whatever its flag says, so a self-closed flag on it would not come
            // back from the file.
            bool onlyAttributes = true;
            for (uint32_t c = 0; c < parser.node(child).children.count(); ++c)
                if (parser.node(*parser.node(child).children.get(c)).kind != XML_ATTRIBUTE)
                    onlyAttributes = false;
            parser.node(child).selfClosed = onlyAttributes && random() % 2;
            lastWasText = false;
        }
    }

    void make(XmlParser& parser)
    {
        int32_t root = parser.addElementNode(0, narrow("root"));
        parser.node(root).closed = 1;
        fill(parser, root, 0);
    }
};

// Values and texts of a read tree, without offsets or lines.
std::string shape(XmlParser& parser)
{
    return dump(parser);
}

TEST(XmlWriter, RandomTreesWithMarkUpInValuesReadBackWithTheSwitch)
{
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        // The values may hold quotes, ampersands and angle brackets, since they are escaped here.
        // The texts have no ampersand and no opening bracket, because texts are written as they
        // stand and those would be read as mark-up.
        TreeMaker maker{std::mt19937(seed), "ab \"&<>;'#\xe9=/", "xy \t\n>;'\"\xe9="};
        XmlParser tree;
        maker.make(tree);
        // Taken once, before either save, so the second round also shows that the first save did
        // not change the tree.
        const std::string expected = shape(tree);
        for (uint32_t options : {uint32_t(XML_SAVE_ESCAPE_VALUES), uint32_t(XML_SAVE_ESCAPE_VALUES | XML_SAVE_UTF16)}) {
            SCOPED_TRACE(options);
            TestRoot root;
            const std::string path = root / "r.xml";
            ASSERT_TRUE(tree.saveFile(narrow(path), options, String()));
            XmlParser back;
            // The file holds references where the values had mark-up characters. Without this
            // switch they would be compared in their written form and differ.
            back.setDecodeAttributeReferences(true);
            back.parseFile(narrow(path));
            EXPECT_EQ(back.errorCode, 0);
            EXPECT_EQ(back.warningCode, 0); // the probe keeps its own codes
            EXPECT_EQ(shape(back), expected);
        }
    }
}

TEST(XmlWriter, RandomTreesRoundTripRawByteForByte)
{
    for (uint32_t seed = 100; seed <= 160; ++seed) {
        SCOPED_TRACE(seed);
        // Nothing is escaped here, so the values leave out double quotes, ampersands and angle
        // brackets. Single quotes may stay, since the writer puts values in double ones.
        TreeMaker maker{std::mt19937(seed), "ab ;'#\xe9=/", "xy \t\n>;'\"\xe9="};
        XmlParser tree;
        maker.make(tree);
        TestRoot root;
        const std::string first = root / "1.xml", second = root / "2.xml";
        ASSERT_TRUE(tree.saveFile(narrow(first), 0, String()));
        XmlParser back;
        back.parseFile(narrow(first));
        EXPECT_EQ(shape(back), shape(tree));
        ASSERT_TRUE(back.saveFile(narrow(second), 0, String()));
        // Comparing the trees shows that the reading is right; comparing the two files shows also
        // that writing a tree that was read gives the same bytes as writing one built by hand.
        EXPECT_EQ(readBytes(second), readBytes(first));
    }
}

} // namespace
