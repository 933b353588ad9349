// The package of one document: what fromHtmlFile makes, the limits, the
// charset found in a document's head and the two blocks written into the book.
#include "feedloom/pipeline/OebPackage.h"
#include "feedloom/pipeline/PublisherFiles.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace feedloom {
namespace {

// Binary mode keeps the carriage returns, so the comparison sees the bytes as they were written. A
// path that cannot be opened gives an empty string, which shows up as a mismatch in the caller.
std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(OebPackage, FromHtmlFile)
{
    struct Case {
        const char* source;
        const char* title;
        const char* expectedTitle;
    };
    // With a null title the name comes from the path: the folder is cut off at either kind of
    // slash and the name ends at its first dot, so my.story.htm gives "my", not "my.story". The
    // test creates none of these files, and fromHtmlFile must still return true.
    const Case cases[] = {
        {"C:\\books\\my.story.htm", nullptr, "my"},
        {"/home/u/notes.txt", nullptr, "notes"},
        {"/home/u/notes.txt", "Given", "Given"},
    };
    for (const Case& c : cases) {
        OebPackage package;
        ASSERT_TRUE(package.fromHtmlFile(c.source, c.title));
        std::string title, date;
        EXPECT_TRUE(package.metadataValue("DC:TITLE", title));
        EXPECT_EQ(title, c.expectedTitle) << c.source;
        EXPECT_TRUE(package.metadataValue("dc:Date", date));
        EXPECT_FALSE(date.empty());
        EXPECT_EQ(package.metadata()[0].name, "dc:Date");
        // The suffix is added to the whole path and replaces nothing: notes.txt becomes
        // notes.txt.opf.
        EXPECT_EQ(package.packagePath(), std::string(c.source) + ".opf");
        ASSERT_EQ(package.guide().size(), 1u);
        EXPECT_EQ(package.guide()[0].href, std::string(c.source) + "#toc");
        EXPECT_EQ(package.guide()[0].title, "Table of contents");
        EXPECT_EQ(package.guide()[0].type, "toc");
        ASSERT_EQ(package.spine().size(), 1u);
        // fromHtmlFile has to leave the spine entry tied to its manifest item, since no linkSpine
        // call is made here.
        const OebPackage::ManifestItem* item = package.manifestOf(package.spine()[0]);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->href, c.source);
        EXPECT_EQ(item->mediaType, "text/html");
    }
}

TEST(OebPackage, LimitsAndDuplicates)
{
    OebPackage package;
    for (int i = 0; i < 50; ++i)
        package.addMetadata("m" + std::to_string(i), "v");
    for (int i = 0; i < 100; ++i)
        package.addReference("t", "h" + std::to_string(i), "x");
    // One entry of each loop is turned away: 50 adds leave 49 and 100 leave 99. The failed lookup
    // of m49 below shows that the newest entry is the one dropped.
    EXPECT_EQ(package.metadata().size(), 49u);
    EXPECT_EQ(package.guide().size(), 99u);
    std::string value;
    EXPECT_FALSE(package.metadataValue("m49", value));
    EXPECT_TRUE(package.addSpineItem("Part1"));
    // Ids are compared without case, so PART1 is a duplicate of Part1. The manifest id part1
    // differs in case as well, and linkSpine must still join the two, although the item is added
    // after the spine entry.
    EXPECT_FALSE(package.addSpineItem("PART1"));
    EXPECT_EQ(package.spine().size(), 1u);
    package.addManifestItem("part1", "a.htm", "text/html");
    package.linkSpine();
    EXPECT_NE(package.manifestOf(package.spine()[0]), nullptr);
    EXPECT_EQ(package.findManifestItem("none"), nullptr);
}

TEST(OebPackage, CharsetCode)
{
    struct Case {
        const char* name;
        const char* html;
        int code;
    };
    const Case cases[] = {
        {"gb2312", "<html><head><meta http-equiv=x content=\"text/html; charset=gb2312\"></head><body>", 201},
        {"big5", "<html><head><META CONTENT='text/html; charset=big5'><body>", 200},
        {"compared with case", "<head><meta content=\"charset=GB2312\"><body>", 0},
        {"only before the body", "<head></head><body><meta content=\"charset=big5\">", 0},
        {"none", "<html><body>x</body></html>", 0},
    };
    platformtest::TempRoot root;
    for (const Case& c : cases) {
        std::string path = root / "doc.htm";
        // The unnamed stream is destroyed at the end of this statement, which closes the file
        // before fromHtmlFile reads it. Opening it again also drops the text of the case before.
        std::ofstream(path, std::ios::binary) << c.html;
        OebPackage package;
        package.fromHtmlFile(path, nullptr);
        EXPECT_EQ(package.charsetCode(), c.code) << c.name;
    }
    // A file that cannot be read gives the same code as a head that names no known charset.
    OebPackage missing;
    missing.fromHtmlFile(root / "missing.htm", nullptr);
    EXPECT_EQ(missing.charsetCode(), 0);
}

TEST(OebPackage, WritesMetadataAndGuide)
{
    platformtest::TempRoot root;
    OebPackage package;
    package.addMetadata("dc:Title", "A <b> & c");
    package.addMetadata("DC:IDENTIFIER", "42");
    package.addReference("Table of contents", "/x/a.htm#toc", "toc");
    std::string path = root / "out.htm";
    {
        // The inner block ends the life of this object before readAll opens the same path.
        PublisherFile file;
        ASSERT_TRUE(openFile(file, path.c_str(), 2));
        package.writeMetadata(file);
        package.writeGuide(file);
    }
    // Names keep the case they were added with, yet the upper-case identifier still gets its id
    // attribute. Angle brackets and ampersands in values are escaped, and each line ends in CR LF.
    EXPECT_EQ(readAll(path),
        "<metadata>\r\n"
        "<dc-metadata xmlns:dc=\"http://purl.org/dc/elements/1.0/\" "
        "xmlns:oebpackage=\"http://openebook.org/namespaces/oeb-package/1.0/\">\r\n"
        "<dc:Title>A &lt;b&gt; &amp; c</dc:Title>\r\n"
        "<DC:IDENTIFIER id=\"uid\">42</DC:IDENTIFIER>\r\n"
        "</dc-metadata>\r\n"
        "</metadata>\r\n"
        "<guide>\r\n"
        "<reference type=\"toc\" title=\"Table of contents\" href=\"/x/a.htm#toc\"/>\r\n"
        "</guide>\r\n");
}

} // namespace
} // namespace feedloom
