// The titles tab: the store's titles with their sizes under a first row
// that stands for the reader's own titles, buttons to add, delete and
// refresh, the device status line, the selected title and the animated
// send button.
#pragma once

#include "desktop/TitleStore.h"
#include "desktop/ui/BitmapButton.h"
#include "desktop/ui/CorvaneText.h"
#include "desktop/ui/FadeButton.h"
#include "desktop/ui/Marquee.h"
#include "desktop/ui/Wnd.h"
#include "platform/controls/ControlTypes.h"
#include "platform/controls/ImageList.h"

#include <functional>
#include <optional>
#include <string>

namespace desktop {

class CMainFrame;

inline constexpr int SEND_BUTTON_ID = 142;
inline constexpr int ADD_BUTTON_ID = 144;
inline constexpr int REFRESH_BUTTON_ID = 146;
inline constexpr int DELETE_BUTTON_ID = 148;
inline constexpr int STATUS_LINE_ID = 77777;
inline constexpr int TITLE_LIST_ID = 108;
inline constexpr int READER_ROW = -1;
inline constexpr const char* READER_ROW_TEXT = "Titles for the Inkvale Reader";
inline constexpr const char* READER_KEY = "SOFTWARE\\InkvaleHouse\\Inkvale Reader";
inline constexpr const char* READER_SEND_ARGUMENT = "/sendtopda=quillox";

class CWndBooks : public CWnd {
public:
    explicit CWndBooks(CMainFrame& frame);

    void SetStatus(const std::string& text);
    void FillList();
    void AddRow(const std::string& text, int image, int index, int64_t size);
    // False when no row is selected; the record is copied for index >= 0.
    bool GetSelectedTitle(int* index, TitleEntry* entry) const;
    bool IsLinkReady() const;
    void SendReaderTitles();
    // The tooltip text of a tool window; null when it has none.
    const char* ToolTipText(platform::HWND tool);

    void OnSend();
    void OnAdd();
    void OnDelete();
    void OnRefresh();
    void OnSelChanged();
    void OnListKeyDown(int key);

    CQvbFile& Store() { return store_; }
    CFadeButton& SendButton() { return send_; }
    CCorvaneMarquee& StatusLine() { return status_; }
    CCorvaneText& SelectionLabel() { return selection_; }
    platform::HWND List() const { return list_; }
    // A ".prc" picked in the add dialog goes to the reader through this
    // (true when it went); unset, nothing is a book for the reader.
    std::function<bool(const std::string&)> sendPrcToReader;

protected:
    platform::LRESULT WindowProc(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam) override;

private:
    int OnCreate();
    void Rebuild();
    static platform::LRESULT listProc(platform::HWND, platform::UINT, platform::WPARAM, platform::LPARAM);

    CMainFrame& frame_;
    CQvbFile store_;
    CFadeButton send_;
    CCorvaneMarquee status_;
    CCorvaneText statusCaption_, selectionCaption_, selection_;
    CMyBitmapButton add_, delete_, refresh_;
    platform::HWND list_ = nullptr;
    platform::HWND toolTips_ = nullptr;
    platform::WNDPROC listBase_ = nullptr;
    std::shared_ptr<platform::Bitmap> background_;
    platform::HBRUSH whiteBrush_ = nullptr;
    platform::HIMAGELIST images_ = nullptr;
    std::string tipBuffer_;
};

// The "Size" cell of a title: bytes / 1000 followed by "KB".
std::string SizeText(int64_t bytes);

} // namespace desktop
