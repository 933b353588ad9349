// The index panel. Rows are laid out apart from painting, so the keys and
// the pointer work on what the panel shows whether or not it has been
// painted since. Activating an entry may make the view show another place,
// which deletes the panel: activation reads everything it needs first and
// ends with the view's call.
#include "reader/app/view/IndexViewElement.h"

#include "reader/app/commands/CommandRecord.h"
#include "reader/app/view/IndexViewState.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/text/CodePage.h"
#include "foundation/containers/CycleIndex.h"
#include "foundation/image/ImageDecoder.h"
#include "foundation/stores/AppFiles.h"
#include "reader/engine/library/DocumentLibrary.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/library/Location.h"

#include <algorithm>
#include <string>

namespace reader {

namespace {

using foundation::ByteString;
using foundation::Color;
using foundation::Point;
using foundation::Rect;

// Drives the index panel through two ListState slots. Slot 0 holds the single index or the filter
// list, slot 1 the main index narrowed by a chosen filter entry, and current_ picks the slot that
// keys, pointer and edit box act on. Input changes that slot's top or selection, buildRows turns
// the top into rows_, and repaint asks for a paint that draws those rows. A chosen row goes to
// activate, which either switches to slot 1 or hands over to the view. The slots only borrow their
// indexes from ownedMain_ and ownedFilter_.
constexpr int32_t LABEL_TEXT = 81;
constexpr int32_t EMPTY_FILTER_HINT = 104;
constexpr int32_t NOTHING_FOUND_TEXT = 177;
constexpr int32_t OPEN_FAILED_TEXT = 251;
constexpr int32_t PANEL_PICTURE = 64;
constexpr int32_t EDIT_WIDTH_LIMIT = 200;
// Tags that activate looks up in a chosen entry: the text position to go to, a second link
// followed after the headword link, and the number of the entry that names another book.
constexpr uint8_t TAG_POSITION = 1;
constexpr uint8_t TAG_FURTHER_LINK = 22;
constexpr uint8_t TAG_TARGET_ENTRY = 41;
constexpr int32_t COMMAND_BACK_TO_FILTER_LIST = 21;

const Color PAGE_COLOUR = Color::rgb(251, 251, 249);
const Color ROW_COLOUR = Color::rgb(0, 0, 128);
const Color BLACK = Color::rgb(0, 0, 0);
const Color WHITE = Color::rgb(255, 255, 255);

// Converts a copy, so the caller's string keeps its own code page. The result is the byte form
// used for index lookups and for drawing.
ByteString ansiBytes(const foundation::String& text)
{
    foundation::String copy(text);
    copy.convertToAnsi();
    return ByteString(copy.data(), copy.byteLength());
}

// Both sides are brought to ANSI first, because the edit box and the stored text may hold the same
// words in different code pages.
bool sameAnsiText(const foundation::String& a, const foundation::String& b)
{
    return ansiBytes(a).view() == ansiBytes(b).view();
}

// The opening that ends an activation through an entry of the kind-3
// index: its location, else the redirect page by its title, each at the
// text position; the message popup when neither opens. Only locals: the
// first open may already have deleted the panel.
void openIndexTarget(FrameView& view, ReaderController& controller, const engine::Location& base,
                     const ByteString& location, const ByteString& title, const ByteString& description,
                     uint32_t position)
{
    // Error reports are switched off for the attempts, since a failed first one still has the
    // redirect to fall back on. The former setting is kept and put back below.
    engine::DocumentLibrary* library = controller.library;
    const bool reported = library ? library->setReportErrors(false) : true;
    const CommandRecord command = CommandRecord::openAtPosition(position);
    bool opened = false;
    engine::Location target;
    if (location.length() > 0 && target.parse(location, &base))
        opened = view.open(target, command);
    // The second attempt builds its address from the title: a title of Atlas gives
    // oeb:redirect?title=Atlas. It is skipped when the first open succeeded or the title is empty.
    if (!opened && title.length() > 0) {
        engine::Location redirect;
        const std::string text = "oeb:redirect?title=" + std::string(title.view());
        if (redirect.parseText(ByteString::fromCString(text.c_str())))
            opened = view.open(redirect, command);
    }
    // Restored before the popup, on the success path as well, so that the library is not left
    // silent for later opens.
    if (library)
        library->setReportErrors(reported);
    if (!opened)
        controller.showBusyMessageWith(OPEN_FAILED_TEXT, {std::string(description.view())});
}

} // namespace

IndexViewElement::IndexViewElement(FrameView& view, ReaderController& controller)
    : view_(view), controller_(controller), canvas_(controller.canvas ? controller.canvas : view.canvas),
      picture_(canvas_)
{
}

// Hiding the overlay also destroys the edit box window, which must not outlive the panel that
// handles its input.
IndexViewElement::~IndexViewElement() { showOverlay(false); }

// One index and no filter: slot 0 borrows it and slot 1 is blanked, so backToFilterList has
// nothing to do in this stage.
void IndexViewElement::setSingle(std::unique_ptr<engine::DictionaryIndex> index)
{
    ownedMain_ = std::move(index);
    ownedFilter_.reset();
    filterReader_.reset();
    stage_ = INDEX_STAGE_SINGLE;
    current_ = 0;
    states_[0] = ListState();
    states_[0].index = ownedMain_.get();
    states_[1] = ListState();
    buildRows();
}

// The filter list goes into slot 0 and is shown first. The main index waits in slot 1 until
// activate chooses a filter entry and reads its values under this tag.
void IndexViewElement::setFiltered(std::unique_ptr<engine::DictionaryIndex> main,
                                   std::unique_ptr<engine::DictionaryIndex> filter, int32_t tag)
{
    ownedMain_ = std::move(main);
    ownedFilter_ = std::move(filter);
    filterReader_.reset();
    filterTag_ = tag;
    stage_ = INDEX_STAGE_FILTER_LIST;
    current_ = 0;
    states_[0] = ListState();
    states_[0].index = ownedFilter_.get();
    states_[1] = ListState();
    states_[1].index = ownedMain_.get();
    buildRows();
}

void IndexViewElement::openOnFilterEntry(std::unique_ptr<engine::DictionaryIndex> main,
                                         std::unique_ptr<engine::DictionaryIndex> filter, int32_t tag, int32_t entry)
{
    setFiltered(std::move(main), std::move(filter), tag);
    // From here on canGoBack is false, and saveState and restoreState work on slot 1 instead of
    // slot 0.
    preselected_ = true;
    const engine::IndexPosition chosen = ownedFilter_ ? ownedFilter_->positionOf(entry) : engine::IndexPosition();
    states_[0].top = chosen;
    rows_.assign(1, Row{Rect{}, chosen});
    activate(0);
}

void IndexViewElement::setText(const foundation::String& text)
{
    // The text is stored before showEditText, which copies it from the slot into the box. The
    // selection is dropped because its row number belonged to the old top.
    ListState& s = state();
    s.text = text;
    s.selected = -1;
    showEditText();
    if (s.index) {
        const ByteString key = ansiBytes(text);
        engine::IndexPosition found;
        s.index->find(key.data(), key.length(), found, true);
        // When the lookup gives no position the list stays where it was.
        if (!found.isNone())
            s.top = found;
    }
    buildRows();
    repaint();
}

// ---- Layout ----

int32_t IndexViewElement::fontSize() const
{
    // The size is later cast to int8_t, so it must stay within 1 to 127: a preference of 200
    // becomes 127 here, where the bare cast would make it negative. Without preferences it is 24.
    return std::clamp<int32_t>(controller_.preferences ? controller_.preferences->fontSize : 24, 1, 127);
}

int32_t IndexViewElement::margin() const { return controller_.preferences ? controller_.preferences->hMargin : 30; }

bool IndexViewElement::resourceString(int32_t id, ByteString& out) const
{
    // Emptied before the lookup, so a failed load leaves no old text behind; paintList ignores the
    // result and relies on this.
    out.release();
    foundation::String s;
    if (!controller_.appFiles || !controller_.appFiles->strings.loadString(s, uint32_t(id)))
        return false;
    out = ansiBytes(s);
    return true;
}

// Measures with the canvas, so it changes the current font and leaves the underlined row font set;
// callers choose their font again before drawing. Without a canvas only the panel rectangle is
// settled.
void IndexViewElement::layoutPanel()
{
    if (panel_.isEmpty())
        panel_ = view_.bounds();
    if (!canvas_)
        return;
    canvas_->setUiFont(1, int8_t(fontSize()));
    const int32_t line = canvas_->ascent() + canvas_->descent();
    const foundation::Size size = canvas_->textExtent(reinterpret_cast<const char*>(label_.data()), label_.length());
    labelAt_ = {panel_.x + margin(), panel_.y + 5};
    labelSize_ = {size.width, line};
    const int32_t top = labelAt_.y + line + 3;
    // For a panel of 600 by 800 at 0,0 with margin 30 and a line height of 28, the label sits at
    // 30,5, the list starts at 5 + 28 + 3 = 36 and is 540 wide and 800 - 30 - 36 = 734 high. Small
    // panels give 0, not a negative size.
    listArea_ = {panel_.x + margin(), top, std::max(0, panel_.width - 2 * margin()),
                 std::max(0, panel_.bottom() - margin() - top)};
    canvas_->setFont({int8_t(fontSize()), foundation::FONT_UNDERLINE, 1});
    rowHeight_ = canvas_->ascent() + canvas_->descent();
    // Whole rows only: 734 / 28 gives 26, and the 6 pixels left over stay background.
    rowsFit_ = rowHeight_ > 0 ? listArea_.height / rowHeight_ : 0;
}

// Rebuilds rows_ from the current slot's top. It has to follow each change of top, stage, index or
// panel size, as painting, paging and pointer tests read rows_ and do not look at the top
// themselves.
void IndexViewElement::buildRows()
{
    rows_.clear();
    // Set before the early returns, so an empty list counts as ended and nextPage does not move
    // it.
    listEnded_ = true;
    layoutPanel();
    ListState& s = state();
    engine::DictionaryIndex* index = s.index;
    if (!index || !canvas_ || rowsFit_ <= 0 || notFound_)
        return;
    canvas_->setFont({int8_t(fontSize()), foundation::FONT_UNDERLINE, 1});
    std::vector<engine::IndexPosition> entries;
    if (stage_ == INDEX_STAGE_FILTERED) {
        if (!filterReader_)
            return;
        // The listed numbers from the one nearest at or above the top.
        const int32_t topNumber = index->entryNumber(s.top);
        std::vector<uint32_t> numbers(static_cast<size_t>(rowsFit_));
        // The reader picks numbers the filter entry really lists, so the top may be one it does
        // not contain. The first number returned becomes the new top; with none returned the top
        // becomes the empty position.
        const uint32_t n = filterReader_->readValuesAround(uint32_t(std::max(topNumber, 0)), uint8_t(filterTag_),
                                                           numbers.data(), uint32_t(rowsFit_), 0);
        s.top = n ? index->positionOf(int32_t(numbers[0])) : engine::IndexPosition();
        for (uint32_t i = 0; i < n; ++i) {
            const engine::IndexPosition p = index->positionOf(int32_t(numbers[i]));
            if (p.isNone())
                break;
            entries.push_back(p);
        }
    } else {
        engine::IndexPosition p = s.top;
        uint32_t length = 0;
        // Stops when the page is full, when the entry has no text, or when moveBy reports with a
        // nonzero result that there is no next entry.
        while (int32_t(entries.size()) < rowsFit_ && index->entryTextBytes(p, length)) {
            entries.push_back(p);
            if (index->moveBy(p, 1) != 0)
                break;
        }
    }
    int32_t y = listArea_.y;
    for (const engine::IndexPosition& p : entries) {
        uint32_t length = 0;
        const uint8_t* key = index->entryTextBytes(p, length);
        const foundation::Size extent = key ? canvas_->textExtent(reinterpret_cast<const char*>(key), length)
                                            : foundation::Size{};
        // The rectangle covers the key's text, cut to the list width, not the whole line. A press
        // to the right of a short key therefore misses the row and turns the page.
        rows_.push_back(Row{Rect{listArea_.x, y, std::min(extent.width, listArea_.width), rowHeight_}, p});
        y += rowHeight_;
    }
    // A page that is not full proves the end. An exactly full last page leaves this false, and
    // nextPage then finds the end by failing to move on.
    listEnded_ = int32_t(rows_.size()) < rowsFit_;
    // A selection kept from a longer page, or restored from saved state, may point past the new
    // rows.
    if (s.selected >= int32_t(rows_.size()))
        s.selected = -1;
}

ByteString IndexViewElement::rowKey(size_t row)
{
    ByteString key;
    if (row < rows_.size() && index())
        index()->entryText(rows_[row].entry, key);
    return key;
}

void IndexViewElement::repaint()
{
    if (canvas_ && shown_)
        canvas_->invalidate(&panel_);
}

void IndexViewElement::showEditText()
{
    if (!edit_.window)
        return;
    foundation::String copy(state().text);
    // onInput returns at once while this is set, so input raised by setText is not mistaken for
    // typing, which would run a lookup and rebuild the rows.
    editUpdating_ = true;
    edit_.setText(copy);
    editUpdating_ = false;
}

// Hiding drops the rows and the edit box but keeps the slots, so showing again brings back the
// same text and top. Showing fails, with the panel still hidden, when the label string or the
// canvas is missing.
bool IndexViewElement::showOverlay(bool show)
{
    if (!show) {
        rows_.clear();
        edit_.destroy();
        shown_ = false;
        return true;
    }
    if (!resourceString(LABEL_TEXT, label_) || !canvas_)
        return false;
    // The label was loaded just above because its width decides where the edit box starts. The
    // layout leaves the row font set, so the UI font is chosen again before the box is created.
    layoutPanel();
    canvas_->setUiFont(1, int8_t(fontSize()));
    const int32_t editX = labelAt_.x + labelSize_.width + 10;
    const int32_t editWidth = std::min(EDIT_WIDTH_LIMIT, panel_.right() - editX);
    edit_.create(INDEX_VIEW_EDIT_ID, INPUT_CONTROL_EDIT, {editX, labelAt_.y, std::max(editWidth, 0), labelSize_.height + 2},
                 canvas_);
    // Must precede repaint, which does nothing for a hidden panel.
    shown_ = true;
    showEditText();
    buildRows();
    repaint();
    return true;
}

foundation::Rect& IndexViewElement::arrange(foundation::Rect& out, const foundation::Rect& available)
{
    panel_ = available;
    // Hiding and showing again recreates the edit box at its new place.
    if (shown_) {
        showOverlay(false);
        showOverlay(true);
    } else {
        buildRows();
    }
    // The rectangle handed back has no height and lies at the bottom edge of the space offered.
    out = Rect{available.x, available.bottom(), available.width, 0};
    return out;
}

// ---- Painting ----

void IndexViewElement::loadPicture()
{
    if (pictureTried_)
        return;
    // Marked before the attempt, so a missing or unreadable picture is not looked up again at each
    // paint.
    pictureTried_ = true;
    engine::DocumentLibrary* library = controller_.library;
    foundation::RefPtr<engine::DocumentStream> stream = library ? library->openPicture(PANEL_PICTURE) : nullptr;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!stream || !stream->lock(data, size))
        return;
    foundation::ImageDecoder decoder;
    if (decoder.parse(data, size) && decoder.isValid()) {
        pictureSize_ = {decoder.width(), decoder.height()};
        picture_.load(decoder);
    }
    // Unlocked only after the decoder has been used, since it was given the locked bytes.
    stream->unlock();
}

void IndexViewElement::fillListBackground(const Rect& r)
{
    if (r.isEmpty())
        return;
    const bool withPicture = picture_.image() != nullptr;
    canvas_->setPenColor(withPicture ? PAGE_COLOUR : WHITE);
    canvas_->setFillColor(withPicture ? PAGE_COLOUR : WHITE);
    canvas_->drawRect(r, true);
    if (!withPicture)
        return;
    const Rect at{listArea_.right() - pictureSize_.width, listArea_.bottom() - pictureSize_.height, pictureSize_.width,
                  pictureSize_.height};
    Rect cross;
    if (!r.intersect(at, cross) || cross.isEmpty())
        return;
    canvas_->blit(picture_, {cross.x - at.x, cross.y - at.y, cross.width, cross.height}, cross);
}

void IndexViewElement::invertRow(int32_t row)
{
    if (row < 0 || row >= int32_t(rows_.size()))
        return;
    canvas_->clipTo(listArea_);
    // Inverts what is already on the canvas, so it has to run after the row's text is drawn. The
    // earlier mode is put back for later drawing.
    const int32_t mode = canvas_->setInvertMode(1);
    canvas_->setPenColor(WHITE);
    canvas_->setFillColor(WHITE);
    canvas_->drawRect(rows_[size_t(row)].rect, true);
    canvas_->setInvertMode(mode);
    canvas_->resetClip();
}

void IndexViewElement::paintList()
{
    loadPicture();
    canvas_->clipTo(listArea_);
    canvas_->setFont({int8_t(fontSize()), foundation::FONT_UNDERLINE, 1});
    canvas_->setTextColor(ROW_COLOUR);
    engine::DictionaryIndex* list = index();
    int32_t y = listArea_.y;
    for (const Row& row : rows_) {
        // The background goes under the full width of the line, although the row's own rectangle
        // covers only its text.
        const Rect band{listArea_.x, y, listArea_.width, rowHeight_};
        fillListBackground(band);
        uint32_t length = 0;
        const uint8_t* key = list ? list->entryTextBytes(row.entry, length) : nullptr;
        if (key)
            canvas_->drawText(reinterpret_cast<const char*>(key), length, {row.rect.x, row.rect.y});
        y += rowHeight_;
    }
    // Fills what is left below the last row; when rows_ is empty this is the whole list area.
    fillListBackground({listArea_.x, y, listArea_.width, std::max(0, listArea_.bottom() - y)});
    canvas_->resetClip();
    if (!notFound_)
        return;
    ByteString first, second;
    resourceString(NOTHING_FOUND_TEXT, first);
    resourceString(EMPTY_FILTER_HINT, second);
    canvas_->setUiFont(1, int8_t(fontSize()));
    canvas_->setTextColor(BLACK);
    const int32_t line = canvas_->ascent() + canvas_->descent();
    const foundation::Size a = canvas_->textExtent(reinterpret_cast<const char*>(first.data()), first.length());
    const int32_t free = panel_.bottom() - listArea_.y;
    // A third of the spare height goes above the two lines: with 764 free and lines of 28, (764 -
    // 56) / 3 = 236. The maximum keeps the text from rising into the label when space is short.
    const int32_t y1 = listArea_.y + std::max(0, (free - 2 * line) / 3);
    canvas_->drawText(reinterpret_cast<const char*>(first.data()), first.length(), {panel_.centreX() - a.width / 2, y1});
    canvas_->setFont({int8_t(fontSize()), foundation::FONT_UNDERLINE, 1});
    canvas_->setTextColor(ROW_COLOUR);
    const foundation::Size b = canvas_->textExtent(reinterpret_cast<const char*>(second.data()), second.length());
    canvas_->drawText(reinterpret_cast<const char*>(second.data()), second.length(),
                      {panel_.centreX() - b.width / 2, y1 + line});
}

void IndexViewElement::paint(const foundation::Rect*)
{
    if (!shown_ || !canvas_)
        return;
    canvas_->beginDraw();
    canvas_->setPenColor(PAGE_COLOUR);
    canvas_->setFillColor(PAGE_COLOUR);
    canvas_->drawRect(panel_, true);
    canvas_->setUiFont(1, int8_t(fontSize()));
    canvas_->setTextColor(BLACK);
    canvas_->drawText(reinterpret_cast<const char*>(label_.data()), label_.length(), labelAt_);
    paintList();
    invertRow(state().selected);
    canvas_->endDraw();
}

// ---- Keys, pointer, commands ----

void IndexViewElement::nextPage()
{
    if (listEnded_ || rows_.empty() || !index())
        return;
    // The new page starts with the entry after the last one shown, so pages do not overlap. In the
    // filtered stage the next number, 41 after 40, need not be listed; buildRows replaces it with
    // one that is.
    engine::IndexPosition next = rows_.back().entry;
    if (stage_ == INDEX_STAGE_FILTERED) {
        next = index()->positionOf(index()->entryNumber(next) + 1);
        if (next.isNone())
            return;
    } else if (index()->moveBy(next, 1) != 0) {
        return;
    }
    state().top = next;
    buildRows();
    repaint();
}

bool IndexViewElement::previousPage()
{
    ListState& s = state();
    if (!s.index)
        return false;
    const engine::IndexPosition before = s.top;
    engine::IndexPosition p = s.top;
    if (stage_ == INDEX_STAGE_FILTERED) {
        if (!filterReader_)
            return false;
        uint32_t number = 0;
        const int32_t topNumber = std::max(s.index->entryNumber(s.top), 0);
        // Asks for a single number, rowsFit_ places back in the filter's list, as stepping through
        // the main index would count entries that the filter leaves out.
        if (filterReader_->readValuesAround(uint32_t(topNumber), uint8_t(filterTag_), &number, 1, -rowsFit_) == 1)
            p = s.index->positionOf(int32_t(number));
    } else if (s.index->moveBy(p, -std::max(rowsFit_, 1)) != 0) {
        // Fewer entries than a page lie before the top, so the list goes to its start, the same
        // position a fresh ListState has.
        p = engine::IndexPosition{1, 0};
    }
    // Already at the start: moveSelection uses this result to keep its selection when no page was
    // turned.
    if (p == before)
        return false;
    s.top = p;
    buildRows();
    repaint();
    return true;
}

void IndexViewElement::moveSelection(bool down)
{
    ListState& s = state();
    const int32_t count = int32_t(rows_.size());
    if (count == 0)
        return;
    // Moving past the last row turns the page and selects its first row. At the end of the index
    // the top does not change and the last row stays selected.
    if (down && s.selected == count - 1) {
        const engine::IndexPosition before = s.top;
        nextPage();
        if (!(s.top == before))
            s.selected = 0;
    } else if (!down && s.selected == 0) {
        if (previousPage())
            s.selected = -1;
    } else {
        int32_t next = s.selected;
        bool changedFromValid = false, changed = false;
        foundation::cycleIndex(down, s.selected, count, &next, &changedFromValid, &changed);
        s.selected = next;
    }
    repaint();
}

void IndexViewElement::backToFilterList()
{
    if (!canGoBack())
        return;
    // The reader belongs to the filter entry being left. Slot 0 was not touched meanwhile, so the
    // filter list returns with its old top, selection and text.
    filterReader_.reset();
    notFound_ = false;
    stage_ = INDEX_STAGE_FILTER_LIST;
    current_ = 0;
    showEditText();
    buildRows();
    repaint();
}

void IndexViewElement::readEditBox()
{
    if (!edit_.window)
        return;
    foundation::String typed;
    edit_.getText(typed);
    ListState& s = state();
    // Input that is not a known key also ends up here, so unchanged text must leave the selection
    // and the top alone.
    if (sameAnsiText(typed, s.text))
        return;
    s.selected = -1;
    s.text = typed;
    if (!s.index)
        return;
    const ByteString key = ansiBytes(typed);
    engine::IndexPosition found;
    const bool exact = s.index->find(key.data(), key.length(), found, true);
    if (!found.isNone())
        s.top = found;
    buildRows();
    // The first row is selected only for an exact match that is really listed: in the filtered
    // stage buildRows may have moved the top to another entry.
    if (exact && !rows_.empty() && rows_[0].entry == found)
        s.selected = 0;
    repaint();
}

bool IndexViewElement::onInput(foundation::InputEvent& event)
{
    if (editUpdating_)
        return true;
    // While the message is shown, any input tries to return to the filter list; a panel opened on
    // a filter entry has none and stays as it is.
    if (notFound_) {
        backToFilterList();
        return true;
    }
    switch (event.code) {
    case 0:
    case 4: nextPage(); break;
    case 1:
    case 5: previousPage(); break;
    case 2:
    case 29:
    case 30: moveSelection(false); break;
    case 3:
    case 28:
    case 31: moveSelection(true); break;
    case 13:
        // After closing the document or activating a row the panel may be gone, so nothing below
        // the switch may touch a member.
        if (canGoBack())
            backToFilterList();
        else
            view_.closeDocument(); // deletes the panel
        break;
    case 8: backToFilterList(); break;
    case 27: activate(state().selected); break;
    default: readEditBox(); break;
    }
    return true;
}

bool IndexViewElement::onPointerDown(const Point& p)
{
    if (notFound_ || !listArea_.contains(p))
        return true;
    ListState& s = state();
    s.selected = -1;
    pressed_ = true;
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].rect.contains(p)) {
            s.selected = int32_t(i);
            repaint();
            return true;
        }
    // No row was hit, so the later release must not activate anything. A press in the left half
    // pages back, one in the right half pages on.
    pressed_ = false;
    if (p.x < panel_.centreX())
        previousPage();
    else
        nextPage();
    repaint();
    return true;
}

bool IndexViewElement::onPointerMove(bool, const Point& p)
{
    ListState& s = state();
    // Sliding off the pressed row cancels it, and sliding back does not select it again.
    if (s.selected >= 0 && s.selected < int32_t(rows_.size()) && !rows_[size_t(s.selected)].rect.contains(p)) {
        s.selected = -1;
        repaint();
    }
    return true;
}

bool IndexViewElement::onPointerUp(const Point& p)
{
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (notFound_) {
        backToFilterList();
        return true;
    }
    ListState& s = state();
    // A row is activated only when it was pressed and the pointer is still on it; a row selected
    // with the keys needs its own press first.
    if (s.selected >= 0 && s.selected < int32_t(rows_.size()) && rows_[size_t(s.selected)].rect.contains(p)) {
        if (wasPressed)
            activate(s.selected); // may delete the panel
        return true;
    }
    if (s.selected != -1) {
        s.selected = -1;
        repaint();
    }
    return true;
}

void IndexViewElement::doCommand(int32_t command)
{
    if (command == 13)
        view_.increaseFont();
    else if (command == 14)
        view_.decreaseFont();
    else if (command == COMMAND_BACK_TO_FILTER_LIST)
        backToFilterList();
}

// ---- Activation ----

void IndexViewElement::activate(int32_t row)
{
    engine::DictionaryIndex* list = index();
    if (row < 0 || row >= int32_t(rows_.size()) || !list)
        return;
    auto reader = std::make_unique<engine::IndexEntryReader>(*list);
    engine::IndexPosition at = rows_[size_t(row)].entry;
    // For select, findTag and readValues a nonzero result means failure, while followEntryLink
    // returns true when there was a link to follow.
    if (!reader->valid() || reader->select(at))
        return;
    // An entry may only refer to another. The headword link is followed first, then the further
    // link from wherever that led, and the reader is moved to each new entry.
    for (uint8_t tag : {engine::INDEX_TAG_HEADWORD, TAG_FURTHER_LINK})
        if (reader->followEntryLink(at, tag) && reader->select(at))
            return;
    uint32_t length = 0, perEntry = 0, value = 0;
    if (stage_ == INDEX_STAGE_FILTER_LIST) {
        stage_ = INDEX_STAGE_FILTERED;
        states_[1].top = {1, 0};
        states_[1].selected = -1;
        states_[1].text.clear();
        current_ = 1;
        // Assumed until a value is read. If none is, filterReader_ stays empty, buildRows yields
        // no rows and paintList shows the two messages.
        notFound_ = true;
        if (!reader->findTag(uint8_t(filterTag_), length, perEntry) && !reader->readValues(&value, 1)) {
            // The reader is kept because buildRows and previousPage fetch the listed numbers from
            // it for as long as the filtered stage lasts.
            filterReader_ = std::move(reader);
            notFound_ = false;
            states_[1].top = states_[1].index ? states_[1].index->positionOf(int32_t(value)) : engine::IndexPosition();
        }
        showEditText();
        buildRows();
        repaint();
        return;
    }
    if (reader->findTag(TAG_POSITION, length, perEntry) || reader->readValues(&value, 1))
        return;
    const uint32_t position = value;
    engine::LibraryDocument* document = view_.currentDocument();
    uint32_t target = 0;
    ByteString title, description, location;
    // Another book is opened only if the entry names a target and the document has texts for it;
    // otherwise the position is taken to be in the open book.
    const bool elsewhere = document && !reader->findTag(TAG_TARGET_ENTRY, length, perEntry) &&
                           !reader->readValues(&target, 1) &&
                           document->indexEntryTexts(int32_t(target), title, description);
    // The reader reads the panel's index: it goes before the panel may.
    reader.reset();
    if (!elsewhere) {
        view_.gotoPosition(position); // may delete the panel
        return;
    }
    document->indexEntryData(nullptr, 0, int32_t(target), location);
    // A copy, because opening the target may replace the document this location belongs to.
    const engine::Location base = document->location;
    openIndexTarget(view_, controller_, base, location, title, description, position);
}

// ---- Saved state ----

bool IndexViewElement::saveState(foundation::ByteStream& out)
{
    const ListState& s = states_[preselected_ ? 1 : 0];
    IndexViewPlace place;
    place.codePage = isKnownTextCodePage(s.text.codePage()) ? s.text.codePage() : foundation::ansiCodePage();
    if (s.text.byteLength())
        place.text.assign(s.text.data(), s.text.data() + s.text.byteLength());
    place.selected = s.selected;
    place.top = s.top;
    return writeIndexViewPlace(place, out);
}

bool IndexViewElement::restoreState(foundation::ByteStream& in)
{
    // Needed before reading: the saved selection is checked against rowsFit_, which may not have
    // been worked out yet.
    layoutPanel();
    IndexViewPlace place;
    if (!readIndexViewPlace(in, rowsFit_, place))
        return false;
    // The place saved is that of the filter list unless the panel was
    // opened on a filter entry.
    if (!preselected_ && stage_ == INDEX_STAGE_FILTERED) {
        filterReader_.reset();
        notFound_ = false;
        stage_ = INDEX_STAGE_FILTER_LIST;
    }
    current_ = preselected_ ? 1 : 0;
    ListState& s = state();
    s.text.assign(place.text.data(), uint32_t(place.text.size()), place.codePage);
    s.selected = place.selected;
    s.top = place.top;
    showEditText();
    // Lays the rows out from the restored top and drops the selection if the list is now shorter.
    buildRows();
    repaint();
    return true;
}

} // namespace reader
