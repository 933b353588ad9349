// One page's laid-out content: an ordered index of entries (text position and
// kind) over one record store per kind. The layout engine appends, inserts and
// cuts; the painter, selection and the page view walk it with a cursor whose
// per-kind counters point straight at each next record, so nothing is ever
// searched by position. Every growth can fail on memory; a failed operation
// answers false and leaves the list exactly as it was.
#pragma once

#include "foundation/containers/SegmentedArray.h"
#include "reader/engine/page/DisplayListItems.h"
#include "reader/engine/page/ItemStore.h"

#include <cstdint>
#include <cstring>

namespace engine {

class DisplayList;
struct PageSettings;

// One place in a list: the next entry's index and, per kind, how many items
// of that kind lie before it (the store index of the next one).
struct DisplayListCursor {
    DisplayList* list = nullptr;
    uint32_t index = 0;
    uint32_t counters[ITEM_KIND_COUNT] = {};

    static DisplayListCursor atStart(DisplayList& list);
    static DisplayListCursor atEnd(DisplayList& list);
    bool isAtEnd() const;
    // The kind of the entry at the cursor (ITEM_KIND_COUNT at the end).
    uint32_t kind() const;
    // The store index of the record at the cursor; 0 at the end.
    uint32_t recordIndex() const
    {
        const uint32_t k = kind();
        return k < ITEM_KIND_COUNT ? counters[k] : 0;
    }
    // Steps over one entry; nothing at the end.
    void advance();
    // Steps over the entry at the cursor, known to be there and of kind k.
    void stepOver(uint32_t k)
    {
        ++counters[k];
        ++index;
    }
};

class DisplayList {
public:
    DisplayList();
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    // End position 0, no page settings; every store emptied and freed.
    void clear();
    // The same, the blocks kept for the items appended next.
    void clearKeepingBlocks();
    // Entries there is room for without allocating.
    uint32_t entryRoom() const { return index_.allocated() - index_.count(); }
    // Frees the blocks beyond what the index and each store use.
    void compact();

    // Kinds 0-6 through their plain records.
    bool appendItem(uint32_t kind, const void* record, uint32_t position, bool carried);
    bool insertItem(uint32_t kind, const DisplayListCursor& at, const void* record, uint32_t position, bool carried);
    template <class T>
    bool append(const T& record, uint32_t position, bool carried = false)
    {
        if constexpr (T::KIND < PLAIN_KIND_COUNT) {
            // Inline: the layout appends a control item for every blank.
            foundation::SegmentedArray& store = plain_[T::KIND];
            if (!reserveIndex(1) || !store.reserve(store.count() + 1))
                return false;
            pushEntry(position, carried, T::KIND);
            std::memcpy(store.appendReservedSlot(), &record, sizeof(T));
            return true;
        } else {
            return appendItem(T::KIND, &record, position, carried);
        }
    }
    template <class T>
    bool insert(const DisplayListCursor& at, const T& record, uint32_t position, bool carried = false)
    {
        if constexpr (T::KIND < PLAIN_KIND_COUNT) {
            // Inline: the layout inserts a line box before every line.
            return insertPlain(T::KIND, at, &record, sizeof(T), position, carried);
        } else {
            return insertItem(T::KIND, at, &record, position, carried);
        }
    }
    bool appendTextRun(const TextRun& run, uint32_t position, bool carried = false);
    // A run written in place: the empty run after the last, with room for
    // its entry, null when memory is short; it becomes the last item only
    // through appendTextRunSlot. (A word's bytes go straight into it.)
    TextRun* textRunSlot()
    {
        if (!reserveIndex(1) || !textRuns_.reserve(textRuns_.count() + 1))
            return nullptr;
        return &textRuns_[textRuns_.count()];
    }
    void appendTextRunSlot(uint32_t position, bool carried = false)
    {
        pushEntry(position, carried, ITEM_TEXT_RUN);
        textRuns_.countReserved();
    }
    bool appendStyle(const StyleChange& style, uint32_t position, bool carried = false);
    bool appendObject(const InlineObjectItem& object, uint32_t position, bool carried = false);
    bool insertTextRun(const DisplayListCursor& at, const TextRun& run, uint32_t position, bool carried = false);
    bool insertStyle(const DisplayListCursor& at, const StyleChange& style, uint32_t position, bool carried = false);

    // The entry at the cursor and its record; nothing at the end.
    void removeAt(const DisplayListCursor& at);
    // The entries and records in [first, last) of this list.
    void removeRange(const DisplayListCursor& first, const DisplayListCursor& last);
    // Room for the items between two cursors of another list, past what
    // this list holds.
    bool reserveRange(const DisplayListCursor& first, const DisplayListCursor& last);
    // Appends the items in [first, last) of another list (references shared).
    bool appendRange(const DisplayListCursor& first, const DisplayListCursor& last);
    // A copy of every item (references shared), with the other's block sizes.
    bool copyFrom(const DisplayList& other);
    // Everything of the other list; it is left empty.
    void takeFrom(DisplayList& other);
    // Items, blocks, end position and page settings exchanged.
    void swapWith(DisplayList& other);
    // Cuts this list at the cursor into head and tail (either may be this
    // list). An empty spare list lends its blocks to the rest when a page
    // comes off the front (it is left empty, without blocks).
    bool split(DisplayList& head, DisplayList& tail, const DisplayListCursor& at, DisplayList* spare = nullptr);

    // The first entry without the carried flag, else the end position; true
    // when an entry was found or the end position is not 0.
    bool firstPosition(uint32_t& position) const;
    bool pageRange(uint32_t& first, uint32_t& end) const;
    // The entry's position at the cursor, or the end position at the end.
    uint32_t positionAt(const DisplayListCursor& at) const
    {
        return at.index < entryCount() ? entry(at.index).position & POSITION_MASK : endPosition;
    }
    // Items of kinds 4, 5, 6, 7 and 9 between two cursors.
    uint32_t contentItemsBetween(const DisplayListCursor& a, const DisplayListCursor& b) const;

    uint32_t entryCount() const { return index_.count(); }
    uint32_t storeCount(uint32_t kind) const;
    DisplayListEntry entry(uint32_t i) const { return *index_.elementAt(i); }

    // Records by store index.
    // (Inline: the line composer reads a control item at nearly every step.)
    void* plainRecord(uint32_t kind, uint32_t i) const
    {
        return kind < PLAIN_KIND_COUNT && i < plain_[kind].count() ? plain_[kind].elementAt(i) : nullptr;
    }
    template <class T>
    T& record(uint32_t i) const
    {
        return *static_cast<T*>(plainRecord(T::KIND, i));
    }
    TextRun& textRun(uint32_t i) { return textRuns_[i]; }
    StyleChange& style(uint32_t i) { return styles_[i]; }
    InlineObjectItem& object(uint32_t i) { return objects_[i]; }
    const TextRun& textRun(uint32_t i) const { return textRuns_[i]; }
    const StyleChange& style(uint32_t i) const { return styles_[i]; }
    const InlineObjectItem& object(uint32_t i) const { return objects_[i]; }

    uint32_t endPosition = 0; // the position just after the last item
    PageSettings* pageSettings = nullptr; // of the page record; not owned

private:
    template <class T>
    bool appendTyped(ItemStore<T>& store, const T& record, uint32_t position, bool carried, uint32_t kind);
    template <class T>
    bool insertTyped(ItemStore<T>& store, const DisplayListCursor& at, const T& record, uint32_t position,
                     bool carried, uint32_t kind);
    bool reserveIndex(uint32_t n) { return index_.reserve(index_.count() + n); }
    static DisplayListEntry entryFor(uint32_t position, bool carried, uint32_t kind)
    {
        return {(position & POSITION_MASK) | (carried ? CARRIED_FLAG : 0), kind};
    }
    // The room reserved by the caller.
    void pushEntry(uint32_t position, bool carried, uint32_t kind)
    {
        index_.appendReserved(entryFor(position, carried, kind));
    }
    bool insertEntry(uint32_t i, uint32_t position, bool carried, uint32_t kind);
    // An item of a plain kind, of size bytes, at the cursor.
    bool insertPlain(uint32_t kind, const DisplayListCursor& at, const void* record, size_t size, uint32_t position,
                     bool carried)
    {
        foundation::SegmentedArray& store = plain_[kind];
        if (at.index > entryCount() || at.counters[kind] > store.count() || !reserveIndex(1) ||
            !store.reserve(store.count() + 1))
            return false;
        index_.insert(at.index, entryFor(position, carried, kind));
        store.insertOne(at.counters[kind], record, size);
        return true;
    }

    ItemStore<TextRun> textRuns_{4};
    ItemStore<StyleChange> styles_{4};
    ItemStore<InlineObjectItem> objects_{4};
    foundation::SegmentedArrayOf<DisplayListEntry> index_{5};
    foundation::SegmentedArray plain_[PLAIN_KIND_COUNT];
};

// Inline: layout walks the list entry by entry.
inline bool DisplayListCursor::isAtEnd() const
{
    return !list || index >= list->entryCount();
}

inline uint32_t DisplayListCursor::kind() const
{
    return isAtEnd() ? uint32_t(ITEM_KIND_COUNT) : list->entry(index).kind;
}

inline void DisplayListCursor::advance()
{
    if (isAtEnd())
        return;
    ++counters[kind()];
    ++index;
}

} // namespace engine
