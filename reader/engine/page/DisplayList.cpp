// The display list's stores and operations. Each operation reserves all the
// room it needs before it touches an element, so a failed allocation leaves
// index and stores as they were; removal never allocates.
#include "reader/engine/page/DisplayList.h"

#include "foundation/ui/Canvas.h"

#include <optional>

namespace engine {

namespace {

// Keeps one page's items as an index of position and kind entries beside a separate record store
// for each kind. The n-th entry of a kind belongs to the n-th record of its store, so appends,
// inserts and removals change the index and one store together, and a cursor's counters say which
// records its place refers to. Ranges are copied and cut by subtracting the counters of two
// cursors. Copying and splitting build on those range operations and on handing whole stores from
// one list to another; they also set the end position and page settings, which range copies leave
// out.
struct PlainLayout {
    uint32_t size;
    // Block size as a power of two: 3 gives 1 << 3 = 8 records to a block, 1 gives 2.
    uint32_t shift;
};

// Element sizes follow from the records; block sizes 8, 16, 16, 8, 2, 8, 16.
constexpr PlainLayout PLAIN_LAYOUTS[PLAIN_KIND_COUNT] = {
    {sizeof(BlockFormatItem), 3}, {sizeof(PageSettingItem), 4}, {sizeof(ControlItem), 4}, {sizeof(LineBox), 3},
    {sizeof(TableBox), 1},        {sizeof(TableRowBox), 3},     {sizeof(TableCellBox), 4},
};

// Kinds below 7 can index both PLAIN_LAYOUTS and plain_; text runs, styles and objects must go
// through their typed stores.
bool isPlain(uint32_t kind) { return kind < PLAIN_KIND_COUNT; }

// Entries after a page split off the front that leave their blocks with it.
constexpr uint32_t SHORT_REST = 64;

} // namespace

foundation::Size TextRun::measure(foundation::Canvas& canvas, int32_t codePage)
{
    // The result depends on the font the canvas holds at this moment, so the caller has to select
    // the run's font first. x and y are left as they were.
    const foundation::Size size =
        canvas.textExtent(reinterpret_cast<const char*>(text.data()), text.length(), codePage);
    width = size.width;
    height = size.height;
    return size;
}

// The default members already describe the start: index 0 and no items of any kind before it.
DisplayListCursor DisplayListCursor::atStart(DisplayList& list)
{
    DisplayListCursor c;
    c.list = &list;
    return c;
}

DisplayListCursor DisplayListCursor::atEnd(DisplayList& list)
{
    DisplayListCursor c;
    c.list = &list;
    c.index = list.entryCount();
    // At the end every record lies behind the cursor, so each counter is its store's full count.
    // Range operations rely on this when they subtract counters to get the number of items up to
    // the end.
    for (uint32_t k = 0; k < ITEM_KIND_COUNT; ++k)
        c.counters[k] = list.storeCount(k);
    return c;
}

DisplayList::DisplayList()
{
    index_.init(sizeof(DisplayListEntry), 5, 8, 0);
    // The plain stores are untyped arrays and must know their record and block sizes before
    // anything is added.
    for (uint32_t k = 0; k < PLAIN_KIND_COUNT; ++k)
        plain_[k].setLayout(PLAIN_LAYOUTS[k].size, PLAIN_LAYOUTS[k].shift);
}

DisplayList::~DisplayList() = default;

void DisplayList::clear()
{
    endPosition = 0;
    // The settings belong to the page record, so the pointer is only dropped.
    pageSettings = nullptr;
    for (auto& store : plain_)
        store.clear();
    index_.clear();
    objects_.clear();
    styles_.clear();
    textRuns_.clear();
}

void DisplayList::clearKeepingBlocks()
{
    endPosition = 0;
    pageSettings = nullptr;
    for (auto& store : plain_)
        store.truncate(0);
    index_.truncate(0);
    objects_.releaseAll();
    styles_.releaseAll();
    textRuns_.releaseAll();
}

void DisplayList::compact()
{
    for (auto& store : plain_)
        store.freeUnusedBlocks();
    index_.freeUnusedBlocks();
    objects_.compact();
    styles_.compact();
    textRuns_.compact();
}

// Answers for all ten kinds, since atEnd fills its counters from here; a kind outside the enum
// counts 0.
uint32_t DisplayList::storeCount(uint32_t kind) const
{
    switch (kind) {
    case ITEM_TEXT_RUN:
        return textRuns_.count();
    case ITEM_STYLE:
        return styles_.count();
    case ITEM_OBJECT:
        return objects_.count();
    default:
        return isPlain(kind) ? plain_[kind].count() : 0;
    }
}

// The caller must have reserved the room and must insert the matching record too, or every later
// entry of this kind would refer to the wrong one.
bool DisplayList::insertEntry(uint32_t i, uint32_t position, bool carried, uint32_t kind)
{
    return index_.insert(i, entryFor(position, carried, kind));
}

bool DisplayList::appendItem(uint32_t kind, const void* record, uint32_t position, bool carried)
{
    // Both reservations come before either change. If the second fails, the index merely has spare
    // room and its count still matches the stores.
    if (!isPlain(kind) || !record || !reserveIndex(1) || !plain_[kind].reserve(plain_[kind].count() + 1))
        return false;
    pushEntry(position, carried, kind);
    plain_[kind].append(record);
    return true;
}

// The record must be a whole one of the given kind, because its size is taken from the kind alone.
bool DisplayList::insertItem(uint32_t kind, const DisplayListCursor& at, const void* record, uint32_t position,
                             bool carried)
{
    return isPlain(kind) && record && insertPlain(kind, at, record, PLAIN_LAYOUTS[kind].size, position, carried);
}

template <class T>
bool DisplayList::appendTyped(ItemStore<T>& store, const T& record, uint32_t position, bool carried, uint32_t kind)
{
    // Reserving changes no count, so a failure here leaves no entry without a record.
    if (!reserveIndex(1) || !store.reserve(store.count() + 1))
        return false;
    pushEntry(position, carried, kind);
    store.appendReserved(record);
    return true;
}

template <class T>
bool DisplayList::insertTyped(ItemStore<T>& store, const DisplayListCursor& at, const T& record, uint32_t position,
                              bool carried, uint32_t kind)
{
    // Only the bounds are checked. The counter must really be the number of such items before
    // at.index: with entries style, run, run and the cursor at index 2, the run counter is 1, so
    // the new run becomes entry 2 and run 1, and the old run 1 moves to 2. The cursor then stands
    // on the new item, while cursors further on are out of date.
    if (at.index > entryCount() || at.counters[kind] > store.count() || !reserveIndex(1) ||
        !store.reserve(store.count() + 1))
        return false;
    insertEntry(at.index, position, carried, kind);
    store.insert(at.counters[kind], record);
    return true;
}

bool DisplayList::appendTextRun(const TextRun& run, uint32_t position, bool carried)
{
    return appendTyped(textRuns_, run, position, carried, ITEM_TEXT_RUN);
}

bool DisplayList::appendStyle(const StyleChange& style, uint32_t position, bool carried)
{
    return appendTyped(styles_, style, position, carried, ITEM_STYLE);
}

bool DisplayList::appendObject(const InlineObjectItem& object, uint32_t position, bool carried)
{
    return appendTyped(objects_, object, position, carried, ITEM_OBJECT);
}

bool DisplayList::insertTextRun(const DisplayListCursor& at, const TextRun& run, uint32_t position, bool carried)
{
    return insertTyped(textRuns_, at, run, position, carried, ITEM_TEXT_RUN);
}

bool DisplayList::insertStyle(const DisplayListCursor& at, const StyleChange& style, uint32_t position, bool carried)
{
    return insertTyped(styles_, at, style, position, carried, ITEM_STYLE);
}

void DisplayList::removeAt(const DisplayListCursor& at)
{
    if (at.index >= entryCount())
        return;
    // The kind must be read before the index entry goes, as the next entry then takes its place.
    // The cursor needs no change afterwards: its index and counters already describe the item that
    // followed, so repeated calls remove successive items.
    const uint32_t kind = entry(at.index).kind;
    const uint32_t i = at.counters[kind];
    index_.remove(at.index);
    switch (kind) {
    case ITEM_TEXT_RUN:
        textRuns_.remove(i, 1);
        break;
    case ITEM_STYLE:
        styles_.remove(i, 1);
        break;
    case ITEM_OBJECT:
        objects_.remove(i, 1);
        break;
    default:
        plain_[kind].removeOne(i, PLAIN_LAYOUTS[kind].size);
        break;
    }
}

// Both cursors must come from walks of this list in its present state. Run counters of 2 and 5,
// for example, remove runs 2, 3 and 4 along with their entries. An empty or reversed range does
// nothing.
void DisplayList::removeRange(const DisplayListCursor& first, const DisplayListCursor& last)
{
    if (last.index <= first.index || first.index >= entryCount())
        return;
    index_.removeRange(first.index, std::min(last.index, entryCount()) - first.index);
    textRuns_.remove(first.counters[ITEM_TEXT_RUN], last.counters[ITEM_TEXT_RUN] - first.counters[ITEM_TEXT_RUN]);
    styles_.remove(first.counters[ITEM_STYLE], last.counters[ITEM_STYLE] - first.counters[ITEM_STYLE]);
    objects_.remove(first.counters[ITEM_OBJECT], last.counters[ITEM_OBJECT] - first.counters[ITEM_OBJECT]);
    for (uint32_t k = 0; k < PLAIN_KIND_COUNT; ++k) {
        const uint32_t from = first.counters[k];
        const uint32_t n = last.counters[k] - from;
        // Kinds with no items in the range are skipped, and the length is cut to what the store
        // holds, as for the index above.
        if (n && from < plain_[k].count())
            plain_[k].removeRange(from, std::min(n, plain_[k].count() - from));
    }
}

bool DisplayList::reserveRange(const DisplayListCursor& first, const DisplayListCursor& last)
{
    if (last.index < first.index)
        return false;
    // The subtraction is unsigned, so no counter of last may be below that of first; two places on
    // one walk of the same list ensure this.
    auto span = [&](uint32_t k) { return last.counters[k] - first.counters[k]; };
    if (!index_.reserve(index_.count() + (last.index - first.index)) ||
        !textRuns_.reserve(textRuns_.count() + span(ITEM_TEXT_RUN)) ||
        !styles_.reserve(styles_.count() + span(ITEM_STYLE)) ||
        !objects_.reserve(objects_.count() + span(ITEM_OBJECT)))
        return false;
    for (uint32_t k = 0; k < PLAIN_KIND_COUNT; ++k)
        if (!plain_[k].reserve(plain_[k].count() + span(k)))
            return false;
    return true;
}

bool DisplayList::appendRange(const DisplayListCursor& first, const DisplayListCursor& last)
{
    const DisplayList* source = first.list;
    // The list cannot append from itself, and both cursors must belong to the same source. All
    // room is reserved here, so the copying below needs no failure path.
    if (!source || source == this || last.list != source || !reserveRange(first, last))
        return false;
    // Entries keep their positions and carried flags. The end position and page settings are not
    // part of a range, so the caller sets them.
    index_.copyRange(index_.count(), last.index - first.index, source->index_, first.index);
    auto span = [&](uint32_t k) { return last.counters[k] - first.counters[k]; };
    textRuns_.appendFrom(source->textRuns_, first.counters[ITEM_TEXT_RUN], span(ITEM_TEXT_RUN));
    styles_.appendFrom(source->styles_, first.counters[ITEM_STYLE], span(ITEM_STYLE));
    objects_.appendFrom(source->objects_, first.counters[ITEM_OBJECT], span(ITEM_OBJECT));
    for (uint32_t k = 0; k < PLAIN_KIND_COUNT; ++k)
        plain_[k].copyRange(plain_[k].count(), span(k), source->plain_[k], first.counters[k]);
    return true;
}

bool DisplayList::copyFrom(const DisplayList& other)
{
    if (this == &other)
        return true;
    // Built aside and taken over whole, so a failure leaves this list alone.
    DisplayList copy;
    // The block sizes are adopted while the copy is still empty, before the append below allocates
    // blocks by them.
    copy.textRuns_.adoptLayout(other.textRuns_);
    copy.styles_.adoptLayout(other.styles_);
    copy.objects_.adoptLayout(other.objects_);
    // A cursor holds a non-const list pointer; the append only reads from its source.
    DisplayList& source = const_cast<DisplayList&>(other);
    if (!copy.appendRange(DisplayListCursor::atStart(source), DisplayListCursor::atEnd(source)))
        return false;
    copy.endPosition = other.endPosition;
    copy.pageSettings = other.pageSettings;
    takeFrom(copy);
    return true;
}

void DisplayList::takeFrom(DisplayList& other)
{
    // Without this check a list taken from itself would lose its end position and settings in the
    // reset below.
    if (this == &other)
        return;
    textRuns_.takeFrom(other.textRuns_);
    styles_.takeFrom(other.styles_);
    objects_.takeFrom(other.objects_);
    index_.takeFrom(other.index_);
    for (uint32_t k = 0; k < PLAIN_KIND_COUNT; ++k)
        plain_[k].takeFrom(other.plain_[k]);
    endPosition = other.endPosition;
    pageSettings = other.pageSettings;
    // Its stores are empty and without blocks already.
    other.endPosition = 0;
    other.pageSettings = nullptr;
}

void DisplayList::swapWith(DisplayList& other)
{
    if (this == &other)
        return;
    textRuns_.swap(other.textRuns_);
    styles_.swap(other.styles_);
    objects_.swap(other.objects_);
    index_.swap(other.index_);
    for (uint32_t k = 0; k < PLAIN_KIND_COUNT; ++k)
        plain_[k].swap(other.plain_[k]);
    std::swap(endPosition, other.endPosition);
    std::swap(pageSettings, other.pageSettings);
}

// False means that copying a part ran out of memory, and then this list is still whole. The item
// at the cursor becomes the first of the tail.
bool DisplayList::split(DisplayList& head, DisplayList& tail, const DisplayListCursor& at, DisplayList* spare)
{
    // With nothing to cut, both parts end up cleared, with end position 0 and no settings.
    if (entryCount() == 0) {
        head.clear();
        tail.clear();
        return true;
    }
    if (at.index == 0) {
        uint32_t first = 0;
        // Position and settings are read before the tail takes them away. The empty head then ends
        // where the tail begins.
        firstPosition(first);
        PageSettings* settings = pageSettings;
        if (&tail != this)
            tail.takeFrom(*this);
        if (&head != &tail) {
            head.clear();
            head.endPosition = first;
            head.pageSettings = settings;
        }
        return true;
    }
    if (at.index >= entryCount()) {
        if (&head != this)
            head.takeFrom(*this);
        if (&tail != &head)
            tail.clear();
        return true;
    }
    if (&tail == this && &head != this) {
        // A page off the front of the list: only the short rest is copied
        // (aside, before anything changes); the page keeps the list's own
        // storage and loses its rest.
        std::optional<DisplayList> own;
        // The spare must be empty, because the rest is appended to whatever it holds, and it must
        // not be one of the lists being cut.
        const bool lent = spare && spare != this && spare != &head && spare->entryCount() == 0;
        DisplayList& rest = lent ? *spare : own.emplace();
        if (!rest.appendRange(at, DisplayListCursor::atEnd(*this)))
            return false;
        // Saved now because takeFrom resets this list, and the rest handed back later brings only
        // end position 0 and no settings.
        const uint32_t end0 = endPosition;
        PageSettings* settings = pageSettings;
        head.takeFrom(*this);
        // The items have moved to head with their order unchanged, so the cursor's index and
        // counters still hold and only its list pointer has to change.
        DisplayListCursor cut = at;
        cut.list = &head;
        head.removeRange(cut, DisplayListCursor::atEnd(head));
        // A short rest's blocks stay for the page list's next use (the
        // engine lays the page after next into them); a long one's go.
        if (rest.entryCount() > SHORT_REST)
            head.compact();
        takeFrom(rest);
        endPosition = end0;
        pageSettings = settings;
        head.pageSettings = settings;
        uint32_t first = 0;
        // Runs after the end position is restored, since that is the answer when the whole rest is
        // carried over. Otherwise a rest of a carried style and then a run at 500 makes the page
        // end at 500.
        firstPosition(first);
        head.endPosition = first;
        return true;
    }
    // Both parts are copied aside before anything leaves this list.
    DisplayList headPart, tailPart;
    DisplayListCursor start = DisplayListCursor::atStart(*this), end = DisplayListCursor::atEnd(*this);
    // A part that is to stay in this list needs no copy; it is what remains after the other part
    // is cut off.
    if (&head != this && !headPart.appendRange(start, at))
        return false;
    if (&tail != this && !tailPart.appendRange(at, end))
        return false;
    const uint32_t end0 = endPosition;
    PageSettings* settings = pageSettings;
    if (&tail == this)
        removeRange(start, at);
    else
        removeRange(at, end);
    // Frees the blocks emptied by the cut; the copied parts have storage of their own.
    compact();
    if (&head != this)
        head.takeFrom(headPart);
    if (&tail != this)
        tail.takeFrom(tailPart);
    // Set only after the parts are handed over, because takeFrom also brings their end position 0
    // and null settings. The tail's end must be in place before its first position is asked for.
    tail.endPosition = end0;
    tail.pageSettings = settings;
    head.pageSettings = settings;
    uint32_t first = 0;
    tail.firstPosition(first);
    head.endPosition = first;
    return true;
}

// Carried items are passed over because they repeat something begun on an earlier page. Entries
// 0x80000064 and 0x000000C8 give 200, not 100. Even when the answer is false, position is set, to
// 0.
bool DisplayList::firstPosition(uint32_t& position) const
{
    for (uint32_t i = 0; i < entryCount(); ++i) {
        const DisplayListEntry e = entry(i);
        if (!(e.position & CARRIED_FLAG)) {
            position = e.position & POSITION_MASK;
            return true;
        }
    }
    position = endPosition;
    return endPosition != 0;
}

// The range is half open, and end is written even when the answer is false.
bool DisplayList::pageRange(uint32_t& first, uint32_t& end) const
{
    end = endPosition;
    return firstPosition(first);
}

uint32_t DisplayList::contentItemsBetween(const DisplayListCursor& a, const DisplayListCursor& b) const
{
    uint32_t n = 0;
    // Counters are running totals, so each difference is the number of items passed; a must not
    // lie after b. Going from 3 runs and no object to 5 runs and 1 object gives 3, however many
    // spaces, line boxes or style changes lie between.
    for (uint32_t k : {ITEM_TABLE_BOX, ITEM_TABLE_ROW, ITEM_TABLE_CELL, ITEM_TEXT_RUN, ITEM_OBJECT})
        n += b.counters[k] - a.counters[k];
    return n;
}

// Takes the same five fields that applyStyleItem writes back; a field added to one must be added
// to the other, or it is lost on the way through the list.
StyleChange styleChangeFor(const ElementStyle& style)
{
    StyleChange item;
    item.font = style.font;
    item.textColor = style.textColor;
    item.background = style.background;
    item.value = style.value;
    item.link = style.link;
    return item;
}

// A style item replaces all five values, not just those that differ, so a colour of NONE or a null
// link in it also overwrites the old one. The other fields of the style stay.
void applyStyleItem(ElementStyle& style, const StyleChange& item)
{
    style.font = item.font;
    style.textColor = item.textColor;
    style.background = item.background;
    style.value = item.value;
    style.link = item.link;
}

} // namespace engine
