// How the reader's notes and highlights show on a laid-out page: the walker
// that the painter and the hotspot builder advance over the page's items in
// text order, which restyles the text that notes and highlights cover, and
// the note marks drawn in the margin or beside the text.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/core/RefCounted.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/page/DisplayListItems.h"
#include "reader/engine/page/PageGeometry.h"

#include <cstdint>
#include <vector>

namespace engine {

struct PageSlot;

// The eight highlight colours, by the low four bits of an annotation style.
struct HighlightPalette {
    // Index 1-8; 0 and the unused 9-15 answer false.
    static bool colour(uint32_t index, foundation::Color& out);
};

enum NoteStyleBit : uint32_t {
    NOTE_UNDERLINE = 0x80,
    NOTE_STRIKE_OUT = 0x40,
    NOTE_TINT = 0x30,
    NOTE_ZIGZAG = 0x20,
    NOTE_PALETTE = 0x0f,
};
constexpr int32_t DEFAULT_NOTE_STYLE = 0x10;

// Command links of the reader's own: opening a note (its tip, or what it
// links to) and showing a bookmark's tip.
foundation::RefPtr<foundation::LinkValue> makeNoteLink(int32_t noteId);
foundation::RefPtr<foundation::LinkValue> makeBookmarkTipLink(int32_t annotationId);

class AnnotationRangeTracker {
public:
    static constexpr uint32_t NO_BOUNDARY = 0xFFFFFFFFu;

    void reset(foundation::AnnotationStore* store, foundation::Color highlight, int32_t defaultNoteStyle,
               foundation::Color textColor);
    // Iterates the annotations over [first, end); false when there are none.
    bool start(uint32_t first, uint32_t end);

    bool hasHighlight() const { return highlightStyle_ >= 0; }
    bool hasNote() const { return noteStyle_ >= 0; }
    bool isActive() const { return hasHighlight() || hasNote(); }
    // The note's style byte, the default for 0.
    int32_t noteStyle() const;
    int32_t noteId() const { return noteId_; }
    int32_t highlightStyle() const { return highlightStyle_; }
    int32_t linkedAnnotation() const { return linked_; }
    const foundation::RefPtr<foundation::LinkValue>& noteLink() const { return noteLink_; }
    uint32_t nextBoundary() const { return nextBoundary_; }
    // True once after a note was taken up.
    bool takeNoteStarted();

    void clearHighlight();
    void clearNote();

    // Follows the text to position; true when the set of annotations in
    // force changed.
    bool advance(uint32_t position, bool makeLinks);
    // The style with the annotations in force applied, kept in the tracker.
    const StyleChange& applyStyle(const StyleChange& style, foundation::Color lineBackground);
    const StyleChange& effectiveStyle() const { return effective_; }
    // The link a hotspot of text in this style carries.
    foundation::RefPtr<foundation::LinkValue> mergedLink(const foundation::RefPtr<foundation::LinkValue>& link) const;
    void mergeLink(const StyleChange& source, StyleChange& target) const { target.link = mergedLink(source.link); }
    // The note links to another annotation and the text has no link of its
    // own (or one that only pops up a text).
    bool noteNeedsLink(const StyleChange& style) const;

private:
    // One annotation covering the walk's position.
    struct Active {
        uint32_t kind = 0;
        int32_t id = -1;
        uint32_t end = 0;
        int32_t style = 0;
        int32_t linked = -1;
        foundation::RefPtr<foundation::LinkValue> link;
    };
    void showLatest();
    void dropKind(uint32_t kind);

    foundation::AnnotationCursor cursor_;
    uint32_t nextBoundary_ = NO_BOUNDARY;
    StyleChange effective_;
    uint32_t highlightEnd_ = 0;
    int32_t highlightStyle_ = -1;
    uint32_t noteEnd_ = 0;
    int32_t noteStyle_ = -1;
    int32_t linked_ = -1;
    foundation::RefPtr<foundation::LinkValue> noteLink_;
    int32_t noteId_ = -1;
    uint8_t noteStarted_ = 0;
    foundation::Color highlightColour_{0x0000FFFF};
    foundation::Color textColour_{0};
    int32_t defaultNoteStyle_ = DEFAULT_NOTE_STYLE;
    foundation::AnnotationStore* store_ = nullptr;
    // Every annotation in force, in the order taken up; the latest of each
    // kind is the one shown.
    std::vector<Active> active_;
};

// The square or zigzag that marks a note.
struct NoteMark {
    foundation::Rect box{};
    int32_t id = -1;
    uint8_t style = 0;

    bool sameMark(const NoteMark& other) const;
    // Marks of this style join the pieces of later lines into one.
    bool isZigzag() const { return style == NOTE_ZIGZAG; }
    void absorb(const NoteMark& other);
    // Offers a new mark to this pending one; true when other then holds a
    // mark to draw now (the new one, or the pending one it replaced).
    bool mergeOrSwap(NoteMark& other);
    void draw(foundation::Canvas& canvas) const;

    // Whether the item at hand gets a mark. lineMarked is the line's own
    // flag of a zigzag already placed.
    static bool shouldMark(bool inClippedTable, bool skipLinkedNotes, bool& lineMarked,
                           AnnotationRangeTracker& tracker, const StyleChange& style);
};

// The box of a note mark at point on the line (whose y is on screen): a
// 7 x 7 square there, or for a zigzag style a strip in the left margin of
// the column holding the point, at most 5 wide (15 when not narrow). False
// when there is no such margin.
bool noteMarkRect(const PageGeometry& geometry, uint32_t style, const foundation::Point& point, const LineBox& line,
                  bool narrow, foundation::Rect& out);

// Sets up the slot's tracker for its page; without a store or an
// annotation on the page the slot keeps none.
void startAnnotationRanges(PageSlot& slot, foundation::AnnotationStore* store, foundation::Color textColor,
                           bool makeLinks);

} // namespace engine
