// The manager's only top-level window: a fixed 480 x 480 frame with the
// bitmap tab strip, the four tab windows and the status bar. It starts the
// device link when it is created and turns every status code of the link
// into the status line, the send button, the progress pane, the databank
// tab and the outcome boxes.
#pragma once

#include "desktop/LinkSession.h"
#include "desktop/ui/CorvaneTab.h"
#include "desktop/ui/StatusBar.h"
#include "desktop/ui/TabWindows.h"
#include "desktop/ui/WndBooks.h"
#include "desktop/ui/Wnd.h"

#include <cstdint>
#include <string>

namespace desktop {

inline constexpr int FRAME_SIZE = 480;
inline constexpr const char* MANAGER_CAPTION = "QUILLOX Desktop Manager";
// A title file whose path holds this the reader wrote for sending at once.
inline constexpr const char* HANDOFF_MARKER = "m_tmpInkvale Reader";
// Titles go to the card in blocks of this many bytes.
inline constexpr uint32_t TITLE_BLOCK = 16384;

// The frame's fixed texts.
namespace texts {
inline constexpr const char* GETTING_INFO = "Getting information from your QUILLOX Expansion Card.";
inline constexpr const char* FOUND = "QUILLOX Expansion Card found";
inline constexpr const char* NOT_FOUND = "No QUILLOX Expansion Card found. Please check that your handheld device is "
                                         "connected to your computer and the QUILLOX Expansion Card is in your "
                                         "handheld device.  See Help for further information.";
inline constexpr const char* LOW_POWER = "You do not have sufficient power. Please connect the AC adapter or replace "
                                         "the batteries in your handheld. See Help for further information.";
inline constexpr const char* NO_PORT = "You have no COM ports available.  Please refer to your computer "
                                       "documentation on how to make a COM port available.";
inline constexpr const char* WRITTEN = "The selected title was written to your QUILLOX Expansion Card successfully.  "
                                       "To see your title, disconnect your handheld device and press the <CARD> "
                                       "key.  Your title will be displayed in the Card Menu.";
inline constexpr const char* NOT_WRITTEN = "The selected title was not written to your QUILLOX Expansion Card "
                                           "successfully. Please check your connections and try again.";
inline constexpr const char* BACKED_UP = "Your Databank has been backed up successfully.";
inline constexpr const char* BACKUP_FAILED = "The Backup of your Databank was unsuccessful.  Please check your "
                                             "connections and try again.";
inline constexpr const char* RESTORED = "Your Databank has been restored successfully.";
inline constexpr const char* RESTORE_FAILED = "The Restore of your Databank was unsuccessful.  Please check your "
                                              "connections and try again.";
inline constexpr const char* ERASED = "Your QUILLOX Expansion Card was erased successfully.";
inline constexpr const char* NOT_ERASED = "Your QUILLOX Expansion Card was not erased successfully. Please check "
                                          "your connections and try again.";
inline constexpr const char* BLANK = "Your QUILLOX Expansion Card is blank";
inline constexpr const char* CONTAINS = "Your QUILLOX Expansion Card contains: ";
inline constexpr const char* READER_TITLE = "Inkvale Reader Title";
inline constexpr const char* SENDING = "Sending selected title to your QUILLOX Expansion Card";
inline constexpr const char* SEARCHING = "Searching for your QUILLOX Expansion Card.";
inline constexpr const char* BUSY = "Your QUILLOX Expansion Card is busy. Please wait for the operation to complete. ";
} // namespace texts

class CMainFrame : public CWnd {
public:
    explicit CMainFrame(CComThread& link);
    ~CMainFrame() override;

    // Creates the frame, hidden, at a screen position.
    bool CreateFrame(int x, int y);

    void EnableSend(bool on);
    void ShowCardInfo();

    CComThread& Link() { return link_; }
    CWndBooks& Books() { return books_; }
    CWndDataBank& DataBank() { return dataBank_; }
    CMyStatusBar& StatusBar() { return statusBar_; }
    CCorvaneTabCtrl& TabStrip() { return tabs_; }
    CWnd& TabWindow(int index);
    int CurrentTab() const { return current_; }
    // Whether the end of the window ends the thread's message loop.
    bool quitOnDestroy = true;

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;
    // A file handed over by a second start: a book goes to the reader, a
    // title file into the store, the reader's hand-off to the card.
    virtual platform::LRESULT OnCopyData(platform::WPARAM wParam, platform::LPARAM lParam);

private:
    int OnCreate();
    void OnTabNotify();
    void OnLinkStatus(platform::WPARAM wParam, platform::LPARAM lParam);
    void Box(const char* text, unsigned icon);

    CComThread& link_;
    CWndBooks books_;
    CWndWeb web_;
    CWndHelp help_;
    CWndDataBank dataBank_;
    CMyStatusBar statusBar_;
    CCorvaneTabCtrl tabs_;
    int current_ = 0;
    // The card's information as it was when it last arrived (codes 4 and 5),
    // never the buffer a library thread may be filling.
    uint8_t info_[DEVICE_INFO_SIZE] = {};
};

// Why the link cannot start an operation now (no card, still searching,
// busy, low power), null when it can.
const char* LinkRefusal(const CComThread& link);

// The text after the last "." of the path's file name; "" when none.
std::string FileExtension(const std::string& path);
// Deletes every plain file matching "*.lst" in the folder (the store, where
// the reader leaves its lists beside its hand-offs).
void DeleteTitleLists(const std::string& folder);

// The model and the title the card's information record holds.
std::string CardModel(const uint8_t* info);
std::string CardTitle(const uint8_t* info);
// The status line for a card title against the store's records, in list
// order: the first record whose file name starts like the title.
std::string CardContentText(const std::string& cardTitle, const std::vector<TitleEntry>& titles);

} // namespace desktop
