// The publisher's tag reader and its file and path helpers, on documents
// written into a private folder.
#include "feedloom/pipeline/PublisherFiles.h"
#include "feedloom/pipeline/TagReader.h"

#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>

namespace feedloom {
namespace {

// Bytes go to the file exactly as given, and a file that already has the name is emptied first.
// The loops below rely on this when they reuse "t.htm" for each case.
std::string writeFile(const platformtest::TempRoot& root, const std::string& name, const std::string& bytes)
{
    std::string path = root / name;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the caller gets its path. Binary mode keeps CR, LF and the 0x1A byte as they are.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// When result is not 0, the loop stops after comparing it, so the tagName, start, attributes and
// text of such a row are not checked.
struct TagCase {
    const char* name;
    const char* input; // after the '<'
    int result;
    const char* tagName;
    bool start;
    const char* attributes; // "NAME=value;" per attribute
    const char* text;
};

// Attributes come out in the order the reader holds them. The "=" is written for an empty value
// too, so a bare "ismap" shows up as "ISMAP=;".
std::string attributesOf(const TagReader& tag)
{
    std::string out;
    for (int i = 0; i < tag.attributeCount(); ++i)
        out += tag.attribute(i).name + "=" + tag.attribute(i).value + ";";
    return out;
}

TEST(TagReader, ReadsTags)
{
    const std::string longValue(1023, 'v');
    // The string must outlive the table, because its row stores only the c_str() pointer.
    const std::string eleven = "p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11>";
    // readTag starts behind the '<', so the inputs leave it out, while text() puts it back. With
    // attributes the text keeps the case of the input, as in "td nowrap"; a tag without any comes
    // back in capitals, so "/Body" gives "/BODY".
    const TagCase cases[] = {
        {"plain tag upper-cased", "p>rest", 0, "P", true, "", "<P>"},
        {"end tag", "/Body>", 0, "/BODY", false, "", "</BODY>"},
        {"valueless and unquoted", "img ismap src=x.gif>", 0, "IMG", true, "ISMAP=;SRC=x.gif;",
            "<img ismap src=x.gif>"},
        {"quotes of both kinds", "a href=\"a b.htm\" title='it\"s'>", 0, "A", true, "HREF=a b.htm;TITLE=it\"s;",
            "<a href=\"a b.htm\" title='it\"s'>"},
        {"blanks around the equals sign", "td width = 5 nowrap>", 0, "TD", true, "WIDTH=5;NOWRAP=;",
            "<td width = 5 nowrap>"},
        {"valueless last attribute", "td nowrap>", 0, "TD", true, "NOWRAP=;", "<td nowrap>"},
        {"greater-than inside quotes", "a title=\"1>0\" x=y>", 0, "A", true, "TITLE=1>0;X=y;", "<a title=\"1>0\" x=y>"},
        {"attributes over lines", "a\r\nhref=b.htm\nname=n>", 0, "A", true, "HREF=b.htm;NAME=n;",
            "<a\r\nhref=b.htm\nname=n>"},
        {"trailing blanks of a value", "a title=\"x  \">", 0, "A", true, "TITLE=x;", "<a title=\"x  \">"},
        {"eleven attributes keep nine", eleven.c_str(), 0, "P", true, "A=1;B=2;C=3;D=4;E=5;F=6;G=7;H=8;I=9;",
            "<p a=1 b=2 c=3 d=4 e=5 f=6 g=7 h=8 i=9 j=10 k=11>"},
        {"empty-element tag", "br clear=all />", 0, "BR", true, "CLEAR=all;", "<br clear=all />"},
        {"slash inside a value", "a href=/x/y.htm>", 0, "A", true, "HREF=/x/y.htm;", "<a href=/x/y.htm>"},
        {"comment", "!-- note -->after", 0, "!-- NOTE --", true, "", "<!-- NOTE -->"},
        {"end of file in a name", "abc", -1, "", true, "", ""},
        {"end of file in a value", "a href=\"x", -1, "", true, "", ""},
        {"end of file in a comment", "!-- x", -1, "", true, "", ""},
        {"a 0x1A byte ends the file", "a href=x\x1A>", -1, "", true, "", ""},
    };
    platformtest::TempRoot root;
    for (const TagCase& c : cases) {
        std::string path = writeFile(root, "t.htm", c.input);
        PublisherFile file;
        // Mode 1 reads an existing file and fails for a missing one, as the byte reading test
        // shows. Modes 2 and 3 further down are used on paths that do not exist yet.
        ASSERT_TRUE(openFile(file, path.c_str(), 1));
        TagReader tag;
        ASSERT_EQ(tag.readTag(file), c.result) << c.name;
        if (c.result != 0)
            continue;
        EXPECT_EQ(tag.name(), c.tagName) << c.name;
        EXPECT_EQ(tag.isStart(), c.start) << c.name;
        EXPECT_EQ(attributesOf(tag), c.attributes) << c.name;
        EXPECT_EQ(tag.text(), c.text) << c.name;
    }
    // A value over 1022 characters cannot be read.
    std::string path = writeFile(root, "long.htm", "a href=\"" + longValue + "\">");
    PublisherFile file;
    ASSERT_TRUE(openFile(file, path.c_str(), 1));
    TagReader tag;
    // The tag is closed and the file complete, yet a value of 1023 characters gives the same -1 as
    // a file that ends too early.
    EXPECT_EQ(tag.readTag(file), -1);
}

TEST(TagReader, TagTextLimitAndPositionAfterTheTag)
{
    platformtest::TempRoot root;
    // The longest text accepted and the first one refused, both counted without the two brackets.
    for (size_t length : {5117u, 5118u}) {
        // Attributes of 1000 characters up to the text between '<' and '>'
        // of exactly length characters.
        std::string inner = "a";
        // Each pass adds 1005 characters: four for blank, name, equals sign and quote, 1000 for
        // the value, one for the closing quote. Starting from 1, five passes give 5026. Values of
        // 1000 stay under the limit for one value, and six attributes under the limit of nine, so
        // only the total length is put to the test.
        while (inner.size() + 1006 < length)
            inner += " t='" + std::string(1000, 'x') + "'";
        // The 5 is the same frame of blank, name, equals sign and two quotes. For 5117 the last
        // value gets 5117 - 5026 - 5 = 86 characters, for 5118 it gets 87.
        inner += " t='" + std::string(length - inner.size() - 5, 'x') + "'";
        ASSERT_EQ(inner.size(), length);
        std::string path = writeFile(root, "t.htm", "<" + inner + ">tail");
        PublisherFile file;
        ASSERT_TRUE(openFile(file, path.c_str(), 1));
        TagReader tag;
        if (length == 5117) {
            ASSERT_EQ(tag.nextTag(file), 0);
            EXPECT_EQ(tag.text().size(), length + 2);
            // The next byte is the first of "tail", so the reader stopped right behind the '>' and
            // took nothing after it.
            EXPECT_EQ(readChar(file), 't');
        } else {
            EXPECT_EQ(tag.nextTag(file), -1);
        }
    }
}

TEST(TagReader, WalksADocumentAndKeepsTheStartFlagOverComments)
{
    platformtest::TempRoot root;
    std::string path = writeFile(root, "d.htm", "x<p><!-- c --></P>text");
    PublisherFile file;
    ASSERT_TRUE(openFile(file, path.c_str(), 1));
    TagReader tag;
    ASSERT_EQ(tag.nextTag(file), 0);
    EXPECT_TRUE(tag.isTag("p"));
    // The comment counts as a tag of its own, and isStart() afterwards still gives what the p tag
    // before it left.
    ASSERT_EQ(tag.nextTag(file), 0);
    EXPECT_EQ(tag.text(), "<!-- C -->");
    EXPECT_TRUE(tag.isStart());
    ASSERT_EQ(tag.nextTag(file), 0);
    EXPECT_FALSE(tag.isStart());
    ASSERT_EQ(tag.nextTag(file), CHAR_END);
}

TEST(TagReader, AttributeValueAndRebuild)
{
    platformtest::TempRoot root;
    std::string path = writeFile(root, "d.htm", "<A Href=\"chapter-two.htm\" Class=x>");
    PublisherFile file;
    ASSERT_TRUE(openFile(file, path.c_str(), 1));
    TagReader tag;
    ASSERT_EQ(tag.nextTag(file), 0);
    // Room for seven characters and the terminating zero, so "chapter-two.htm" is cut to "chapter"
    // and the call still returns true.
    char out[8];
    EXPECT_TRUE(tag.attributeValue("href", out, sizeof out));
    EXPECT_STREQ(out, "chapter");
    // A missing attribute empties the buffer, so the earlier "chapter" cannot be mistaken for its
    // value.
    EXPECT_FALSE(tag.attributeValue("src", out, sizeof out));
    EXPECT_STREQ(out, "");
    EXPECT_EQ(tag.rebuild(100), "<A HREF=\"chapter-two.htm\" CLASS=\"x\" >");
    // The limit applies to each value by itself: 15 characters are cut to "cha", while the "x" of
    // the other attribute fits.
    EXPECT_EQ(tag.rebuild(3), "<A HREF=\"cha\" CLASS=\"x\" >");
}

TEST(PublisherFiles, ReadsBytesForwardAndBackward)
{
    platformtest::TempRoot root;
    std::string path = writeFile(root, "c.txt", "a  b");
    PublisherFile file;
    ASSERT_TRUE(openFile(file, path.c_str(), 1));
    EXPECT_EQ(readChar(file), 'a');
    EXPECT_EQ(readCharSkipping(file, ' '), 'b');
    // Reading at the end does not move the position, so the backward read that follows still gets
    // the 'b'.
    EXPECT_EQ(readChar(file), CHAR_END);
    EXPECT_EQ(readCharBackward(file), 'b');
    EXPECT_EQ(readCharBackwardSkipping(file, ' '), 'a');
    EXPECT_EQ(tellFile(file), 0);
    EXPECT_EQ(readCharBackward(file), CHAR_END);
    PublisherFile missing;
    EXPECT_FALSE(openFile(missing, (root / "none").c_str(), 1));
}

TEST(PublisherFiles, ReadsSeeOwnWritesThroughTheBuffer)
{
    platformtest::TempRoot root;
    std::string path = root / "rw.tmp";
    PublisherFile file;
    ASSERT_TRUE(openFile(file, path.c_str(), 3));
    std::string big(70000, 'a');
    ASSERT_TRUE(writeText(file, big.c_str()));
    ASSERT_TRUE(writeText(file, "<p>"));
    // The writes left the position at 70003, behind the '>' at offset 70002, so reading backward
    // needs no seek first.
    EXPECT_EQ(readCharBackward(file), '>');
    EXPECT_EQ(readCharBackward(file), 'p');
    // Overwrite a byte that the buffer holds, then read it again.
    ASSERT_TRUE(seekFile(file, 70001));
    ASSERT_TRUE(writeText(file, "q"));
    // Offset 69999 is the last 'a'. Reading on from there crosses from the big block into the tag
    // and over the overwritten byte at 70001.
    ASSERT_TRUE(seekFile(file, 69999));
    EXPECT_EQ(readChar(file), 'a');
    EXPECT_EQ(readChar(file), '<');
    EXPECT_EQ(readChar(file), 'q');
    EXPECT_EQ(readChar(file), '>');
    EXPECT_EQ(readChar(file), CHAR_END);
    EXPECT_EQ(file.seek(0, foundation::FILE_END), 70003);
    EXPECT_EQ(file.seek(-1, foundation::FILE_BEGIN), -1);
    ASSERT_TRUE(seekFile(file, 10));
    // From offset 10, 69990 bytes end exactly at 70000, so the chunk holds only 'a' and the three
    // bytes of the tag are left.
    std::string chunk(69990, '\0');
    EXPECT_TRUE(readBytes(file, chunk.data(), static_cast<uint32_t>(chunk.size())));
    EXPECT_EQ(chunk, std::string(69990, 'a'));
    EXPECT_FALSE(readBytes(file, chunk.data(), 10)); // three bytes are left
}

TEST(PublisherFiles, WritesTagsAndKnowsFiles)
{
    platformtest::TempRoot root;
    std::string path = root / "w.htm";
    {
        // The block ends the life of this object before the checks below look at the file by name
        // and delete it.
        PublisherFile file;
        ASSERT_TRUE(openFile(file, path.c_str(), 2));
        writeTag(file, "p", 0);
        // The last argument picks the form: 0 writes the start tag, 1 the end tag, 2 the
        // empty-element tag. With the line end that is 3 + 4 + 5 + 2 = 14 bytes.
        writeTag(file, "p", 1);
        writeTag(file, "br", 2);
        writeNewLine(file);
    }
    EXPECT_TRUE(fileExists(path.c_str()));
    EXPECT_EQ(fileSizeByName(path.c_str()), 14u); // <p></p><br/> CR LF
    // An existing folder does not count as a file.
    EXPECT_FALSE(fileExists(root.path().c_str()));
    EXPECT_EQ(fileSizeByName((root / "none").c_str()), 0u);
    EXPECT_TRUE(deleteFile(path.c_str()));
    EXPECT_FALSE(fileExists(path.c_str()));
}

TEST(PublisherFiles, PathHelpers)
{
    EXPECT_TRUE(hasSuffix("pic.GIF", "gif"));
    // Only the last letters are compared, without regard to case; no dot is required before them.
    EXPECT_TRUE(hasSuffix("picxgif", "gif"));
    EXPECT_FALSE(hasSuffix("if", "gif"));
    EXPECT_EQ(lastPathPart("C:\\a/b\\my.story.htm"), "my.story.htm");
    EXPECT_EQ(lastPathPart("plain"), "plain");
    // The name is cut at its first dot, not the last, so "my.story.htm" gives "my".
    EXPECT_EQ(baseName("C:\\books\\my.story.htm"), "my");
    EXPECT_EQ(baseName("/home/u/notes"), "notes");
    // Slashes come back as backslashes, and the closing one is kept so that a file name can be
    // appended directly.
    EXPECT_EQ(folderOf("C:\\books/sub\\x.htm"), "C:\\books\\sub\\");
    EXPECT_EQ(folderOf("x.htm"), "");
    std::string text = "a.htm";
    appendIfMissing(text, ".opf");
    appendIfMissing(text, ".opf");
    EXPECT_EQ(text, "a.htm.opf");
    EXPECT_TRUE(isSingleLetterName("/pics/a.gif"));
    EXPECT_TRUE(isSingleLetterName("Z.png"));
    EXPECT_FALSE(isSingleLetterName("ab.gif"));
    EXPECT_FALSE(isSingleLetterName("1.gif"));
    // A single letter alone is not enough: an extension must follow it.
    EXPECT_FALSE(isSingleLetterName("a"));
}

} // namespace
} // namespace feedloom
