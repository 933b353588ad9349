// Charset names, the three encoding detections and the loading of files.
#include "foundation/xml/XmlParser.h"
#include "support/StringSupport.h"
#include "support/TestRoot.h"
#include "support/XmlDump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace foundation;
using foundationtest::TestRoot;
using foundationtest::writeBytes;
using stringtest::narrow;
using xmltest::dump;

namespace {

// Names match in any case (Big5 here, big5 in the detection rows) and only as a whole: US gives
// 1252 but US-ASCII gives 20105, and big is refused although Big5 is known.
TEST(XmlCharset, NamesOfTheTable)
{
    struct Case {
        const char* name;
        // For a refused name, result is the warning code, and codePage and kind are those the text
        // started with.
        int32_t result, codePage, kind;
    };
    const Case cases[] = {
        {"Shift_JIS", 0, 932, KIND_MULTI_BYTE},   {"X-SJIS", 0, 932, KIND_MULTI_BYTE},
        {"ms_kanji", 0, 932, KIND_MULTI_BYTE},    {"x-ms-cp932", 0, 932, KIND_MULTI_BYTE},
        {"GB2312", 0, 936, KIND_MULTI_BYTE},      {"gb_2312-80", 0, 936, KIND_MULTI_BYTE},
        {"CHINESE", 0, 936, KIND_MULTI_BYTE},     {"Big5", 0, 950, KIND_MULTI_BYTE},
        {"x-x-big5", 0, 950, KIND_MULTI_BYTE},    {"ISO-8859-1", 0, 1252, KIND_SINGLE_BYTE},
        {"latin1", 0, 1252, KIND_SINGLE_BYTE},    {"irv:1991", 0, 1252, KIND_SINGLE_BYTE},
        {"ansi_x3.4-1968", 0, 1252, KIND_SINGLE_BYTE}, {"windows-1252", 0, 1252, KIND_SINGLE_BYTE},
        {"US", 0, 1252, KIND_SINGLE_BYTE},        {"US-ASCII", 0, 20105, KIND_SINGLE_BYTE},
        {"ascii", 0, 20105, KIND_SINGLE_BYTE},    {"utf-8", XML_WARNING_UNSUPPORTED_ENCODING, -1, KIND_MULTI_BYTE},
        {"big", XML_WARNING_UNSUPPORTED_ENCODING, -1, KIND_MULTI_BYTE}, {"", XML_WARNING_NO_ENCODING, -1, KIND_MULTI_BYTE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new text for each row, so a code page set by the row before cannot hide a refused name
        // that changed something.
        String text = stringtest::bytes("x", KIND_MULTI_BYTE, CODE_PAGE_NONE);
        EXPECT_EQ(XmlParser::applyCharset(text, c.name), c.result);
        EXPECT_EQ(text.codePage(), c.codePage);
        EXPECT_EQ(text.kind(), c.kind);
    }
}

struct DetectCase {
    // Becomes part of the test's name, so two rows must still differ once their punctuation and
    // blanks are replaced.
    const char* name;
    // Mode 3 reads meta tags up to the end of the head, 4 the XML declaration, 5 the first xsl
    // tag; 6 and 7 detect nothing, even where the text names a charset.
    int32_t mode;
    const char* text;
    int32_t codePage; // -1: unchanged
    // Tells a charset that is missing from one that is named but unknown; 0 when one was applied
    // or the mode does not detect.
    int32_t warning;
};

const DetectCase DETECT_CASES[] = {
    {"meta charset", 3,
     "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\"/></head>", 932, 0},
    {"meta charset with blanks", 3, "<head><META HTTP-EQUIV=x CONTENT='text/html; CharSet = big5'>", 950, 0},
    {"meta without http-equiv", 3, "<head><meta content=\"text/html; charset=big5\"></head>", -1,
     XML_WARNING_NO_ENCODING},
    {"later meta that names one", 3,
     "<head><meta http-equiv=a content=b><meta http-equiv=c content=\"charset=gb2312\">", 936, 0},
    {"meta in the body is not read", 3, "<head></head><body><meta http-equiv=a content=charset=big5>", -1,
     XML_WARNING_NO_ENCODING},
    {"meta with an unknown charset", 3, "<meta http-equiv=a content=\"charset=utf-8\">", -1,
     XML_WARNING_UNSUPPORTED_ENCODING},
    {"plain head mode detects nothing", 6, "<meta http-equiv=a content=\"charset=big5\">", -1, 0},
    {"declaration", 4, "<?xml version=\"1.0\" encoding='ISO-8859-1'?><r/>", 1252, 0},
    {"declaration with blanks", 4, "<?xml version=\"1.0\" encoding = \"us-ascii\" ?>", 20105, 0},
    {"declaration of utf-8", 4, "<?xml version=\"1.0\" encoding=\"utf-8\"?>", -1, XML_WARNING_UNSUPPORTED_ENCODING},
    {"declaration without encoding", 4, "<?xml version=\"1.0\"?>", -1, XML_WARNING_NO_ENCODING},
    {"no declaration", 4, "<r encoding=\"big5\"/>", -1, XML_WARNING_NO_ENCODING},
    {"plain probe detects nothing", 7, "<?xml encoding=\"big5\"?>", -1, 0},
    {"stylesheet encoding", 5, "<xsl:stylesheet version=\"1.0\" encoding=\"big5\"><xsl:template/>", 950, 0},
    {"stylesheet without encoding", 5, "<xsl:stylesheet version=\"1.0\">", -1, XML_WARNING_NO_ENCODING},
    {"first xsl tag is not the stylesheet", 5, "<xsl:template/><xsl:stylesheet encoding=\"big5\">", -1,
     XML_WARNING_NO_ENCODING},
};

class DetectTable : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectTable, SetsTheCodePage)
{
    const DetectCase& c = GetParam();
    XmlParser parser;
    String text = stringtest::bytes(c.text, KIND_MULTI_BYTE, CODE_PAGE_NONE);
    // The mode picks the detection that parse runs, so it is set first.
    parser.setMode(c.mode);
    parser.parse(text);
    // The detection marks the caller's own text: parse changes the code page of the string passed
    // in.
    EXPECT_EQ(text.codePage(), c.codePage);
    EXPECT_EQ(parser.warningCode, c.warning);
    // Must be 0 again after parse, whether a charset was found, refused or not looked for.
    EXPECT_EQ(parser.quiet, 0);
}

INSTANTIATE_TEST_SUITE_P(Detections, DetectTable, ::testing::ValuesIn(DETECT_CASES),
                         [](const ::testing::TestParamInfo<DetectCase>& info) {
                             std::string n;
                             // GoogleTest takes only letters, digits and underscores here:
                             // "declaration of utf-8" becomes declaration_of_utf_8. The cast keeps
                             // a negative char away from isalnum, where it would be undefined.
                             for (const char* p = info.param.name; *p; ++p)
                                 n += (isalnum(uint8_t(*p)) ? *p : '_');
                             return n;
                         });

// The text holds a charset for each of the three detections. If one were applied, the code page
// would turn to 20105 or 950; UTF-16 text also gets no warning.
TEST(XmlCharset, UtfSixteenTextKeepsItsEncoding)
{
    for (int32_t mode : {3, 4, 5}) {
        SCOPED_TRACE(mode);
        XmlParser parser;
        String text = stringtest::wide(
            u"<?xml encoding=\"us-ascii\"?><xsl:stylesheet encoding=\"big5\"><meta http-equiv=a content=charset=big5>");
        parser.setMode(mode);
        parser.parse(text);
        EXPECT_EQ(text.kind(), KIND_UTF16);
        EXPECT_EQ(text.codePage(), CODE_PAGE_UTF16);
        EXPECT_EQ(parser.warningCode, 0);
    }
}

TEST(XmlFiles, EachFileInItsOwnEncodingIntoOneTree)
{
    TestRoot root;
    const std::string sjis = root / "sjis.xml", plain = root / "plain.xml", wide = root / "wide.xml";
    ASSERT_TRUE(writeBytes(sjis, "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<r a=\"\x83\x41\"/>"));
    ASSERT_TRUE(writeBytes(plain, "<p>\xe9</p>"));
    // The length is given because the text holds zero bytes: without it the string would end after
    // the byte order mark and the first bracket, 3 bytes instead of 10.
    ASSERT_TRUE(writeBytes(wide, std::string("\xFF\xFE<\0w\0/\0>\0", 10)));

    Storage<String> paths;
    paths.append(narrow(sjis));
    // Stands between files that load, to show that a failed load does not stop the ones after it.
    paths.append(narrow(root / "missing.xml"));
    paths.append(narrow(plain));
    paths.append(narrow(wide));
    XmlParser parser;
    // The answer is the first file's code page, although the later files load as 1252 and UTF-16.
    EXPECT_EQ(parser.parseFiles(paths, XML_MODE_XML), 932);
    // The error of the missing file stays set after later files have loaded.
    EXPECT_EQ(parser.errorCode, XML_ERROR_LOAD);
    EXPECT_EQ(dump(parser), "[?xml version=\"1.0\" encoding=\"Shift_JIS\"?] \"\n\" r/{@a=\x83\x41} p{\"\xe9\"} w/");
    // Nodes count on across the files in dump order: 1 the declaration, 2 the line break, 3 r, 4
    // its attribute, 5 p, 6 its text, 7 w.
    EXPECT_EQ(parser.node(4).text.codePage(), 932);
    EXPECT_EQ(parser.node(6).text.codePage(), 1252);
    EXPECT_EQ(parser.node(6).text.kind(), KIND_SINGLE_BYTE);
    EXPECT_EQ(parser.node(7).text.kind(), KIND_UTF16);
    // The files' nodes come in list order, each parsed from its start.
    EXPECT_EQ(parser.node(5).sourceStart, 0);
}

TEST(XmlFiles, ParseFileUsesTheModeAndAnswersTheCodePage)
{
    TestRoot root;
    const std::string path = root / "t.xsl";
    ASSERT_TRUE(writeBytes(path, "<b><xsl:if test=\"1\">x</xsl:if></b>"));
    XmlParser parser;
    // parseFile takes no mode, unlike parseFiles, so it must be set before the call.
    parser.setMode(XML_MODE_TEMPLATE);
    EXPECT_EQ(parser.parseFile(narrow(path)), 1252);
    // In template mode only the xsl tag becomes an element; the b tags around it stay plain text.
    EXPECT_EQ(dump(parser), "\"<b>\" xsl:if{@test=1 \"x\"} \"</b>\"");

    // A parser of its own, so the error code can come only from this load.
    XmlParser none;
    EXPECT_EQ(none.parseFile(narrow(root / "nothing.xml")), -1);
    EXPECT_EQ(none.errorCode, XML_ERROR_LOAD);
}

// Neither file names an encoding, so each could give the same warning; exactly one may reach the
// sink.
TEST(XmlFiles, OnlyTheFirstFilesProbeIsLogged)
{
    TestRoot root;
    ASSERT_TRUE(writeBytes(root / "a.xml", "<a/>"));
    ASSERT_TRUE(writeBytes(root / "b.xml", "<b/>"));
    // Static, so the sink can reach it without a capture; it outlives the test, hence the clear
    // before use.
    static std::vector<int32_t> warnings;
    warnings.clear();
    ErrorState::setLogSink([](const ErrorState&, bool warning, int32_t code, int32_t, int32_t) {
        if (warning)
            warnings.push_back(code);
    });
    Storage<String> paths;
    paths.append(narrow(root / "a.xml"));
    paths.append(narrow(root / "b.xml"));
    XmlParser parser;
    parser.parseFiles(paths, XML_MODE_XML);
    // The sink is shared by the whole process, so it is taken out before the checks and later
    // tests do not write to this list.
    ErrorState::setLogSink(nullptr);
    EXPECT_EQ(warnings, std::vector<int32_t>{XML_WARNING_NO_ENCODING});
    // The second file is still parsed into the tree, even though its warning is not logged.
    EXPECT_EQ(dump(parser), "a/ b/");
}

} // namespace
