// Resolving document references: drive, share, POSIX and web bases, ".."
// and ".", anchors, "%xx" and references that change nothing.
#include "feedloom/pipeline/PathResolver.h"

#include <gtest/gtest.h>

namespace feedloom {
namespace {

// Expected paths use backslashes for drives, shares and POSIX paths, and forward slashes for web
// addresses. The anchor is given without its '#'.
struct Case {
    const char* name;
    const char* base;
    const char* reference; // nullptr: the base alone
    const char* path;
    const char* anchor;
};

TEST(PathResolver, ResolvesReferencesAgainstABase)
{
    // Some rows fix surprising rules. A "%xx" becomes one blank whatever its digits, so "%41b"
    // gives " b", and a cut "%2" does the same. A ".." with no folder left is dropped. A last web
    // part without a dot counts as a folder when a reference is applied: "/news/latest" with
    // "a.htm" gives "/news/latest/a.htm".
    const Case cases[] = {
        {"up and down with anchor", "C:\\docs\\book\\a.htm", "../img/p.gif#x", "C:\\docs\\img\\p.gif", "x"},
        {"sibling", "C:\\docs\\a.htm", "b.htm", "C:\\docs\\b.htm", ""},
        {"anchor alone", "C:\\docs\\a.htm", "#top", "C:\\docs\\a.htm", "top"},
        {"percent gives a blank", "C:\\my%20docs\\a.htm", nullptr, "C:\\my docs\\a.htm", ""},
        {"any percent pair", "C:\\docs\\%41b.htm", nullptr, "C:\\docs\\ b.htm", ""},
        {"percent at the end", "C:\\docs\\a.htm", "b%2", "C:\\docs\\b ", ""},
        {"dot parts ignored", "C:\\docs\\a.htm", "./x/./y.htm", "C:\\docs\\x\\y.htm", ""},
        {"too many ups stop at the host", "C:\\docs\\a.htm", "../../../z.htm", "C:\\z.htm", ""},
        {"leading slash clears the folders", "C:\\docs\\book\\a.htm", "/top.htm", "C:\\top.htm", ""},
        {"share", "\\\\server\\share\\d\\a.htm", "b.htm", "\\\\server\\share\\d\\b.htm", ""},
        {"drive reference replaces", "C:\\docs\\a.htm", "D:\\x\\y.htm#n", "D:\\x\\y.htm", "n"},
        {"javascript changes nothing", "C:\\docs\\a.htm#k", "javascript:go()", "C:\\docs\\a.htm", "k"},
        {"empty reference", "C:\\docs\\a.htm", "", "C:\\docs\\error.xxx", ""},
        {"file url", "C:\\docs\\a.htm", "file://E:/b/c.htm", "E:\\b\\c.htm", ""},
        {"dots in an absolute path", "C:\\pkg\\x.htm", "C:\\pkg\\..\\.\\other\\p.gif", "C:\\other\\p.gif", ""},
        {"dots in a web address", "http://h/a/b/../../../c.htm", nullptr, "http://h/c.htm", ""},
        {"web base", "http://host.example/news/today.html", "../pics/p.gif", "http://host.example/pics/p.gif", ""},
        {"web folder without dot", "http://host.example/news/latest", "a.htm#s", "http://host.example/news/latest/a.htm", "s"},
        {"web root relative", "http://host.example/a/b.htm", "/c.htm", "http://host.example/c.htm", ""},
        {"web query is a file name", "HTTP://h/x?id=1", nullptr, "http://h/x?id=1", ""},
        {"posix base", "/home/u/books/a.htm", "pics/p.gif", "\\home\\u\\books\\pics\\p.gif", ""},
        {"posix up", "/home/u/books/a.htm", "../b.htm#z", "\\home\\u\\b.htm", "z"},
        {"posix reference on a posix base", "/home/u/a.htm", "/tmp/x.css", "\\tmp\\x.css", ""},
        {"deep posix path keeps every folder",
            "/a/b/c/d/e/f/g/h/i/j/k/l/m.htm", nullptr, "\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\l\\m.htm", ""},
    };
    for (const Case& c : cases) {
        PathResolver r;
        r.setBase(c.base);
        // Tests the pointer, not the text: nullptr skips apply(), while "" does call it and must
        // give "error.xxx" as the file name.
        if (c.reference)
            r.apply(c.reference);
        EXPECT_EQ(r.toString(), c.path) << c.name;
        EXPECT_EQ(r.anchor(), c.anchor) << c.name;
    }
}

TEST(PathResolver, LongPathsAreNotCut)
{
    std::string base = "/";
    // Forty names of 27 or 28 characters plus their slashes make well over 1100 characters, more
    // than twice the 511 checked below.
    for (int i = 0; i < 40; ++i)
        base += "a-rather-long-folder-name-" + std::to_string(i) + "/";
    base += "a.htm";
    PathResolver r;
    r.setBase(base);
    EXPECT_EQ(r.folders().size(), 40u);
    // The folder count alone would not show a text cut short while it is put together, so the
    // length is checked as well.
    EXPECT_GT(r.toString().size(), 511u);
}

TEST(PathResolver, EqualsComparesTheTextsWithoutAnchors)
{
    PathResolver a, b, c;
    a.setBase("C:\\docs\\a.htm#one");
    // The "x" and ".." cancel out while the base is set, so both paths read "C:\docs\a.htm" and
    // differ in their anchors alone. The third path differs only in the case of one letter, which
    // is enough to make it unequal.
    b.setBase("C:\\docs\\x\\..\\a.htm#two");
    c.setBase("C:\\docs\\A.htm");
    EXPECT_TRUE(a.equals(b));
    EXPECT_FALSE(a.equals(c));
}

} // namespace
} // namespace feedloom
