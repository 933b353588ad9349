// The layout test kit itself: the canvas measures in the test font, and
// generated books are repeatable and hold what they were asked for.
#include "reader/engine/layout/CharMetrics.h"

#include "support/GeneratedBook.h"
#include "support/LayoutCanvas.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace engine::testing;

// Lets the canvas's own text measuring fill a CharMetricsList, then checks the positions of the
// characters against the measured width of the whole word. A second test builds books from seeded
// options and searches their mark-up for the requested parts and words. Both tests exercise the
// support code that other layout tests can build on, so a failure here points at the kit or the
// metrics list rather than at page layout.
TEST(LayoutKit, WordsMeasureCharacterByCharacterInTheTestFont)
{
    LayoutCanvas kit;
    ASSERT_TRUE(kit.ready());
    foundation::Canvas& canvas = kit.canvas;
    canvas.beginDraw();
    for (int8_t size : {-16, -12, -21}) {
        canvas.setFont({size, 0, 1});
        const char* word = "remarkable";
        engine::CharMetricsList list;
        ASSERT_TRUE(list.addText(word, 10, 1252, [&](const char* bytes, uint32_t length) {
            return canvas.textExtent(bytes, length).width;
        }));
        // Sizes are negative pixel heights, and a character is half its height wide, rounded down.
        // For -21 the cell is 21 and a character 10, so the tenth one starts at 90.
        const int32_t cell = -size;
        ASSERT_EQ(list.size(), 10u);
        EXPECT_EQ(list[9].x, 9 * (cell / 2));
        EXPECT_EQ(list[9].x + list[9].width, canvas.textExtent(word, 10).width) << int(size);
    }
    canvas.endDraw();
}

TEST(LayoutKit, GeneratedBooksRepeatAndHoldTheirParts)
{
    GeneratedBookOptions options;
    options.seed = 7;
    options.paragraphs = 120;
    options.pictures = true;
    const GeneratedBook a = generateBook(options);
    EXPECT_EQ(generateBook(options).markup, a.markup);
    options.seed = 8;
    EXPECT_NE(generateBook(options).markup, a.markup);

    for (const char* part : {"<h2>", "<ul><li>", "<img recindex=\"1\">", "<ktq:pagebreak>", "<body>", "</body>"})
        EXPECT_NE(a.markup.find(part), std::string::npos) << part;
    bool longWord = false;
    size_t at = 0;
    for (const std::string& w : a.words) {
        longWord = longWord || w.size() >= 40;
        at = a.markup.find(w, at);
        // The search resumes behind the previous word, so a repeated word must be found again
        // further on.
        ASSERT_NE(at, std::string::npos) << w; // the words lie in the mark-up in order
        at += w.size();
    }
    EXPECT_TRUE(longWord);

    GeneratedBookOptions plain;
    // Pictures are not switched off here, so the check for "<img" below relies on their being off
    // by default.
    plain.headings = plain.lists = plain.longWords = plain.pageBreaks = false;
    const GeneratedBook b = generateBook(plain);
    for (const char* part : {"<h2>", "<ul>", "<img", "<ktq:pagebreak>"})
        EXPECT_EQ(b.markup.find(part), std::string::npos) << part;
    EXPECT_EQ(generatedBookSpec(b).text, b.markup);
}
