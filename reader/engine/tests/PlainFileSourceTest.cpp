// Plain text and HTML files of several encodings read through the plain-file
// source: byte-order marks, positions in characters, pages of 4096, the
// conversion into the output code page, the title, and the page cache.
#include "support/TokenDump.h"

#include "foundation/text/CodePage.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/decode/PlainFileSource.h"
#include "reader/engine/markup/PlainTextTokenSource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace engine;
using engine::testing::dumpTokens;

namespace {

// Writes small files into a temporary folder, opens them through PlainFileSource and checks what
// comes out as blocks, titles and tokens. The usual path is a byte string, often built by utf16,
// written by the folder, opened by Opened and then read by readAll or by a token source attached
// to it. Every block that is read has to be released by its key, since the page cache counts uses.
// Each test declares the folder before its sources, so the folder is removed only after they are
// destroyed.
class TempFolder {
public:
    TempFolder()
    {
        // Two random numbers in the name keep test runs going on at the same time out of each
        // other's folders.
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("plainfile-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder()
    {
        // The overload with an error code is used because an exception leaving a destructor would
        // end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) const
    {
        std::string p = (path_ / name).string();
        // The stream is a temporary, destroyed at the end of this statement, so the bytes are
        // flushed and the file closed before the path is returned. Binary mode keeps line ends and
        // UTF-16 bytes as given.
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path path_;
};

// Puts the byte-order mark first, then each 16-bit unit in the chosen order: U+00E9 in
// little-endian gives FF FE E9 00. Surrogates go through as two separate units.
std::string utf16(const std::u16string& s, bool bigEndian)
{
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char16_t u : s) {
        char lo = char(u & 0xFF), hi = char(u >> 8);
        out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
}

// Keeps a file and the source reading it together. The file has to be open before the source
// receives it, which open sees to.
struct Opened {
    foundation::File* file = new foundation::File;
    PlainFileSource source;
    // The requested code page is that of the output; the fixed 1252 is what files without a mark
    // report as their own. The default offset and size take in the whole file, while other values
    // select a part of it.
    bool open(const std::string& path, int32_t requested = 1252, uint32_t offset = 0, int64_t size = -1)
    {
        // 41: read, open existing, shared read.
        if (!file->open(path.c_str(), 41, foundation::FILE_ATTRIBUTES_NONE))
            return false;
        return source.open(file, path, 1252, requested, true, offset, size);
    }
};

// Walks the text block by block, going on from the end of each block. A block may start before the
// position asked for, so the bytes ahead of it are skipped. A failed read ends the walk, and the
// short result then fails the caller's comparison.
std::string readAll(DocumentSource& source)
{
    std::string out;
    for (uint32_t p = 0; p < source.textLength();) {
        TextBlock b;
        if (!source.readBlock(p, b, 0))
            break;
        out.append((const char*)b.bytes + (p - b.start), b.length - (p - b.start));
        p = b.start + b.length;
        source.releaseBlock(b.key);
    }
    return out;
}

} // namespace

TEST(PlainFileSource, EncodingsIntoTheOutputCodePage)
{
    TempFolder dir;
    // The length is in characters and leaves out the mark: le.txt has 10 bytes, 2 of mark and 4
    // units of 2, so its length is 4.
    struct Case {
        const char* name;
        std::string bytes;
        int32_t requested;
        int32_t fileCodePage;
        uint32_t length;
        std::string text;
    } cases[] = {
        {"plain.txt", "caf\xE9 \x80", 1252, 1252, 6, "caf\xE9 \x80"},
        {"le.txt", utf16(u"ab\u00e9\u20ac", false), 1252, foundation::CODE_PAGE_UTF16, 4, "ab\xE9\x80"},
        {"be.htm", utf16(u"<B>\u00e9\u2019", true), 1252, foundation::CODE_PAGE_UTF16, 5, "<B>\xE9\x92"},
        {"book.txt", "\x80\x93x", foundation::CODE_PAGE_BOOK, 1252, 3, "\x9F\x84x"},
        {"utf8-out.txt", utf16(u"\u00e9", false), foundation::CODE_PAGE_UTF8, foundation::CODE_PAGE_UTF16, 1, "\xC3\xA9"},
        {"only-mark.txt", "\xFF\xFE", 1252, foundation::CODE_PAGE_UTF16, 0, ""},
        {"one-byte.txt", "x", 1252, 1252, 1, "x"},
    };
    for (const auto& c : cases) {
        Opened f;
        ASSERT_TRUE(f.open(dir.write(c.name, c.bytes), c.requested)) << c.name;
        EXPECT_EQ(f.source.fileCodePage(), c.fileCodePage) << c.name;
        EXPECT_EQ(f.source.textLength(), c.length) << c.name;
        // For UTF-8 output the text length is 1 but the block must carry 2 bytes, C3 A9: the
        // length of the text counts the file's characters, that of the block the converted bytes.
        EXPECT_EQ(readAll(f.source), c.text) << c.name;
        // readAll has released each block it read, so no page may still be held.
        EXPECT_EQ(f.source.cachedPages(), 0u) << c.name;
    }
}

TEST(PlainFileSource, PagesOf4096Characters)
{
    TempFolder dir;
    {
        Opened f;
        ASSERT_TRUE(f.open(dir.write("ten.txt", utf16(u"0123456789", false))));
        TextBlock b;
        ASSERT_TRUE(f.source.readBlock(3, b, 0));
        EXPECT_EQ(b.start, 0u);
        EXPECT_EQ(b.length, 10u);
        f.source.releaseBlock(b.key);
    }
    {
        Opened f;
        ASSERT_TRUE(f.open(dir.write("exact.txt", std::string(4096, 'a'))));
        TextBlock b;
        ASSERT_TRUE(f.source.readBlock(4095, b, 0));
        EXPECT_EQ(b.start, 0u);
        EXPECT_EQ(b.length, 4096u);
        TextBlock again;
        // This page is already held through b, so the read adds a second use under the same key,
        // and it takes two releases to let the page go.
        ASSERT_TRUE(f.source.readBlock(0, again, 0));
        EXPECT_EQ(again.key, b.key) << "a cached page answers with one more use";
        EXPECT_FALSE(f.source.readBlock(4096, b, 0));
        EXPECT_FALSE(f.source.readBlock(0, b, 1)) << "only section 0";
        // b has been passed to two failing reads since, so both releases go by again.key, which
        // was found equal to b's.
        f.source.releaseBlock(again.key);
        EXPECT_EQ(f.source.cachedPages(), 1u);
        f.source.releaseBlock(again.key);
        EXPECT_EQ(f.source.cachedPages(), 0u);
    }
    {
        std::u16string wide(5000, u'x');
        // The marked letter is the first of the second page, at byte 2 + 4096 * 2 = 8194. Finding
        // it at b.bytes[0] shows that the page starts on the right character; the page holds the
        // remaining 5000 - 4096 = 904.
        wide[4096] = u'\u00e9';
        Opened f;
        ASSERT_TRUE(f.open(dir.write("wide.txt", utf16(wide, true))));
        TextBlock b;
        ASSERT_TRUE(f.source.readBlock(4500, b, 0));
        EXPECT_EQ(b.start, 4096u);
        ASSERT_EQ(b.length, 904u);
        EXPECT_EQ(b.bytes[0], 0xE9);
        f.source.releaseBlock(b.key);
    }
}

TEST(PlainFileSource, OffsetSizeAndTitle)
{
    TempFolder dir;
    Opened f;
    // Offset 4 steps over the leading junk and the size of 20 ends right after </BODY>, so
    // positions count from the start of the part, not of the file.
    ASSERT_TRUE(f.open(dir.write("My Book.v2.html", "junk<HTML><BODY>x</BODY>junk"), 1252, 4, 20));
    EXPECT_EQ(f.source.textLength(), 20u);
    EXPECT_EQ(f.source.contentKind(), CONTENT_MARKUP);
    foundation::ByteString title;
    ASSERT_TRUE(f.source.title(title));
    // Only the last extension is dropped; the earlier dot stays in the title.
    EXPECT_EQ(title.view(), "My Book.v2");
    MetadataItem item;
    EXPECT_FALSE(f.source.metadataItem(1, METADATA_TITLE, item));
    EXPECT_TRUE(f.source.findMetadataItem((const uint8_t*)"Title", 5, METADATA_TITLE, item, -1));
    EXPECT_EQ(item.value.view(), "My Book.v2");
    EXPECT_FALSE(f.source.findMetadataItem((const uint8_t*)"Author", 6, METADATA_TITLE, item, -1));

    MarkupParser parser;
    parser.attach(&f.source, 0);
    EXPECT_EQ(dumpTokens(parser), "<HTML> <BODY> [x] </BODY>");
    parser.releaseToken();
}

TEST(PlainFileSource, TextAndHtmlFilesAsTokens)
{
    TempFolder dir;
    {
        Opened f;
        ASSERT_TRUE(f.open(dir.write("Notes.TXT", utf16(u"ab\r\ncd \u00e9", false))));
        EXPECT_EQ(f.source.contentKind(), CONTENT_PLAIN_TEXT);
        PlainTextTokenSource plain;
        plain.attach(&f.source, 0);
        EXPECT_EQ(dumpTokens(plain), "<HTML> <BODY> [ab] <BR/> [cd] _ [\xE9] </BODY> </HTML>");
        plain.releaseToken();
    }
    {
        // The tags take 15 characters, so the first page ends after 4081 of the letters and the
        // other 919 are on the next. The parser must still give them as one text token.
        std::string html = "<HTML><BODY><P>" + std::string(5000, 'w') + " <B>end</B>";
        Opened f;
        ASSERT_TRUE(f.open(dir.write("long.htm", html)));
        MarkupParser parser;
        parser.attach(&f.source, 0);
        EXPECT_EQ(dumpTokens(parser), "<HTML> <BODY> <P> [" + std::string(5000, 'w') + "] _ <B> [end] </B>");
        parser.releaseToken();
    }
    // The kind follows from the extension alone, whatever its case; an extension that is not known
    // gives 0.
    EXPECT_EQ(PlainFileSource::contentKindForPath("a/b.Html"), CONTENT_MARKUP);
    EXPECT_EQ(PlainFileSource::contentKindForPath("c:\\x.gif"), 0);
}

TEST(PlainFileSource, TitleFromAWidePath)
{
    TempFolder dir;
    std::string path = dir.write("wide.htm", "<HTML>");
    // Drops the 8 characters of "wide.htm" and puts another name after the folder. No file of that
    // name exists: the bytes come from the file opened by its real path, and the wide path serves
    // for the title and the kind.
    std::u16string wide(path.begin(), path.end() - 8);
    wide += u"\u00dcber.htm";
    foundation::String widePath;
    // The length is in bytes, hence twice the number of units.
    widePath.assign(wide.data(), uint32_t(wide.size() * 2), foundation::CODE_PAGE_UTF16);
    auto* file = new foundation::File;
    ASSERT_TRUE(file->open(path.c_str(), 41, foundation::FILE_ATTRIBUTES_NONE));
    PlainFileSource source;
    ASSERT_TRUE(source.open(file, widePath, 1252, 1252, true));
    foundation::ByteString title;
    ASSERT_TRUE(source.title(title));
    // The literal is split because b and e are hex digits and would otherwise be read as part of
    // the escape.
    EXPECT_EQ(title.view(), "\xDC" "ber");
    EXPECT_EQ(source.contentKind(), CONTENT_MARKUP);
}

TEST(PlainFileSource, CharactersBeyondTheBmpAndCombiningMarksKeepOneBytePerUnit)
{
    // Positions count 16-bit units: a pair or a letter with its mark that
    // became one byte would move every later position, and the page after
    // it would not be found.
    const struct {
        const char* name;
        std::u16string unit;
        std::string narrow;
    } cases[] = {
        {"pair", u"\U0001F600", "??"},
        {"combining mark", u"e\u0301", "e?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder dir;
        std::u16string wide = u"<HTML><BODY>" + c.unit;
        wide += std::u16string(5000, u'x');
        wide += u" end";
        Opened f;
        ASSERT_TRUE(f.open(dir.write("wide.htm", utf16(wide, false))));
        TextBlock b;
        ASSERT_TRUE(f.source.readBlock(0, b, 0));
        EXPECT_EQ(b.length, PlainFileSource::PAGE_CHARS);
        // The tags before the unit take 12 bytes. The x right after the two narrow bytes shows
        // that nothing has moved.
        EXPECT_EQ(std::string((const char*)b.bytes + 12, 3), c.narrow + "x");
        f.source.releaseBlock(b.key);
        MarkupParser parser;
        parser.attach(&f.source, 0);
        EXPECT_EQ(dumpTokens(parser), "<HTML> <BODY> [" + c.narrow + std::string(5000, 'x') + "] _ [end]");
        parser.releaseToken();
    }
}
