// The element stack fed from parsed tags: frames and their walking, scanned
// and text attributes, the frame length limit, the blob and the checks a
// stored blob must pass before the stack takes it.
#include "support/InMemorySource.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/core/Endian.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/TagTable.h"

#include <gtest/gtest.h>

using namespace engine;
using engine::testing::InMemorySource;

namespace {

// Pushes every tag token of the text onto the stack.
void feed(const std::string& text, ElementStack& stack)
{
    // The parser keeps a pointer to the source, so the source is declared first and destroyed
    // last.
    InMemorySource source(text);
    MarkupParser parser;
    parser.attach(&source, 0);
    // Each token is released before the next is read. The loop leaves on the end token without
    // running its last step, so that token is released after the loop.
    for (int kind; (kind = parser.nextToken()) != TOKEN_END; parser.releaseToken())
        if (kind == TOKEN_TAG) {
            // A failure here leaves only this function; the calling test goes on with the frames
            // pushed so far.
            ASSERT_TRUE(stack.push(parser));
        }
    parser.releaseToken();
}

// Lays out a blob by hand: the words with their high byte first, then the raw text bytes. The
// position goes back to 0 because restoring reads from the current position.
foundation::ByteStream streamOf(const std::vector<uint32_t>& words, const std::string& bytes = "")
{
    foundation::ByteStream s;
    for (uint32_t w : words) {
        uint32_t be = foundation::hostToBE32(w);
        s.writeWords(&be, 1);
    }
    s.writeBytes(bytes.data(), uint32_t(bytes.size()));
    s.setPosition(0);
    return s;
}

} // namespace

TEST(ElementStack, FramesFromParsedTags)
{
    ElementStack stack;
    feed("<HTML><BODY><DIV ALIGN=right ID=main WIDTH=bogus><FONT COLOR=red FACE=Serif>x<BR>", stack);
    // Five start tags are fed, but BR closes itself and leaves no frame.
    ASSERT_EQ(stack.depth(), 4u);
    int32_t top = stack.topFrame();
    EXPECT_EQ(stack.tagIdAt(top), TAG_FONT);
    EXPECT_EQ(stack.nthFrameFromTop(0), top);
    int32_t div = stack.nthFrameFromTop(1);
    EXPECT_EQ(stack.tagIdAt(div), TAG_DIV);
    // The position is where the tag begins in the source: "<HTML>" and "<BODY>" take 6 characters
    // each.
    EXPECT_EQ(stack.positionAt(div), 12u);
    EXPECT_EQ(stack.previousFrame(div), stack.nthFrameFromTop(2));
    int32_t f = div;
    // Moves the frame number one step towards the top and returns false once it is there.
    ASSERT_TRUE(stack.nextFrame(f));
    EXPECT_EQ(f, top);
    EXPECT_FALSE(stack.nextFrame(f));
    EXPECT_EQ(stack.nthFrameFromTop(4), -1);

    // WIDTH=bogus does not scan and is left out.
    EXPECT_EQ(stack.attributeCountAt(div), 2u);
    int32_t align = 0;
    EXPECT_TRUE(stack.findScannedValue(div, ATTR_ALIGN, align));
    EXPECT_EQ(align, 2);
    foundation::ByteString id;
    EXPECT_TRUE(stack.findText(div, ATTR_ID, id));
    EXPECT_EQ(id.view(), "main");
    // An attribute kept as a scanned value cannot be read as text.
    EXPECT_FALSE(stack.findText(div, ATTR_ALIGN, id));
    int32_t color = 0;
    EXPECT_TRUE(stack.findScannedValue(top, ATTR_COLOR, color));
    // Red sits in the lowest byte, the reverse of the order in an HTML colour.
    EXPECT_EQ(color, 0x0000FF);

    FrameTokenSource view(stack, div);
    // Both start at 1 so that the check for 0 proves they were written.
    uint8_t e = 1, s = 1;
    EXPECT_EQ(view.currentTag(e, s), TAG_DIV);
    EXPECT_EQ(e | s, 0);
    EXPECT_EQ(view.attributeCount(), 2);
    EXPECT_EQ(view.attribute(1)->id, ATTR_ID);
    EXPECT_EQ(view.attribute(1)->value.view(), "main");
    EXPECT_EQ(view.attribute(2), nullptr);
    EXPECT_TRUE(view.attributeValue(ATTR_ALIGN, align));
    EXPECT_TRUE(view.attributeText(ATTR_ID, id));

    // Removing the FONT frame must leave the DIV below whole, its text included.
    stack.pop();
    EXPECT_EQ(stack.depth(), 3u);
    EXPECT_EQ(stack.tagIdAt(stack.topFrame()), TAG_DIV);
    EXPECT_TRUE(stack.findText(stack.topFrame(), ATTR_ID, id));
}

TEST(ElementStack, EndTagsPopAndSelfClosingTagsDoNothing)
{
    ElementStack stack;
    feed("<HTML><BODY><B>x</B><HR><I>y", stack);
    ASSERT_EQ(stack.depth(), 3u);
    EXPECT_EQ(stack.tagIdAt(stack.topFrame()), TAG_I);
    ElementStack empty;
    empty.pop();
    EXPECT_EQ(empty.depth(), 0u);
    EXPECT_EQ(empty.topFrame(), -1);
}

TEST(ElementStack, TooManyAttributesArePushedWithWhatFits)
{
    std::string tag = "<HTML><BODY><DIV";
    for (int i = 0; i < 127; ++i)
        tag += " WIDTH=" + std::to_string(i);
    tag += ">";
    ElementStack stack;
    feed(tag, stack);
    ASSERT_EQ(stack.depth(), 3u) << "the frame stays in step with the parser's open DIV";
    int32_t top = stack.topFrame();
    EXPECT_EQ(stack.tagIdAt(top), TAG_DIV);
    // One of the 127 attributes no longer fits and is dropped, but the frame is still pushed.
    EXPECT_EQ(stack.attributeCountAt(top), 126u);
    // The top frame reaches to the end of the words, so this difference is its length.
    EXPECT_LE(stack.words().size() - size_t(top), ElementStack::MAX_FRAME_WORDS);
}

TEST(ElementStack, BlobRoundTrip)
{
    ElementStack stack;
    // Mixes texts, an empty text, scanned values and a self-closing tag in between, so the blob
    // carries every form at once.
    feed("<HTML><BODY><A HREF=x.htm NAME=n><IMG SRC=a.gif><FONT FACE=\"\" SIZE=+1 COLOR=#102030>", stack);
    foundation::ByteStream blob;
    ASSERT_TRUE(stack.save(blob));
    EXPECT_EQ(blob.size() % 4, 0u);
    blob.setPosition(0);
    ElementStack restored;
    ASSERT_TRUE(restored.restore(blob));
    EXPECT_EQ(restored.words(), stack.words());
    EXPECT_EQ(restored.depth(), stack.depth());
    foundation::ByteString href;
    // IMG has no frame, so the one below FONT is the link.
    EXPECT_TRUE(restored.findText(restored.nthFrameFromTop(1), ATTR_HREF, href));
    EXPECT_EQ(href.view(), "x.htm");
    foundation::ByteStream again;
    ASSERT_TRUE(restored.save(again));
    ASSERT_EQ(again.size(), blob.size());
}

TEST(ElementStack, MalformedBlobsAreRefused)
{
    // A frame header has the tag in its low bits, the frame length in words from bit 16 and the
    // number of texts from bit 24. The same word closes the frame. Without attributes that makes
    // three words: header, position, header. One text attribute adds a fourth.
    const uint32_t H_DIV = 3u << 16 | TAG_DIV;
    const uint32_t H_A1 = 1u << 24 | 4u << 16 | TAG_A;
    struct Case { const char* name; foundation::ByteStream blob; bool ok; };
    // A blob is the word count, the frame words, the string count, the total text length and the
    // code page, then the padded text and the length of each string. Each refused case breaks one
    // of these rules. The count 0x40000000 also catches a size check done in 32 bits, where four
    // times that number wraps round to 0.
    Case cases[] = {
        {"empty stack", streamOf({0, 0, 0, 1252}), true},
        {"one frame", streamOf({3, H_DIV, 7, H_DIV, 0, 0, 1252}), true},
        {"frame with a text", streamOf({4, H_A1, 7, ATTR_HREF, H_A1, 1, 3, 1252}, std::string("abc\0", 4) + std::string("\0\0\0\3", 4)), true},
        {"code page", streamOf({0, 0, 0, 65001}), false},
        {"words missing", streamOf({5, H_DIV, 7, H_DIV}), false},
        {"frame longer than the words", streamOf({3, 9u << 16 | TAG_DIV, 7, 9u << 16 | TAG_DIV, 0, 0, 1252}), false},
        {"frame shorter than the words", streamOf({4, H_DIV, 7, H_DIV, 0, 0, 0, 1252}), false},
        {"trailing header differs", streamOf({3, H_DIV, 7, H_DIV + 1, 0, 0, 1252}), false},
        {"tag above the table", streamOf({3, 3u << 16 | 140, 7, 3u << 16 | 140, 0, 0, 1252}), false},
        {"attribute id as tag", streamOf({3, 3u << 16 | ATTR_HREF, 7, 3u << 16 | ATTR_HREF, 0, 0, 1252}), false},
        {"string index out of range", streamOf({4, H_A1, 7, ATTR_HREF | 5u << 16, H_A1, 1, 3, 1252}, std::string("abc\0", 4) + std::string("\0\0\0\3", 4)), false},
        {"lengths do not add up", streamOf({4, H_A1, 7, ATTR_HREF, H_A1, 1, 3, 1252}, std::string("abc\0", 4) + std::string("\0\0\0\2", 4)), false},
        {"text count differs", streamOf({4, 4u << 16 | TAG_A, 7, ATTR_HREF, 4u << 16 | TAG_A, 1, 3, 1252}, std::string("abc\0", 4) + std::string("\0\0\0\3", 4)), false},
        {"huge word count", streamOf({0x40000000, 0}), false},
        {"huge string count", streamOf({0, 0x40000000, 0, 1252}), false},
    };
    for (auto& c : cases) {
        ElementStack stack;
        // The stack is not empty beforehand, so a refusal that had already cleared or partly
        // replaced the frames would show.
        feed("<HTML><BODY>", stack);
        std::vector<uint32_t> before = stack.words();
        bool ok = stack.restore(c.blob);
        EXPECT_EQ(ok, c.ok) << c.name;
        if (!ok) {
            EXPECT_EQ(stack.words(), before) << c.name << ": a refused blob leaves the stack";
        }
    }
}
