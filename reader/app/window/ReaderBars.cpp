/*
 * Chooses which bars a reader window shows for the current presentation and answers what the bars
 * ask about the book. present() records the choice in buttons_ and progressUsed_; setShown()
 * combines it with a shown or hidden state, so hiding the bars does not lose the choice. The bars'
 * queries and commands are passed on to the controller or to its view, preferences and program
 * files. Those last three may be null: a query then gets a fallback value and a view command does
 * nothing.
 */
#include "reader/app/window/ReaderBars.h"

#include "reader/app/commands/CommandLink.h"

#include "foundation/palm/PalmDatabase.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/stores/AppFiles.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/library/LibraryDocument.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace reader {

namespace {
constexpr int32_t BOOK_DOCUMENT = 1;
constexpr int32_t CLOSE_STRIP_PICTURE = 24;
} // namespace

// The bars receive this object as their host while it is still being built. controller_ is
// declared ahead of them and so is set first; buttons_ and progressUsed_ are declared after them
// and have no value yet at that point.
ReaderBars::ReaderBars(ReaderController& controller)
    : controller_(controller), buttonBar(this), progressBar(this), closeStrip(this)
{
}

void ReaderBars::present(int32_t presentation, bool allowed)
{
    // Cleared first, so that bars which are not allowed, or whose setup fails below, leave no
    // button bar recorded from the previous presentation.
    buttons_ = Buttons::NONE;
    progressUsed_ = presentation == PRESENTATION_PAGES;
    if (allowed) {
        switch (presentation) {
        case engine::PAGE_LIBRARY:
        case engine::PAGE_BOOKMARKS:
        case engine::PAGE_ABOUT:
            break;
        case PRESENTATION_INDEX: {
            foundation::RefPtr<foundation::LinkValue> close(
                new foundation::LinkValue(foundation::LINK_SCRIPT, foundation::LINK_FROM_GENERATED));
            close->target = foundation::ByteString::fromCString("document.close()");
            // Recorded only when the setup succeeds; otherwise buttons_ stays NONE and setShown()
            // keeps the strip hidden.
            if (closeStrip.setUp(CLOSE_STRIP_PICTURE, close))
                buttons_ = Buttons::CLOSE_STRIP;
            break;
        }
        case PRESENTATION_PICTURE:
            if (buttonBar.setButtons(ButtonBar::PICTURE_DOCUMENT))
                buttons_ = Buttons::PICTURE;
            break;
        default:
            if (buttonBar.setButtons(BOOK_DOCUMENT))
                buttons_ = Buttons::BOOK;
            break;
        }
    }
    // Applies the new choice at once under the controller's current setting: bars that were hidden
    // stay hidden when the presentation changes.
    setShown(controller_.barsShown != 0);
}

// The book and picture buttons share buttonBar, so either value shows it. With PICTURE and shown
// true, buttonBar appears and closeStrip is hidden; with shown false all three bars are hidden,
// yet buttons_ keeps PICTURE for the next call.
void ReaderBars::setShown(bool shown)
{
    buttonBar.setVisible(shown && (buttons_ == Buttons::BOOK || buttons_ == Buttons::PICTURE));
    closeStrip.setVisible(shown && buttons_ == Buttons::CLOSE_STRIP);
    progressBar.setVisible(shown && progressUsed_);
}

void ReaderBars::refresh()
{
    buttonBar.refresh();
    progressBar.refresh();
}

foundation::Canvas* ReaderBars::canvas()
{
    return controller_.canvas;
}

int32_t ReaderBars::fontBase()
{
    return controller_.preferences ? controller_.preferences->fontBase : 24;
}

foundation::Color ReaderBars::backgroundColor()
{
    return controller_.preferences ? controller_.preferences->backgroundColour() : foundation::Color{0xFFFFFF};
}

foundation::Color ReaderBars::linkColor()
{
    return controller_.preferences ? controller_.preferences->linkColour() : foundation::Color{0x800000};
}

// Returns null for a negative number, missing program files or an unusable entry, and then leaves
// length untouched.
const uint8_t* ReaderBars::libraryPicture(int32_t n, size_t& length)
{
    if (!controller_.appFiles || n < 0)
        return nullptr;
    uint32_t size = 0;
    const uint8_t* bytes = controller_.appFiles->images.entry(uint32_t(n), &size, foundation::pdbTag("PICT"));
    // An entry smaller than its type field would make the unsigned subtraction below wrap to a
    // huge length.
    if (!bytes || size < foundation::REZ_TYPE_SIZE)
        return nullptr;
    length = size - foundation::REZ_TYPE_SIZE; // the entry's size counts its type
    return bytes;
}

std::string ReaderBars::text(int32_t n)
{
    foundation::String s;
    if (!controller_.appFiles || n < 0 || !controller_.appFiles->strings.loadString(s, uint32_t(n)))
        return {};
    // The bytes are copied by length and without conversion, so the result outlives the local
    // string.
    return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
}

void ReaderBars::showTextPopup(const std::string& text, const foundation::Point& at)
{
    controller_.showTextPopup(text, 0, at);
}

void ReaderBars::runMenuCommand(int32_t command)
{
    controller_.runMenuCommand(command);
}

void ReaderBars::navigate(const foundation::ByteString& location)
{
    if (controller_.view)
        controller_.view->navigate(location);
}

void ReaderBars::runCommandLink(const foundation::ByteString& link)
{
    // Runs with the same generated origin that present() gives the close strip's link.
    if (controller_.view)
        runScript(*controller_.view, link, foundation::Point{}, foundation::LINK_FROM_GENERATED);
}

bool ReaderBars::viewCommandEnabled(int32_t command)
{
    // Forward and back are the history's.
    if (controller_.view && (command == COMMAND_FORWARD || command == COMMAND_BACK))
        return controller_.view->isCommandEnabled(command);
    // Other commands are asked of the element on show. Without a view, forward and back end up
    // here too; with no element the command counts as disabled.
    foundation::WindowElement* element = controller_.shownElement();
    return element && element->isCommandEnabled(command);
}

engine::DocumentSource* ReaderBars::source() const
{
    return controller_.view ? controller_.view->currentSource() : nullptr;
}

uint32_t ReaderBars::textLength()
{
    engine::DocumentSource* s = source();
    return s ? s->textLength() : 0;
}

std::string ReaderBars::documentTitle()
{
    foundation::ByteString title;
    if (!controller_.view || !controller_.view->title(title))
        return {};
    return std::string(title.view());
}

int32_t ReaderBars::pageCount()
{
    // Limited before the cast, since a count above INT32_MAX would turn negative: 3000000000 comes
    // back as 2147483647.
    return controller_.view ? int32_t(std::min<uint32_t>(controller_.view->pageCount(), INT32_MAX)) : 0;
}

int32_t ReaderBars::currentPage()
{
    return controller_.view ? controller_.view->currentPage() : 0;
}

uint32_t ReaderBars::currentPosition()
{
    // No page laid out yet: the start.
    const int64_t start = controller_.view ? controller_.view->currentPageStart() : -1;
    // The 64-bit start leaves room for -1 as no position. It becomes 0, and a start of 5000000000
    // is cut to 4294967295.
    return start > 0 ? uint32_t(std::min<int64_t>(start, UINT32_MAX)) : 0;
}

void ReaderBars::previousAnnotation()
{
    if (controller_.view)
        controller_.view->previousAnnotation();
}

void ReaderBars::nextAnnotation()
{
    if (controller_.view)
        controller_.view->nextAnnotation();
}

void ReaderBars::gotoAnnotation(uint32_t id)
{
    if (controller_.view)
        controller_.view->gotoAnnotation(id, true);
}

std::vector<BarAnnotation> ReaderBars::annotations()
{
    std::vector<BarAnnotation> out;
    foundation::AnnotationStore* store = controller_.view ? controller_.view->annotationStore() : nullptr;
    if (!store)
        return out;
    foundation::AnnotationCursor cursor;
    // The cursor carries the walk from one call to the next; a skipped annotation still advances
    // it, because nextAnnotation() sits in the loop header.
    for (uint32_t id = store->firstAnnotation(0, UINT32_MAX, cursor); id != foundation::RECORD_NONE;
         id = store->nextAnnotation(cursor)) {
        // The hidden places that links lead to are no ticks of their own.
        if (store->annotationKind(id) == foundation::ANNOTATION_LINK_TARGET)
            continue;
        uint32_t start = 0;
        // annotationPlace() answers true on failure. Such an annotation is left out, as start
        // would still be 0 and put a false tick at the beginning of the book.
        const bool placeFailed = store->annotationPlace(id, &start, nullptr, nullptr, nullptr, nullptr);
        if (!placeFailed)
            out.push_back({id, start});
    }
    return out;
}

void ReaderBars::gotoApproximatePosition(uint32_t position)
{
    if (controller_.view)
        controller_.view->gotoApproximatePosition(position);
}

void ReaderBars::refreshBars()
{
    controller_.refreshBars();
}

void ReaderBars::toggleBars()
{
    controller_.toggleBars();
}

} // namespace reader
