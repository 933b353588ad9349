/*
 * Lets the user open, draw on and save the drawings of one page, on a layer above it. setPage() or
 * rebuild() fills the list from the store, a press on a box goes through pressBox() to open(),
 * pointer calls then add segments to the open sketch, and close() writes it back. current_,
 * sketch_ and active_ change together in open() and close(), and layout() has to follow because
 * the tools and the drawing area exist only while a drawing is open. Chosen colours come back from
 * the palette through paletteClosed().
 */
#include "reader/app/view/SketchElement.h"

#include "reader/app/view/ReaderView.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/stores/AnnotationStore.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/PictureObject.h"

#include <algorithm>

namespace reader {

using foundation::Color;
using foundation::Point;
using foundation::Rect;

namespace {

const Color BLACK = Color::rgb(0, 0, 0);

bool inside(const Rect& r, const Point& p) { return r.contains(p); }

} // namespace

std::unique_ptr<SketchElement> SketchElement::create(foundation::Canvas* canvas, FrameView* view)
{
    if (!canvas)
        return nullptr;
    auto element = std::make_unique<SketchElement>(canvas, view);
    if (!element->parent())
        return nullptr;
    return element;
}

SketchElement::SketchElement(foundation::Canvas* canvas, FrameView* view) : canvas_(canvas), view_(view)
{
    if (view_ && view_->library)
        toolPicture_ = engine::createLibraryPicture(*view_->library, TOOL_PICTURE);
    // Buttons are squares of the picture's longer side: 16 by 20 gives 20, and a missing or empty
    // picture gives 12.
    if (toolPicture_)
        toolSize_ = std::max(toolPicture_->natural.width, toolPicture_->natural.height);
    if (toolSize_ <= 0)
        toolSize_ = DEFAULT_TOOL_SIZE;
    if (canvas_)
        attach(canvas_);
}

SketchElement::~SketchElement()
{
    // The palette holds this element as its owner, so it has to go first.
    closePalette();
    releaseCapture(false);
}

DrawingEntry SketchElement::entry(uint32_t i) const
{
    const DrawingEntry* e = i < entries_.count() ? entries_.elementAt(i) : nullptr;
    return e ? *e : DrawingEntry{};
}

// ---- The page and its drawings ----

bool SketchElement::setPage(const engine::TextRange& pageRange, foundation::AnnotationStore* store)
{
    // pageKnown_ makes the first call, and the first after reset(), rebuild even when the range
    // and store equal the remembered ones.
    if (pageKnown_ && store == store_ && pageRange.start == pageRange_.start && pageRange.end == pageRange_.end)
        return false;
    store_ = store;
    pageRange_ = pageRange;
    pageKnown_ = true;
    rebuild();
    return true;
}

void SketchElement::rebuild()
{
    entries_.clear();
    bool currentListed = false;
    if (store_ && pageKnown_) {
        foundation::AnnotationCursor cursor;
        for (uint32_t u = store_->firstAnnotation(pageRange_.start, pageRange_.end, cursor);
             u != foundation::RECORD_NONE; u = store_->nextAnnotation(cursor)) {
            if (store_->annotationKind(u) != foundation::ANNOTATION_DRAWING)
                continue;
            uint32_t style = 0;
            // True from annotationPlace() means failure, so a record without a place gets no box.
            if (store_->annotationPlace(u, nullptr, nullptr, nullptr, nullptr, &style))
                continue;
            DrawingEntry e;
            e.id = int32_t(u);
            e.packedColor = style;
            e.offset = BOX_HEIGHT * int32_t(entries_.count());
            e.height = BOX_HEIGHT;
            if (entries_.append(e) < 0)
                break;
            currentListed = currentListed || e.id == current_;
        }
    }
    // Done after the walk, as close() reads the finished list to decide whether the layer stays
    // visible.
    if (current_ != -1 && !currentListed)
        close();
    visible_ = entries_.count() > 0 || active_ ? 1 : 0;
    if (visible_)
        layout();
}

bool SketchElement::reset(bool clearStore)
{
    const bool wasOpen = current_ != -1;
    // Closing saves, so it has to come before the store is dropped.
    close();
    entries_.clear();
    visible_ = 0;
    pageKnown_ = false;
    if (clearStore)
        store_ = nullptr;
    return wasOpen;
}

// ---- Opening, closing and saving ----

bool SketchElement::open(uint32_t id)
{
    if (!store_)
        return false;
    // An open drawing is not read again, which would throw away strokes not yet saved.
    if (sketch_ && current_ == int32_t(id))
        return true;
    if (current_ != -1)
        close();
    uint32_t start = 0, end = 0, style = 0;
    if (store_->annotationKind(id) != foundation::ANNOTATION_DRAWING ||
        store_->annotationPlace(id, &start, &end, nullptr, nullptr, &style))
        return false;
    uint32_t length = 0;
    const uint8_t* bytes = store_->drawing(id, &length);
    // Read into a local first, so bytes that do not parse leave nothing open.
    auto sketch = std::make_unique<Sketch>(canvas_);
    if (!sketch->read({start, end}, style, bytes, length))
        return false;
    sketch_ = std::move(sketch);
    current_ = int32_t(id);
    // Set before layout(), which places the tools and gives the sketch its target only in the
    // active state.
    active_ = visible_ = 1;
    penDown_ = 0;
    layout();
    invalidateArea();
    return true;
}

bool SketchElement::save(uint32_t id, const Sketch& sketch)
{
    foundation::ByteStream bytes;
    uint32_t packed = 0;
    if (!store_ || !sketch.write(packed, bytes))
        return false;
    // Writing moved the position, so the stream is rewound before the store gets it. The store's
    // setters return true on failure, hence the negations, and the style is written only once the
    // drawing is in.
    bytes.setPosition(0);
    const bool drawingFailed = store_->setDrawing(id, bytes);
    return !drawingFailed && !store_->setAnnotationStyle(id, packed);
}

void SketchElement::close()
{
    closePalette();
    if (!sketch_)
        return;
    // A drawing that cannot be saved is lost without a word, as the pen
    // gives no other way out.
    save(uint32_t(current_), *sketch_);
    invalidateArea();
    sketch_.reset();
    current_ = -1;
    active_ = 0;
    penDown_ = 0;
    pressedButton_ = TOOL_NONE;
    releaseCapture(false);
    visible_ = entries_.count() > 0 ? 1 : 0;
    // With active_ cleared, this moves the list from the right edge back to the left.
    layout();
}

int32_t SketchElement::createSketch(bool opaque)
{
    if (!store_ || !view_)
        return -1;
    foundation::ByteString title;
    view_->pageOpeningWords(title);
    // The record comes first because saving needs its id; save() then replaces its style of 0 with
    // the packed one. The list is not touched here, so the new drawing has no box until rebuild()
    // runs.
    const int32_t id = view_->addTitledAnnotation(pageRange_, foundation::ANNOTATION_DRAWING, 0, title);
    if (id < 0)
        return -1;
    Sketch empty(canvas_);
    empty.setTransparent(!opaque);
    empty.setBackground(Color::rgb(255, 255, 255));
    if (!save(uint32_t(id), empty)) {
        store_->deleteAnnotation(uint32_t(id));
        return -1;
    }
    return id;
}

// ---- Geometry ----

void SketchElement::layout()
{
    area_ = view_ ? view_->bounds() : Rect();
    const int32_t listHeight = BOX_HEIGHT * int32_t(entries_.count());
    if (!active_) {
        list_ = {area_.x, area_.y, BOX_WIDTH, listHeight};
        tools_ = drawing_ = Rect();
        return;
    }
    // On a page 600 wide with tools of 12, the tools take 0 to 12, the drawing 12 to 570 and the
    // list 570 to 600. The sketch's target is one unit smaller on each side, which leaves room for
    // the frame.
    list_ = {area_.x + area_.width - BOX_WIDTH, area_.y, BOX_WIDTH, listHeight};
    tools_ = {area_.x, area_.y, toolSize_, 3 * toolSize_};
    drawing_ = {area_.x + toolSize_, area_.y, std::max(0, area_.width - BOX_WIDTH - toolSize_), area_.height};
    if (sketch_)
        sketch_->setTarget({drawing_.x + 1, drawing_.y + 1, drawing_.width - 2, drawing_.height - 2});
}

foundation::Rect& SketchElement::arrange(Rect& out, const Rect& available)
{
    layout();
    out = available;
    return out;
}

Rect SketchElement::toolButton(int32_t k) const { return {tools_.x, tools_.y + k * toolSize_, toolSize_, toolSize_}; }

Rect SketchElement::boxRect(const DrawingEntry& e) const { return {list_.x, list_.y + e.offset, BOX_WIDTH, e.height}; }

int32_t SketchElement::boxAt(const Point& p) const
{
    if (!inside(list_, p))
        return -1;
    for (uint32_t i = 0; i < entries_.count(); ++i)
        if (inside(boxRect(entry(i)), p))
            return int32_t(i);
    return -1;
}

int32_t SketchElement::toolAt(const Point& p) const
{
    if (!active_)
        return TOOL_NONE;
    // The buttons follow the enum's order, so k = 2 gives TOOL_BACKGROUND_COLOR, and subtracting
    // TOOL_UNDO turns a tool back into its button. TOOL_NONE is 0, which onPointerDown() relies on
    // in its test.
    for (int32_t k = 0; k < 3; ++k)
        if (inside(toolButton(k), p))
            return TOOL_UNDO + k;
    return TOOL_NONE;
}

// While a drawing is open the whole page area counts as hit, so a press beside the drawing comes
// here and closes it.
bool SketchElement::hitTest(const Point& p) { return visible_ && inside(coveredRect(), p); }

bool SketchElement::overlaps(const Rect& dirty) { return visible_ && coveredRect().overlaps(dirty); }

void SketchElement::invalidateArea()
{
    // The page under a closing drawing shows again, so the whole area goes.
    if (canvas_)
        canvas_->invalidate(&area_);
}

// ---- The pen ----

void SketchElement::pressBox(int32_t index)
{
    const int32_t id = entry(uint32_t(index)).id;
    if (id == current_) {
        close();
        return;
    }
    open(uint32_t(id));
}

bool SketchElement::onPointerDown(const Point& p)
{
    if (!visible_)
        return false;
    const int32_t box = boxAt(p);
    // With nothing open only the boxes take a press; elsewhere it is reported as not handled.
    if (!active_ || !sketch_) {
        if (box >= 0)
            pressBox(box);
        return box >= 0;
    }
    // The tool acts on release; here it is only remembered.
    if (const int32_t tool = toolAt(p)) {
        pressedButton_ = tool;
        takeCapture(false);
        return true;
    }
    if (box >= 0) {
        pressBox(box);
        return true;
    }
    if (!inside(drawing_, p)) {
        close();
        return true;
    }
    penDown_ = 1;
    last_ = segmentStart_ = p;
    // A segment of no length marks the touch, so a tap without a move is recorded too.
    sketch_->addSegmentAndDraw(p, p, penColor_, false);
    takeCapture(false);
    return true;
}

bool SketchElement::onPointerMove(bool, const Point& p)
{
    if (!active_ || !sketch_)
        return false;
    if (!penDown_)
        return true;
    if (!inside(drawing_, p) || !inside(drawing_, last_)) {
        // Both points are moved on, so no line joins the places where the pen left and came back.
        last_ = segmentStart_ = p;
        return true;
    }
    // a: the move, b: back to where the segment started. Going on forward
    // (a·b < 0) the move extends the segment while it stays close to its
    // line; otherwise only while both are short.
    const int64_t ax = p.x - last_.x, ay = p.y - last_.y;
    const int64_t bx = segmentStart_.x - last_.x, by = segmentStart_.y - last_.y;
    int64_t e = 0, d = 0;
    // e is twice the area of the triangle between segment start, last point and p. From (0,0) over
    // (10,0) to (20,0) it is 0 and the segment grows; to (20,1) it is -10, its square 100 is over
    // the limit and a new segment starts at (10,0). Right after a press b is zero and d alone
    // decides: a first move of (3,1) gives 10 and is merged, (3,2) gives 13 and is not.
    if (ax * bx + ay * by < 0)
        e = ay * bx - by * ax;
    else
        d = ax * ax + ay * ay + bx * bx + by * by;
    if (d + e * e < 11) {
        sketch_->addSegmentAndDraw(last_, p, penColor_, true);
    } else {
        sketch_->addSegmentAndDraw(last_, p, penColor_, false);
        segmentStart_ = last_;
    }
    last_ = p;
    return true;
}

bool SketchElement::onPointerUp(const Point& p)
{
    releaseCapture(false);
    if (!active_ || !sketch_)
        return false;
    const int32_t tool = pressedButton_;
    pressedButton_ = TOOL_NONE;
    if (tool != TOOL_NONE) {
        if (!inside(toolButton(tool - TOOL_UNDO), p))
            return true;
        if (tool == TOOL_UNDO)
            sketch_->removeLastStroke(true);
        else
            openPalette(tool);
        return true;
    }
    // Like a move, the last segment needs both ends inside; a release
    // where the pen already is adds none of no length.
    if (penDown_ && inside(drawing_, p) && inside(drawing_, last_) && !(p == last_))
        sketch_->addSegmentAndDraw(last_, p, penColor_, false);
    penDown_ = 0;
    return true;
}

// ---- Colours ----

void SketchElement::openPalette(int32_t tool)
{
    closePalette();
    auto* palette = new PalettePopup(this, canvas_, tool == TOOL_PEN_COLOR ? PALETTE_PEN : PALETTE_BACKGROUND);
    const Rect button = toolButton(tool - TOOL_UNDO);
    palette->place(0, {button.right(), button.y}, area_);
    // palette_ is set only for a palette that is shown. Dropping the owner before deleting keeps
    // the popup from calling back into paletteClosed().
    if (!palette->showOverlay(true)) {
        palette->dropOwner();
        delete palette;
        return;
    }
    palette_ = palette;
    paletteTool_ = tool;
}

void SketchElement::closePalette()
{
    if (!palette_)
        return;
    PalettePopup* palette = palette_;
    palette_ = nullptr;
    palette->dropOwner();
    delete palette;
}

void SketchElement::paletteClosed(bool picked, Color color, const Point&)
{
    // The popup is closing by itself, so the pointer is only forgotten, not deleted.
    palette_ = nullptr;
    const int32_t tool = paletteTool_;
    paletteTool_ = TOOL_NONE;
    if (picked && tool == TOOL_PEN_COLOR) {
        penColor_ = color;
    } else if (picked && tool == TOOL_BACKGROUND_COLOR && sketch_) {
        sketch_->setBackground(color);
        // The list entry gets the colour as well, because paintList() and paintFrame() take it
        // from there; the store gets it when the drawing closes.
        for (uint32_t i = 0; i < entries_.count(); ++i)
            if (entries_.elementAt(i)->id == current_)
                entries_.elementAt(i)->packedColor = sketch_->packedBackground();
        paintList();
        if (!sketch_->isTransparent())
            sketch_->paint();
        paintFrame();
    }
    paintTools();
}

// ---- Painting ----

void SketchElement::paint(const Rect*)
{
    if (!visible_ || !canvas_)
        return;
    // The sketch goes first, then the tools, frame and list. These helpers have their own
    // beginDraw() pairs, as paletteClosed() calls them alone, so the pairs nest here.
    canvas_->beginDraw();
    if (active_ && sketch_) {
        sketch_->paint();
        paintTools();
        paintFrame();
    }
    paintList();
    canvas_->endDraw();
}

void SketchElement::paintTools()
{
    if (!active_ || !sketch_ || !canvas_)
        return;
    canvas_->beginDraw();
    const Rect undo = toolButton(0), pen = toolButton(1), background = toolButton(2);
    canvas_->setPenColor(Color::rgb(255, 255, 255));
    canvas_->setFillColor(Color::rgb(255, 255, 255));
    canvas_->drawRect(undo, true);
    if (toolPicture_)
        toolPicture_->draw(*canvas_, undo, &undo);
    canvas_->setPenColor(penColor_);
    canvas_->setFillColor(penColor_);
    canvas_->drawRect(pen, true);
    canvas_->setPenColor(BLACK);
    canvas_->setFillColor(sketch_->background());
    canvas_->drawRect(background, true);
    canvas_->endDraw();
}

void SketchElement::paintFrame()
{
    if (!active_ || !sketch_ || !canvas_ || drawing_.isEmpty())
        return;
    canvas_->beginDraw();
    canvas_->setPenColor(BLACK);
    canvas_->drawRect(drawing_, false);
    // The edge beside the open drawing's box takes its colour: the frame
    // opens towards it like a tab.
    for (uint32_t i = 0; i < entries_.count(); ++i) {
        const DrawingEntry e = entry(i);
        if (e.id != current_)
            continue;
        const Rect box = boxRect(e);
        const int32_t x = drawing_.right() - 1;
        // For a page at 0 and 800 high, a box from 40 to 80 colours 41 to 78, which spares the
        // box's black top and bottom lines; a box wholly below the page gives top > bottom and no
        // line.
        const int32_t top = std::max(box.y + 1, drawing_.y + 1);
        const int32_t bottom = std::min(box.bottom() - 2, drawing_.bottom() - 2);
        if (top <= bottom) {
            canvas_->setPenColor(unpackSketchColor(e.packedColor));
            canvas_->drawLine({x, top}, {x, bottom});
        }
    }
    canvas_->endDraw();
}

void SketchElement::paintList()
{
    if (!canvas_ || entries_.count() == 0)
        return;
    canvas_->beginDraw();
    // Boxes past the page's bottom are cut there.
    canvas_->clipTo(area_);
    for (uint32_t i = 0; i < entries_.count(); ++i) {
        const DrawingEntry e = entry(i);
        const Rect box = boxRect(e);
        const Color fill = unpackSketchColor(e.packedColor);
        canvas_->setPenColor(fill);
        canvas_->setFillColor(fill);
        canvas_->drawRect(box, true);
        // No line is drawn on the left, the side that faces the open drawing.
        const int32_t right = box.right() - 1, bottom = box.bottom() - 1;
        canvas_->setPenColor(BLACK);
        canvas_->drawLine({box.x, box.y}, {right, box.y});
        canvas_->drawLine({right, box.y}, {right, bottom});
        canvas_->drawLine({box.x, bottom}, {right, bottom});
    }
    canvas_->resetClip();
    canvas_->endDraw();
}

} // namespace reader
