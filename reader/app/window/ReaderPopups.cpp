/*
 * Opens the menus, text popups, busy messages and dictionary entries of a reader window and keeps
 * track of the popups that are open. track() enters a popup in open_, and popupClosed(), which a
 * popup calls when it is deleted, takes it out again and drops the other pointers to it. The
 * position of the last closed popup is kept for the next link followed. What popups need to know
 * about the book or the settings is fetched through the controller.
 */
#include "reader/app/window/ReaderPopups.h"

#include "reader/app/popups/MessagePopups.h"
#include "reader/app/commands/ReaderController.h"
#include "reader/app/window/ReaderPreferences.h"
#include "reader/app/view/ReaderView.h"

#include "reader/app/commands/CommandRecord.h"
#include "reader/app/popups/DictionaryPopupList.h"
#include "reader/app/commands/LinkFollower.h"

#include "foundation/stores/AppFiles.h"
#include "reader/engine/decode/DocumentSource.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "reader/engine/library/DocumentLibrary.h"

#include <string>

namespace reader {

namespace {

// These tags decide what openIndexEntryLink() does: either range tag makes it show a popup, and
// the position tag is looked at only when both are absent.
constexpr uint8_t TAG_POSITION = 1;
constexpr uint8_t TAG_TEXT_RANGES = 8;
constexpr uint8_t TAG_MORE_RANGES = 6;

// Opens the location at a text position.
bool openAt(FrameView& view, engine::Location& where, uint32_t position)
{
    return view.open(where, CommandRecord::openAtPosition(position));
}

} // namespace

ReaderPopups::ReaderPopups(ReaderController& controller) : controller_(controller) {}

ReaderPopups::~ReaderPopups()
{
    // Each delete takes the popup out of open_ through popupClosed(), which is what ends the loop.
    // An iterator held across the delete would be left pointing at an erased element.
    while (!open_.empty())
        delete *open_.begin();
}

// For other presentations the menus stay as they were last prepared.
void ReaderPopups::prepareFor(int32_t presentationId)
{
    if (presentationId == PRESENTATION_PICTURE) {
        pictureMenu.preparePictureMenu();
    } else if (presentationId == 10 || presentationId == 7) {
        mainMenu.prepareMainMenu();
        navigationMenu.prepareNavigationMenu();
    }
}

// Menus open along the lower edge of the bar. For a bar at 0, 0 that is 600 wide and 40 high, the
// main or picture menu gets the point 0, 40 and the navigation menu 600, 40. False means the
// command opens no menu.
bool ReaderPopups::openMenu(int32_t command, const foundation::Rect& bar, const foundation::Rect& title,
                            const foundation::Rect& pageField)
{
    switch (command) {
    case 23:
    case 40: {
        PopupMenu& menu = command == 23 ? mainMenu : pictureMenu;
        menu.setOpenerRect(title);
        menu.show({bar.x, bar.bottom()}, true);
        return true;
    }
    case 24:
        navigationMenu.setOpenerRect(pageField);
        navigationMenu.show({bar.right(), bar.bottom()}, false);
        return true;
    default: return false;
    }
}

// Null passes straight through, so the result of a function that may make no popup can be handed
// in directly.
PopupList* ReaderPopups::track(PopupList* popup)
{
    if (popup) {
        open_.insert(popup);
        lastPresented_ = popup;
    }
    return popup;
}

PopupList* ReaderPopups::present(PopupList* popup)
{
    if (!popup)
        return nullptr;
    // Tracked before it is shown, so open_ and lastPresented_ already hold the popup while show()
    // runs.
    track(popup)->show();
    return popup;
}

void ReaderPopups::showTextPopup(const std::string& text, int32_t, const foundation::Point& at)
{
    // The qualifier is needed because this method hides the free function of the same name.
    if (canvas())
        track(reader::showTextPopup(this, text, at));
}

void ReaderPopups::showBusyLines(const std::vector<std::string>& lines, uint32_t flags)
{
    if (!canvas())
        return;
    // Only one busy message is kept. Without this, busyPopup would be overwritten and the earlier
    // popup could no longer be closed by hideBusyMessage().
    hideBusyMessage();
    busyPopup = track(showBusyPopup(this, lines, flags));
}

void ReaderPopups::showBusyMessage(int32_t textId)
{
    const std::string t = text(textId);
    // A text that cannot be loaded comes back empty; then nothing is shown and an earlier message
    // stays up.
    if (!t.empty())
        showBusyLines({t}, POPUP_CENTRED);
}

void ReaderPopups::showBusyMessageWith(int32_t textId, const std::vector<std::string>& arguments)
{
    showBusyLines(busyMessageLines(text(textId), arguments), 0);
}

void ReaderPopups::hideBusyMessage()
{
    delete busyPopup; // forgets it through popupClosed
    busyPopup = nullptr;
}

foundation::Canvas* ReaderPopups::canvas()
{
    return controller_.canvas;
}

int32_t ReaderPopups::fontBase()
{
    return controller_.preferences ? controller_.preferences->fontBase : 24;
}

std::string ReaderPopups::text(int32_t n)
{
    foundation::String s;
    if (!controller_.appFiles || n < 0 || !controller_.appFiles->strings.loadString(s, uint32_t(n)))
        return {};
    return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
}

void ReaderPopups::runMenuCommand(int32_t command)
{
    controller_.runMenuCommand(command);
}

foundation::Rect ReaderPopups::viewRect()
{
    // The page's rectangle once the view is arranged, else the window's.
    if (controller_.view && !controller_.view->bounds().isEmpty())
        return controller_.view->bounds();
    return controller_.bounds;
}

int32_t ReaderPopups::textSize()
{
    return controller_.preferences ? controller_.preferences->fontSize : 24;
}

int32_t ReaderPopups::guideCount()
{
    return controller_.view ? controller_.view->guideCount() : 0;
}

std::string ReaderPopups::guideText(int32_t i)
{
    foundation::ByteString text;
    if (!controller_.view || !controller_.view->guideText(i, text))
        return {};
    return std::string(text.view());
}

void ReaderPopups::gotoGuide(int32_t i)
{
    if (controller_.view)
        controller_.view->gotoGuide(i);
}

void ReaderPopups::followLink(foundation::LinkValue& link)
{
    // A further popup opens where the one followed stood.
    if (controller_.view)
        reader::followLink(*controller_.view, &link, lastCorner_);
}

// Returns the popup if the entry has text. Null covers both a failure and an entry that only led
// to a position in the book, so it does not tell the two apart.
DictionaryPopupList* ReaderPopups::openIndexEntryLink(int32_t entry, const foundation::ByteString& location,
                                                     const foundation::Point& at)
{
    FrameView* view = controller_.view;
    engine::Location where;
    if (!view || !controller_.library || !where.parseText(location))
        return nullptr;
    // The location is looked up with the view's current location alongside it.
    foundation::RefPtr<engine::LibraryDocument> document = controller_.library->find(where, view->currentLocation());
    engine::DocumentSource* source = document ? document->source() : nullptr;
    if (!source)
        return nullptr;
    int32_t master = -1;
    std::unique_ptr<engine::DictionaryIndex> index = document->openIndex(0, master);
    if (!index)
        return nullptr;
    engine::IndexEntryReader reader(*index);
    const engine::IndexPosition position = index->positionOf(entry);
    // select() answers true on failure, as do findTag() and readValues() below, hence their
    // negations.
    if (position.isNone() || !reader.valid() || reader.select(position))
        return nullptr;
    uint32_t length = 0, per = 0;
    const bool hasText = !reader.findTag(TAG_TEXT_RANGES, length, per) || !reader.findTag(TAG_MORE_RANGES, length, per);
    if (hasText) {
        // Tested only on this branch, since opening a position needs no popup.
        if (!canvas())
            return nullptr;
        const std::string text(location.view());
        auto* popup = new DictionaryPopupList(this, controller_.appFiles);
        popup->addEntryText(source, text, position, reader);
        popup->addObjectLink(source, text);
        popup->setCorner(at);
        popup->setDocument(document.get());
        track(popup)->show();
        return popup;
    }
    uint32_t target = 0;
    // Opens the view only when the tag is present and its one value could be read; otherwise the
    // page stays where it is.
    if (!reader.findTag(TAG_POSITION, length, per) && !reader.readValues(&target, 1))
        openAt(*view, where, target);
    return nullptr;
}

// Does not delete the popup, which must still be intact enough here for rect() to be read.
void ReaderPopups::popupClosed(PopupList* popup)
{
    open_.erase(popup);
    if (popup == lastPresented_)
        lastPresented_ = nullptr;
    // followLink() passes this corner on: after a popup at 120, 80 closes, the next link is
    // followed with that point.
    lastCorner_ = {popup->rect().x, popup->rect().y};
    if (popup == busyPopup)
        busyPopup = nullptr;
}

} // namespace reader
