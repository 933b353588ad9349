// The content-kind probe and the head scan: guide entries with their three
// kinds of target, the eBook Info entry, the title and the old books'
// language, and where the scan stops.
#include "support/InMemorySource.h"

#include "reader/engine/markup/HeadScan.h"

#include <gtest/gtest.h>

using namespace engine;
using engine::testing::InMemorySource;

// Feeds short markup texts to probeContentKind() and scanHead() through an in-memory source that
// hands them out in small blocks, and checks what comes back. The probe looks at how a text
// begins; the scan fills a HeadScanResult with title, language and guide entries and must ignore
// what stands in the body. Where a test checks held(), the source must have no block still held
// once the call returns.
TEST(HeadScan, ContentKindFromTheFirstTag)
{
    // White space, a doctype or a comment may stand before the HTML tag, but other text or a
    // different tag first makes the content plain text, as does an empty or blank one.
    struct Case { const char* text; int32_t kind; } cases[] = {
        {"<HTML><BODY>x", CONTENT_MARKUP},
        {"  \r\n<!DOCTYPE x><html>", CONTENT_MARKUP},
        {"<!-- c --> <HTML>", CONTENT_MARKUP},
        {"text <HTML>", CONTENT_PLAIN_TEXT},
        {"<BODY>x", CONTENT_PLAIN_TEXT},
        {"", CONTENT_PLAIN_TEXT},
        {"   ", CONTENT_PLAIN_TEXT},
    };
    for (const auto& c : cases) {
        // Blocks of 2 bytes split every tag, so the probe has to join pieces across reads.
        InMemorySource source(c.text, 2);
        EXPECT_EQ(probeContentKind(source), c.kind) << c.text;
        EXPECT_EQ(source.held(), 0u);
    }
}

TEST(HeadScan, GuideTitleAndLanguage)
{
    // Mixes entries that count with ones that must be dropped: a reference with no target, one
    // outside the guide, a METADATA without a FILEPOS, and a title and guide in the body.
    const std::string head =
        "<HTML><HEAD><dc:Title>My  Book</dc:Title><dc:Language>fr</dc:Language>"
        "<GUIDE><REFERENCE TYPE=toc TITLE=' Contents ' FILEPOS=0000123>"
        "<REFERENCE TYPE=x TITLE=y HREF=' a.htm '><REFERENCE TYPE=s TITLE=t HREF='' onClick=go()>"
        "<REFERENCE TYPE=none TITLE=n></GUIDE><REFERENCE TYPE=outside TITLE=o FILEPOS=1>"
        "<METADATA HREF=i FILEPOS=5></METADATA><METADATA HREF=j></METADATA>"
        "</HEAD><BODY><dc:Title>late</dc:Title><GUIDE><REFERENCE TYPE=b FILEPOS=2>";
    InMemorySource source(head, 3);
    HeadScanResult r;
    scanHead(source, 2, r);
    EXPECT_TRUE(r.titleSeen);
    // The two blanks inside the title come out as one.
    EXPECT_EQ(r.title.view(), "My Book");
    EXPECT_EQ(r.languageId, 12);
    ASSERT_EQ(r.guide.size(), 4u);
    // Position is either a file position or a marker that says target holds a link or a script.
    // FILEPOS=0000123 is read as decimal 123 despite its zeros, blanks around values are trimmed,
    // and an empty HREF gives way to onClick.
    struct Entry { const char* name; const char* value; int32_t position; const char* target; } expected[] = {
        {"toc", "Contents", 123, ""},
        {"x", "y", METADATA_TARGET_LINK, "a.htm"},
        {"s", "t", METADATA_TARGET_SCRIPT, "go()"},
        {"eBook Info", "eBook Info", 5, ""},
    };
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(r.guide[i].kind, METADATA_GUIDE);
        EXPECT_EQ(r.guide[i].name.view(), expected[i].name) << i;
        EXPECT_EQ(r.guide[i].value.view(), expected[i].value) << i;
        EXPECT_EQ(r.guide[i].position, expected[i].position) << i;
        EXPECT_EQ(r.guide[i].target.view(), expected[i].target) << i;
    }
    EXPECT_EQ(source.held(), 0u);

    HeadScanResult newer;
    scanHead(source, 3, newer);
    EXPECT_EQ(newer.languageId, 0) << "only old books take the language from the head";
}

TEST(HeadScan, NoTitleElement)
{
    // The only title stands in the body, so it must not count as seen.
    InMemorySource source("<HTML><HEAD></HEAD><BODY><dc:Title>x</dc:Title>");
    HeadScanResult r;
    scanHead(source, 3, r);
    EXPECT_FALSE(r.titleSeen);
    EXPECT_TRUE(r.title.isEmpty());
    EXPECT_TRUE(r.guide.empty());
}

TEST(HeadScan, AnUnclosedTitleEndsWithItsHead)
{
    // dc:Title holds text only, so the parser lets no later tag through
    // while it is open; the title still ends where its head does.
    const struct {
        const char* text;
        // Compared byte for byte, so the blank at the end of "Two words " has to be kept. A bare >
        // is part of the title, and &gt; turns into one.
        const char* title;
    } cases[] = {
        {"<HTML><HEAD><dc:Title>Name</HEAD><BODY>the whole book</BODY></HTML>", "Name"},
        {"<HTML><HEAD><dc:Title>Name<BODY>the whole book</BODY></HTML>", "Name"},
        {"<HTML><HEAD><dc:Title>Two words <BODY> the whole book</BODY></HTML>", "Two words "},
        {"<HTML><dc:Title>Name<P>the whole book</P></HTML>", "Name"},
        {"<HTML><HEAD><dc:Title>a&gt;b x>y</dc:Title></HEAD>", "a>b x>y"},
        // Unknown tags and comments pass without a step of their own.
        {"<HTML><HEAD><dc:Title>My<FOO> Book<!-- c -->!</dc:Title></HEAD>", "My Book!"},
        {"<HTML><HEAD><dc:Title>a><FOO>b</dc:Title></HEAD>", "a>b"},
        {"<HTML><HEAD><dc:Title>Name<FOO><BODY>the whole book</BODY></HTML>", "Name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Blocks of 1 and 3 cut tags and entities in the middle, while 4096 holds each text whole;
        // the title must not depend on where the cuts fall.
        for (uint32_t block : {1u, 3u, 4096u}) {
            InMemorySource source(c.text, block);
            HeadScanResult r;
            scanHead(source, 3, r);
            EXPECT_TRUE(r.titleSeen);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.title.data()), r.title.length()), c.title)
                << "blocks of " << block;
            EXPECT_EQ(source.held(), 0u);
        }
    }
}
