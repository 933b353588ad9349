// Plain text as tokens: the HTML/BODY wrapping, words, runs of blanks with
// tabs expanded to columns of 8, line ends as BR, control bytes stepped
// over, and the 12-byte state.
#include "support/InMemorySource.h"
#include "support/TokenDump.h"

#include "foundation/containers/ByteStream.h"
#include "reader/engine/markup/PlainTextTokenSource.h"

#include <gtest/gtest.h>

using namespace engine;
using engine::testing::dumpTokens;
using engine::testing::InMemorySource;

namespace {

// Turns plain text into one line of token descriptions and compares it with the expected line. The
// helper attaches a fresh PlainTextTokenSource to a text held in memory, dumps its tokens and
// releases the last one. The block size decides where the text is cut between reads, which must
// not change the tokens. The later tests drive the source directly, to see its column, its seeks
// and its saved state.
std::string tokens(const std::string& text, uint32_t blockSize = 4096)
{
    InMemorySource source(text, blockSize, 1252, CONTENT_PLAIN_TEXT);
    PlainTextTokenSource plain;
    plain.attach(&source, 0);
    std::string out = dumpTokens(plain);
    plain.releaseToken();
    return out;
}

} // namespace

TEST(PlainTextTokenSource, TableOfTexts)
{
    // A run of blanks comes out as text for all but its last column, then one blank token: three
    // spaces give [two spaces] and _, and a tab at column 0 gives 7 spaces and _. CR LF and LF CR
    // are one line end each, but CR CR is two.
    struct Case { const char* name; std::string text; const char* tokens; } cases[] = {
        {"line ends", "ab\r\ncd", "<HTML> <BODY> [ab] <BR/> [cd] </BODY> </HTML>"},
        {"empty", "", "<HTML> <BODY> </BODY> </HTML>"},
        {"one space", "a b", "<HTML> <BODY> [a] _ [b] </BODY> </HTML>"},
        {"three spaces", "   ", "<HTML> <BODY> [  ] _ </BODY> </HTML>"},
        {"each line end kind", "a\nb\rc\n\rd\r\re", "<HTML> <BODY> [a] <BR/> [b] <BR/> [c] <BR/> [d] <BR/> <BR/> [e] </BODY> </HTML>"},
        {"control bytes are stepped over", std::string("a\x01\x02", 3) + "b", "<HTML> <BODY> [a] [b] </BODY> </HTML>"},
        {"a tab at column 0", "\tx", "<HTML> <BODY> [       ] _ [x] </BODY> </HTML>"},
        {"a tab at column 7 is one blank", "abcdefg\tx", "<HTML> <BODY> [abcdefg] _ [x] </BODY> </HTML>"},
        {"mark-up is text", "<b>&amp;", "<HTML> <BODY> [<b>&amp;] </BODY> </HTML>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokens(c.text), c.tokens) << c.name;
        // With blocks of 1 byte every word, run of blanks and two-byte line end is split between
        // blocks, so the source has to carry them over.
        EXPECT_EQ(tokens(c.text, 1), c.tokens) << c.name << " in blocks of 1";
    }
}

TEST(PlainTextTokenSource, TabsExpandToTheRunningColumn)
{
    InMemorySource source("abc\t  \tz", 4096, 1252, CONTENT_PLAIN_TEXT);
    PlainTextTokenSource plain;
    plain.attach(&source, 0);
    // The first two tokens are the HTML and BODY tags, which the source supplies itself.
    plain.nextToken();
    plain.nextToken();
    ASSERT_EQ(plain.nextToken(), TOKEN_TEXT);
    EXPECT_EQ(plain.column(), 3u);
    ASSERT_EQ(plain.nextToken(), TOKEN_TEXT);
    // 5 + 2 + 6 spaces, to columns 8, 10 and 16; the last one is the blank.
    EXPECT_EQ(plain.tokenText().view(), std::string(12, ' '));
    ASSERT_EQ(plain.nextToken(), TOKEN_BLANK);
    EXPECT_EQ(plain.column(), 16u);
    ASSERT_EQ(plain.nextToken(), TOKEN_TEXT);
    EXPECT_EQ(plain.tokenText().view(), "z");
    plain.releaseToken();
}

TEST(PlainTextTokenSource, SeekAndSavedState)
{
    std::string text = "first line\nsecond  line here";
    InMemorySource source(text, 4, 1252, CONTENT_PLAIN_TEXT);
    PlainTextTokenSource plain;
    plain.attach(&source, 0);
    // Position 13 is the c of "second", which starts at 11. With resync the tokens begin at the
    // two spaces at 17; without it, as in the seek to 0 below, they begin at the very position.
    ASSERT_TRUE(plain.seek(13, true));
    EXPECT_EQ(dumpTokens(plain), "[ ] _ [line] _ [here] </BODY> </HTML>") << "the rest of the word under the position is dropped";
    ASSERT_TRUE(plain.seek(0, false));
    EXPECT_EQ(dumpTokens(plain, 2), "<HTML> <BODY>");

    // Saved before every token, restored in a new source: the rest is the same.
    plain.seek(0, false);
    std::vector<foundation::ByteStream> states;
    std::vector<std::string> rest;
    for (;;) {
        foundation::ByteStream s;
        // The state is saved before the step, so states[i] belongs to the token rest[i]. There is
        // one state more than there are tokens: the last, saved just before the end, must restore
        // to nothing.
        ASSERT_TRUE(plain.saveState(s));
        EXPECT_EQ(s.size(), 12u);
        states.push_back(std::move(s));
        plain.releaseToken();
        int kind = plain.nextToken();
        if (kind == TOKEN_END)
            break;
        rest.push_back(engine::testing::describeToken(plain, kind));
    }
    for (size_t i = 0; i < states.size(); ++i) {
        std::string expected;
        for (size_t k = i; k < rest.size(); ++k)
            expected += (expected.empty() ? "" : " ") + rest[k];
        PlainTextTokenSource again;
        again.attach(&source, 0);
        // The stream stands at its end after the writing, so it is set back before it is read.
        states[i].setPosition(0);
        ASSERT_TRUE(again.restoreState(states[i]));
        EXPECT_EQ(dumpTokens(again), expected) << i;
        again.releaseToken();
    }
    plain.releaseToken();

    foundation::ByteStream shortBlob;
    // Two words are 8 bytes, short of the 12 that a state takes.
    uint32_t w[2] = {0, 0};
    shortBlob.writeWords(w, 2);
    shortBlob.setPosition(0);
    EXPECT_FALSE(plain.restoreState(shortBlob));

    // A position past the text fails, with and without resync, and so does
    // a state of a longer text; the very end is a place.
    const uint32_t end = uint32_t(text.size());
    EXPECT_TRUE(plain.seek(end, false));
    EXPECT_TRUE(plain.seek(end, true));
    EXPECT_FALSE(plain.seek(end + 1, false));
    EXPECT_FALSE(plain.seek(end + 1, true));
    EXPECT_FALSE(plain.seek(100000, true));
    InMemorySource shorter("first", 4, 1252, CONTENT_PLAIN_TEXT);
    PlainTextTokenSource other;
    other.attach(&shorter, 0);
    // The third state from the end was saved after "here" and before </BODY>, so it stands at the
    // end of the 28 characters, far past the 5 of the shorter text.
    foundation::ByteStream& late = states[states.size() - 3];
    late.setPosition(0);
    EXPECT_FALSE(other.restoreState(late));
    other.releaseToken();
    plain.releaseToken();
}
