/*
 * Opens the popups and menus of one reader window and keeps the tracked ones in open_ until they
 * close. A popup is made, passed through track, and leaves the set when popupClosed is called for
 * it. The busy popup is held twice, in the set and in busyPopup, so both must be kept in step.
 * Canvas, sizes, strings and commands are fetched from the controller at the time of the call and
 * not stored here.
 */
#include "reader/app/ReaderPopups.h"

#include "reader/app/MessagePopups.h"
#include "reader/app/ReaderController.h"
#include "reader/app/ReaderPreferences.h"
#include "reader/app/ReaderView.h"

#include "foundation/stores/AppFiles.h"

namespace reader {

namespace {

// Equals PRESENTATION_PICTURE, the id ReaderView writes into the location of a document that shows
// a picture.
constexpr int32_t PICTURE_PRESENTATION = 12;

} // namespace

ReaderPopups::ReaderPopups(ReaderController& controller) : controller_(controller) {}

ReaderPopups::~ReaderPopups()
{
    // Deleting a popup calls popupClosed, which erases it from open_. That ends this loop, and it
    // is why no iterator is kept across the delete.
    while (!open_.empty())
        delete *open_.begin();
}

void ReaderPopups::prepareFor(int32_t presentationId)
{
    if (presentationId == PICTURE_PRESENTATION) {
        pictureMenu.preparePictureMenu();
    } else if (presentationId == 10 || presentationId == 7) {
        mainMenu.prepareMainMenu();
        navigationMenu.prepareNavigationMenu();
    }
}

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

PopupList* ReaderPopups::track(PopupList* popup)
{
    if (popup)
        open_.insert(popup);
    return popup;
}

void ReaderPopups::showTextPopup(const std::string& text, int32_t, const foundation::Point& at)
{
    if (canvas())
        track(reader::showTextPopup(this, text, at));
}

void ReaderPopups::showBusyLines(const std::vector<std::string>& lines, uint32_t flags)
{
    if (!canvas())
        return;
    // The old popup goes first; otherwise busyPopup would be overwritten while the earlier one
    // stayed open in the set.
    hideBusyMessage();
    busyPopup = track(showBusyPopup(this, lines, flags));
}

void ReaderPopups::showBusyMessage(int32_t textId)
{
    // An id without a string gives empty text, and then a busy popup already shown stays as it is.
    const std::string t = text(textId);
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
    // Negative ids are refused before the cast, which would turn -1 into 4294967295.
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
    return controller_.bounds;
}

int32_t ReaderPopups::textSize()
{
    return controller_.preferences ? controller_.preferences->fontSize : 24;
}

void ReaderPopups::followLink(foundation::LinkValue& link)
{
    // Text links open here; the other kinds wait for the link follower.
    if (link.kind == foundation::LINK_TEXT && controller_.view)
        controller_.view->navigate(link.target);
}

void ReaderPopups::popupClosed(PopupList* popup)
{
    open_.erase(popup);
    if (popup == busyPopup)
        busyPopup = nullptr;
}

} // namespace reader
