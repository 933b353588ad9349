// Location texts: internal pages and their queries, files, web addresses,
// joins against file and internal bases in Windows and native path forms,
// fragments, record numbers and query parameters.
#include "reader/engine/library/Location.h"

#include "foundation/text/CodePage.h"
#include "foundation/text/String.h"
#include "platform/tests/support/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace engine;
using foundation::ByteString;

namespace {

// Checks how a location text is split into kind, id and stored text, and how locations are written
// back, joined with a base and compared. Most tests walk a table of inputs and expected results,
// with a trace naming the row that failed. The helpers bytes and str carry texts into and out of
// ByteString, while utf8String and utf8Of do so for the path strings of the last two tests. The
// final test works in a temporary folder, because its answer depends on which file exists.
ByteString bytes(const std::string& s) { return ByteString(s.data(), uint32_t(s.size())); }
std::string str(const ByteString& b) { return std::string(b.view()); }

// A null stored text means that it is not checked. Rows that fail expect -1 for kind and id, the
// values the test puts there before parsing.
struct ParseCase {
    const char* name;
    const char* text;
    bool ok;
    int32_t kind;
    int32_t id;
    const char* stored;
};

TEST(Location, ParsesTextsAlone)
{
    const ParseCase cases[] = {
        {"library with query and record", "oeb:library?cat=KTQ_book_$3", true, LOCATION_INTERNAL, PAGE_LIBRARY,
         "?cat=KTQ_book_"},
        {"icon library", "oeb:ktq_iconlib", true, LOCATION_INTERNAL, PAGE_ICONLIB, ""},
        {"cart", "oeb:cart#x", true, LOCATION_INTERNAL, PAGE_CART, ""},
        {"redirect", "oeb:redirect?title=A%20B", true, LOCATION_REDIRECT, PAGE_REDIRECT, "?title=A%20B"},
        {"name in another case", "oeb:Library", false, -1, -1, nullptr},
        {"name outside the table", "oeb:nowhere", false, -1, -1, nullptr},
        {"prefix in capitals is a file", "OEB:library", true, LOCATION_FILE, LOCATION_FILE_ID, "OEB:library"},
        {"web address", "http://example.org/a", false, -1, -1, nullptr},
        {"secure web address", "https://example.org/a", false, -1, -1, nullptr},
        {"web letters in capitals", "HTTP://x", true, LOCATION_FILE, LOCATION_FILE_ID, "HTTP://x"},
        {"windows file with fragment", "C:\\Books\\a.prc#top", true, LOCATION_FILE, LOCATION_FILE_ID,
         "C:\\Books\\a.prc"},
        {"native file with record", "/home/u/a.prc$12", true, LOCATION_FILE, LOCATION_FILE_ID, "/home/u/a.prc"},
        {"only a fragment", "#top", true, LOCATION_FILE, LOCATION_FILE_ID, ""},
        {"question mark after the fragment", "oeb:help#a?b", true, LOCATION_INTERNAL, PAGE_HELP, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Location l;
        // Values that no successful row expects show that a failed parse writes neither kind nor
        // id.
        l.kind = -1;
        l.id = -1;
        EXPECT_EQ(l.parseText(bytes(c.text)), c.ok);
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(l.id, c.id);
        if (c.stored) {
            EXPECT_EQ(str(l.text), c.stored);
        }
    }
}

TEST(Location, UnknownPageKeepsItsQueryButNotKindOrId)
{
    Location l;
    EXPECT_FALSE(l.parseText(bytes("oeb:nowhere?a=1")));
    // The kind is still that of a fresh Location, but the text has already been replaced. After a
    // failed parse the object is therefore not unchanged.
    EXPECT_EQ(l.kind, LOCATION_FILE);
    EXPECT_EQ(str(l.text), "?a=1");
}

TEST(Location, ToText)
{
    Location l;
    ASSERT_TRUE(l.parseText(bytes("oeb:library?cat=x")));
    ByteString out = bytes("old");
    EXPECT_TRUE(l.toText(out));
    // Only prefix and page name are written, so the query is lost on the way back to text.
    EXPECT_EQ(str(out), "oeb:library");

    ASSERT_TRUE(l.parseText(bytes("oeb:redirect?title=A%20B")));
    EXPECT_FALSE(l.toText(out));
    // On failure the output is emptied and does not keep the text of the call before.
    EXPECT_TRUE(out.isEmpty());

    ASSERT_TRUE(l.parseText(bytes("C:\\a.prc")));
    EXPECT_TRUE(l.toText(out));
    EXPECT_EQ(str(out), "C:\\a.prc");

    l.kind = LOCATION_INTERNAL;
    // An id without a page in the table has no name to write, so the call has to fail.
    l.id = 77;
    EXPECT_FALSE(l.toText(out));
}

// The result is the stored text and not the full address, which is why joining "oeb:cart" expects
// an empty string. In failing rows kind and result are placeholders that are not compared.
struct JoinCase {
    const char* name;
    const char* base;
    const char* relative;
    bool ok;
    int32_t kind;
    const char* result;
};

TEST(Location, JoinsRelativeTexts)
{
    // A relative file replaces the last name of the base, and each ".." removes one more folder:
    // "C:\Books\sub\a.prc" with "..\b.prc" loses "a.prc", then "sub", and becomes
    // "C:\Books\b.prc". Separators in the link change to the kind the base uses. Against
    // "oeb:library" a file stays as written, but the redirect page cannot serve as a base for one.
    const JoinCase cases[] = {
        {"fragment only keeps the file", "C:\\Books\\a.prc", "#top", true, LOCATION_FILE, "C:\\Books\\a.prc"},
        {"up one folder", "C:\\Books\\sub\\a.prc", "..\\b.prc", true, LOCATION_FILE, "C:\\Books\\b.prc"},
        {"forward slashes take the base's", "C:\\Books\\sub\\a.prc", "pics/c.gif", true, LOCATION_FILE,
         "C:\\Books\\sub\\pics\\c.gif"},
        {"native up one folder", "/books/sub/a.prc", "../b.prc", true, LOCATION_FILE, "/books/b.prc"},
        {"native keeps slashes", "/books/sub/a.prc", "pics/c.gif", true, LOCATION_FILE, "/books/sub/pics/c.gif"},
        {"native base, backslash link", "/books/sub/a.prc", "pics\\c.gif", true, LOCATION_FILE,
         "/books/sub/pics/c.gif"},
        {"server path replaces", "C:\\Books\\a.prc", "\\\\srv\\share\\x.prc", true, LOCATION_FILE,
         "\\\\srv\\share\\x.prc"},
        {"drive path replaces", "/books/a.prc", "D:\\x.prc", true, LOCATION_FILE, "D:\\x.prc"},
        {"native root replaces", "C:\\Books\\a.prc", "/data/x.prc", true, LOCATION_FILE, "/data/x.prc"},
        {"file relative to an internal page", "oeb:library", "sub\\x.prc", true, LOCATION_FILE, "sub\\x.prc"},
        {"internal page relative to a file", "C:\\a.prc", "oeb:cart", true, LOCATION_INTERNAL, ""},
        {"file relative to the redirect page", "oeb:redirect?title=x", "b.prc", false, -1, nullptr},
        {"web link fails", "C:\\a.prc", "http://x", false, -1, nullptr},
    };
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        Location base;
        ASSERT_TRUE(base.parseText(bytes(c.base)));
        Location l;
        EXPECT_EQ(l.parse(bytes(c.relative), &base), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(l.kind, c.kind);
        EXPECT_EQ(str(l.text), c.result);
    }
}

TEST(Location, SelfContainedPaths)
{
    for (const char* p : {"\\\\srv\\x", "C:\\x", "c:/x", "/x"})
        EXPECT_TRUE(Location::isSelfContained(bytes(p))) << p;
    // A drive needs both a letter and a separator, so "C:x" and "1:\x" still depend on a base. So
    // does a single leading backslash, whereas a single leading slash counts as a native root.
    for (const char* p : {"", "x", "C:x", "\\x", "1:\\x", "..\\x"})
        EXPECT_FALSE(Location::isSelfContained(bytes(p))) << p;
}

TEST(Location, ComparesKindThenInternalIdThenText)
{
    Location a, b;
    a.parseText(bytes("oeb:library?x"));
    b.parseText(bytes("oeb:library?x"));
    EXPECT_EQ(a.compare(b), 0);
    b.parseText(bytes("oeb:bookstore?x"));
    // The ids decide here, not the names: by spelling, "bookstore" would come before "library".
    EXPECT_EQ(a.compare(b), -1);
    EXPECT_EQ(b.compare(a), 1);
    b.parseText(bytes("a.prc"));
    EXPECT_EQ(a.compare(b), -1);
    a.parseText(bytes("a.prcx"));
    // A text sorts behind its own beginning, so "a.prcx" follows "a.prc".
    EXPECT_EQ(a.compare(b), 1);
    a.parseText(bytes("A.prc"));
    // Case counts, and the capital "A" (65) sorts before the small "a" (97).
    EXPECT_EQ(a.compare(b), -1);
    // Files compare by text alone.
    a.parseText(bytes("a.prc"));
    a.id = 3;
    EXPECT_EQ(a.compare(b), 0);
}

TEST(Location, FragmentsAndRecordNumbers)
{
    ByteString out;
    // The base ends at the first "#" or "$", whichever comes earlier; without either, the whole
    // length is returned.
    EXPECT_EQ(locationBaseEnd(bytes("a#b$c")), 1u);
    EXPECT_EQ(locationBaseEnd(bytes("abc")), 3u);
    EXPECT_TRUE(locationFragment(bytes("oeb:library?cat=KTQ_book_$3"), out));
    // The fragment keeps its leading mark, so callers can tell a record from a named place.
    EXPECT_EQ(str(out), "$3");
    EXPECT_FALSE(locationFragment(bytes("x.prc"), out));

    struct {
        const char* text;
        bool ok;
        int32_t number;
        const char* rest;
    } cases[] = {
        {"oeb:library?cat=KTQ_book_$3", true, 3, ""},
        {"x.prc$abc", true, -1, "abc"},
        {"x.prc$", true, -1, ""},
        {"x.prc$12?q=1", true, 12, ""},
        {"x.prc$?idx=w", true, -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The 99 separates two outcomes. A "$" without digits succeeds and sets -1, while a text
        // without "$" fails and leaves the number alone, as the last check shows.
        int32_t n = 99;
        EXPECT_EQ(parseRecordNumber(bytes(c.text), n, out), c.ok);
        EXPECT_EQ(n, c.number);
        // The rest is what follows "$" when it is not a number, as in "abc". A query behind the
        // record is dropped, so "$12?q=1" gives 12 and an empty rest.
        EXPECT_EQ(str(out), c.rest);
    }
    int32_t n = 99;
    EXPECT_FALSE(parseRecordNumber(bytes("x.prc"), n, out));
    EXPECT_EQ(n, 99);
}

TEST(Location, QueryParameters)
{
    std::vector<int32_t> keys;
    std::vector<ByteString> values;
    EXPECT_TRUE(parseLocationQuery(bytes("?a=1&cat=&title=t"), keys, values));
    // An unknown key still takes a place, which keeps keys and values at matching indexes. A key
    // with an empty value is kept too.
    ASSERT_EQ(keys, (std::vector<int32_t>{QUERY_UNKNOWN, QUERY_CAT, QUERY_TITLE}));
    EXPECT_EQ(str(values[0]), "1");
    EXPECT_TRUE(values[1].isEmpty());
    EXPECT_EQ(str(values[2]), "t");

    keys.clear();
    values.clear();
    // An empty key in first place means that nothing was read, so the call fails just as it does
    // without a query.
    EXPECT_FALSE(parseLocationQuery(bytes("?=x"), keys, values));
    EXPECT_FALSE(parseLocationQuery(bytes("no query"), keys, values));
    EXPECT_TRUE(keys.empty());

    // Stops at the fragment; repeated keys are all kept; keys match exactly.
    EXPECT_TRUE(parseLocationQuery(bytes("oeb:library?name=a&Name=b&name=c&action=go#frag=1"), keys, values));
    EXPECT_EQ(keys, (std::vector<int32_t>{QUERY_NAME, QUERY_UNKNOWN, QUERY_NAME, QUERY_ACTION}));
    EXPECT_EQ(str(values[3]), "go");

    keys.clear();
    values.clear();
    EXPECT_TRUE(parseLocationQuery(bytes("?name=a&=b&title=c"), keys, values));
    // An empty key later on ends the reading but not in failure: "name" is kept and "title" is
    // never reached.
    EXPECT_EQ(keys, (std::vector<int32_t>{QUERY_NAME}));
}

TEST(Location, CopiesAreIndependent)
{
    Location a;
    a.parseText(bytes("C:\\Books\\sub\\a.prc"));
    Location b = a;
    Location rel;
    rel.parseText(bytes("x.prc"));
    // The merge rewrites b in place, so the untouched text of a shows that the copy does not share
    // it.
    ASSERT_TRUE(b.merge(rel));
    EXPECT_EQ(str(a.text), "C:\\Books\\sub\\a.prc");
    EXPECT_EQ(str(b.text), "C:\\Books\\sub\\x.prc");
}

} // namespace

namespace {

foundation::String utf8String(const std::string& s)
{
    foundation::String out;
    out.assign(s.data(), uint32_t(s.size()), foundation::CODE_PAGE_UTF8);
    out.selectAll();
    return out;
}

std::string utf8Of(const foundation::String& s)
{
    // The conversion changes the string it is called on, so it runs on a copy and the caller's
    // string keeps its form.
    foundation::String copy(s);
    EXPECT_TRUE(copy.convert(foundation::KIND_MULTI_BYTE, foundation::CODE_PAGE_UTF8));
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength());
}

} // namespace

// File paths in location texts: in the ANSI page when it spells them, else
// as UTF-8, and read back to the same path.
TEST(Location, FilePathsTheAnsiPageCannotSpellTravelAsUtf8)
{
    struct Case {
        const char* path; // UTF-8
        const char* text; // the location text's bytes
    };
    const Case cases[] = {
        {"/books/a.prc", "/books/a.prc"},
        {"/b\u00fccher/caf\u00e9.prc", "/b\xfc" "cher/caf\xe9.prc"},
        {"/\u043a\u043d\u0438\u0433\u0438/\u043a\u043d\u0438\u0433\u0430.prc",
         "/\u043a\u043d\u0438\u0433\u0438/\u043a\u043d\u0438\u0433\u0430.prc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The text is compared before it is read back, since two matching mistakes in writing and
        // reading would still return the same path.
        const ByteString text = fileLocationText(utf8String(c.path));
        EXPECT_EQ(str(text), c.text);
        foundation::String back;
        ASSERT_TRUE(fileLocationPath(text, back));
        EXPECT_EQ(utf8Of(back), c.path);
    }
}

// Bytes that read both ways name the file that exists under its ANSI
// reading first.
TEST(Location, AnAnsiNameThatExistsWinsOverItsUtf8Reading)
{
    platformtest::TempRoot root{true};
    const std::string ansiName = root / "\u00c3\u00a9.txt"; // "Ã©" in 1252 is the UTF-8 of "é"
    // The temporary stream closes at the end of this statement, so the file is on disk before the
    // lookup.
    std::ofstream(ansiName) << "x";
    const std::string utf8Bytes = root.path() + "/\xc3\xa9.txt";
    foundation::String path;
    ASSERT_TRUE(fileLocationPath(bytes(utf8Bytes), path));
    EXPECT_EQ(utf8Of(path), ansiName);
    // With that file gone, the same bytes give the UTF-8 name, although no file of that name was
    // created either. Only the ANSI reading depends on a file being there.
    std::filesystem::remove(ansiName);
    ASSERT_TRUE(fileLocationPath(bytes(utf8Bytes), path));
    EXPECT_EQ(utf8Of(path), root / "\u00e9.txt");
}
