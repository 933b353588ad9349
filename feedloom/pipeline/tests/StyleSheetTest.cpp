// Style blocks and style-sheet files turned into plain HTML around the tags
// they match, and the reader's edge cases (comments, limits, cut rules).
#include "feedloom/pipeline/PublisherFiles.h"
#include "feedloom/pipeline/StyleSheet.h"
#include "feedloom/pipeline/TagReader.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace feedloom {
namespace {

// Gives the tests two steps: readSheet parses a sheet from text, and apply runs a document through
// it. Both use fixed file names under root, so a later call overwrites the files of an earlier
// one.
class StyleSheetTest : public ::testing::Test {
protected:
    // The temporary stream is destroyed at the end of its statement, so the text is on disk before
    // the file is opened again. Binary mode keeps CR LF pairs as given. Reading must succeed even
    // for an empty or cut sheet.
    StyleSheet readSheet(const std::string& css)
    {
        std::string path = root / "s.css";
        std::ofstream(path, std::ios::binary) << css;
        PublisherFile file;
        EXPECT_TRUE(openFile(file, path.c_str(), 1));
        StyleSheet sheet;
        EXPECT_TRUE(sheet.read(file));
        return sheet;
    }

    // The document's tags, each given to the sheet; what it did not write is
    // written unchanged, as the publisher does.
    std::string apply(StyleSheet& sheet, const std::string& html)
    {
        // Only tags are written, so text between them is missing from the result. The sheet keeps
        // its stack of open rules from one call to the next.
        std::string in = root / "d.htm", outPath = root / "out.htm";
        std::ofstream(in, std::ios::binary) << html;
        {
            // The inner block ends the lifetimes of both files before the output is read back. The
            // last argument is 1 for the file that is read and 2 for the one that is written.
            PublisherFile file, out;
            EXPECT_TRUE(openFile(file, in.c_str(), 1));
            EXPECT_TRUE(openFile(out, outPath.c_str(), 2));
            TagReader tag;
            while (tag.nextTag(file) == 0)
                if (!sheet.applyToTag(tag, out))
                    writeText(out, tag.text().c_str());
        }
        std::ifstream result(outPath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(result), {});
    }

    platformtest::TempRoot root;
};

// A rule is turned into three pieces of text: what goes before the opening tag, what goes inside
// it, and what follows the closing tag. An attribute ends with a blank because more text may
// follow it in the tag.
TEST_F(StyleSheetTest, RulesBecomeHtml)
{
    struct Case {
        const char* name;
        const char* css;
        const char* opening;
        const char* attribute;
        const char* closing;
    };
    // Closing text is put in front of what is there, so tags nest. In the page break case the
    // closing text is first the rule line, then the bold end before it; the opening line likewise
    // goes ahead of the bold start, though declared last. A value touching the brace is kept, but
    // one followed by a blank and the brace is dropped, so the centring is lost there.
    const Case cases[] = {
        {"table rows and attribute", "P.note { font-weight: bold; text-align: center; }", "<b>", "align='center' ",
            "</b>"},
        {"closings nest in reverse", "p { font-style: italic; font-weight: 700; text-decoration: underline; }",
            "<i><b><u>", "", "</u></b></i>"},
        {"medium and justify", "p { font-size: medium; text-align: justify; }", "<h4>", "align='justify' ", "</h4>"},
        {"case of names and values", "p { FONT-WEIGHT: Bold; }", "<b>", "", "</b>"},
        {"blank before a closing brace", "p { font-weight: bold; text-align: center }", "<b>", "", "</b>"},
        {"value ended by the brace", "p { font-weight: bold}", "<b>", "", "</b>"},
        {"margin-top zero", "p { margin-top: 0px; margin-top: 0%; }", "", "", ""},
        {"margin-top", "p { margin-top: 10px; }", "", "height='10px' ", ""},
        {"margin-bottom", "p { margin-bottom: 1em; }", "", "", " <br> <div height='1em'></div>"},
        {"text-indent", "p { text-indent: 2em; }", "", "width='2em' ", ""},
        {"page breaks", "p { page-break-after: always; font-weight: bold; page-break-before: always; }", "<hr><b>", "",
            "</b><hr>"},
        {"comments around tokens", "/* a */ p /* b */ { /* c */ font-weight: bold; }", "<b>", "", "</b>"},
        {"comment inside a value", "p { font-weight: bold/* x */; }", "<b>", "", "</b>"},
        {"rule over lines", "p\r\n{\r\nfont-weight: bold;\r\n}\r\n", "<b>", "", "</b>"},
    };
    for (const Case& c : cases) {
        StyleSheet sheet = readSheet(c.css);
        // The count is asserted first because the next line takes element 0.
        ASSERT_EQ(sheet.rules().size(), 1u) << c.name;
        const StyleRule& rule = sheet.rules()[0];
        EXPECT_EQ(rule.openingHtml, c.opening) << c.name;
        EXPECT_EQ(rule.attributeText, c.attribute) << c.name;
        EXPECT_EQ(rule.closingHtml, c.closing) << c.name;
    }
}

// Tag and class names are stored in upper case, and a second class in the selector is dropped.
// Rules count even when their declarations produce no HTML.
TEST_F(StyleSheetTest, SelectorsAndReadingThatStops)
{
    StyleSheet sheet = readSheet("P.note.x { a: b; } .warn { c: d; } h1 { e: f; }");
    ASSERT_EQ(sheet.rules().size(), 3u);
    EXPECT_EQ(sheet.rules()[0].tagName, "P");
    EXPECT_EQ(sheet.rules()[0].className, "NOTE");
    EXPECT_EQ(sheet.rules()[1].tagName, "");
    EXPECT_EQ(sheet.rules()[1].className, "WARN");
    EXPECT_EQ(sheet.rules()[2].tagName, "H1");

    struct Stop {
        const char* name;
        const char* css;
        size_t rules;
    };
    // The two ways of being cut short differ. A rule open at the end of the file is lost, so h1
    // isn't counted, while a rule open at the end of the style block is kept, whatever part of a
    // declaration was being read.
    const Stop stops[] = {
        {"html comment first", "<!--\np { font-weight: bold; }\n-->", 0},
        {"selector against its brace", "p{ font-weight: bold; }", 0},
        {"end of the style block", "p { a: b; }\n</style>\nh1 { c: d; }", 1},
        {"end of file inside a rule", "p { a: b; } h1 { c: d;", 1},
        {"last declaration without ';' before the block's end", "p { a: b }</style><body>x</body>", 1},
        {"block ended inside a declaration", "p { a: b </style><body>x</body>", 1},
        {"block ended inside a property", "p { a </style><body>x</body>", 1},
        {"empty", "", 0},
    };
    for (const Stop& s : stops)
        EXPECT_EQ(readSheet(s.css).rules().size(), s.rules) << s.name;
}

TEST_F(StyleSheetTest, Limits)
{
    std::string rule = "p {";
    // x0 to x19 fill the 20 places for declarations, so the bold that follows has none.
    for (int i = 0; i < 20; ++i)
        rule += " x" + std::to_string(i) + ": y;";
    rule += " font-weight: bold; }";
    StyleSheet one = readSheet(rule);
    ASSERT_EQ(one.rules().size(), 1u);
    EXPECT_EQ(one.rules()[0].declarations.size(), 20u);
    EXPECT_EQ(one.rules()[0].openingHtml, ""); // the 21st declaration is dropped

    std::string many;
    // The names run from c0 to c200, which is 201 rules for 200 places. So c199 is the last one
    // kept, and it is found although asked for in lower case.
    for (int i = 0; i < 201; ++i)
        many += "p.c" + std::to_string(i) + " { a: b; }\n";
    StyleSheet sheet = readSheet(many);
    EXPECT_EQ(sheet.rules().size(), 200u);
    EXPECT_EQ(sheet.findRule("P", "C200"), nullptr);
    EXPECT_NE(sheet.findRule("p", "c199"), nullptr);
}

// The first paragraph matches by tag and class, the second has no class and passes unchanged, and
// the stray div end closes nothing. The span matches on class alone, whatever its case, and its
// end tag brings the closing heading.
TEST_F(StyleSheetTest, AppliesToTags)
{
    StyleSheet sheet = readSheet("P.note { font-weight: bold; text-align: center; } .big { font-size: large; }");
    EXPECT_EQ(apply(sheet, "<p class=note>x</p><p>y</p></div><span class=BIG>z</Span>"),
        "<b><P align='center' ></P></b><P></P></DIV><h3><SPAN></SPAN></h3>");
    // The stack must be empty at this point, because the same sheet is used again and the next
    // count builds on it.
    EXPECT_EQ(sheet.depth(), 0u);
    // An element that never closes leaves its rule on the stack.
    apply(sheet, "<p class=note><em></em>");
    EXPECT_EQ(sheet.depth(), 1u);
}

// The 51 matching elements are left open, so each would add a rule to the stack. The last one
// finds it full and the depth stays at 50.
TEST_F(StyleSheetTest, StackHoldsFiftyRules)
{
    StyleSheet sheet = readSheet(".x { font-weight: bold; }");
    std::string html;
    for (int i = 0; i < 51; ++i)
        html += "<div class=x>";
    apply(sheet, html);
    EXPECT_EQ(sheet.depth(), 50u);
}

} // namespace
} // namespace feedloom
