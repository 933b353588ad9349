// The mark-up parser against its first version, kept in the tests: over
// generated documents (real and unknown tags, attributes quoted and not,
// references, comments, scripts, broken tags and stray bytes) cut into
// blocks of many sizes, in a single-byte and a multi-byte page, both give the
// same tokens, texts, attributes, positions, open elements and saved states,
// also when restored from a state saved anywhere.
#include "support/InMemorySource.h"
#include "support/ReferenceMarkupParser.h"
#include "support/TokenDump.h"

#include "foundation/containers/ByteStream.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/markup/TagTable.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace engine {
namespace {

using testing::InMemorySource;
using testing::ReferenceMarkupParser;

// Writes pseudo-random mark-up from a seeded engine and walks two parsers over equal copies of it,
// each with its own block source so that the blocks held can be compared as well. One shared loop
// does the stepping: compare saved states, release the last token, compare blocks held, read the
// next token from both and compare it as a string. The walk ends at the first token that differs.
// Both tests seed the engine with a constant, so a failing round comes back on the next run, and
// adding or removing one draw changes the documents that follow.
std::string generatedDocument(std::mt19937& random, size_t size, bool multiByte)
{
    // The draws further down use the lengths of these four tables as plain numbers (12, 10, 18 and
    // 15). Until they change too, an entry appended here is not drawn, and after a removal a draw
    // can read past the end.
    static const char* attributes[] = {"ALIGN", "width", "Border", "INLINE", "href", "FILEPOS", "src",
                                       "recindex", "bogus", "color", "colspan", "x-y"};
    static const char* values[] = {"center", "\"50%\"", "'a b'", "\"&amp;q&#8220;\"", "0001234", "\"#n\"",
                                   "&lt;", "\"unclosed", "''", "a>b"};
    static const char* texts[] = {"the ",     "reader ", "caf&eacute; ", "&amp;", "&#8220;light&#8221; ",
                                  "&#x41;",   "&bogus;", "&", "&#;", "&#99999999;", "\r\n", "\t ",
                                  "  ",       "a<b ",    "x > y ", "\xE9t\xE9 ", "&nbsp;", "&AMP;"};
    static const char* pieces[] = {"<!-- a comment -->", "<!DOCTYPE html>", "<?xml version=\"1.0\"?>",
                                   "<SCRIPT>if (a<b) x = \"</B>\";</SCRIPT>", "</", "<", ">", "/>",
                                   "<!-- unclosed", "<P", "<A HREF=", "< P>", "<>", "</>", "<mbp:pagebreak/>"};
    std::string t;
    while (t.size() < size) {
        switch (random() % 8) {
        case 0:
        case 1: {
            uint32_t id = 1 + random() % MARKUP_ID_LAST;
            std::string name = tagName(id);
            if (name.empty())
                name = "UNKNOWN";
            if (random() % 3 == 0)
                for (char& c : name)
                    c = char(std::tolower(static_cast<unsigned char>(c)));
            bool end = random() % 3 == 0;
            t += end ? "</" : "<";
            t += name;
            // Up to three attributes, and none on an end tag. A name may repeat within one tag,
            // and about one in four is written without a value.
            for (uint32_t a = 0, n = random() % 4; a < n && !end; ++a) {
                t += random() % 4 ? " " : "\r\n\t";
                t += attributes[random() % 12];
                if (random() % 4) {
                    t += "=";
                    t += values[random() % 10];
                }
            }
            t += random() % 7 == 0 ? "/>" : ">";
            break;
        }
        case 2: t += pieces[random() % 15]; break;
        case 3:
            if (multiByte) {
                // Lead bytes with their trail bytes, and a '<' as a trail byte.
                t += random() % 2 ? "\x82\xA0" : "\x81<";
                break;
            }
            t += char(random());
            break;
        default: t += texts[random() % 18]; break;
        }
    }
    return t;
}

// Puts one token on one line for comparison: the dump, a star if synthesized, the position, a
// tag's attributes and the open element ids. A text at 12 inside elements 1 and 2 ends in "@12
// {1,2,}".
template <class Parser>
std::string describeAll(Parser& source, int kind)
{
    std::string d = testing::describeToken(source, kind);
    // (The star the dump gives synthesized tags of the parser in use.)
    if (size_t star = d.find('*'); kind == TOKEN_TAG && star != std::string::npos)
        d.erase(star, 1);
    if (source.isSynthesized())
        d += "*";
    uint32_t position = 0;
    source.tokenPosition(position);
    d += "@" + std::to_string(position);
    if (kind == TOKEN_TAG) {
        // An equals sign marks a complete value, a tilde one that is not, so two equal values
        // still differ when this flag does.
        for (int32_t i = 0; i < source.attributeCount(); ++i) {
            const MarkupAttribute* a = source.attribute(i);
            d += " " + std::to_string(a->id) + (a->complete ? "=" : "~") + std::string(a->value.view());
        }
    }
    d += " {";
    for (uint8_t e : source.openElements())
        d += std::to_string(e) + ",";
    return d + "}";
}

// A refused save becomes the text "refused", so a refusal by one parser alone shows up as a
// difference.
std::string savedBytes(TokenSource& source)
{
    foundation::ByteStream s;
    if (!source.saveState(s))
        return "refused";
    std::string bytes(s.size(), '\0');
    s.setPosition(0);
    if (!bytes.empty())
        s.readBytes(bytes.data(), uint32_t(bytes.size()));
    return bytes;
}

// Steps both parsers to the end side by side; answers the tokens delivered.
size_t expectSameTokens(MarkupParser& current, ReferenceMarkupParser& reference, InMemorySource& currentSource,
                        InMemorySource& referenceSource, std::vector<std::string>* states = nullptr)
{
    size_t count = 0;
    // The bound ends the test if the parsers do not reach TOKEN_END.
    for (size_t step = 0; step < 200000; ++step) {
        // Saved before the last token is released, at the same point where the two states are
        // compared, so each entry resumes before the token this step reads.
        if (states)
            states->push_back(savedBytes(reference));
        EXPECT_EQ(savedBytes(current), savedBytes(reference)) << "state before token " << count;
        // Released before counting, so the counts cover what a parser keeps between tokens rather
        // than the last token's own blocks.
        current.releaseToken();
        reference.releaseToken();
        EXPECT_EQ(currentSource.held(), referenceSource.held()) << "blocks held at token " << count;
        int a = current.nextToken();
        int b = reference.nextToken();
        EXPECT_EQ(a, b) << "kind of token " << count;
        if (a != b)
            return count;
        if (a == TOKEN_END)
            return count;
        // Such a step has its states and held blocks compared but does not raise count, so the
        // number in the messages counts tokens, not steps.
        if (a == TOKEN_NOTHING)
            continue;
        const std::string da = describeAll(current, a);
        const std::string db = describeAll(reference, b);
        EXPECT_EQ(da, db) << "token " << count;
        if (da != db)
            return count;
        ++count;
    }
    return count;
}

TEST(MarkupDifferentialTest, GeneratedDocumentsGiveTheSameTokens)
{
    std::mt19937 random(1234);
    for (int round = 0; round < 120; ++round) {
        const bool multiByte = round % 4 == 3;
        const std::string text = generatedDocument(random, 200 + random() % 3000, multiByte);
        // Blocks of 1 cut every tag and reference between all its bytes. 4096 is longer than the
        // documents, whose requested size is at most 3199, and so leaves them whole.
        const uint32_t blockSizes[] = {1, 2, 3, 7, 16, 64, 333, 4096};
        const uint32_t block = blockSizes[random() % 8];
        SCOPED_TRACE("round " + std::to_string(round) + ", block " + std::to_string(block));
        const int32_t codePage = multiByte ? 932 : 1252;
        InMemorySource a(text, block, codePage), b(text, block, codePage);
        MarkupParser current;
        ReferenceMarkupParser reference;
        // Rounds 0, 1, 3 and 5 already give the four combinations of the two settings: on/off,
        // off/on, off/off and on/on.
        const bool nested = round % 5 == 0, needInline = round % 3 != 0;
        current.setForbidNestedTables(nested);
        reference.setForbidNestedTables(nested);
        current.setTablesRequireInline(needInline);
        reference.setTablesRequireInline(needInline);
        current.attach(&a, 0);
        reference.attach(&b, 0);
        expectSameTokens(current, reference, a, b);
        current.releaseToken();
        reference.releaseToken();
        EXPECT_EQ(a.held(), b.held());
        // EXPECT failures do not stop a test; leaving here keeps one difference from being
        // followed by the reports of the rounds after it.
        if (::testing::Test::HasFailure())
            return;
    }
}

TEST(MarkupDifferentialTest, RestoredAndSeekingParsersGiveTheSameTokens)
{
    std::mt19937 random(77);
    for (int round = 0; round < 30; ++round) {
        const std::string text = generatedDocument(random, 300 + random() % 1500, round % 3 == 2);
        const int32_t codePage = round % 3 == 2 ? 932 : 1252;
        const uint32_t block = 1 + random() % 50;
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> states;
        {
            // Declared before the parsers, here and below, so the parsers are destroyed first,
            // while the sources their blocks come from still exist.
            InMemorySource a(text, block, codePage), b(text, block, codePage);
            MarkupParser current;
            ReferenceMarkupParser reference;
            current.attach(&a, 0);
            reference.attach(&b, 0);
            expectSameTokens(current, reference, a, b, &states);
            current.releaseToken();
            reference.releaseToken();
        }
        for (int k = 0; k < 6 && !states.empty(); ++k) {
            const std::string& blob = states[random() % states.size()];
            InMemorySource a(text, block, codePage), b(text, block, codePage);
            MarkupParser current;
            ReferenceMarkupParser reference;
            current.attach(&a, 0);
            reference.attach(&b, 0);
            foundation::ByteStream sa, sb;
            sa.writeBytes(blob.data(), uint32_t(blob.size()));
            sb.writeBytes(blob.data(), uint32_t(blob.size()));
            sa.setPosition(0);
            sb.setPosition(0);
            // Asks for the same answer, not for success; the walk that follows also compares the
            // parsers after a refusal.
            ASSERT_EQ(current.restoreState(sa), reference.restoreState(sb));
            expectSameTokens(current, reference, a, b);
            current.releaseToken();
            reference.releaseToken();
        }
        for (int k = 0; k < 6; ++k) {
            // Runs from 0 to the text's size plus one, so the end itself and a place just past it
            // are tried too.
            const uint32_t at = uint32_t(random() % (text.size() + 2));
            const bool resync = random() % 2;
            InMemorySource a(text, block, codePage), b(text, block, codePage);
            MarkupParser current;
            ReferenceMarkupParser reference;
            current.attach(&a, 0);
            reference.attach(&b, 0);
            ASSERT_EQ(current.seek(at, resync), reference.seek(at, resync)) << at;
            expectSameTokens(current, reference, a, b);
            current.releaseToken();
            reference.releaseToken();
        }
        if (::testing::Test::HasFailure())
            return;
    }
}

} // namespace
} // namespace engine
