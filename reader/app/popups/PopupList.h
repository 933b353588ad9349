// The reader's small pop-up window for short texts: tips, wait and error
// messages and dictionary look-ups. It collects styled lines (some of them
// links), lays them out in a rectangle of pleasant proportions, wrapping
// words and eliding the middle with " [...]" when the text is too long,
// draws itself on a light yellow ground over the saved screen, lets the user
// pick a link by key or pointer, and closes on any other key or click.
// A shown popup owns itself: closing destroys it.
#pragma once

#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/core/RefCounted.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class DocumentSource;
class IndexEntryReader;
struct IndexPosition;
} // namespace engine

namespace reader {

class PopupList;

// A link that opens the dictionary at a word (and entry position).
constexpr int32_t LINK_DICTIONARY = 2;

// What a popup asks of the controller and its view.
class PopupListHost {
public:
    virtual ~PopupListHost() = default;
    virtual foundation::Canvas* canvas() = 0;
    // The view's rectangle: the popup stays inside it.
    virtual foundation::Rect viewRect() = 0;
    virtual int32_t textSize() = 0;
    // Interface text n (Windows-1252); empty when missing.
    virtual std::string text(int32_t n) = 0;
    // Runs a link of the popup after the popup is gone.
    virtual void followLink(foundation::LinkValue& link) = 0;
    // The popup is being destroyed.
    virtual void popupClosed(PopupList* /*popup*/) {}
};

enum PopupLineFlag : uint32_t {
    POPUP_BOLD = 0x01,
    POPUP_ITALIC = 0x02,
    POPUP_UNDERLINED = 0x04, // drawn in 0,0,132
    POPUP_KEPT = 0x10,       // beyond the budget, and shown when the middle is elided
    POPUP_RIGHT = 0x40,
    POPUP_CENTRED = 0x80,
};

class PopupList : public foundation::WindowElement {
public:
    struct Cursor {
        uint32_t line = 0;
        uint32_t offset = 0;
    };
    struct Piece {
        uint32_t line = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    struct OutputLine {
        Cursor first;
        int32_t width = 0;
        int32_t height = 0;
        bool kept = false;
        std::vector<Piece> pieces;
    };

    static constexpr const char* ELISION = " [...]";

    // Attached to the host's canvas, in front of every input handler, with
    // the pointer capture.
    explicit PopupList(PopupListHost* host);
    ~PopupList() override;

    // True when the caller should stop adding; an empty text adds nothing.
    bool addLine(const std::string& text, uint32_t flags, foundation::LinkValue* link);
    // The text ranges of a dictionary entry as styled lines; without tag 8
    // the ranges of tag 6 and a line that goes to the entry.
    void addEntryText(engine::DocumentSource* document, const std::string& word,
                      const engine::IndexPosition& entry, engine::IndexEntryReader& reader);
    // The title of the document, linked to the target in the dictionary.
    void addObjectLink(engine::DocumentSource* document, const std::string& target);
    // The line that opens the location and searches its index for the word.
    void addIndexSearchLink(const std::string& location, const std::string& word);

    // Lays out when not done yet, saves the screen once and paints.
    void show();
    // Destroys the popup.
    void close();

    // The next output line from the cursor at that width; false at the end.
    bool nextWrappedLine(Cursor& cursor, int32_t wrapWidth, OutputLine& out);
    void layout();

    void setCorner(const foundation::Point& p)
    {
        popup_.x = p.x;
        popup_.y = p.y;
    }
    void setCentred(bool centred) { centred_ = centred; }

    bool hitTest(const foundation::Point&) override { return true; }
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

    const foundation::Rect& rect() const { return popup_; }
    uint32_t lineCount() const { return uint32_t(lines_.size()); }
    const std::string& lineText(uint32_t i) const { return lines_[i].text; }
    uint32_t lineFlags(uint32_t i) const { return lines_[i].flags; }
    const std::vector<OutputLine>& shownLines() const { return shown_; }
    // The output line after which " [...]" stands, -1 when nothing is elided.
    int32_t elidedAfter() const { return elidedAfter_; }
    uint32_t hotspotCount() const { return uint32_t(hotspots_.size()); }
    const foundation::HitArea& hotspot(uint32_t i) const { return *hotspots_[i]; }
    int32_t selected() const { return selected_; }
    int32_t averageCharArea() const { return averageArea_; }

protected:
    // Interface text n of the fillers.
    virtual std::string resourceText(int32_t n) { return host_->text(n); }

private:
    struct Line {
        std::string text;
        uint32_t flags = 0;
        int32_t hotspot = -1;
    };

    foundation::FontSpec fontOf(uint32_t flags) const;
    foundation::Size measure(uint32_t line, uint32_t offset, uint32_t length);
    int32_t hotspotAt(const foundation::Point& p) const;
    void select(int32_t index);
    void activate(int32_t index);
    void drawLine(const OutputLine& line, int32_t y, bool elideAfter);
    void addHotspotRect(int32_t hotspot, const foundation::Rect& r);
    void buildHotspots();

    PopupListHost* host_;
    foundation::Canvas* canvas_;
    std::vector<Line> lines_;
    std::vector<std::unique_ptr<foundation::HitArea>> hotspots_;
    std::vector<std::vector<foundation::Rect>> hotspotRects_;
    foundation::Rect available_;
    foundation::Rect popup_;
    foundation::Size elisionSize_;
    std::vector<OutputLine> shown_;
    int32_t elidedAfter_ = -1;
    int32_t rowHeight_ = 0;
    int32_t selected_ = -1;
    int64_t estimate_ = 0;
    int32_t averageArea_ = 1;
    foundation::OffscreenBitmap saveUnder_;
    bool laidOut_ = false;
    bool hotspotsBuilt_ = false;
    bool saved_ = false;
    bool pressed_ = false;
    bool closing_ = false;
    bool centred_ = false;
};

} // namespace reader
