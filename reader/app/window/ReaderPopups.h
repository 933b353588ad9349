// The menus and message popups of one reader window and what they ask of
// its controller and view.
#pragma once

#include "reader/app/popups/PopupList.h"
#include "reader/app/popups/PopupMenu.h"

#include <set>
#include <string>
#include <vector>

namespace reader {

class DictionaryPopupList;
class ReaderController;

class ReaderPopups final : public PopupMenuHost, public PopupListHost {
public:
    explicit ReaderPopups(ReaderController& controller);
    // Closes the popups still open.
    ~ReaderPopups() override;
    ReaderPopups(const ReaderPopups&) = delete;
    ReaderPopups& operator=(const ReaderPopups&) = delete;

    // The picture menu for the picture viewer (12), the main and navigation
    // menus for a book or file (10) and the cart page (7).
    void prepareFor(int32_t presentationId);
    // Menu commands 23 (main), 24 (navigation) and 40 (picture) open their
    // menu below the button bar; the pointer may rest on the title or the
    // page field that opened it. False for other commands.
    bool openMenu(int32_t command, const foundation::Rect& bar, const foundation::Rect& title,
                  const foundation::Rect& pageField);

    // The mode (from a tip) changes nothing.
    void showTextPopup(const std::string& text, int32_t mode, const foundation::Point& at);
    // Nothing without the text.
    void showBusyMessage(int32_t textId);
    void showBusyMessageWith(int32_t textId, const std::vector<std::string>& arguments);
    void hideBusyMessage();

    foundation::Canvas* canvas() override;
    int32_t fontBase() override;
    std::string text(int32_t n) override;
    void runMenuCommand(int32_t command) override;
    // The guide entries of the document shown.
    int32_t guideCount() override;
    std::string guideText(int32_t i) override;
    // Follows the link of guide entry i.
    void gotoGuide(int32_t i) override;

    foundation::Rect viewRect() override;
    int32_t textSize() override;
    // Text, dictionary, position and index-entry links; the popup's corner
    // is where a further popup opens.
    void followLink(foundation::LinkValue& link) override;
    void popupClosed(PopupList* popup) override;
    // Index entry n of the dictionary at the location text: its text in a
    // popup at the point, or the dictionary opened at the entry's position.
    // The popup, null when none shows.
    DictionaryPopupList* openIndexEntryLink(int32_t entry, const foundation::ByteString& location, const foundation::Point& at);

    // Shows a popup made for this host; it is closed with the others.
    PopupList* present(PopupList* popup);
    // The popup shown last while it is open (null once it closed).
    PopupList* lastPresented() const { return lastPresented_; }

    PopupMenu mainMenu{this};
    PopupMenu navigationMenu{this};
    PopupMenu listMenu{this};
    PopupMenu pictureMenu{this};
    PopupList* busyPopup = nullptr;
    size_t openPopups() const { return open_.size(); }

private:
    PopupList* track(PopupList* popup);
    void showBusyLines(const std::vector<std::string>& lines, uint32_t flags);

    ReaderController& controller_;
    std::set<PopupList*> open_;
    foundation::Point lastCorner_; // of the popup closed last
    PopupList* lastPresented_ = nullptr;
};

} // namespace reader
