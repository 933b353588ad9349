/*
 * Tests how notes and highlights kept in an annotation store appear on a page, from the style of a
 * text run to painted pixels and clickable areas. A test adds annotations to a store on disk and
 * makes a page slot of plain items, hand-built lines or a laid-out book. startAnnotationRanges, or
 * a paint, then sets up the slot's tracker, which is advanced item by item and turns plain styles
 * into annotated ones. Annotations must be in the store before that step. The random tests compare
 * the tracker with a slow, independent model made of styleOf and AnnotationList, so a change of
 * the style rules has to be made there too.
 */
#include "foundation/text/CodePage.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/text/String.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/tests/support/TestFontTable.h"
#include "foundation/tests/support/TestWindow.h"
#include "foundation/ui/Canvas.h"
#include "platform/WindowTesting.h"
#include "platform/gfx/Bitmap.h"
#include "reader/engine/page/DisplayListItems.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/page/PageRecord.h"
#include "reader/engine/page/AnnotationOverlays.h"
#include "reader/engine/layout/LayoutEngine.h"
#include "reader/engine/render/PageHotspots.h"
#include "reader/engine/render/PagePainter.h"
#include "support/BookFixture.h"
#include "support/GeneratedBook.h"
#include "support/HandBuiltPage.h"
#include "support/InMemorySource.h"
#include "support/LayoutCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace engine;
using foundation::AnnotationStore;
using foundation::ByteString;
using foundation::Color;
using foundation::LinkValue;
using foundation::Point;
using foundation::Rect;
using foundation::RefPtr;

namespace {

constexpr int WIDTH = 320, HEIGHT = 120;
constexpr uint32_t NOTE = foundation::ANNOTATION_NOTE, HIGHLIGHT = foundation::ANNOTATION_HIGHLIGHT;

Color rgb(uint8_t r, uint8_t g, uint8_t b)
{
    return Color::rgb(r, g, b);
}
const Color WHITE = rgb(255, 255, 255), BLACK = rgb(0, 0, 0), RED = rgb(255, 0, 0), YELLOW = rgb(255, 255, 0);
// The absent colour. In the tables below it means that a style sets no colour of its own, or that
// none is expected in the result.
const Color NONE{Color::NONE};

// A book's annotation store in a private folder.
class StoreFixture {
public:
    // A constructor cannot use the ASSERT macros, so the result is kept in opened and each test
    // that makes a fixture has to check it before adding anything.
    StoreFixture()
    {
        const std::string path = (folder.path() / "book.prc").string();
        book.assign(path.data(), uint32_t(path.size()), foundation::ansiCodePage());
        // The store's calls return true on failure, hence the negation here and the EXPECT_FALSE
        // around the other store calls.
        opened = !store.openOrCreate(book, "book", 4, false);
    }
    // The body of a destructor runs before the members are destroyed, so the store is closed while
    // its folder still exists.
    ~StoreFixture() { store.close(); }
    // Adds one annotation over [start, end) and returns its id. The link is set in a second call,
    // and a negative value for linked skips that call. A failure is recorded but does not stop the
    // test.
    uint32_t add(uint32_t kind, uint32_t start, uint32_t end, uint32_t style, int32_t linked = -1)
    {
        const uint32_t id = store.addAnnotation(start, end, 0, 0, style, kind);
        EXPECT_NE(id, foundation::RECORD_NONE);
        if (linked >= 0) {
            EXPECT_FALSE(store.setLinkedAnnotation(id, uint32_t(linked)));
        }
        return id;
    }

    engine::testing::BookFolder folder;
    foundation::String book;
    AnnotationStore store;
    bool opened = false;
};

// A page of plain items at the given positions, for the walker alone.
void pageAt(PageSlot& slot, const std::vector<uint32_t>& positions, uint32_t end)
{
    // Items are control records without text, so only their positions matter. The positions must
    // be given in rising order, since the tests walk them from first to last.
    for (uint32_t p : positions) {
        ControlItem c;
        c.kind = CONTROL_LINE_BREAK;
        EXPECT_TRUE(slot.list.append(c, p));
    }
    // The end is exclusive: an annotation that starts here belongs to the next page.
    slot.list.endPosition = end;
}

// Black text without a background on a white line, as the shown note and
// highlight (-1 none) make it.
StyleChange styleOf(int32_t note, bool linked, int32_t highlight)
{
    // Only indices 1 to 8 hold a colour. Index 0 and 9 to 15 are NONE, which leaves a note's text
    // colour alone but gives a highlight the default yellow.
    static const Color palette[16] = {NONE,          RED,  rgb(0, 255, 0), rgb(0, 0, 255), rgb(0, 255, 255),
                                      rgb(255, 0, 255), YELLOW, BLACK,     WHITE,          NONE,
                                      NONE,          NONE, NONE,           NONE,           NONE,
                                      NONE};
    StyleChange s;
    s.font = {16, 0, 0};
    if (note >= 0) {
        // Style 0 stands for the plain tint and is handled as 0x10, so a note without any style
        // bits can still be seen.
        uint32_t bits = note == 0 ? 0x10 : uint32_t(note);
        // A link replaces the whole style of the note. Style 0x13 would give a tint and blue text,
        // but when linked it becomes 0x80: underlined, no tint, and index 0, so the red set here
        // is not overwritten below. Red is right only because the modelled text has no colour of
        // its own; the style table has a case where such a colour is kept.
        if (linked) {
            s.textColor = RED;
            bits = 0x80;
        }
        s.font.flags |= (bits & 0x80 ? foundation::FONT_UNDERLINE : 0) | (bits & 0x40 ? foundation::FONT_STRIKE_OUT : 0);
        // Either of the bits 0x10 and 0x20 tints. The value 238 holds only for black text on
        // white, which is all this model covers.
        if (bits & 0x30)
            s.background = rgb(238, 238, 238);
        if (!palette[bits & 15].isNone())
            s.textColor = palette[bits & 15];
    }
    // The highlight comes after the note so that its background replaces the tint, while its font
    // flags are added to those of the note.
    if (highlight >= 0) {
        // The mask takes in 0x10, 0x40 and 0x80 together, so a line is drawn only when exactly one
        // of the two line bits is set and 0x10 is not. 0x80 underlines, but 0x90 and 0xc0 match
        // neither test and colour the background instead. Bit 0x20 is ignored: 0xa0 still
        // underlines.
        if ((highlight & 0xd0) == 0x40)
            s.font.flags |= foundation::FONT_STRIKE_OUT;
        else if ((highlight & 0xd0) == 0x80)
            s.font.flags |= foundation::FONT_UNDERLINE;
        else
            s.background = palette[highlight & 15].isNone() ? YELLOW : palette[highlight & 15];
    }
    return s;
}

} // namespace

TEST(HighlightPalette, EightColoursAndNoneForTheRest)
{
    Color c;
    // The return value tells whether the index has a colour. The caller picks its own fallback, as
    // highlights do with yellow for index 0.
    EXPECT_FALSE(HighlightPalette::colour(0, c));
    ASSERT_TRUE(HighlightPalette::colour(1, c));
    EXPECT_EQ(c.value, RED.value);
    ASSERT_TRUE(HighlightPalette::colour(6, c));
    EXPECT_EQ(c.value, YELLOW.value);
    ASSERT_TRUE(HighlightPalette::colour(8, c));
    EXPECT_EQ(c.value, WHITE.value);
    for (uint32_t i = 9; i < 16; ++i)
        EXPECT_FALSE(HighlightPalette::colour(i, c)) << i;
}

TEST(AnnotationLinks, NoteAndTipLinksAreTheReadersOwnCommands)
{
    const RefPtr<LinkValue> note = makeNoteLink(17), tip = makeBookmarkTipLink(23);
    ASSERT_TRUE(note && tip);
    EXPECT_EQ(note->kind, foundation::LINK_COMMAND);
    // The id of the annotation travels in the position field. The commands 38 for a note's text
    // and 29 for its tip are what the hotspot tests further down use to tell the two kinds of area
    // apart. Comparing vectors shows all three values when the check fails.
    EXPECT_EQ((std::vector<int>{note->objectId, note->commandId, note->position}), (std::vector<int>{2, 38, 17}));
    EXPECT_EQ((std::vector<int>{tip->objectId, tip->commandId, tip->position}), (std::vector<int>{0, 29, 23}));
    EXPECT_EQ(note->origin, foundation::LINK_FROM_GENERATED);
    EXPECT_EQ(tip->origin, foundation::LINK_FROM_GENERATED);
}

TEST(AnnotationRangeTracker, StylesOfNotesAndHighlights)
{
    struct Annotation {
        uint32_t kind, style;
        bool linked;
    };
    // The first three colours are input: the text and background of the style and the background
    // of the line under it. The want fields are the style that comes back, where NONE means the
    // colour is still unset.
    struct Case {
        const char* name;
        std::vector<Annotation> annotations;
        Color text, background, lineBackground;
        Color wantText, wantBackground;
        uint8_t wantFlags;
    };
    const uint8_t U = foundation::FONT_UNDERLINE, S = foundation::FONT_STRIKE_OUT;
    // The tint results fit one part of text colour to fourteen parts of background, channel by
    // channel: 0 on 255 gives 255 * 14 / 15 = 238, 150 on 0 gives 10, and 0 on 150 gives 140. A
    // background in the style is mixed before that of the line, which counts only when the style
    // has none.
    const Case cases[] = {
        {"note 0 is a tint: text 0 on 255 gives 238", {{NOTE, 0, false}}, NONE, NONE, WHITE, NONE,
         rgb(238, 238, 238), 0},
        {"the tint mixes the style's own colours", {{NOTE, 0x10, false}}, rgb(150, 0, 0), rgb(0, 0, 150), WHITE,
         rgb(150, 0, 0), rgb(10, 0, 140), 0},
        {"the tint of the line background", {{NOTE, 0x10, false}}, NONE, NONE, rgb(0, 150, 0), NONE,
         rgb(0, 140, 0), 0},
        {"a palette index colours the text; the tint takes the old colour", {{NOTE, 0x22, false}}, NONE, NONE,
         WHITE, rgb(0, 255, 0), rgb(238, 238, 238), 0},
        {"note 0x80 underlines only", {{NOTE, 0x80, false}}, NONE, NONE, WHITE, NONE, NONE, U},
        {"note 0x40 strikes out only", {{NOTE, 0x40, false}}, NONE, NONE, WHITE, NONE, NONE, S},
        {"note index 12 keeps the colour", {{NOTE, 0x0c, false}}, NONE, NONE, WHITE, NONE, NONE, 0},
        {"a linked note turns red and underlined", {{NOTE, 0x13, true}}, NONE, NONE, WHITE, RED, NONE, U},
        {"a linked note keeps a colour of its own", {{NOTE, 0, true}}, rgb(0, 0, 255), NONE, WHITE,
         rgb(0, 0, 255), NONE, U},
        {"highlight 0x80 underlines and keeps the background", {{HIGHLIGHT, 0x80, false}}, NONE, NONE, WHITE, NONE,
         NONE, U},
        {"highlight 0x40 strikes out", {{HIGHLIGHT, 0x40, false}}, NONE, NONE, WHITE, NONE, NONE, S},
        {"highlight 0xc0 colours with the default", {{HIGHLIGHT, 0xc0, false}}, NONE, NONE, WHITE, NONE, YELLOW, 0},
        {"highlight 0x10 colours with the default", {{HIGHLIGHT, 0x10, false}}, NONE, NONE, WHITE, NONE, YELLOW, 0},
        {"highlight 0x90 is not an underline", {{HIGHLIGHT, 0x90, false}}, NONE, NONE, WHITE, NONE, YELLOW, 0},
        {"highlight index 3 is blue", {{HIGHLIGHT, 0x03, false}}, NONE, NONE, WHITE, NONE, rgb(0, 0, 255), 0},
        {"highlight index 11 counts as 0", {{HIGHLIGHT, 0x0b, false}}, NONE, NONE, WHITE, NONE, YELLOW, 0},
        {"a highlight in a note colours over the tint", {{NOTE, 0, false}, {HIGHLIGHT, 0x05, false}}, NONE, NONE,
         WHITE, NONE, rgb(255, 0, 255), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreFixture f;
        ASSERT_TRUE(f.opened);
        // The bookmark is only something to link to. It lies at 500, outside the page of 10 to 40,
        // so it cannot affect the styles.
        const uint32_t other = f.add(foundation::ANNOTATION_BOOKMARK, 500, 500, 0);
        for (const Annotation& a : c.annotations)
            f.add(a.kind, 5, 30, a.style, a.linked ? int32_t(other) : -1);
        PageSlot slot;
        pageAt(slot, {10, 20}, 40);
        // The annotations run from 5 to 30 and the page starts at 10, so they are in force at once
        // and no advance is needed before applyStyle. BLACK is the text colour used for mixing
        // when the style has none.
        startAnnotationRanges(slot, &f.store, BLACK, false);
        ASSERT_TRUE(slot.tracker);
        StyleChange style;
        // Bold is set beforehand to show that the flags of an annotation are added to those of the
        // text and do not replace them.
        style.font = {16, foundation::FONT_BOLD, 0};
        style.textColor = c.text;
        style.background = c.background;
        const StyleChange& got = slot.tracker->applyStyle(style, c.lineBackground);
        EXPECT_EQ(got.textColor.value, c.wantText.value);
        EXPECT_EQ(got.background.value, c.wantBackground.value);
        EXPECT_EQ(got.font.flags, uint8_t(foundation::FONT_BOLD | c.wantFlags));
        EXPECT_EQ(got.font.size, 16);
    }
}

// The ranges 5-20 and 10-40 overlap, which gives the boundaries 5, 10, 20 and 40. Ends are
// exclusive, so the highlight still holds at 19 and is gone at 20. Advancing returns true only
// when the set of covering annotations changes.
TEST(AnnotationRangeTracker, AHighlightEndingInsideANoteLeavesTheNote)
{
    StoreFixture f;
    ASSERT_TRUE(f.opened);
    const uint32_t note = f.add(NOTE, 10, 40, 0x10);
    f.add(HIGHLIGHT, 5, 20, 0x03);
    PageSlot slot;
    pageAt(slot, {0, 5, 10, 19, 20, 39, 40}, 50);
    startAnnotationRanges(slot, &f.store, BLACK, false);
    ASSERT_TRUE(slot.tracker);
    AnnotationRangeTracker& t = *slot.tracker;
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.nextBoundary(), 5u);
    EXPECT_FALSE(t.advance(4, false)) << "below the boundary nothing changes";
    EXPECT_TRUE(t.advance(5, false));
    EXPECT_TRUE(t.hasHighlight());
    EXPECT_TRUE(t.advance(10, false));
    EXPECT_TRUE(t.hasNote() && t.hasHighlight());
    EXPECT_EQ(t.noteId(), int32_t(note));
    // Reading the start flag also clears it, so a note reports its start once. The end of the
    // highlight at 20 changes what is shown but must not raise the flag again for a note that
    // merely goes on.
    EXPECT_TRUE(t.takeNoteStarted());
    EXPECT_FALSE(t.takeNoteStarted()) << "consumed";
    EXPECT_FALSE(t.advance(19, false));
    EXPECT_TRUE(t.advance(20, false));
    EXPECT_FALSE(t.hasHighlight());
    EXPECT_TRUE(t.hasNote()) << "the note goes on";
    EXPECT_EQ(t.noteStyle(), 0x10);
    EXPECT_FALSE(t.takeNoteStarted()) << "no new start";
    EXPECT_TRUE(t.advance(40, false));
    EXPECT_FALSE(t.isActive());
    EXPECT_EQ(t.nextBoundary(), AnnotationRangeTracker::NO_BOUNDARY);
}

TEST(AnnotationRangeTracker, NoStoreOrNoAnnotationLeavesNoTracker)
{
    StoreFixture f;
    ASSERT_TRUE(f.opened);
    f.add(NOTE, 60, 70, 0);
    f.add(NOTE, 0, 10, 0);
    PageSlot slot;
    pageAt(slot, {10, 20}, 60);
    // A leftover tracker is planted before each call, to show that startAnnotationRanges removes
    // an old one and does not just refrain from making a new one.
    slot.tracker.reset(new AnnotationRangeTracker);
    startAnnotationRanges(slot, nullptr, BLACK, false);
    EXPECT_FALSE(slot.tracker);
    slot.tracker.reset(new AnnotationRangeTracker);
    // The page is [10, 60). The note 0-10 ends exactly where it starts and the note 60-70 starts
    // exactly where it ends, so neither touches it.
    startAnnotationRanges(slot, &f.store, BLACK, false);
    EXPECT_FALSE(slot.tracker) << "notes that end at the page or start at its end are not the page's";
}

namespace {

// The whole annotation list of a store, in its order.
struct AnnotationList {
    struct Known {
        uint32_t id, kind, start, end, style, linked;
    };
    // Reads the store once from front to back. The order of the list matters, because latest()
    // takes the last match as the one on top. An annotation added later is not seen, so the list
    // has to be built after the last change.
    explicit AnnotationList(AnnotationStore& store)
    {
        foundation::AnnotationCursor cursor;
        for (uint32_t id = store.firstAnnotation(0, 0xFFFFFFFF, cursor); id != foundation::RECORD_NONE;
             id = store.nextAnnotation(cursor)) {
            // An annotation without a link yields 0xFFFFFFFF, which is the value the walk below
            // tests for.
            Known k{id, store.annotationKind(id), 0, 0, 0, store.linkedAnnotation(id)};
            EXPECT_FALSE(store.annotationPlace(id, &k.start, &k.end, nullptr, nullptr, &k.style));
            all.push_back(k);
        }
    }
    // The ids of all notes and highlights over the position, hidden ones included. Other kinds are
    // left out, as they change no style. A range of zero length covers nothing.
    std::set<uint32_t> covering(uint32_t p) const
    {
        std::set<uint32_t> ids;
        for (const Known& k : all)
            if ((k.kind == NOTE || k.kind == HIGHLIGHT) && k.start <= p && p < k.end)
                ids.insert(k.id);
        return ids;
    }
    // The latest of the kind that covers the position.
    const Known* latest(uint32_t kind, uint32_t p) const
    {
        const Known* found = nullptr;
        // The loop does not stop at the first match: each later match replaces the one before, so
        // the last in the store's order wins. The result is null when nothing of the kind covers
        // the position.
        for (const Known& k : all)
            if (k.kind == kind && k.start <= p && p < k.end)
                found = &k;
        return found;
    }
    bool touches(uint32_t first, uint32_t end) const
    {
        // Decides whether the page should have a tracker at all, and here every kind counts,
        // bookmarks too. For a page of 100 to 300, an empty annotation at 100 touches it because
        // it starts inside, although it covers no position; one from 50 to 100 does not, because
        // it ends where the page begins.
        for (const Known& k : all)
            if (k.start < end && (k.start >= first || k.end > first))
                return true;
        return false;
    }
    std::vector<Known> all;
};

// Random notes, highlights and others over [from, to), some notes linked.
void addRandomAnnotations(StoreFixture& f, std::mt19937& random, uint32_t from, uint32_t to, uint32_t most)
{
    // Gives 0 to n - 1. It divides by n, so n must not be 0; a span of less than 3 positions would
    // break that in the length below.
    auto below = [&](uint32_t n) { return uint32_t(random() % n); };
    const uint32_t kinds[] = {NOTE, NOTE, HIGHLIGHT, HIGHLIGHT, foundation::ANNOTATION_BOOKMARK,
                              foundation::ANNOTATION_DRAWING};
    const uint32_t count = 1 + below(most);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = from + below(to - from);
        // Distinct styles tell the annotations apart.
        f.add(kinds[below(6)], start, start + below((to - from) / 3), i + 1, below(3) == 0 ? 7 : -1);
    }
}

// Walks the slot's items with its tracker as the painter does: at every
// item the note and highlight shown are the latest (in the store's order)
// that cover it, and the effective style is theirs.
void expectWalkMatches(AnnotationStore& store, PageSlot& slot)
{
    const AnnotationList list(store);
    uint32_t first = 0, end = 0;
    slot.list.pageRange(first, end);
    EXPECT_EQ(bool(slot.tracker), list.touches(first, end));
    // The tracker already knows what covers the page start. Starting the comparison from the same
    // set means that an item at the first position must report no change.
    std::set<uint32_t> before = list.covering(first);
    for (DisplayListCursor c = DisplayListCursor::atStart(slot.list); !c.isAtEnd(); c.advance()) {
        const uint32_t p = slot.list.positionAt(c);
        SCOPED_TRACE("position " + std::to_string(p));
        const std::set<uint32_t> now = list.covering(p);
        const AnnotationList::Known* note = list.latest(NOTE, p);
        const AnnotationList::Known* highlight = list.latest(HIGHLIGHT, p);
        // A page may go without a tracker only if nothing covers any of its items.
        if (!slot.tracker) {
            EXPECT_TRUE(now.empty());
            continue;
        }
        AnnotationRangeTracker& t = *slot.tracker;
        // The whole sets are compared, not just the annotations on top, so the end of a hidden
        // note counts as a change too. An annotation that begins and ends between two items does
        // not: with items at 110 and 114, one over 111-113 leaves both sets equal, and false is
        // expected.
        EXPECT_EQ(t.advance(p, false), now != before);
        before = now;
        // These two stop the walk on failure, since the checks after them read the ids and styles
        // of annotations that must be there.
        ASSERT_EQ(t.hasNote(), note != nullptr);
        ASSERT_EQ(t.hasHighlight(), highlight != nullptr);
        if (note) {
            EXPECT_EQ(t.noteId(), int32_t(note->id));
            EXPECT_EQ(t.noteStyle(), int32_t(note->style));
            EXPECT_EQ(t.linkedAnnotation(), int32_t(note->linked));
        }
        if (highlight) {
            EXPECT_EQ(t.highlightStyle(), int32_t(highlight->style));
        }
        StyleChange style;
        style.font = {16, 0, 0};
        // The model gets -1 where no note or highlight is shown. The link counts only when there
        // is a note to carry it.
        const StyleChange want = styleOf(note ? int32_t(note->style) : -1, note && note->linked != 0xFFFFFFFF,
                                         highlight ? int32_t(highlight->style) : -1);
        const StyleChange& got = t.applyStyle(style, WHITE);
        EXPECT_EQ(got.textColor.value, want.textColor.value);
        EXPECT_EQ(got.background.value, want.background.value);
        EXPECT_EQ(got.font.flags, want.font.flags);
    }
}

} // namespace

TEST(AnnotationRangeTracker, MatchesABruteForceWalkOverRandomOverlaps)
{
    // Annotations are drawn from 0 to 400 around a page of 100 to 300, so that some lie wholly
    // outside, some begin before the page and some run past its end.
    constexpr uint32_t FIRST = 100, END = 300;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        StoreFixture f;
        ASSERT_TRUE(f.opened);
        addRandomAnnotations(f, random, 0, 400, 24);
        std::vector<uint32_t> positions{FIRST};
        // Steps are 1 to 6 positions wide, so annotations often begin or end between items. The
        // last step may overshoot: 298 + 3 gives 301, which is removed again so that every item
        // lies before the page end.
        while (positions.back() + 1 < END)
            positions.push_back(positions.back() + 1 + uint32_t(random() % 6));
        if (positions.back() >= END)
            positions.pop_back();
        PageSlot slot;
        pageAt(slot, positions, END);
        startAnnotationRanges(slot, &f.store, BLACK, false);
        expectWalkMatches(f.store, slot);
    }
}

// Both annotations begin before the page at 100, so they must be found from the store and not by
// passing their start. The starts 10 and 50 are already behind, which makes the nearer end, 120,
// the next boundary and not 150.
TEST(AnnotationRangeTracker, AnAnnotationBeginningBeforeThePageIsSeenAtItsStart)
{
    StoreFixture f;
    ASSERT_TRUE(f.opened);
    const uint32_t early = f.add(NOTE, 10, 150, 0x21);
    f.add(HIGHLIGHT, 50, 120, 0);
    PageSlot slot;
    pageAt(slot, {100, 110, 130}, 200);
    startAnnotationRanges(slot, &f.store, BLACK, false);
    ASSERT_TRUE(slot.tracker);
    EXPECT_TRUE(slot.tracker->hasNote());
    EXPECT_TRUE(slot.tracker->hasHighlight());
    EXPECT_EQ(slot.tracker->noteId(), int32_t(early));
    EXPECT_EQ(slot.tracker->nextBoundary(), 120u);
}

TEST(AnnotationRangeTracker, LinksOfNotesMergeWithTheTextsOwn)
{
    StoreFixture f;
    ASSERT_TRUE(f.opened);
    const uint32_t target = f.add(foundation::ANNOTATION_BOOKMARK, 300, 300, 0);
    const uint32_t note = f.add(NOTE, 0, 50, 0, int32_t(target));
    PageSlot slot;
    pageAt(slot, {10}, 40);
    // The last argument is true here, unlike in the style tests, because this test needs the link
    // object of the note.
    startAnnotationRanges(slot, &f.store, BLACK, true);
    ASSERT_TRUE(slot.tracker);
    const AnnotationRangeTracker& t = *slot.tracker;
    ASSERT_TRUE(t.noteLink());
    EXPECT_EQ(t.noteLink()->position, int32_t(note));

    // Three kinds of text meet the note: plain has no link, book has a real link, and popup has a
    // link that leads nowhere and only carries a title.
    StyleChange plain, book, popup, merged;
    EXPECT_TRUE(t.noteNeedsLink(plain));
    t.mergeLink(plain, merged);
    EXPECT_EQ(merged.link.get(), t.noteLink().get()) << "text without a link takes the note's";

    book.link = RefPtr<LinkValue>(new LinkValue(foundation::LINK_TEXT, foundation::LINK_FROM_CONTENT));
    EXPECT_FALSE(t.noteNeedsLink(book));
    t.mergeLink(book, merged);
    EXPECT_EQ(merged.link.get(), book.link.get()) << "a book link stays";

    popup.link = RefPtr<LinkValue>(new LinkValue(foundation::LINK_NONE, foundation::LINK_FROM_CONTENT));
    popup.link->title = ByteString("see", 3);
    EXPECT_TRUE(t.noteNeedsLink(popup));
    t.mergeLink(popup, merged);
    ASSERT_TRUE(merged.link);
    // The result must be a new object. Link values are shared through RefPtr, so writing the
    // note's command into the popup's link would change it for every other holder as well.
    EXPECT_NE(merged.link.get(), popup.link.get());
    EXPECT_EQ(merged.link->kind, foundation::LINK_COMMAND);
    EXPECT_EQ((std::vector<int>{merged.link->objectId, merged.link->commandId, merged.link->position}),
              (std::vector<int>{2, 38, int(note)}));
    EXPECT_EQ(merged.link->title.view(), "see") << "the popup text is kept";
    EXPECT_EQ(popup.link->kind, foundation::LINK_NONE) << "the book's link is not changed";
}

TEST(NoteMark, MergingAndSwapping)
{
    NoteMark pending;
    // A mark holds its box, the id of its note and its style. The mark passed to mergeOrSwap is
    // both input and output: when the call returns true, it holds the mark to be drawn now.
    NoteMark a{{12, 10, 5, 20}, 3, 0x20};
    EXPECT_FALSE(pending.mergeOrSwap(a)) << "an empty pending mark becomes the zigzag";
    EXPECT_EQ(pending.id, 3);
    // Same note, so the boxes are joined. 10-30 and 40-60 become one box from 10 with height 50,
    // which takes in the gap between the lines.
    NoteMark b{{12, 40, 5, 20}, 3, 0x20};
    EXPECT_FALSE(pending.mergeOrSwap(b));
    EXPECT_EQ((std::vector<int>{pending.box.x, pending.box.y, pending.box.width, pending.box.height}),
              (std::vector<int>{12, 10, 5, 50}));
    // After the swap, other holds the finished mark of note 3 with its joined height, and the mark
    // of note 4 waits in its place.
    NoteMark other{{12, 70, 5, 20}, 4, 0x20};
    EXPECT_TRUE(pending.mergeOrSwap(other)) << "another note's zigzag replaces the pending one";
    EXPECT_EQ(other.id, 3);
    EXPECT_EQ(other.box.height, 50);
    EXPECT_EQ(pending.id, 4);
    // Index 1 in 0x21 gives the mark a colour, so it is not joined although its note, 4, is the
    // pending one. It comes back unchanged and the pending mark keeps its box.
    NoteMark coloured{{12, 100, 5, 20}, 4, 0x21};
    EXPECT_TRUE(pending.mergeOrSwap(coloured)) << "a zigzag with a colour is drawn at once";
    EXPECT_EQ(coloured.style, 0x21);
    EXPECT_EQ(pending.box.y, 70);
    EXPECT_FALSE(coloured.isZigzag());
    EXPECT_TRUE(pending.isZigzag());
}

TEST(NoteMark, BoxesInTheColumnMargin)
{
    // The margins are 0-30 before the first column and 180-200 between the two. The bands take 2
    // from the top and 3 from the bottom of the line at 40-60, which leaves 42 to 57 for a mark in
    // the margin.
    PageGeometry g;
    g.view = {0, 0, 400, 200};
    g.columnCount = 2;
    g.columns[0] = {30, 0, 150, 200};
    g.columns[1] = {200, 0, 180, 200};
    LineBox line;
    line.y = 40;
    line.height = 20;
    line.topBand = 2;
    line.bottomBand = 3;
    Rect r;
    ASSERT_TRUE(noteMarkRect(g, 0x10, {50, 44}, line, true, r));
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{50, 44, 7, 7})) << "square";
    // A zigzag is centred in the margin of the column that holds the pen. With true it is 5 wide
    // as painted: (30 - 5) / 2 = 12. The square above ignores both margin and line and sits at the
    // pen.
    ASSERT_TRUE(noteMarkRect(g, 0x20, {50, 44}, line, true, r));
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{12, 42, 5, 15}));
    // With false the width is that of the hit area, 15, and the start is 180 + (20 - 15) / 2 =
    // 182. The colour index in 0x23 does not affect the box.
    ASSERT_TRUE(noteMarkRect(g, 0x23, {250, 44}, line, false, r));
    EXPECT_EQ((std::vector<int>{r.x, r.y, r.width, r.height}), (std::vector<int>{182, 42, 15, 15}))
        << "the margin between the columns, 15 wide for hit areas";
    g.columns[0] = {2, 0, 178, 200};
    ASSERT_TRUE(noteMarkRect(g, 0x20, {50, 44}, line, false, r));
    EXPECT_EQ((std::vector<int>{r.x, r.width}), (std::vector<int>{0, 2})) << "clamped to the margin";
    // 190 lies in the gap between the columns, which end at 180 and start at 200. Without a column
    // there is no margin to choose, and the call returns false.
    EXPECT_FALSE(noteMarkRect(g, 0x20, {190, 44}, line, true, r)) << "no column holds the point";
}

namespace {

// Hand-built pages painted on a hidden window with notes from a real store.
// Its runs take one position each, so that note positions count items.
class OverlayPaintTest : public ::testing::Test, protected testsupport::HandBuiltPage {
protected:
    OverlayPaintTest() : HandBuiltPage("Annotation Overlay Test Window") {}
    void SetUp() override
    {
        ASSERT_TRUE(f.opened);
        ASSERT_NE(window.handle, nullptr);
        geometry.view = {0, 0, WIDTH, HEIGHT};
        geometry.columnCount = 1;
        // The column starts at 30, so the left margin is 30 wide. The expected positions of
        // zigzags and their hit areas in the tests below depend on this number.
        geometry.columns[0] = {30, 0, WIDTH - 40, HEIGHT};
        painter.setGeometry(&geometry);
        painter.setAnnotations(&f.store);
        hotspots.setAnnotations(&f.store);
    }
    // The store is a member of this class and is destroyed before the base class that holds the
    // slot, so the slot is emptied while the store still exists.
    void TearDown() override { slot.clear(); }
    // Paints the whole page and keeps a copy of the result for the pixel checks. A failed ASSERT
    // leaves only this method; the test itself goes on.
    void paint()
    {
        ASSERT_TRUE(painter.paintPage(slot, {0, 0, WIDTH, HEIGHT}, {}));
        testsupport::TestWindow::pump();
        shown = platform::testing::backBuffer(window.handle);
    }
    uint32_t pixel(int x, int y) const { return platform::wordToColor(shown.pixel(x, y)); }
    // Counts exact matches only, so a pixel blended from two colours is not counted.
    int count(const Rect& r, Color colour) const
    {
        int n = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
            for (int x = r.x; x < r.x + r.width; ++x)
                n += pixel(x, y) == colour.value;
        return n;
    }
    // Rows of the rectangle holding the colour.
    std::vector<int> rowsWith(const Rect& r, Color colour) const
    {
        std::vector<int> rows;
        for (int y = r.y; y < r.y + r.height; ++y)
            if (count({r.x, y, r.width, 1}, colour) > 0)
                rows.push_back(y);
        return rows;
    }
    static std::vector<int> range(int from, int to)
    {
        std::vector<int> v;
        for (int y = from; y < to; ++y)
            v.push_back(y);
        return v;
    }

    void line(int32_t y)
    {
        LineBox l;
        l.x = 30;
        l.y = y;
        l.width = 200;
        l.height = 20;
        l.baseline = 16;
        l.alignment = 1;
        EXPECT_TRUE(slot.list.append(l, position++));
    }
    TextRun& run(const char* s)
    {
        // The run is measured before it is stored, so a test can use its width to find it on the
        // page.
        TextRun r;
        r.text = ByteString(s, uint32_t(std::strlen(s)));
        canvas.setFont({16, 0, 1});
        r.measure(canvas);
        EXPECT_TRUE(slot.list.appendTextRun(r, position++));
        return slot.list.textRun(slot.list.storeCount(ITEM_TEXT_RUN) - 1);
    }
    void style(const RefPtr<LinkValue>& link)
    {
        StyleChange s;
        s.font = {16, 0, 0};
        s.link = link;
        EXPECT_TRUE(slot.list.appendStyle(s, position++));
    }
    // Two lines of blank runs at positions 1-6; the page ends at 10.
    void twoLines()
    {
        line(10);
        run("    ");
        run("    ");
        line(40);
        run("    ");
        run("    ");
        slot.list.endPosition = 10;
    }
    // Collects the areas that show a note's tip, told by command 29, in the order they were built.
    // Areas over the text of a note have command 38 and are left out.
    std::vector<Rect> tipAreas()
    {
        std::vector<Rect> out;
        for (uint32_t i = 0; i < slot.hotspots.count(); ++i) {
            const foundation::HitArea& a = slot.hotspots.at(i);
            if (a.link && a.link->commandId == 29) {
                EXPECT_EQ(a.link->origin, foundation::LINK_FROM_GENERATED);
                out.push_back(a.shape);
            }
        }
        return out;
    }
    static std::vector<int> box(const Rect& r) { return {r.x, r.y, r.width, r.height}; }

    StoreFixture f;
    platform::testing::Image shown; // the back buffer after the last paint
    PageGeometry geometry;
};

} // namespace

TEST_F(OverlayPaintTest, ANoteOfStyle0x20OverTwoLinesIsOneTallZigzag)
{
    twoLines();
    // The range 2-7 covers all four runs. The uncoloured zigzag waits between the lines to be
    // joined, which is why the two lines give one mark and one tip area.
    const uint32_t note = f.add(NOTE, 2, 7, 0x20);
    paint();
    // The margin is 30 wide: the zigzag strip is x 12-16, from line one's
    // top to line two's bottom, the gap between them included.
    EXPECT_EQ(rowsWith({0, 0, 30, HEIGHT}, RED), range(10, 60));
    EXPECT_EQ(count({0, 0, 12, HEIGHT}, RED) + count({17, 0, 13, HEIGHT}, RED), 0);
    EXPECT_GT(count({30, 10, 200, 20}, rgb(238, 238, 238)), 0) << "0x20 also tints";

    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    const std::vector<Rect> tips = tipAreas();
    ASSERT_EQ(tips.size(), 1u);
    // The hit area is 15 wide against 5 for the drawing: (30 - 15) / 2 gives 7 in whole numbers,
    // and the height 50 spans 10 to 60.
    EXPECT_EQ(box(tips[0]), (std::vector<int>{7, 10, 15, 50}));
    for (uint32_t i = 0; i < slot.hotspots.count(); ++i) {
        if (slot.hotspots.at(i).link->commandId == 29) {
            EXPECT_EQ(slot.hotspots.at(i).link->position, int32_t(note));
        }
    }
}

TEST_F(OverlayPaintTest, AColouredZigzagDrawsOnePiecePerLine)
{
    twoLines();
    const uint32_t note = f.add(NOTE, 2, 7, 0x22);
    std::vector<int> both = range(10, 30), second = range(40, 60);
    both.insert(both.end(), second.begin(), second.end());
    // Both styles have an index other than 0 and so are not joined. 0x2b shows that it is the
    // index bits that decide this and not the resulting colour, since its pieces are red like a
    // plain zigzag.
    const struct {
        uint32_t style;
        Color colour;
    } cases[] = {{0x22, rgb(0, 255, 0)}, {0x2b, RED}}; // index 11 counts as 0: red
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_FALSE(f.store.setAnnotationStyle(note, c.style));
        paint();
        EXPECT_EQ(rowsWith({0, 0, 30, HEIGHT}, c.colour), both) << "a piece on each line, nothing in the gap";
        // The slot is the same for both styles and the expected boxes are too, so areas left from
        // the first round would hide a failure in the second.
        PageHotspots::invalidateHotspots(slot);
        ASSERT_TRUE(hotspots.ensureHotspots(slot));
        const std::vector<Rect> tips = tipAreas();
        ASSERT_EQ(tips.size(), 2u);
        EXPECT_EQ(box(tips[0]), (std::vector<int>{7, 10, 15, 20}));
        EXPECT_EQ(box(tips[1]), (std::vector<int>{7, 40, 15, 20}));
    }
}

TEST_F(OverlayPaintTest, OtherNotesGetOneSquareAtTheirStart)
{
    twoLines();
    // The note starts at 3, the second run of line one. The first run, at 2, must stay untouched.
    f.add(NOTE, 3, 7, 0x10);
    paint();
    const TextRun& second = slot.list.textRun(1);
    // The outline of a 7 x 7 square has 4 * 6 = 24 pixels. Finding 24 on the whole page and 24 in
    // the expected box shows that the square is there and that no other red exists, so line two
    // gets no second mark.
    EXPECT_EQ(count({0, 0, WIDTH, HEIGHT}, RED), 24) << "one 7 x 7 outline";
    EXPECT_EQ(count({second.x, second.y, 7, 7}, RED), 24) << "at the pen of the note's first run";
    EXPECT_EQ(count({30, 10, second.x - 30, 20}, rgb(238, 238, 238)), 0) << "no tint before the note";
    EXPECT_GT(count({30, 40, 60, 20}, rgb(238, 238, 238)), 0) << "the note goes on over line two";

    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    const std::vector<Rect> tips = tipAreas();
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(box(tips[0]), (std::vector<int>{second.x, second.y, 7, 7}));
}

TEST_F(OverlayPaintTest, ALinkedNoteIsRedUnderlinedTextThatOpensIt)
{
    const uint32_t target = f.add(foundation::ANNOTATION_BOOKMARK, 500, 500, 0);
    line(10);
    run("plain ");
    TextRun& noted = run("noted");
    slot.list.endPosition = 10;
    // The line is 1 and the runs are 2 and 3, so the range 3-4 covers just the second run. Style
    // 0x13 would bring a tint and blue text, both of which the link suppresses.
    const uint32_t note = f.add(NOTE, 3, 4, 0x13, int32_t(target));
    paint();
    const Rect r{noted.x, 10, noted.width, 20};
    EXPECT_GT(count(r, RED), 0);
    EXPECT_EQ(count(r, BLACK), 0) << "uncoloured text turns red";
    EXPECT_EQ(count(r, rgb(238, 238, 238)), 0) << "no tint";
    // The baseline is at 10 + 16 = 26. No letter of the word reaches below it, so red found in the
    // last four rows can only be the underline.
    EXPECT_GT(count({noted.x, 10, noted.width, 20}, RED), count({noted.x, 10, noted.width, 16}, RED))
        << "the underline is below the baseline";
    EXPECT_GT(count({30, 10, noted.x - 30, 20}, BLACK), 0) << "the text before stays black";

    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    EXPECT_TRUE(tipAreas().empty()) << "the text itself is the note's hotspot";
    ASSERT_EQ(slot.hotspots.count(), 1u) << "the note's text only";
    const foundation::HitArea* area = nullptr;
    for (uint32_t i = 0; i < slot.hotspots.count(); ++i)
        if (slot.hotspots.at(i).link->commandId == 38)
            area = &slot.hotspots.at(i);
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->link->position, int32_t(note));
    EXPECT_EQ(area->link->origin, foundation::LINK_FROM_GENERATED);
    EXPECT_EQ(area->shape.x, noted.x);
    EXPECT_EQ(area->shape.width, noted.width);
}

TEST_F(OverlayPaintTest, TheTextOfANoteIsOneAreaAcrossABookLink)
{
    RefPtr<LinkValue> book(new LinkValue(foundation::LINK_TEXT, foundation::LINK_FROM_CONTENT));
    book->target = ByteString("ch2.html", 8);
    line(10);
    TextRun& a = run("one ");
    style(book);
    TextRun& b = run("two ");
    style({});
    line(40);
    TextRun& c = run("three");
    slot.list.endPosition = 10;
    const uint32_t note = f.add(NOTE, 2, 8, 0x10);
    ASSERT_TRUE(hotspots.ensureHotspots(slot));
    std::vector<const foundation::HitArea*> noteAreas, bookAreas;
    for (uint32_t i = 0; i < slot.hotspots.count(); ++i) {
        const foundation::HitArea& h = slot.hotspots.at(i);
        (h.link.get() == book.get() ? bookAreas : noteAreas).push_back(&h);
    }
    ASSERT_EQ(bookAreas.size(), 1u) << "the book's link keeps its own area";
    EXPECT_EQ(bookAreas[0]->shape.x, b.x);
    // The note's text and its square: the text area covers "one " and
    // "three" on two lines, the square is the tip.
    ASSERT_EQ(noteAreas.size(), 2u);
    const foundation::HitArea& text = *noteAreas[0];
    EXPECT_EQ(text.link->commandId, 38);
    EXPECT_EQ(text.link->position, int32_t(note));
    ASSERT_NE(text.rects, nullptr);
    // The run with the book link is left out, yet the note's text on both sides of it stays a
    // single area made of two rectangles. Its bounds reach down to 40 + 20 = 60, the bottom of
    // line two.
    EXPECT_EQ(text.rects->count(), 2u);
    EXPECT_EQ(text.bounds().x, a.x);
    EXPECT_EQ(text.bounds().y + text.bounds().height, 60);
    EXPECT_EQ(noteAreas[1]->link->commandId, 29);
    EXPECT_EQ(noteAreas[1]->shape.x, a.x);
    (void)c;
}

TEST_F(OverlayPaintTest, HighlightsColourTheBackgroundAndRepaintingDropsADeletedOne)
{
    line(10);
    run("    ");
    TextRun& lit = run("    ");
    run("    ");
    slot.list.endPosition = 10;
    const uint32_t id = f.add(HIGHLIGHT, 3, 4, 0x03);
    paint();
    const Rect r{lit.x, 10, lit.width, 20};
    // The run is blank, so the highlight colour must fill every pixel of its box over the full
    // line height of 20.
    EXPECT_EQ(count(r, rgb(0, 0, 255)), lit.width * 20);
    EXPECT_EQ(count({30, 10, lit.x - 30, 20}, rgb(0, 0, 255)), 0);
    EXPECT_FALSE(f.store.deleteAnnotation(id));
    // The second paint has to read the store again. With the only annotation deleted, it must also
    // drop the tracker the first paint left in the slot.
    paint();
    EXPECT_FALSE(slot.tracker);
    EXPECT_EQ(count(r, rgb(0, 0, 255)), 0) << "a page without annotations keeps no walker";
}

namespace {

// A generated book paged on the test font, its annotations in a store.
struct AnnotatedBook {
    // Chains the generated markup through the parser into the layout engine. The book is fixed by
    // the seed, so a failing page can be produced again. Without page breaks the text runs on and
    // can fill both columns.
    AnnotatedBook(uint32_t seed, int32_t columns, bool pageBreaks = true)
    {
        engine::testing::GeneratedBookOptions options;
        options.seed = seed;
        options.paragraphs = 60;
        options.pageBreaks = pageBreaks;
        source = std::make_unique<engine::testing::InMemorySource>(engine::testing::generateBook(options).markup);
        parser.attach(source.get(), 0);
        engine.attachTokenSource(&parser);
        engine.setCanvas(&kit.canvas);
        engine.setViewRect({0, 0, 600, 400});
        engine.setColumnCount(columns);
        engine.setMargins(12, 10, 12, 10, true);
        ViewSettings settings;
        settings.fontSize = 20;
        engine.applyViewSettings(settings);
    }
    // The token is released while the source is still alive. The members then go in reverse order:
    // the engine before the parser it reads from, the parser before the source, and the store
    // last.
    ~AnnotatedBook() { parser.releaseToken(); }
    // The store is claimed for the book, then filled by the test.
    bool open()
    {
        // The engine is started before the store is attached. Attaching gives no result here, so
        // success is read from the store being open afterwards.
        if (!f.opened || !kit.ready() || !engine.start())
            return false;
        engine.attachAnnotationStore(&f.store, f.book);
        return f.store.isOpen();
    }
    PageSlot* page(int32_t n)
    {
        // Moves to the page and refreshes it, and returns null if either fails. Calling it again
        // after adding annotations brings them onto the page.
        return engine.goToPage(n) && engine.refreshPage(0) ? engine.currentSlot() : nullptr;
    }

    StoreFixture f;
    engine::testing::LayoutCanvas kit;
    std::unique_ptr<engine::testing::InMemorySource> source;
    MarkupParser parser;
    LayoutEngine engine;
};

} // namespace

TEST(AnnotationOverlaysOnPages, TheWalkerOverLaidOutPagesMatchesABruteForceWalk)
{
    for (int32_t columns = 1; columns <= 2; ++columns) {
        for (uint32_t seed : {3u, 11u}) {
            SCOPED_TRACE("columns " + std::to_string(columns) + " seed " + std::to_string(seed));
            AnnotatedBook b(seed, columns);
            ASSERT_TRUE(b.open());
            PageSlot* slot = b.page(2);
            ASSERT_NE(slot, nullptr);
            uint32_t first = 0, end = 0;
            slot->list.pageRange(first, end);
            // The early note starts at first - 20. These values are unsigned, so a page starting
            // below 20 would wrap round to a huge position.
            ASSERT_GT(first, 40u);
            std::mt19937 random(seed);
            // The span reaches from halfway through the text before the page to half a page past
            // it. A page of 1000 to 1400 gives 500 to 1600, so annotations cross both edges.
            addRandomAnnotations(b.f, random, first / 2, end + (end - first) / 2, 30);
            const uint32_t early = b.f.add(NOTE, first - 20, first + 40, 0x20);
            // Painted with the annotations, then walked again.
            slot = b.page(2);
            ASSERT_NE(slot, nullptr);
            // Puts a new tracker at the start of the page. A walk moves its tracker forward, so
            // each one needs a fresh start.
            b.engine.startAnnotationRanges(*slot, false);
            ASSERT_TRUE(slot->tracker);
            EXPECT_TRUE(slot->tracker->hasNote()) << "the note from before the page is seen";
            // A random note may also cover the page start and lie on top of the early one.
            // latest() cannot return null here, because the early note itself covers the first
            // position.
            if (slot->tracker->noteId() != int32_t(early)) {
                EXPECT_GT(AnnotationList(b.f.store).latest(NOTE, first)->start, first - 20) << "a later one hides it";
            }
            expectWalkMatches(b.f.store, *slot);
        }
    }
}

TEST(AnnotationOverlaysOnPages, AZigzagOverTwoColumnsIsOneMarkInEachMargin)
{
    // Page breaks are turned off because a page cut short could leave the second column empty, and
    // the test needs lines in both.
    AnnotatedBook b(5, 2, false);
    ASSERT_TRUE(b.open());
    PageSlot* slot = b.page(1);
    ASSERT_NE(slot, nullptr);
    uint32_t first = 0, end = 0;
    slot->list.pageRange(first, end);
    const uint32_t note = b.f.add(NOTE, first, end, 0x20);
    const PageGeometry& g = b.engine.geometry();
    // The first and last line of each column, by the column holding it.
    std::vector<LineBox> top(2), bottom(2);
    std::vector<bool> seen(2, false);
    for (DisplayListCursor c = DisplayListCursor::atStart(slot->list); !c.isAtEnd(); c.advance()) {
        if (c.kind() != ITEM_LINE_BOX)
            continue;
        const LineBox& line = slot->list.record<LineBox>(c.recordIndex());
        const int32_t column = g.columnAt({line.x, line.y}, nullptr);
        ASSERT_TRUE(column == 0 || column == 1);
        // The first line met in a column is kept as its top, while the bottom is overwritten by
        // each line and ends up as the last one.
        if (!seen[size_t(column)])
            top[size_t(column)] = line;
        seen[size_t(column)] = true;
        bottom[size_t(column)] = line;
    }
    ASSERT_TRUE(seen[0] && seen[1]) << "the page fills both columns";

    PaintSettings settings;
    PagePainter painter(b.kit.canvas, settings);
    painter.setGeometry(&g);
    painter.setAnnotations(&b.f.store);
    PageHotspots hotspots(painter);
    hotspots.setAnnotations(&b.f.store);
    // The slot was prepared before the note was added, so any areas it already has would lack the
    // note's tips.
    PageHotspots::invalidateHotspots(*slot);
    ASSERT_TRUE(hotspots.ensureHotspots(*slot));
    std::vector<Rect> tips;
    for (uint32_t i = 0; i < slot->hotspots.count(); ++i) {
        const foundation::HitArea& a = slot->hotspots.at(i);
        if (a.link && a.link->commandId == 29) {
            EXPECT_EQ(a.link->position, int32_t(note));
            tips.push_back(a.shape);
        }
    }
    // Within a column the lines join into one mark, but the mark does not carry over to the next
    // column, whose margin is a different one.
    ASSERT_EQ(tips.size(), 2u);
    const int32_t margins[2][2] = {{g.view.x, g.columns[0].x}, {g.columns[0].x + g.columns[0].width, g.columns[1].x}};
    for (size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("column " + std::to_string(k));
        const int32_t margin = margins[k][1] - margins[k][0];
        // The hit area is 15 wide or as wide as the margin, whichever is less, and centred. A
        // margin of 20 gives an offset of 2 and a width of 15; one of 12 is filled completely.
        const int32_t width = std::min(margin, 15);
        EXPECT_EQ(tips[k].x, margins[k][0] + (margin - width) / 2);
        EXPECT_EQ(tips[k].width, width);
        // The mark runs from below the top band of the column's first line to above the bottom
        // band of its last, the same rule that noteMarkRect follows for a single line.
        EXPECT_EQ(tips[k].y, top[k].y + top[k].topBand);
        EXPECT_EQ(tips[k].y + tips[k].height, bottom[k].y + bottom[k].height - bottom[k].bottomBand);
    }
    ASSERT_TRUE(painter.paintPage(*slot, g.view, {}));
}
