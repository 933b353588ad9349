// The tag, reference and keyword tables: name look-ups with their case rules,
// the flags that drive the parser, and the reference list checked against the
// HTML 4.01 list in tests/data (generated from Python's html.entities).
#include "reader/engine/markup/EntityTable.h"
#include "reader/engine/markup/TagTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

using namespace engine;

// The colon counts as part of a name: "XML:LANG" finds id 94, while "XMLLANG" finds nothing and
// gives 0. Prefixes and extensions such as "HTM" and "HTMLX" must miss too, so a match needs the
// full length.
TEST(TagTable, NamesFoldCaseAndEveryIdFindsItself)
{
    struct Case { const char* text; uint16_t id; } cases[] = {
        {"dc:title", 118}, {"DC:TITLE", 118}, {"Dc:Title", 118}, {"XMLLANG", 0}, {"XML:LANG", 94},
        {"html", TAG_HTML}, {"onclick", ATTR_ONCLICK}, {"ktq:page_role", ATTR_KTQ_PAGE_ROLE},
        {"", 0}, {"HTMLX", 0}, {"HTM", 0}, {"SELECTED", 139},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lookupTagName(c.text), c.id) << c.text;
    // Ids start at 1 because 0 is the answer for "not found". The round trip also proves that no
    // two names are equal once folded, since one of the two ids would then come back as the other.
    for (uint32_t id = 1; id <= MARKUP_ID_LAST; ++id)
        EXPECT_EQ(lookupTagName(tagName(id)), id) << tagName(id);
}

TEST(TagTable, LookUpAgreesWithAFoldedSearchOfEveryName)
{
    // Names changed in case, cut, lengthened and with a byte changed: the
    // look-up finds exactly what a plain search of the folded names finds.
    auto fold = [](std::string t) {
        // Folding is done by hand on ASCII letters, so the result does not depend on the locale
        // and bytes above 0x7F stay as they are: 'h' (104) becomes 'H' (72).
        for (char& c : t)
            if (c >= 'a' && c <= 'z')
                c = char(c - 32);
        return t;
    };
    auto search = [&](const std::string& text) {
        // The id is narrowed to uint16_t on return because the lambda's return type is deduced,
        // and both return statements must agree on it.
        for (uint32_t id = 1; id <= MARKUP_ID_LAST; ++id)
            if (!text.empty() && fold(tagName(id)) == fold(text))
                return uint16_t(id);
        return uint16_t(0);
    };
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(3);
    for (int i = 0; i < 20000; ++i) {
        // The remainder runs from 0 to MARKUP_ID_LAST - 1; adding 1 keeps id 0, which has no name
        // to start from, out of the draw.
        std::string t = tagName(1 + random() % MARKUP_ID_LAST);
        // Of the five outcomes, 4 falls to the default and leaves the name whole, so exact matches
        // are tested beside the altered ones. Cutting may leave the full name or an empty string,
        // because the length is drawn from 0 to size() inclusive.
        switch (random() % 5) {
        case 0: t = t.substr(0, random() % (t.size() + 1)); break;
        case 1: t += char('A' + random() % 26); break;
        case 2: if (!t.empty()) t[random() % t.size()] = char(random()); break;
        // The cast matters: std::tolower is undefined for a negative char other than EOF.
        case 3: for (char& c : t) if (random() % 2) c = char(std::tolower(static_cast<unsigned char>(c))); break;
        default: break;
        }
        // An ASSERT ends the loop at the first disagreement instead of printing up to 20000 of
        // them.
        ASSERT_EQ(lookupTagName(t), search(t)) << t;
    }
}

// Ids 0 and 140 must give no flags instead of reading a row. The predicates are not exclusive:
// TAG_LABEL is an element, text-valued and empty at once, while ATTR_HREF is text-valued without
// being an element.
TEST(TagTable, FlagsAndPredicates)
{
    EXPECT_EQ(tagFlags(TAG_P), 0x061);
    EXPECT_EQ(tagCategory(TAG_TABLE), CAT_TABLE);
    EXPECT_EQ(tagFlags(0), 0);
    EXPECT_EQ(tagFlags(140), 0);
    EXPECT_TRUE(isEmptyElement(TAG_BR));
    EXPECT_TRUE(isElementName(TAG_TITLE) && isTextValued(TAG_TITLE));
    EXPECT_TRUE(isElementName(TAG_LABEL) && isTextValued(TAG_LABEL) && isEmptyElement(TAG_LABEL));
    EXPECT_FALSE(isElementName(ATTR_HREF));
    EXPECT_TRUE(isTextValued(ATTR_HREF));
    EXPECT_FALSE(isTextValued(ATTR_WIDTH));
    // Summing a predicate over the ids counts the tags it accepts, so a tag that gains or loses
    // the block or table flag by mistake changes a total. The handled tags are only required to
    // exist, which lets that set grow without touching this test.
    int block = 0, handled = 0, table = 0;
    for (uint32_t id = 1; id <= MARKUP_ID_LAST; ++id) {
        block += isBlockOrListTag(id);
        handled += isHandledTag(id);
        table += isTablePartTag(id);
    }
    // H1-H6, P, BLOCKQUOTE, CENTER, UL, OL, LI, DL, DT, DD.
    EXPECT_EQ(block, 15);
    EXPECT_TRUE(isHandledTag(TAG_IMG) && isHandledTag(TAG_SCRIPT) && isHandledTag(TAG_FORM));
    EXPECT_FALSE(isHandledTag(TAG_DIV));
    EXPECT_EQ(table, 7); // TABLE, TR, TD, TH, THEAD, TFOOT, TBODY
    EXPECT_GT(handled, 0);
}

TEST(EntityTable, MatchesTheHtml401List)
{
    std::ifstream in(INKVALE_TEST_DATA_DIR "/html401_entities.txt");
    ASSERT_TRUE(in) << "missing test data";
    std::map<std::string, uint32_t> expected;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The code point is read with the stream's default base, so the data file must give it in
        // decimal.
        std::istringstream fields(line);
        std::string name;
        uint32_t cp = 0;
        fields >> name >> cp;
        expected[name] = cp;
    }
    // The size is checked before "apos" is added, so a shortened data file is reported as such and
    // not as a fault of the table.
    ASSERT_EQ(expected.size(), 252u);
    // HTML 4.01 does not define "apos", but the table has a row for it, which makes 253 expected
    // names.
    expected["apos"] = 0x27;
    std::map<std::string, uint32_t> actual;
    uint32_t previous = 0;
    // Row 0 stands for "not found", so the entities fill rows 1 to ENTITY_ROW_COUNT - 1.
    for (uint16_t id = 1; id < ENTITY_ROW_COUNT; ++id) {
        const EntityCode& e = entityCode(id);
        // The comparison is strict, so no two rows share a code point and the look-up by code
        // point has one possible answer.
        EXPECT_GT(e.codePoint, previous) << "rows in ascending code-point order at " << e.name;
        previous = e.codePoint;
        actual[e.name] = e.codePoint;
        EXPECT_EQ(lookupEntityName(e.name), id) << e.name;
        EXPECT_EQ(entityForCodePoint(e.codePoint), id) << e.name;
        // Below 256 an entity is rendered as the single byte of its own code point, as nbsp gives
        // 0xA0. "shy" is the exception, because it renders as no bytes.
        if (e.codePoint < 256 && std::strcmp(e.name, "shy") != 0) {
            ASSERT_EQ(e.count, 1) << e.name;
            EXPECT_EQ(e.bytes[0], e.codePoint) << e.name;
        }
    }
    // Comparing whole maps catches a missing name, an extra name and a wrong code point together.
    EXPECT_EQ(actual, expected);
}

TEST(EntityTable, NameLookUpAgreesWithAPlainSearch)
{
    // Unlike tag names, entity names are compared exactly, with no folding.
    auto search = [](const std::string& name) {
        for (uint16_t id = 1; id < ENTITY_ROW_COUNT; ++id)
            if (!name.empty() && name == entityCode(id).name)
                return id;
        return uint16_t(0);
    };
    std::mt19937 random(11);
    for (int i = 0; i < 20000; ++i) {
        std::string n = entityCode(uint16_t(1 + random() % (ENTITY_ROW_COUNT - 1))).name;
        switch (random() % 4) {
        case 0: n = n.substr(0, random() % (n.size() + 1)); break;
        case 1: n += char('a' + random() % 26); break;
        // Flipping bit 0x20 swaps the case of an ASCII letter: 'E' (0x45) becomes 'e' (0x65), so
        // "Eacute" turns into "eacute", which is a different row and not a miss.
        case 2: if (!n.empty()) n[random() % n.size()] ^= 0x20; break;
        default: break;
        }
        ASSERT_EQ(lookupEntityName(n), search(n)) << n;
    }
}

TEST(EntityTable, LookupsAndRenderings)
{
    EXPECT_NE(lookupEntityName("Eacute"), 0);
    EXPECT_NE(lookupEntityName("eacute"), 0);
    EXPECT_NE(lookupEntityName("Eacute"), lookupEntityName("eacute"));
    EXPECT_EQ(lookupEntityName("EACUTE"), 0);
    EXPECT_EQ(lookupEntityName(""), 0);
    EXPECT_EQ(entityForCodePoint(0x41), 0);
    uint16_t euro = entityForCodePoint(0x20AC);
    EXPECT_EQ(euro, lookupEntityName("euro"));
    const uint8_t* bytes = nullptr;
    uint8_t count = 0;
    ASSERT_TRUE(entityRendering(euro, bytes, count));
    ASSERT_EQ(count, 1);
    EXPECT_EQ(bytes[0], 0x80);
    struct Case { const char* name; const char* rendering; } cases[] = {
        {"shy", ""}, {"hellip", "..."}, {"harr", "<->"}, {"trade", "tm"}, {"Omega", ""}, {"ne", "!="},
        {"bdquo", ",,"}, {"OElig", "OE"}, {"nbsp", "\xA0"}, {"apos", "'"},
    };
    // A rendering is a pointer with a length, so the string is built from both. An empty rendering
    // still returns true with a count of 0, which keeps "shows nothing" apart from an id that has
    // no row.
    for (const auto& c : cases) {
        ASSERT_TRUE(entityRendering(lookupEntityName(c.name), bytes, count)) << c.name;
        EXPECT_EQ(std::string((const char*)bytes, count), c.rendering) << c.name;
    }
    EXPECT_FALSE(entityRendering(ENTITY_ROW_COUNT, bytes, count));
}

TEST(EntityTable, CodePointsAboveTheBmpHaveNoRow)
{
    // 0x120AC would alias euro on its low 16 bits.
    EXPECT_EQ(entityForCodePoint(0x120AC), 0);
    // The low 16 bits here are 0x26, the ampersand.
    EXPECT_EQ(entityForCodePoint(0x10026), 0);
}

// 0x0081 maps to itself, and a character without a place in the code page, such as the Greek
// capital delta 0x0394, becomes a space (0x20).
TEST(EntityTable, UnicodeTo1252Map)
{
    EXPECT_EQ(unicodeTo1252(0x20AC), 0x80);
    EXPECT_EQ(unicodeTo1252(0x2122), 0x99);
    EXPECT_EQ(unicodeTo1252(0x0081), 0x81);
    EXPECT_EQ(unicodeTo1252(0x0394), 0x20);
}

TEST(KeywordTable, CaseFoldedLookups)
{
    // The form encoding is found under id 39 with or without its "application/" prefix. "lim" and
    // "limes" surround "lime" to show that the length passed in must match exactly.
    struct Case { const char* text; bool found; uint16_t id; } cases[] = {
        {"application/x-www-form-urlencoded", true, 39}, {"X-WWW-FORM-URLENCODED", true, 39},
        {"black", true, KW_BLACK}, {"Default", true, 45}, {"multipart/form-data", true, 38},
        {"lime", true, KW_LIME}, {"limes", false, 0}, {"lim", false, 0}, {"", false, 0},
    };
    for (const auto& c : cases) {
        uint16_t id = 0;
        EXPECT_EQ(lookupValueKeyword(c.text, std::strlen(c.text), id), c.found) << c.text;
        // The id is compared only after a hit; the 0 listed for the misses is a filler.
        if (c.found) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
}
