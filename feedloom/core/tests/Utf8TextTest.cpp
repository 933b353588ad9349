// How a page tells that it is UTF-8, and its text in the books' code page.
#include "feedloom/core/Utf8Text.h"

#include <gtest/gtest.h>

namespace feedloom {
namespace {

TEST(Utf8Text, PagesTakenAsUtf8)
{
    struct Case {
        const char* name;
        std::string page;
        const char* contentType;
        bool utf8;
    };
    const Case cases[] = {
        {"meta charset", "<html><head><meta charset=\"utf-8\"></head><body>x</body>", "", true},
        {"meta content", "<meta http-equiv=Content-Type content='text/html; charset=UTF-8'>x", "", true},
        {"meta names another", "<meta charset=iso-8859-1>Gr\xC3\xBC\xC3\x9F" "e", "", false},
        {"content type", "<html><body>plain</body>", "text/html; charset=utf-8", true},
        {"content type over meta", "<meta charset=utf-8>x", "text/html; charset=windows-1252", false},
        {"mark", "\xEF\xBB\xBF<html>x", "text/html; charset=iso-8859-1", true},
        {"valid undeclared", "<p>Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC</p>", "text/html", true},
        {"ascii undeclared", "<p>plain</p>", "", false},
        {"1252 undeclared", "<p>Gr\xFC\xDF" "e \x80</p>", "", false},
        {"over-long form", "<p>\xC0\xAF</p>", "", false},
        {"surrogate", "<p>\xED\xA0\x80</p>", "", false},
        {"cut at the end", "<p>\xE2\x82", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isUtf8Page(c.page, c.contentType), c.utf8) << c.name;
}

TEST(Utf8Text, ConvertedToTheBookPage)
{
    struct Case {
        const char* name;
        std::string utf8;
        bool references;
        std::string expected;
    };
    const Case cases[] = {
        {"latin letters", "Gr\xC3\xBC\xC3\x9F" "e", true, "Gr\xFC\xDF" "e"},
        {"1252's own upper row", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D \xE2\x80\x94", true, "\x80 \x93q\x94 \x97"},
        {"mark dropped", "\xEF\xBB\xBFok", true, "ok"},
        {"beyond the page, references", "\xD0\x96 \xE4\xB8\xAD", true, "&#1046; &#20013;"},
        {"beyond the page, question marks", "\xD0\x96 \xE4\xB8\xAD", false, "? ?"},
        {"beyond U+FFFF", "\xF0\x9F\x98\x80", true, "&#128512;"},
        {"stray bytes", "a\xFF" "b\xC3" "c", true, "a?b?c"},
        {"cut at the end", "a\xE2\x82", true, "a?"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(utf8ToCodePage(c.utf8, 1252, c.references), c.expected) << c.name;
}

TEST(Utf8Text, SequencesSplitBetweenPieces)
{
    const std::string text = "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 \xD0\x96";
    const std::string whole = utf8ToCodePage(text, 1252, true);
    for (size_t cut = 1; cut < text.size(); ++cut) {
        Utf8ToCodePage converter(1252, true);
        std::string out;
        converter.feed(reinterpret_cast<const uint8_t*>(text.data()), cut, out);
        converter.feed(reinterpret_cast<const uint8_t*>(text.data()) + cut, text.size() - cut, out);
        converter.finish(out);
        EXPECT_EQ(out, whole) << "cut at " << cut;
        Utf8Check check;
        check.feed(reinterpret_cast<const uint8_t*>(text.data()), cut);
        check.feed(reinterpret_cast<const uint8_t*>(text.data()) + cut, text.size() - cut);
        EXPECT_TRUE(check.isValid()) << "cut at " << cut;
    }
}

} // namespace
} // namespace feedloom
