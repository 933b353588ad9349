// The reader's own context menus: drawn with a grey side band and "-"
// separators on top of everything, tracked with the pointer and the keys,
// closed by a choice, a press outside or the pointer wandering off.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace reader {

// What the menus ask of the controller and its view.
class PopupMenuHost {
public:
    virtual ~PopupMenuHost() = default;
    virtual foundation::Canvas* canvas() = 0;
    virtual int32_t fontBase() = 0;
    // Interface text n (Windows-1252); empty when missing.
    virtual std::string text(int32_t n) = 0;
    virtual void runMenuCommand(int32_t command) = 0;
    virtual int32_t guideCount() = 0;
    virtual std::string guideText(int32_t index) = 0;
    virtual void gotoGuide(int32_t index) = 0;
};

// True while the desktop manager's configuration key opens.
bool isDesktopManagerInstalled();

struct PopupMenuItem {
    static constexpr int32_t NO_COMMAND = 0xFFFFFF;
    std::string text;
    int32_t command = NO_COMMAND;
    int32_t index = -1; // a guide entry of the document, -1 otherwise

    bool isSeparator() const { return text == "-" && command == NO_COMMAND && index < 0; }
};

class PopupMenu : public foundation::WindowElement {
public:
    explicit PopupMenu(PopupMenuHost* host) : host_(host) {}
    ~PopupMenu() override;

    void prepareMainMenu();
    void prepareNavigationMenu();
    void preparePictureMenu();
    // {command, text id} pairs: NO_COMMAND gives a separator, text -1
    // skips the pair.
    void fill(const std::vector<std::pair<int32_t, int32_t>>& items);
    void addResourceItem(int32_t textId, int32_t command);
    void addItem(const std::string& text, int32_t command);
    void addGuideItem(const std::string& text, int32_t index);
    void measure();
    // False unless both are positive.
    bool size(int32_t& width, int32_t& height) const;

    // The top-left corner at the point, or the top-right one.
    bool show(const foundation::Point& at, bool alignLeft);
    bool hide();
    void choose(int32_t row);
    void paintRow(int32_t row, bool highlighted);
    // -1 outside the menu.
    int32_t rowAt(const foundation::Point& p) const;

    bool hitTest(const foundation::Point& p) override { return bounds_.contains(p); }
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    bool onInput(foundation::InputEvent& event) override;
    void paint(const foundation::Rect* dirty) override;
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override
    {
        out = available;
        return out;
    }
    int32_t depth() override { return -128; }

    // The button that opened the menu: the pointer may rest there.
    void setOpenerRect(const foundation::Rect& r) { openerRect_ = r; }
    const std::vector<PopupMenuItem>& items() const { return items_; }
    const foundation::Rect& bounds() const { return bounds_; }
    int32_t itemHeight() const { return itemHeight_; }
    int32_t highlighted() const { return highlighted_; }
    bool shown() const { return shown_; }

private:
    void clear() { items_.clear(); }
    void setFont(foundation::Canvas& c);
    void moveHighlight(int32_t step);
    void highlight(int32_t row);

    PopupMenuHost* host_;
    std::vector<PopupMenuItem> items_;
    bool shown_ = false;
    foundation::Rect bounds_;
    foundation::Rect openerRect_;
    int32_t itemHeight_ = 0;
    int32_t highlighted_ = -1;
    foundation::OffscreenBitmap saveUnder_;
};

} // namespace reader
