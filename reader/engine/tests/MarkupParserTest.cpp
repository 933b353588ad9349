// The mark-up parser on snippets: implicit closing, misnesting, dropped
// tags, comments, scripts, references and lexical errors, compared as whole
// token streams; the same streams from blocks of one byte; seeking, saved
// states and skipping elements.
#include "support/InMemorySource.h"
#include "support/TokenDump.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/TagTable.h"

#include <gtest/gtest.h>

#include <vector>

using namespace engine;
using engine::testing::dumpTokens;
using engine::testing::InMemorySource;

namespace {

// Feeds short mark-up texts to MarkupParser through in-memory sources and compares the dump of the
// tokens with an expected string, or checks positions, open elements and saved states directly.
// The usual course is to build a source with a block size, attach a parser at 0, read tokens,
// release the last one and look at the result. The source is declared first and outlives its
// parsers, since tokens rest on its blocks. One snippet table serves the tests on whole blocks,
// tiny blocks and state versions, so a new snippet is run by all three.
std::string parse(const std::string& text, uint32_t blockSize = 4096)
{
    InMemorySource source(text, blockSize);
    MarkupParser parser;
    parser.attach(&source, 0);
    std::string out = dumpTokens(parser);
    parser.releaseToken();
    return out;
}

// Twelve bytes that open HTML and BODY, so that what follows is parsed as body content. The
// hand-written states further down resume at 12, right after it.
const std::string HB = "<HTML><BODY>";

// In tokens, [x] is a text, _ a blank, a slash at the end of a tag one that is closed in itself,
// and a star an end tag the parser supplied without one in the text.
struct Snippet {
    const char* name;
    std::string text;
    const char* tokens;
};

const std::vector<Snippet>& snippets()
{
    // One trace, for the cells: the second TD closes the first with a starred end tag; the end of
    // TABLE then closes the open cell and the row, both starred, before it comes out itself
    // without a star. Elements still open when the text ends get no end tag, so such streams just
    // stop.
    static const std::vector<Snippet> s = {
        {"paragraphs close each other", HB + "<P>one<P>two", "<HTML> <BODY> <P> [one] </P*> <P> [two]"},
        {"cells close each other", HB + "<TABLE INLINE><TR><TD>a<TD>b</TABLE>",
         "<HTML> <BODY> <TABLE> <TR> <TD> [a] </TD*> <TD> [b] </TD*> </TR*> </TABLE>"},
        {"cell outside a row is dropped", HB + "<TABLE INLINE><TD>x", "<HTML> <BODY> <TABLE> [x]"},
        {"table without INLINE is dropped", HB + "<TABLE><TR><TD>x", "<HTML> <BODY> [x]"},
        {"nested table is dropped", HB + "<TABLE INLINE><TR><TD><TABLE INLINE>x",
         "<HTML> <BODY> <TABLE> <TR> <TD> [x]"},
        {"stray end tags are dropped", HB + "</B>x</BR><BR>", "<HTML> <BODY> [x] <BR/>"},
        {"paragraph closes a heading", HB + "<H1>x<P>y", "<HTML> <BODY> <H1> [x] </H1*> <P> [y]"},
        {"misnested inline end closes over", HB + "<B><I>x</B>y",
         "<HTML> <BODY> <B> <I> [x] </I*> </B> [y]"},
        {"end tag blocked by a block", HB + "<B><P>x</B>y", "<HTML> <BODY> <B> <P> [x] [y]"},
        {"list items", HB + "<UL><LI>a<LI>b</UL>c",
         "<HTML> <BODY> <UL> <LI> [a] </LI*> <LI> [b] </LI*> </UL> [c]"},
        {"definition items", HB + "<DL><DT>t<DD>d<DT>u</DL>",
         "<HTML> <BODY> <DL> <DT> [t] </DT*> <DD> [d] </DD*> <DT> [u] </DT*> </DL>"},
        {"empty stack keeps only structure", "<P>x<BODY><HR>", "[x] <BODY> <HR/>"},
        {"empty elements at the top level", "<IMG SRC=a><HR><BR>", "<IMG/> <HR/>"},
        {"unclosed elements stay open", HB + "<B>x", "<HTML> <BODY> <B> [x]"},
        {"comment", HB + "a<!-- x -- y -->b", "<HTML> <BODY> [a] [b]"},
        {"declaration and processing instruction", "<!DOCTYPE html><?xml version=1?>" + HB + "x",
         "<HTML> <BODY> [x]"},
        {"script body is raw text", HB + "<SCRIPT>if (a<b) x();</SCRIPT>z",
         "<HTML> <BODY> <SCRIPT> [if (a<b) x();] </SCRIPT> [z]"},
        {"empty script", HB + "<SCRIPT></SCRIPT>z", "<HTML> <BODY> <SCRIPT> </SCRIPT> [z]"},
        {"end tag written inside a script", HB + "<SCRIPT>w(\"<B>x</B>\"); if (a<b) y();</SCRIPT>z<P>p",
         "<HTML> <BODY> <SCRIPT> [w(\"<B>x] [\"); if (a<b) y();] </SCRIPT> [z] <P> [p]"},
        {"unknown end tag inside a script", HB + "<SCRIPT>s='</x>'; a<b;</SCRIPT>z",
         "<HTML> <BODY> <SCRIPT> [s='] ['; a<b;] </SCRIPT> [z]"},
        {"references", HB + "a&amp;b &#233;&#8364;&#x41;&#32;&shy;&nosuch;",
         "<HTML> <BODY> [a] [&] [b] _ [\xE9] [\x80] [&#x41;] [ ] [&nosuch;]"},
        {"digit cannot start a tag name", HB + "x <5 y> z", "<HTML> <BODY> [x] _ _ [z]"},
        {"blank before the tag name", HB + "a < b>c", "<HTML> <BODY> [a] _ <B> [c]"},
        {"unknown tag is discarded", HB + "<FOO bar=1>x</FOO>", "<HTML> <BODY> [x]"},
        {"self-closing syntax", HB + "<B/>x<BR/>", "<HTML> <BODY> <B/> [x] <BR/>"},
        {"ignored tag", HB + "<B KTQ:IGNORE>x</B>", "<HTML> <BODY> [x]"},
        {"deep text", HB + "<DIV><DIV>x</DIV></DIV>", "<HTML> <BODY> <DIV> <DIV> [x] </DIV> </DIV>"},
        {"body end", HB + "x</BODY></HTML>", "<HTML> <BODY> [x] </BODY> </HTML>"},
        {"head closes before body", "<HTML><HEAD><TITLE>t</TITLE></HEAD><BODY>b",
         "<HTML> <HEAD> <TITLE> [t] </TITLE> </HEAD> <BODY> [b]"},
        {"tag cut by the end", HB + "x<B", "<HTML> <BODY> [x]"},
        {"quoted value with a '>' discards the tag", HB + "<A HREF=\"a>b\">x", "<HTML> <BODY> [b\">x]"},
    };
    return s;
}

} // namespace

TEST(MarkupParser, SnippetTokenStreams)
{
    for (const auto& s : snippets())
        EXPECT_EQ(parse(s.text), s.tokens) << s.name;
}

// Blocks of one byte cut each tag, reference and comment between all its bytes; 2, 3 and 7 move
// the cuts to other places. The expected strings stay the same, since the block size must not show
// in the tokens.
TEST(MarkupParser, TinyBlocksGiveTheSameTokens)
{
    for (const auto& s : snippets())
        for (uint32_t size : {1u, 2u, 3u, 7u})
            EXPECT_EQ(parse(s.text, size), s.tokens) << s.name << " in blocks of " << size;
}

TEST(MarkupParser, BlocksAreGivenBack)
{
    std::string text = HB;
    for (int i = 0; i < 200; ++i)
        text += "<P ALIGN=center>word &amp; word</P>\n";
    for (uint32_t size : {1u, 16u, 4096u}) {
        InMemorySource source(text, size);
        {
            // The parser gets its own scope: with the last token released it may still hold up to
            // two blocks, and its destructor has to give those back before held is expected to be
            // 0.
            MarkupParser parser;
            parser.attach(&source, 0);
            dumpTokens(parser);
            parser.releaseToken();
            EXPECT_LE(source.held(), 2u) << size;
        }
        EXPECT_EQ(source.held(), 0u);
        EXPECT_EQ(source.badReleases(), 0u);
    }
}

TEST(MarkupParser, TokenTextsOutliveReleasedTokensAndTheParser)
{
    // Blocks of 8: some words are views of one block, some copies across two.
    InMemorySource source(HB + "alpha beta gamma", 8);
    // With 12 bytes before it, alpha takes bytes 12 to 16 and crosses into the block at 16; beta,
    // 18 to 21, lies in one block; gamma, 23 to 27, crosses at 24. So beta is the text that keeps
    // a block held at the end.
    std::vector<foundation::ByteString> texts;
    {
        MarkupParser parser;
        parser.attach(&source, 0);
        for (int kind; (kind = parser.nextToken()) != TOKEN_END; parser.releaseToken())
            if (kind == TOKEN_TEXT)
                texts.push_back(parser.tokenText());
    }
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].view(), "alpha");
    EXPECT_EQ(texts[2].view(), "gamma");
    EXPECT_GT(source.held(), 0u) << "blocks still viewed stay with the source";
}

TEST(MarkupParser, AttributesOfTags)
{
    // With blocks of 5 the first reference, bytes 23 to 26, is cut at 25, so resolving it has to
    // work across blocks.
    InMemorySource source(HB + "<IMG SRC=\"a&lt;b&gt;.gif\" FOO=bar WIDTH=50% ALT='x y'>"
                               "<A HREF=x.htm onclick=go()>l</A><IMG BAR SRC=z>",
                          5);
    MarkupParser parser;
    parser.attach(&source, 0);
    std::vector<std::string> seen;
    for (int kind; (kind = parser.nextToken()) != TOKEN_END; parser.releaseToken()) {
        if (kind != TOKEN_TAG)
            continue;
        uint8_t e, s;
        uint16_t id = parser.currentTag(e, s);
        if (id == TAG_IMG) {
            foundation::ByteString src, alt;
            int32_t width = 0;
            ASSERT_TRUE(parser.attributeText(ATTR_SRC, src));
            EXPECT_EQ(src.view(), "a<b>.gif");
            EXPECT_TRUE(parser.attributeText(ATTR_ALT, alt));
            EXPECT_EQ(alt.view(), "x y");
            EXPECT_TRUE(parser.attributeValue(ATTR_WIDTH, width));
            // The percent form comes back as the number with the bit 0x20000000 set, here
            // 0x20000032, so the bit has to be masked off to get 50.
            EXPECT_EQ(width, 50 | 0x20000000);
            // Four attributes are written; FOO is unknown and left out, but since it has a value
            // the tag itself stays.
            EXPECT_EQ(parser.attributeCount(), 3);
            // Set although the tag is written without a slash.
            EXPECT_TRUE(s);
            seen.push_back("IMG");
        } else if (id == TAG_A && !e) {
            foundation::ByteString href, click;
            EXPECT_TRUE(parser.attributeText(ATTR_HREF, href));
            EXPECT_EQ(href.view(), "x.htm");
            EXPECT_TRUE(parser.attributeText(ATTR_ONCLICK, click));
            EXPECT_EQ(click.view(), "go()");
            seen.push_back("A");
        }
    }
    // The second IMG is discarded: an unknown attribute without a value.
    EXPECT_EQ(seen, (std::vector<std::string>{"IMG", "A"}));
}

// Start tags beyond the limit are dropped rather than pushed. HTML, BODY and 300 DIVs would make
// 302 open elements; the equality shows that the limit is reached and not passed.
TEST(MarkupParser, DeepNestingDropsTheDeeperStartTags)
{
    std::string text = HB;
    for (int i = 0; i < 300; ++i)
        text += "<DIV>";
    text += "x";
    InMemorySource source(text);
    MarkupParser parser;
    parser.attach(&source, 0);
    size_t maxDepth = 0;
    for (int kind; (kind = parser.nextToken()) != TOKEN_END; parser.releaseToken())
        maxDepth = std::max(maxDepth, parser.openElements().size());
    EXPECT_EQ(maxDepth, MarkupParser::MAX_DEPTH);
}

TEST(MarkupParser, TokensAfterDiscardedMarkupStartAtTheirOwnBytes)
{
    // The text "Q" (or the tag <B>) follows markup the parser passes over
    // without a token; its position is where its own bytes start.
    const struct {
        const char* name;
        std::string text;
        const char* token;
    } cases[] = {
        {"unknown tag", HB + "a<FOO bar=1>Q", "Q"},
        {"unknown end tag", HB + "a</FOO>Q", "Q"},
        {"two unknown tags", HB + "a<FOO><BAR>Q", "Q"},
        {"declaration", HB + "a<!DOCTYPE html>Q", "Q"},
        {"processing instruction", HB + "a<?xml v?>Q", "Q"},
        {"lexical error", HB + "a<A HREF=\"u\" =>Q", "Q"},
        {"comment", HB + "a<!-- c -->Q", "Q"},
        {"unknown tag before a tag", HB + "a<FOO><B>", "<B>"},
        {"unknown end tag inside a script", HB + "<SCRIPT>s</x>Q</SCRIPT>", "Q"},
    };
    for (const auto& c : cases) {
        for (uint32_t block : {4096u, 1u}) {
            InMemorySource source(c.text, block);
            MarkupParser parser;
            parser.attach(&source, 0);
            // Written again for each token the body sees and kept when the loop ends, so after a
            // match it is the position of the matching token.
            uint32_t position = 0;
            bool found = false;
            // The step reads one token more before found is tested; position keeps its value, as
            // it is set in the body alone.
            for (int kind = parser.nextToken(); kind != TOKEN_END && !found; kind = parser.nextToken()) {
                parser.tokenPosition(position);
                uint8_t isEnd = 0, selfClosing = 0;
                found = (kind == TOKEN_TEXT && parser.tokenText().view() == "Q") ||
                        (kind == TOKEN_TAG && parser.currentTag(isEnd, selfClosing) == TAG_B);
                parser.releaseToken();
            }
            ASSERT_TRUE(found) << c.name;
            // In the first case the a stands at 12 and the discarded tag fills 13 to 23, so Q has
            // to report 24. The search takes the first occurrence, so a case's token must not
            // appear earlier in its text.
            EXPECT_EQ(position, c.text.find(c.token)) << c.name << ", blocks of " << block;
        }
    }
}

TEST(MarkupParser, SeekPrimesTheStack)
{
    std::string text = HB + "<P>" + std::string(100, 'a') + " <B>bold</B>";
    InMemorySource source(text);
    MarkupParser parser;
    parser.attach(&source, 0);
    // At 0 nothing is primed, because the text's own HTML and BODY tags are still to be read and
    // open the elements themselves.
    ASSERT_TRUE(parser.seek(0, true));
    EXPECT_TRUE(parser.openElements().empty());
    EXPECT_EQ(parser.nextToken(), TOKEN_TAG);
    // 60 falls inside the run of a, bytes 15 to 114. The stack is primed with HTML and BODY but
    // not with the P opened before; the blank at 115 is where reading resumes.
    ASSERT_TRUE(parser.seek(60, true));
    EXPECT_EQ(parser.openElements(), (std::vector<uint8_t>{TAG_HTML, TAG_BODY}));
    // Resync moves to the blank before the next '<'.
    EXPECT_EQ(dumpTokens(parser), "_ <B> [bold] </B>");
    // 8 from the end is 119, the b of bold, right behind the B tag that ends at 118.
    ASSERT_TRUE(parser.seek(uint32_t(text.size() - 8), true));
    EXPECT_EQ(dumpTokens(parser), "[bold]") << "just after a '>' the position stays; </B> closes nothing";
}

TEST(MarkupParser, SavedStateContinuesLikeReadingOn)
{
    std::string text = HB + "<H1>Title</H1><P>one<P>two <B>x<I>y</B>z<TABLE INLINE><TR><TD>a<TD>b</TABLE>"
                            "<UL><LI>i<LI>j</UL><SCRIPT>w('</B>'); s='</x>'; a<b;</SCRIPT><SCRIPT>if (a<b) x();</SCRIPT><TABLE INLINE><TR><TD><SCRIPT>s</TD>"
                            "<DIV>tail &amp; end</DIV><SCRIPT>dropped in a row: a<b</SCRIPT>";
    InMemorySource source(text, 5);
    MarkupParser reference;
    reference.attach(&source, 0);
    std::vector<std::string> tokens;
    std::vector<foundation::ByteStream> states;
    // Each round saves before it releases and reads, so states[i] belongs before tokens[i]. The
    // last state, saved in front of TOKEN_END, has no token, so there is one state more than
    // tokens.
    for (;;) {
        foundation::ByteStream state;
        ASSERT_TRUE(reference.saveState(state));
        states.push_back(std::move(state));
        reference.releaseToken();
        int kind = reference.nextToken();
        if (kind == TOKEN_END)
            break;
        // A step without a token is kept as an empty string, so that the two lists stay aligned;
        // join leaves it out, as the dump is expected to.
        tokens.push_back(kind == TOKEN_NOTHING ? "" : engine::testing::describeToken(reference, kind));
    }
    reference.releaseToken();
    auto join = [](const std::vector<std::string>& v, size_t from) {
        std::string out;
        for (size_t i = from; i < v.size(); ++i)
            if (!v[i].empty())
                out += (out.empty() ? "" : " ") + v[i];
        return out;
    };
    for (size_t i = 0; i < states.size(); ++i) {
        MarkupParser restored;
        restored.attach(&source, 0);
        states[i].setPosition(0);
        ASSERT_TRUE(restored.restoreState(states[i])) << i;
        EXPECT_EQ(dumpTokens(restored), join(tokens, i)) << "restored before token " << i;
        restored.releaseToken();
    }
}

// A checkpoint may keep only the position while the state version stands:
// before every token, the whole saved state must equal the one saved when
// the version last moved, but for its first word (where it resumes). Over
// every snippet, a longer text with queues, scripts and tables, in tiny and
// large blocks, with a restore and a seek halfway.
TEST(MarkupParser, StateVersionStandsOnlyWhileTheStateBeyondThePositionDoes)
{
    std::vector<std::string> texts;
    for (const auto& s : snippets())
        texts.push_back(s.text);
    texts.push_back(HB + "<H1>Title</H1><P>one<P>two <B>x<I>y</B>z<TABLE INLINE><TR><TD>a<TD>b</TABLE>"
                         "<UL><LI>i<LI>j</UL><SCRIPT>w('</B>'); a<b;</SCRIPT><TABLE INLINE><TR><TD><SCRIPT>s</TD>"
                         "<DIV>tail &amp; end <B KTQ:IGNORE>q</B> <FOO>f</FOO></DIV><SCRIPT>in a row: a<b</SCRIPT>");
    auto bytesOf = [](const foundation::ByteStream& s) {
        std::vector<uint8_t> b(s.size());
        s.bytes().readRange(0, b.data(), s.size());
        return b;
    };
    for (const std::string& text : texts) {
        for (uint32_t block : {1u, 5u, 4096u}) {
            InMemorySource source(text, block);
            MarkupParser parser;
            parser.attach(&source, 0);
            // 0 is no version the parser gives, as checked below, so the first step takes the else
            // branch and fills lastState before a comparison needs it.
            uint64_t lastVersion = 0;
            std::vector<uint8_t> lastState, halfway;
            bool restored = false;
            // step goes on counting through the restore, so the state at 4 is taken once and the
            // seek at 7 happens at most once. The bound ends a run that does not reach TOKEN_END.
            for (size_t step = 0; step < 10000; ++step) {
                uint32_t resumeAt = 0;
                const uint64_t version = parser.stateVersion(resumeAt);
                foundation::ByteStream whole;
                ASSERT_TRUE(parser.saveState(whole));
                std::vector<uint8_t> state = bytesOf(whole);
                ASSERT_GE(state.size(), 4u);
                ASSERT_EQ(foundation::readU32BE(state.data()), resumeAt) << text << " step " << step;
                EXPECT_NE(version, 0u);
                if (version == lastVersion) {
                    // This comparison also runs across the restore and the seek, since lastVersion
                    // and lastState are kept: either must move the version or leave the rest of
                    // the state as it was.
                    std::vector<uint8_t> expected = lastState;
                    foundation::writeU32BE(expected.data(), resumeAt);
                    ASSERT_EQ(state, expected) << text << " in blocks of " << block << ", step " << step;
                } else {
                    lastVersion = version;
                    lastState = state;
                }
                if (step == 4)
                    halfway = state;
                parser.releaseToken();
                const int kind = parser.nextToken();
                // A token read while the version stood began where the parser was to resume.
                uint32_t at = 0;
                parser.tokenPosition(at);
                // Asked at each step, also when the version has moved and at TOKEN_END.
                ASSERT_EQ(parser.tokenPositionSince(version, resumeAt), at) << text << " step " << step;
                if (kind == TOKEN_END && !restored && !halfway.empty()) {
                    // Again from a state saved early on, then from a seek.
                    restored = true;
                    foundation::ByteStream early;
                    early.writeBytes(halfway.data(), uint32_t(halfway.size()));
                    early.setPosition(0);
                    ASSERT_TRUE(parser.restoreState(early));
                    continue;
                }
                if (kind == TOKEN_END)
                    break;
                if (step == 7) {
                    ASSERT_TRUE(parser.seek(uint32_t(text.size() / 2), true));
                }
            }
            parser.releaseToken();
        }
    }
}

TEST(MarkupParser, SeekOrRestorePastTheTextFails)
{
    const std::string text = HB + "<P>one two three four five six</P>";
    InMemorySource source(text, 7);
    MarkupParser parser;
    parser.attach(&source, 0);
    const uint32_t end = uint32_t(text.size());
    EXPECT_TRUE(parser.seek(end - 3, true));
    EXPECT_TRUE(parser.seek(end, false)); // a state after the last token stands here
    EXPECT_TRUE(parser.seek(end, true));
    EXPECT_FALSE(parser.seek(end + 1, false));
    EXPECT_FALSE(parser.seek(end + 1, true));
    EXPECT_FALSE(parser.seek(1u << 30, true));

    // A state saved in this text and restored over a shorter one.
    ASSERT_TRUE(parser.seek(end - 8, false));
    // The seek above leaves the parser at 38, while the shorter text is 22 bytes long, so the
    // saved position lies beyond its end.
    foundation::ByteStream state;
    ASSERT_TRUE(parser.saveState(state));
    InMemorySource shorter(HB + "<P>one</P>", 7);
    MarkupParser other;
    other.attach(&shorter, 0);
    state.setPosition(0);
    EXPECT_FALSE(other.restoreState(state));
    other.releaseToken();
    parser.releaseToken();
}

TEST(MarkupParser, MalformedStatesAreRefused)
{
    // Builds a state by hand: the words with the high byte first, then the single bytes. 12
    // becomes 0, 0, 0, 12. The words are the position to resume at, the number of open elements
    // and the queue's length.
    auto blob = [](std::vector<uint32_t> words, std::vector<uint8_t> ids) {
        foundation::ByteStream s;
        std::vector<uint8_t> bytes;
        for (uint32_t w : words)
            for (int k = 3; k >= 0; --k)
                bytes.push_back(uint8_t(w >> (8 * k)));
        bytes.insert(bytes.end(), ids.begin(), ids.end());
        s.writeBytes(bytes.data(), uint32_t(bytes.size()));
        s.setPosition(0);
        return s;
    };
    InMemorySource source(HB + "<B>x</B>");
    // Position 12 is the first byte after the prefix and within the source. In the accepted queue
    // case the byte after the stack 1, 2, 18 repeats the top, 18; the refused one has 2 there.
    struct Case { const char* name; std::vector<uint32_t> words; std::vector<uint8_t> ids; bool ok; } cases[] = {
        {"valid", {12, 2, 0}, {1, 2, 0, 0}, true},
        {"short", {12, 2}, {}, false},
        {"ids missing", {12, 2, 0}, {1}, false},
        {"id above the table", {12, 2, 0}, {1, 140, 0, 0}, false},
        {"attribute id", {12, 2, 0}, {1, ATTR_HREF, 0, 0}, false},
        {"too deep", {12, 300, 0}, std::vector<uint8_t>(300, 36), false},
        {"queue longer than stack", {12, 1, 2}, {1, 1, 1, 0}, false},
        {"queue not the top", {12, 3, 1, }, {1, 2, 18, 2}, false},
        {"queue is the top", {12, 3, 1}, {1, 2, 18, 18, 0, 0, 0, 0, 0, 0, 0, 12}, true},
    };
    for (auto& c : cases) {
        MarkupParser parser;
        parser.attach(&source, 0);
        foundation::ByteStream s = blob(c.words, c.ids);
        EXPECT_EQ(parser.restoreState(s), c.ok) << c.name;
    }
}

TEST(MarkupParser, SkipElement)
{
    InMemorySource source(HB + "<DIV>a<DIV>b<BR></DIV>c</DIV>after<B>unclosed");
    MarkupParser parser;
    parser.attach(&source, 0);
    // Reads HTML, BODY and the outer DIV, which skipElement then works on.
    for (int i = 0; i < 3; ++i)
        parser.nextToken();
    uint8_t e, s;
    ASSERT_EQ(parser.currentTag(e, s), TAG_DIV);
    // Skipping has to count the inner DIV: its end tag must not end the skip, or c would come next
    // instead of "after". The BR in between opens nothing that needs an end.
    EXPECT_NE(parser.skipElement(), 0);
    EXPECT_EQ(dumpTokens(parser, 1), "[after]");
    parser.nextToken();
    ASSERT_EQ(parser.currentTag(e, s), TAG_B);
    EXPECT_EQ(parser.skipElement(), 0) << "the text ends first";
}

TEST(MarkupParser, MultiByteCharactersStayWhole)
{
    // 65001 is UTF-8 and 932 Shift-JIS. Some literals are split after A9 because a hex escape
    // takes in as many hex digits as follow, and b is one.
    struct Case { int32_t codePage; std::string text; const char* tokens; } cases[] = {
        {65001, HB + "a\xC3\xA9" "b \xE2\x82\xAC<B>\xF0\x9F\x98\x80</B>", "<HTML> <BODY> [a\xC3\xA9" "b] _ [\xE2\x82\xAC] <B> [\xF0\x9F\x98\x80] </B>"},
        {65001, HB + " \xC3\xA9 ", "<HTML> <BODY> _ [\xC3\xA9] _"},
        // In 932 the trail byte of 0x83 0x41 is the letter A; it stays in its character.
        {932, HB + "x\x83\x41&amp;", "<HTML> <BODY> [x\x83\x41] [&]"},
        {932, HB + "<A HREF='\x83\x41&lt;'>y", "<HTML> <BODY> <A> [y]"},
    };
    for (const auto& c : cases)
        for (uint32_t size : {1u, 2u, 3u, 4096u}) {
            InMemorySource source(c.text, size, c.codePage);
            MarkupParser parser;
            parser.attach(&source, 0);
            EXPECT_EQ(dumpTokens(parser), c.tokens) << c.codePage << " in blocks of " << size;
            parser.releaseToken();
        }
}

TEST(MarkupParser, LongRunsWithASourceThatHoldsFewBlocks)
{
    // In blocks of 16 a run of 20000 spreads over about 1250 blocks and the attribute of 5000 over
    // about 313; a parser that kept the blocks of a run until its end would pass the limit of two.
    struct Case { const char* name; std::string text; std::string tokens; } cases[] = {
        {"comment", HB + "<!--" + std::string(20000, 'c') + "-->x", "<HTML> <BODY> [x]"},
        {"discarded tag", HB + "<FOO " + std::string(20000, 'a') + ">x", "<HTML> <BODY> [x]"},
        {"long word", HB + std::string(20000, 'w') + " x", "<HTML> <BODY> [" + std::string(20000, 'w') + "] _ [x]"},
        {"long attribute", HB + "<A HREF=\"" + std::string(5000, 'h') + "\">x</A>", "<HTML> <BODY> <A> [x] </A>"},
    };
    for (const auto& c : cases) {
        InMemorySource source(c.text, 16);
        source.setMaxHeld(2);
        MarkupParser parser;
        parser.attach(&source, 0);
        EXPECT_EQ(dumpTokens(parser), c.tokens) << c.name;
        parser.releaseToken();
    }
}

TEST(MarkupParser, ReferencesInValuesEndWhereTheyEndInText)
{
    // "&lang_id" is no reference in text; in a value it must not become
    // "&lang" (which renders as nothing) followed by "_id".
    struct Case { const char* value; const char* stored; const char* asText; } cases[] = {
        {"a?x=1&lang_id=2", "a?x=1&lang_id=2", "[a?x=1] [&lang_id] [=2]"},
        {"&amp:x", "&amp:x", "[&amp:x]"},
        {"&amp;_x", "&_x", "[&] [_x]"},
    };
    for (const auto& c : cases) {
        InMemorySource source(HB + "<A HREF=\"" + c.value + "\">" + c.value + "</A>");
        MarkupParser parser;
        parser.attach(&source, 0);
        // Up to the A start tag; its attribute must be read before the dump moves on to the text.
        for (int i = 0; i < 3; ++i)
            parser.nextToken();
        foundation::ByteString href;
        ASSERT_TRUE(parser.attributeText(ATTR_HREF, href)) << c.value;
        EXPECT_EQ(href.view(), c.stored) << c.value;
        std::string text = dumpTokens(parser);
        // Cuts off the end tag, which the dump puts last, and leaves the texts of the value.
        EXPECT_EQ(text.substr(0, text.rfind(" </A>")), c.asText) << c.value;
        parser.releaseToken();
    }
}
