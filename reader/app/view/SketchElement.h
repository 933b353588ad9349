// The sketch layer over the page: the drawings (kind-8 annotations) of the
// page shown are listed as small coloured boxes; one of them can be opened
// for drawing beside the list, with three tools (undo, pen colour,
// background colour). The pen merges nearly straight moves into one
// segment. Every drawing is saved into the book's store when it closes.
#pragma once

#include "reader/app/popups/PalettePopup.h"
#include "reader/app/sketches/Sketch.h"

#include "foundation/geometry/Geometry.h"
#include "foundation/core/RefCounted.h"
#include "foundation/containers/SegmentedArray.h"
#include "foundation/ui/WindowElement.h"
#include "reader/engine/page/SelectionState.h"

#include <cstdint>
#include <memory>

namespace foundation {
class AnnotationStore;
class Canvas;
} // namespace foundation

namespace engine {
class PictureObject;
}

namespace reader {

class FrameView;

// One drawing of the page as listed.
struct DrawingEntry {
    int32_t id = -1;
    uint32_t packedColor = 0;
    int32_t offset = 0; // of its box from the top of the list
    int32_t height = 40;
};

enum SketchTool : int32_t { TOOL_NONE = 0, TOOL_UNDO = 1, TOOL_PEN_COLOR = 2, TOOL_BACKGROUND_COLOR = 3 };

class SketchElement final : public foundation::WindowElement, public PaletteOwner {
public:
    static constexpr int32_t BOX_WIDTH = 30;
    static constexpr int32_t BOX_HEIGHT = 40;
    static constexpr int32_t DEFAULT_TOOL_SIZE = 12;
    static constexpr int32_t TOOL_PICTURE = 79;

    // Attached to the canvas, nothing open, a black pen; null when it
    // cannot be attached.
    static std::unique_ptr<SketchElement> create(foundation::Canvas* canvas, FrameView* view);
    SketchElement(foundation::Canvas* canvas, FrameView* view);
    ~SketchElement() override;

    // The page shown and the book's store (null without one); the list is
    // rebuilt when either changed. True when it was.
    bool setPage(const engine::TextRange& pageRange, foundation::AnnotationStore* store);
    // The list again from the store (an open drawing that left the page
    // is closed).
    void rebuild();
    // Opens the drawing for the pen (another one open is closed first);
    // false, with nothing open, when it cannot be read.
    bool open(uint32_t id);
    // Saves the open drawing and closes it.
    void close();
    // A new empty drawing over the page, saved; its id, or -1 (no
    // annotation left behind) when it could not be made or saved.
    int32_t createSketch(bool opaque);
    // Closes (and saves) the open drawing and forgets the page, and with
    // clearStore the store; true when a drawing was open.
    bool reset(bool clearStore);
    // The geometry again from the view's page area.
    void layout();

    bool hitTest(const foundation::Point& p) override;
    bool overlaps(const foundation::Rect& dirty) override;
    bool onPointerDown(const foundation::Point& p) override;
    bool onPointerMove(bool leftButtonDown, const foundation::Point& p) override;
    bool onPointerUp(const foundation::Point& p) override;
    void paint(const foundation::Rect* dirty) override;
    // Lays out and takes nothing: the layer lies over the page.
    foundation::Rect& arrange(foundation::Rect& out, const foundation::Rect& available) override;
    int32_t depth() override { return -1; }
    int32_t hitPriority() override { return LOWEST_HIT_PRIORITY; }

    void paletteClosed(bool picked, foundation::Color color, const foundation::Point& at) override;

    uint32_t entryCount() const { return entries_.count(); }
    DrawingEntry entry(uint32_t i) const;
    int32_t current() const { return current_; }
    Sketch* sketch() const { return sketch_.get(); }
    bool isVisible() const { return visible_ != 0; }
    bool isActive() const { return active_ != 0; }
    foundation::Color penColor() const { return penColor_; }
    PalettePopup* palette() const { return palette_; }
    const foundation::Rect& pageArea() const { return area_; }
    const foundation::Rect& listColumn() const { return list_; }
    const foundation::Rect& drawingArea() const { return drawing_; }
    // Tool button k: 0 undo, 1 pen colour, 2 background colour.
    foundation::Rect toolButton(int32_t k) const;
    const foundation::Rect& toolColumn() const { return tools_; }

private:
    // The rectangle the layer covers now: the page area while a drawing is
    // open, else the list.
    const foundation::Rect& coveredRect() const { return active_ ? area_ : list_; }
    // The entry whose box lies under the point; -1 none.
    int32_t boxAt(const foundation::Point& p) const;
    int32_t toolAt(const foundation::Point& p) const;
    foundation::Rect boxRect(const DrawingEntry& e) const;
    bool save(uint32_t id, const Sketch& sketch);
    void pressBox(int32_t index);
    void openPalette(int32_t tool);
    void closePalette();
    void invalidateArea();
    void paintList();
    void paintTools();
    void paintFrame();

    foundation::Canvas* canvas_;
    FrameView* view_;
    foundation::AnnotationStore* store_ = nullptr;
    engine::TextRange pageRange_;
    bool pageKnown_ = false;
    foundation::SegmentedArrayOf<DrawingEntry> entries_{2};
    int32_t current_ = -1;
    std::unique_ptr<Sketch> sketch_;
    uint8_t visible_ = 0;
    uint8_t active_ = 0;
    uint8_t penDown_ = 0;
    foundation::Point last_;
    foundation::Point segmentStart_;
    foundation::Color penColor_{0};
    int32_t pressedButton_ = TOOL_NONE;
    int32_t paletteTool_ = TOOL_NONE;
    PalettePopup* palette_ = nullptr;
    foundation::Rect area_;
    foundation::Rect list_;
    foundation::Rect tools_;
    foundation::Rect drawing_;
    int32_t toolSize_ = DEFAULT_TOOL_SIZE;
    foundation::RefPtr<engine::PictureObject> toolPicture_;
};

} // namespace reader
