// String path helpers: both separators, drive and share roots, the native
// root, and joining that keeps the base path's separator.
#include "foundation/text/String.h"

#include "support/StringSupport.h"

#include <gtest/gtest.h>

using namespace foundation;
using stringtest::narrow;
using stringtest::selected;
using stringtest::text;
using stringtest::wide;

TEST(StringPath, SelectRoot)
{
    const struct {
        const char* path;
        const char* root;
    } cases[] = {
        {"C:\\dir\\f.txt", "C:\\"},
        {"c:/dir/f.txt", "c:/"},
        {"\\\\srv\\share\\x", "\\\\srv\\share"},
        {"\\\\srv\\share", "\\\\srv\\share"},
        {"\\\\srv", ""},
        {"\\\\srv\\", ""},
        {"\\\\\\share\\x", ""},
        {"/home/user/f", "/"},
        {"dir\\f.txt", ""},
        {"C:", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        String s = narrow(c.path);
        s.selectRoot();
        EXPECT_EQ(selected(s), c.root) << c.path;
    }
    // The same rule on two-byte units; selectedAscii narrows the selection for the comparison.
    String w = wide(u"D:\\x");
    w.selectRoot();
    EXPECT_EQ(stringtest::selectedAscii(w), "D:\\");
}

TEST(StringPath, DirectoryTitleAndExtension)
{
    // The last separator of either kind ends the directory, and the extension starts at the last
    // dot behind it. So f.tar.gz has the title f.tar, and the dot in dir.d/noext gives no
    // extension. For /f the directory is empty without its separator and / with it.
    const struct {
        const char* path;
        const char* directory;
        const char* directoryWithSeparator;
        const char* title;
        const char* titleWithExtension;
        const char* extension;
        const char* extensionWithDot;
    } cases[] = {
        {"C:\\a\\b.txt", "C:\\a", "C:\\a\\", "b", "b.txt", "txt", ".txt"},
        {"/home/u/book.prc", "/home/u", "/home/u/", "book", "book.prc", "prc", ".prc"},
        {"mixed\\dir/f.tar.gz", "mixed\\dir", "mixed\\dir/", "f.tar", "f.tar.gz", "gz", ".gz"},
        {"plain", "", "", "plain", "plain", "", ""},
        {"dir.d/noext", "dir.d", "dir.d/", "noext", "noext", "", ""},
        {"/f", "", "/", "f", "f", "", ""},
        {"a\\", "a", "a\\", "", "", "", ""},
    };
    // One string runs through all the selectors, so each must work on the whole text and not on
    // the selection left by the one before.
    for (const auto& c : cases) {
        String s = narrow(c.path);
        s.selectDirectory(false);
        EXPECT_EQ(selected(s), c.directory) << c.path;
        s.selectDirectory(true);
        EXPECT_EQ(selected(s), c.directoryWithSeparator) << c.path;
        s.selectFileTitle(false, false);
        EXPECT_EQ(selected(s), c.title) << c.path;
        s.selectFileTitle(false, true);
        EXPECT_EQ(selected(s), c.titleWithExtension) << c.path;
        s.selectExtension(false);
        EXPECT_EQ(selected(s), c.extension) << c.path;
        s.selectExtension(true);
        EXPECT_EQ(selected(s), c.extensionWithDot) << c.path;
    }
    // With the first argument true the directory stays in front of the title.
    String whole = narrow("a/b.c");
    whole.selectFileTitle(true, false);
    EXPECT_EQ(selected(whole), "a/b");
}

TEST(StringPath, AroundLastSeparator)
{
    // The last separator of a/b\c is at offset 3. past puts the cut at 4 instead of 3, and tail
    // takes the part from the cut to the end instead of the part before it.
    const struct {
        const char* text;
        bool tail, past;
        const char* expected;
    } cases[] = {
        {"a/b\\c", false, false, "a/b"},
        {"a/b\\c", false, true, "a/b\\"},
        {"a/b\\c", true, true, "c"},
        {"a/b\\c", true, false, "\\c"},
    };
    for (const auto& c : cases) {
        String s = narrow(c.text);
        s.selectAroundLastSeparator('/', '\\', c.tail, c.past);
        EXPECT_EQ(selected(s), c.expected) << c.text << c.tail << c.past;
        EXPECT_EQ(s.cursor(), -1);
    }
    String none = narrow("abc");
    none.setRange(1, 2);
    none.selectAroundLastSeparator('/', '\\', false, false);
    EXPECT_EQ(selected(none), "b"); // not found: the selection stays

    // In 932 the trail byte 0x5C of a double-byte character is no backslash.
    String mb = stringtest::bytes("d\\\x95\\", KIND_MULTI_BYTE, 932);
    // The separator that counts is at offset 1, although the last byte has the same value.
    mb.selectDirectory(false);
    EXPECT_EQ(selected(mb), "d");
    // The final 0x5C is half of a character, so all four bytes stay selected; a check of the last
    // byte alone would split the character.
    mb.selectWithoutTrailingBackslash();
    EXPECT_EQ(selected(mb), "d\\\x95\\");
}

TEST(StringPath, WithoutTrailingSeparator)
{
    // One separator goes at most: of two at the end the first stays.
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {{"C:\\a\\", "C:\\a"}, {"/home/", "/home"}, {"a\\\\", "a\\"}, {"abc", "abc"}, {"", ""}};
    for (const auto& c : cases) {
        String s = narrow(c.text);
        // Moves the cursor away from -1, so that the check below proves the reset.
        s.setCursor(1, 1);
        s.selectWithoutTrailingBackslash();
        EXPECT_EQ(selected(s), c.expected) << c.text;
        EXPECT_EQ(s.cursor(), -1);
    }
}

TEST(StringPath, AppendRelativePath)
{
    // With isFile the last component is dropped before joining: C:\a\c\f.txt becomes C:\a\c\, the
    // two dots take away c, and b.txt follows. Without it the base is a folder and gets a
    // separator if it has none, as in /home/u/books/p.gif.
    const struct {
        const char* base;
        bool isFile;
        const char* relative;
        const char* expected;
    } cases[] = {
        {"C:\\a\\c\\f.txt", true, "..\\b.txt", "C:\\a\\b.txt"},
        {"C:\\a\\c\\f.txt", true, "b.txt", "C:\\a\\c\\b.txt"},
        {"C:\\a\\c\\", false, "..\\..\\x", "C:\\x"},
        {"/home/u/books/f.prc", true, "../pics/p.gif", "/home/u/pics/p.gif"},
        {"/home/u/books", false, "p.gif", "/home/u/books/p.gif"},
        {"/f.prc", true, "x", "/x"},
    };
    for (const auto& c : cases) {
        String s = narrow(c.base);
        s.appendRelativePath(narrow(c.relative), c.isFile);
        EXPECT_EQ(text(s), c.expected) << c.base << " + " << c.relative;
        // The joined path is left selected as a whole, which matters to methods that act on the
        // selection.
        EXPECT_EQ(selected(s), c.expected);
    }
    String w = wide(u"C:\\dir\\f.htm");
    w.appendRelativePath(wide(u"..\\g.htm"), true);
    EXPECT_EQ(stringtest::units(w), u"C:\\g.htm");
}
