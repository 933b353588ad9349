// Publishing documents into a book: the intermediate file that a test hook
// keeps (links patched to their targets' offsets, pictures numbered, style
// sheets applied), the book read back by the reader's engine, and the
// failures of a document.
#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PrcPublisher.h"
#include "feedloom/pipeline/PrcWriter.h"

#include "platform/tests/support/TempRoot.h"
#include "reader/engine/Book.h"
#include "reader/engine/markup/HeadScan.h"
#include "reader/engine/tests/support/BookFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace feedloom {
namespace {

std::string readAll(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a caller that needs the file has
    // to check for that.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes)
{
    // Parent folders are made on demand, so a test can name a file in a new subfolder directly. An
    // existing file is replaced.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::map<std::string, std::string> snapshot(const std::string& folder)
{
    // Folders are entered as well as files, so comparing two snapshots shows anything added,
    // removed or changed below the folder.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? readAll(entry.path().string()) : "<folder>";
    return files;
}

class PrcPublisherTest : public ::testing::Test {
protected:
    // Must stay the first member: the initializers of src and book use it, and members are
    // initialized in the order they are declared.
    platformtest::TempRoot root {true};
    std::string src = root / "src";
    std::string book = root / "out/book.prc";

    void SetUp() override { std::filesystem::create_directories(root / "out"); }
};

TEST_F(PrcPublisherTest, TwoDocumentsWithLinksPicturesAndStyles)
{
    // The first document covers a link to its own id, to its own named anchor, to another document
    // and to a place inside that document. It also uses one picture twice and has a picture with a
    // single-letter name.
    writeFile(src + "/a.htm",
        "<html><head><style>p.note { font-weight: bold; }</style></head><body>"
        "<p class=note>Start</p><a href=\"#sec\">to sec</a> <a href=\"b.htm\">to b</a> <a href=\"b.htm#far\">far</a>"
        "<img src=\"pics/pic.gif\" alt=x><img src=\"pics/pic.gif\">"
        "<h2 id=\"sec\">Section</h2><a name=\"named\">N</a><a href=\"#named\">back</a>"
        "<img src=\"x.gif\"></body></html>");
    writeFile(src + "/b.htm",
        "<html><head><link rel=\"stylesheet\" href=\"s.css\"></head><body><div class=big>B start</div>"
        "<p><span id=far>far</span></p><img src=\"pics/pic.gif\"><img src=\"pics/pic2.jpg\"></body></html>");
    writeFile(src + "/s.css", ".big { font-size: large; }");
    writeFile(src + "/pics/pic.gif", "GIF89a");
    writeFile(src + "/pics/pic2.jpg", "jpeg");
    writeFile(src + "/x.gif", "GIF89a");
    // Taken before publishing and compared at the very end, to show that a run leaves the source
    // folder as it was.
    const auto before = snapshot(src);

    OebPackage package;
    // The first document comes in through fromHtmlFile; the second is added by hand, first to the
    // manifest, then to the spine under the same id, and linkSpine() follows once the spine is
    // complete.
    ASSERT_TRUE(package.fromHtmlFile(src + "/a.htm", nullptr));
    package.addManifestItem("ContentFile2", src + "/b.htm", "text/html");
    package.addSpineItem("ContentFile2");
    package.linkSpine();
    PrcPublisher publisher(package);
    // Has to be set before generate(), as the checks below read the intermediate file afterwards.
    publisher.setKeepIntermediateFile(true);
    ASSERT_TRUE(publisher.generate(book.c_str(), 1, BOOK_TYPE_HTML, 1252)) << publisher.errorText();
    const std::string text = readAll(publisher.intermediatePath());
    // Stops here if the intermediate file is missing, as readAll gives an empty text for it and
    // the searches below would fail one after another.
    ASSERT_FALSE(text.empty());

    // Every link's placeholder holds its target's offset.
    struct Target {
        const char* href;
        std::string at;
    };
    // The closing quote in the second href keeps it from matching the link to "b.htm#far". Each
    // second text is one that begins where the link must lead.
    const Target targets[] = {
        {"#sec", "<h2 id=\"sec\">Section"},
        {"b.htm\"", "<h3><DIV>B start"},
        {"b.htm#far", "<P><span id=far>"}, // moved back over the short tag
        {"#named", "</H2><a name=\"named\">"},
        {"xyz_metadata.htm", "<h1 align=\"center\">eBook Info"},
    };
    for (const Target& t : targets) {
        size_t link = text.find(std::string("HREF=\"") + t.href);
        ASSERT_NE(link, std::string::npos) << t.href;
        // The prefix up to and including the opening quote is 9 characters, and the offset after
        // it is ten digits wide.
        size_t digits = text.find("filepos=\"", link) + 9;
        const std::string filepos = text.substr(digits, 10);
        // An unpatched placeholder is ten X's, on which stoul would throw; this stops first and
        // names the link.
        ASSERT_EQ(filepos.find_first_not_of("0123456789"), std::string::npos) << t.href << " " << filepos;
        // The offset is decimal, padded with zeros, and counts bytes from the start of the
        // intermediate text, just as find() does.
        EXPECT_EQ(std::stoul(filepos), text.find(t.at)) << t.href;
    }
    // The guide's link to a place that does not exist keeps its placeholder.
    EXPECT_NE(text.find("a.htm#toc\"  filepos=\"XXXXXXXXXX\">"), std::string::npos);

    // One picture number per file, the name's length kept, single-letter names left alone.
    auto patched = [](size_t nameLength, const char* number) {
        // "pic.gif" has 7 characters and "BMP" has 3, so four blanks after the quote make up the
        // difference. The tag keeps its length and the offsets of everything behind it stay right.
        return "<img src=\"BMP\" " + std::string(nameLength - 3, ' ') + "recindex=\"" + number + "\">";
    };
    size_t count = 0;
    for (size_t at = text.find(patched(7, "00001")); at != std::string::npos; at = text.find(patched(7, "00001"), at + 1))
        ++count;
    // Two uses in the first document and one in the second, all with the same number because they
    // name the same file.
    EXPECT_EQ(count, 3u);
    EXPECT_NE(text.find(patched(8, "00002")), std::string::npos);
    EXPECT_NE(text.find("<img src=\"x.gif\" recindex=\"XXXXX\">"), std::string::npos);
    // One entry per use, in document order, not one per file; "x.gif" gets none. The flag is set
    // on the first use of a file: entry 0 has it, entry 1 repeats the same picture and does not.
    // Entries 2 and 3 are the second document's pictures.
    ASSERT_EQ(publisher.images().size(), 4u);
    EXPECT_TRUE(publisher.images()[0].first);
    EXPECT_FALSE(publisher.images()[1].first);
    EXPECT_EQ(publisher.images()[2].number, 1);
    EXPECT_EQ(publisher.images()[3].number, 2);

    // The style block and the linked style sheet.
    EXPECT_NE(text.find("<b><P>Start</P></b>"), std::string::npos);
    EXPECT_NE(text.find("<h3><DIV>B start</DIV></h3>"), std::string::npos);
    // The closing tags are 14 characters together, so this says that the text ends with them and
    // nothing follows.
    EXPECT_EQ(text.rfind("</BODY></HTML>"), text.size() - 14);
    EXPECT_EQ(text.find("<HTML><HEAD><metadata>"), 0u);

    engine::Book opened;
    ASSERT_EQ(opened.open(engine::testing::openDatabase(book, engine::testing::Access::Mapped), true, nullptr, 1252, 1252),
        engine::BOOK_OK);
    // The text that the reader unpacks from the book must be the intermediate file byte for byte;
    // that is what makes the patched offsets valid in the book.
    EXPECT_EQ(engine::testing::readText(opened), text);
    const uint32_t textRecords = static_cast<uint32_t>((text.size() + 4095) / 4096);
    EXPECT_EQ(opened.textRecordCount(), textRecords);
    // Text records, record 0 and the two distinct pictures: repeated uses add no record.
    EXPECT_EQ(opened.database()->recordCount(), textRecords + 1 + 2);
    // The reader finds the info page through the head's link to it.
    engine::HeadScanResult head;
    engine::scanHead(opened, opened.headerVersion(), head);
    bool infoPage = false;
    for (const engine::MetadataItem& item : head.guide)
        if (item.position == static_cast<int32_t>(text.find("<h1 align=\"center\">eBook Info")))
            infoPage = true;
    EXPECT_TRUE(infoPage);

    EXPECT_EQ(snapshot(src), before);
}

TEST_F(PrcPublisherTest, PlainTextGivesTheBytesAlone)
{
    // The literal is split after \x1A because the 'a' of "after" is a hex digit and would be taken
    // into the escape. The byte 0x1A ends the text: neither it nor what follows reaches the book.
    writeFile(src + "/notes.txt", std::string("first line\r\nsecond\x1A" "after the end"));
    OebPackage package;
    package.fromHtmlFile(src + "/notes.txt", nullptr);
    PrcPublisher publisher(package);
    publisher.setKeepIntermediateFile(true);
    ASSERT_TRUE(publisher.generate(book.c_str(), 1, BOOK_TYPE_PLAIN_TEXT, 1252)) << publisher.errorText();
    EXPECT_EQ(readAll(publisher.intermediatePath()), "first line\r\nsecond");
    engine::Book opened;
    ASSERT_EQ(opened.open(engine::testing::openDatabase(book, engine::testing::Access::Mapped), true, nullptr, 1252, 1252),
        engine::BOOK_OK);
    EXPECT_EQ(engine::testing::readText(opened), "first line\r\nsecond");
}

TEST_F(PrcPublisherTest, FailingDocuments)
{
    struct Case {
        const char* name;
        const char* html;
        const char* error;
    };
    // The expected error is a part of the message, which is searched for and not compared whole.
    const Case cases[] = {
        {"no body", "<html><head><title>x</title></head></html>", "is not a valid OEB Document : no tag <BODY> found"},
    };
    for (const Case& c : cases) {
        writeFile(src + "/doc.htm", c.html);
        OebPackage package;
        package.fromHtmlFile(src + "/doc.htm", nullptr);
        PrcPublisher publisher(package);
        EXPECT_FALSE(publisher.generate(book.c_str(), 1, BOOK_TYPE_HTML, 1252)) << c.name;
        EXPECT_NE(publisher.errorText().find(c.error), std::string::npos) << c.name << ": " << publisher.errorText();
        // No earlier case leaves a book here, so the file's absence shows that the failed run
        // created none.
        EXPECT_FALSE(std::filesystem::exists(book)) << c.name;
    }
    OebPackage missing;
    // The answer is not checked here; what matters is that generate() refuses the missing document
    // and says why.
    missing.fromHtmlFile(src + "/none.htm", nullptr);
    PrcPublisher publisher(missing);
    EXPECT_FALSE(publisher.generate(book.c_str(), 1, BOOK_TYPE_HTML, 1252));
    EXPECT_NE(publisher.errorText().find("referenced in the Manifest is not available"), std::string::npos);
}

TEST_F(PrcPublisherTest, HeadsThatDoNotStopTheBook)
{
    writeFile(src + "/bold.css", "p { font-weight: bold; }");
    struct Case {
        const char* name;
        const char* head;
        const char* intermediate; // a text the book's intermediate file holds
        const char* warning;      // "" : none
    };
    // The "<b>" before the paragraph shows that a bold rule took effect. A declaration is accepted
    // without ';' when '}' follows, but dropped when the block ends first. The icon link names a
    // file that does not exist and yet gives no warning, so it is not taken for a style sheet,
    // while "alternate stylesheet" is. "StyleSheet" in mixed case is recognised, since its missing
    // file is reported.
    const Case cases[] = {
        {"style block on one line, last declaration without ';'", "<style>p { margin: 0 }</style>", "<P>Text", ""},
        {"last declaration against the brace", "<style>p { font-weight: bold}</style>", "<b><P>", ""},
        {"style block ended inside a declaration", "<style>p { font-weight: bold </style>", "<P>Text", ""},
        {"icon link", "<link rel=\"icon\" href=\"i.css\">", "<P>Text", ""},
        {"canonical link, then a style sheet", "<link rel=canonical href=\"x.css\"><link rel=\"stylesheet\" href=bold.css>",
            "<b><P>", ""},
        {"alternate style sheet", "<link rel=\"alternate stylesheet\" href=bold.css>", "<b><P>", ""},
        {"missing style sheet", "<link rel=StyleSheet href=\"none.css\">", "<P>Text", "Link to missing CSS file"},
    };
    for (const Case& c : cases) {
        writeFile(src + "/doc.htm", std::string("<html><head>") + c.head + "</head><body><p>Text</p></body></html>");
        OebPackage package;
        package.fromHtmlFile(src + "/doc.htm", nullptr);
        PrcPublisher publisher(package);
        publisher.setKeepIntermediateFile(true);
        ASSERT_TRUE(publisher.generate(book.c_str(), 1, BOOK_TYPE_HTML, 1252)) << c.name << ": " << publisher.errorText();
        EXPECT_NE(readAll(publisher.intermediatePath()).find(c.intermediate), std::string::npos) << c.name;
        // An empty string, not a null pointer, stands for no warning, and then the list must be
        // empty; otherwise exactly one warning is allowed.
        if (*c.warning) {
            ASSERT_EQ(publisher.warnings().size(), 1u) << c.name;
            EXPECT_NE(publisher.warnings()[0].find(c.warning), std::string::npos) << c.name;
        } else {
            EXPECT_TRUE(publisher.warnings().empty()) << c.name;
        }
        // With the file gone, a later case cannot pass on the text left by this one.
        std::filesystem::remove(publisher.intermediatePath());
    }
}

TEST_F(PrcPublisherTest, WebBooksReadNoStyleSheetOutsideTheirFolder)
{
    // The two sheets set different properties, so the markup tells which was read: "<b>" for the
    // one outside, "<i>" for the one inside.
    writeFile(src + "/outside.css", "p { font-weight: bold; }");
    writeFile(src + "/page/inside.css", "p { font-style: italic; }");
    const std::string outside = src + "/outside.css";
    struct Case {
        const char* name;
        std::string href;
        const char* gazzel; // what a web book's intermediate file holds
        const char* html;   // what an express book's holds
    };
    const Case cases[] = {
        {"absolute local path", outside, "<P>Text", "<b><P>"},
        {"up out of the folder", "../outside.css", "<P>Text", "<b><P>"},
        {"inside the folder", "inside.css", "<i><P>", "<i><P>"},
    };
    for (const Case& c : cases) {
        writeFile(src + "/page/doc.htm",
            "<html><head><link rel=stylesheet href=\"" + c.href + "\"></head><body><p>Text</p></body></html>");
        // The same document is published as both types. A sheet that is not read is no failure:
        // generate() still succeeds and the paragraph simply stays unstyled.
        for (int32_t type : {BOOK_TYPE_GAZZEL, BOOK_TYPE_HTML}) {
            OebPackage package;
            package.fromHtmlFile(src + "/page/doc.htm", nullptr);
            PrcPublisher publisher(package);
            publisher.setKeepIntermediateFile(true);
            ASSERT_TRUE(publisher.generate(book.c_str(), 1, type, 1252)) << c.name << ": " << publisher.errorText();
            const std::string text = readAll(publisher.intermediatePath());
            EXPECT_NE(text.find(type == BOOK_TYPE_GAZZEL ? c.gazzel : c.html), std::string::npos) << c.name << " " << type;
            std::filesystem::remove(publisher.intermediatePath());
        }
    }
}

TEST_F(PrcPublisherTest, WebBooksTakeOnlyPicturesInsideTheirFolder)
{
    writeFile(src + "/page/doc.htm", "<html><body><img src=\"in.gif\"><img src=\"../out.gif\"></body></html>");
    writeFile(src + "/page/in.gif", "GIF89a");
    writeFile(src + "/out.gif", "GIF89a");
    for (int32_t type : {BOOK_TYPE_GAZZEL, BOOK_TYPE_HTML}) {
        OebPackage package;
        package.fromHtmlFile(src + "/page/doc.htm", nullptr);
        PrcPublisher publisher(package);
        ASSERT_TRUE(publisher.generate(book.c_str(), 1, type, 1252)) << publisher.errorText();
        // Both files exist, so the difference comes from the book type alone: BOOK_TYPE_GAZZEL
        // lists "in.gif" and leaves out "../out.gif", while BOOK_TYPE_HTML lists both.
        EXPECT_EQ(publisher.images().size(), type == BOOK_TYPE_GAZZEL ? 1u : 2u) << type;
    }
}

TEST(PrcPublisher, InfoLabels)
{
    // The prefix goes and the rest is looked up: "dc:Creator" becomes "Creator", then "Author".
    // Names such as "Date" and "Publisher" come out as they are.
    EXPECT_EQ(PrcPublisher::infoLabel("dc:Creator"), "Author");
    // Neither the prefix nor the name depends on case, and the label has its own spelling.
    EXPECT_EQ(PrcPublisher::infoLabel("DC:TITLE"), "Title");
    EXPECT_EQ(PrcPublisher::infoLabel("dc:Date"), "Date");
    EXPECT_EQ(PrcPublisher::infoLabel("dc:Rights"), "License");
    EXPECT_EQ(PrcPublisher::infoLabel("dc:Publisher"), "Publisher");
    // The prefix is looked for anywhere in the name, but the cut is made at the front: "x-D" is
    // dropped and "C:Thing" remains.
    EXPECT_EQ(PrcPublisher::infoLabel("x-DC:Thing"), "C:Thing"); // the first three characters go
    EXPECT_EQ(PrcPublisher::infoLabel("Source"), "Source");
}

} // namespace
} // namespace feedloom
