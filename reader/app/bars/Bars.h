// The bars around the page: the button bar at the top (title, command
// buttons, page number) and the reading-progress bar at the bottom. Both dock
// at one edge of the controller's area and hand the rest to the page.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/geometry/Geometry.h"
#include "foundation/geometry/HitArea.h"
#include "foundation/geometry/LinkValue.h"
#include "foundation/ui/Canvas.h"
#include "foundation/ui/WindowElement.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace reader {

struct BarAnnotation {
    uint32_t id = 0;
    uint32_t position = 0;
};

// What the bars ask of the reader controller and its view.
class BarHost {
public:
    virtual ~BarHost() = default;
    virtual foundation::Canvas* canvas() = 0;
    virtual int32_t fontBase() = 0;
    virtual foundation::Color backgroundColor() = 0;
    virtual foundation::Color linkColor() = 0;
    // The bytes of library picture n; null when the store has none.
    virtual const uint8_t* libraryPicture(int32_t n, size_t& length) = 0;
    // Interface text n (Windows-1252); empty when missing.
    virtual std::string text(int32_t n) = 0;
    virtual void runMenuCommand(int32_t command) = 0;
    virtual void showTextPopup(const std::string& text, const foundation::Point& at) = 0;
    virtual void navigate(const foundation::ByteString& location) = 0;
    virtual void runCommandLink(const foundation::ByteString& link) = 0;

    // The document shown by the view.
    virtual bool viewCommandEnabled(int32_t command) = 0;
    virtual std::string documentTitle() = 0;
    virtual int32_t pageCount() = 0;
    virtual int32_t currentPage() = 0;
    virtual uint32_t textLength() = 0;
    virtual uint32_t currentPosition() = 0;
    // In store order.
    virtual std::vector<BarAnnotation> annotations() = 0;
    virtual void previousAnnotation() = 0;
    virtual void nextAnnotation() = 0;
    virtual void gotoAnnotation(uint32_t id) = 0;
    virtual void gotoApproximatePosition(uint32_t position) = 0;
};

// A library picture kept as the raw bytes the canvas draws, with its size.
struct BarPicture {
    const uint8_t* data = nullptr;
    size_t length = 0;
    foundation::Size size;

    // False when the store has no usable picture n.
    bool load(BarHost& host, int32_t n);
    bool present() const { return data != nullptr; }
};

class Bar : public foundation::WindowElement {
public:
    enum Side : int32_t { TOP = 0, LEFT = 1, BOTTOM = 2, RIGHT = 3 };

    explicit Bar(BarHost* host);

    void setSide(Side side) { side_ = side; }
    Side side() const { return side_; }
    void setVisible(bool on) { visible_ = on; }
    bool isVisible() const { return visible_; }
    const foundation::Rect& rect() const { return rect_; }
    const foundation::Rect& hitRect() const { return hitRect_; }
    // False when the library has no such picture; the old one is dropped.
    bool setBackgroundPicture(int32_t n);
    void setLinks(std::shared_ptr<foundation::HitAreaList> links) { links_ = std::move(links); }

    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;
    bool hitTest(const foundation::Point& p) override { return visible_ && hitRect_.contains(p); }
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    void paint(const foundation::Rect* dirty) override;
    int32_t depth() override { return 10; }

    void paintBackground(const foundation::Rect& r);

protected:
    virtual int32_t thickness();
    virtual int32_t extraHitDepth() { return 0; }
    void fillRect(const foundation::Rect& r, foundation::Color c);
    void outline(const foundation::Rect& r);

    BarHost* host_;
    foundation::Canvas* canvas_;
    foundation::Rect rect_;
    foundation::Rect hitRect_;
    bool visible_ = false;
    Side side_ = TOP;
    std::shared_ptr<foundation::HitAreaList> links_;
    foundation::RefPtr<foundation::LinkValue> pressedLink_;
    BarPicture background_;
};

class ButtonBar : public Bar {
public:
    static constexpr int32_t HIT_PAGE_FIELD = 100;
    static constexpr int32_t HIT_TITLE = 101;
    static constexpr int32_t PICTURE_DOCUMENT = 12;

    struct Button {
        foundation::Rect rect;
        BarPicture picture;
        int32_t command = 0;
    };

    explicit ButtonBar(BarHost* host);

    // False when a picture is missing (the buttons before it stay).
    bool setButtons(int32_t documentKind);
    // Repaints what may have changed since the last paint.
    void refresh();

    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    void paint(const foundation::Rect* dirty) override;

    // The library picture of a menu command; 0 for none.
    static int32_t pictureOf(int32_t command);

    void layout();
    int32_t hit(const foundation::Point& p);
    bool pictureMode() const { return pictureMode_; }
    int32_t digitCount() const { return digitCount_; }
    const foundation::Rect& pageField() const { return pageField_; }
    const foundation::Rect& titleArea() const { return titleArea_; }
    int32_t titleWidth() const { return titleWidth_; }
    const std::vector<Button>& buttons() const { return buttons_; }
    bool buttonEnabled(const Button& b);
    // The title as drawn: shortened with the ellipsis until it fits.
    std::string fittedTitle();

protected:
    int32_t thickness() override;

private:
    void selectFont();
    int32_t textWidth(const std::string& s);
    int32_t titleTextWidth_ = 0;
    foundation::Rect partRect(int32_t part);
    void paintParts(bool withTitle, bool eraseButtons);
    int32_t neededDigits();

    bool pictureMode_ = false;
    bool laidOut_ = false;
    foundation::Rect laidOutFor_;
    int32_t digitCount_ = 0;
    foundation::Rect titleArea_;
    int32_t titleWidth_ = 0;
    foundation::Rect pageField_;
    int32_t pageTextWidth_ = 0;
    BarPicture arrow_;
    std::vector<Button> buttons_;
    int32_t pressed_ = -1;
    int32_t hovered_ = -1;
};

// The close strip above an index view: a picture across the top whose one
// default link (no link areas) answers a click anywhere on it.
class LinkBar final : public Bar {
public:
    explicit LinkBar(BarHost* host) : Bar(host) { setSide(TOP); }
    // False when the picture is missing.
    bool setUp(int32_t picture, const foundation::RefPtr<foundation::LinkValue>& link);
};

class ProgressBar : public Bar {
public:
    static constexpr int32_t END_ZONE = 38;

    explicit ProgressBar(BarHost* host);

    void refresh();

    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    void paint(const foundation::Rect* dirty) override;
    int32_t hitPriority() override { return 127; }

    struct Geometry {
        uint32_t total = 0; // shifted
        int32_t shift = 0;
        int32_t trackX = 0;
        int32_t trackWidth = 0;
        int32_t offset(uint32_t position) const;
    };
    // False when there is no text or the bar is too narrow.
    bool geometry(Geometry& g);

protected:
    int32_t thickness() override { return 10; }
    int32_t extraHitDepth() override { return 3; }

private:
    void drawMarker();
    void paintTrack(bool erase);

    bool dragging_ = false;
    foundation::Point pressPoint_;
};

} // namespace reader
