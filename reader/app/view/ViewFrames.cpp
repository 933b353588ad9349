// The frames of a frameset book. At every page change the view reads the
// frame layout in force at the page start and, when it changed, rebuilds
// its frameset from the book's frame tree: the view itself shows the main
// text (frame id 0), every other leaf gets a frame view, taken from the
// spares of the last rebuild when one already shows that frame. Frame trees
// come from books, so whatever fails (memory, a name, a frame that does not
// open, a tree nested deeper than the iterator walks) leaves the single
// frame "_main" and the main text stays shown.
#include "reader/app/view/ReaderView.h"

#include "reader/app/window/ReaderPreferences.h"

#include "foundation/core/Memory.h"
#include "foundation/ui/Canvas.h"
#include "reader/engine/decode/DocumentSource.h"

#include <new>

namespace reader {

namespace {

// Visibility 4 or 6: the entry and its children make no frame.
bool isContentEntry(uint16_t flags) { return (flags & engine::FRAME_FLAG_VISIBILITY) < 4; }

int32_t orientationOf(uint16_t flags) { return (flags & engine::FRAME_FLAG_ROWS) ? 1 : 0; }

engine::Frameset* newFrameset()
{
    if (!foundation::allocationAllowed(sizeof(engine::Frameset)))
        return nullptr;
    return new (std::nothrow) engine::Frameset;
}

// Removes and answers the last element; null when empty.
FrameView* takeLast(foundation::SegmentedArrayOf<FrameView*>& list)
{
    const uint32_t n = list.count();
    if (n == 0)
        return nullptr;
    FrameView* view = *list.elementAt(n - 1);
    list.truncate(n - 1);
    return view;
}

void deleteAll(foundation::SegmentedArrayOf<FrameView*>& list)
{
    for (uint32_t i = 0; i < list.count(); ++i)
        FrameView::destroy(*list.elementAt(i));
    list.clear();
}

} // namespace

// The work lists of one rebuild, one contentFlags byte per visited entry in
// pre-order; the frame view for frameIds[k] waits at frameViews[count-1-k],
// so that the walk that adds the frames takes them from the end.
struct ReaderView::FrameRebuild {
    foundation::SegmentedArrayOf<uint8_t> contentFlags;
    foundation::SegmentedArrayOf<uint32_t> frameIds;
    foundation::SegmentedArrayOf<FrameView*> frameViews;

    ~FrameRebuild() { deleteAll(frameViews); }

    // The flag of the next visited entry; false when the walks disagree.
    bool nextContentFlag(uint32_t& counter, bool& content) const
    {
        if (counter >= contentFlags.count())
            return false;
        content = *contentFlags.elementAt(counter++) != 0;
        return true;
    }
};

void ReaderView::documentReady() { frameLayoutPosition_ = -1; }

void ReaderView::pageChanged() { checkFrames(); }

void ReaderView::checkFrames()
{
    engine::DocumentSource* source = currentSource();
    if (!started_ || !layout_ || !source)
        return;
    const int64_t start = layout_->currentPageStart();
    if (start < 0 || start > INT32_MAX)
        return;
    const uint32_t position = uint32_t(start);
    engine::FramesetIterator top;
    bool changed = false;
    if (!source->frameLayoutAt(position, top, &changed, frameLayoutPosition_)) {
        // Text without frames: only a frameset that holds more than "_main" changes.
        if (frameset_.frameCount() != 1 || frameset_.frame(0).child != this) {
            resetFrames();
            repaint(true);
        }
    } else if (changed) {
        if (!buildFrames(top)) {
            resetFrames();
        } else {
            if (preferences)
                frameset_.setScale(preferences->fontBase);
            frameset_.relayout();
        }
        repaint(true);
    }
    frameLayoutPosition_ = int32_t(position);
    registerInputHandler(0);
}

bool ReaderView::buildFrames(const engine::FramesetIterator& top)
{
    frameset_.removeFrames();
    frameset_.setOrientation(orientationOf(top.flags()));
    FrameRebuild rebuild;
    engine::FramesetIterator first = top;
    bool ok = first.enterChildren() && collectContentFlags(rebuild, first) && prepareFrameViews(rebuild, first);
    if (ok) {
        uint32_t counter = 0;
        ok = addFrames(rebuild, frameset_, first, counter);
    }
    // The views still waiting go with the rebuild; spares not taken go now.
    deleteSpareFrameViews();
    return ok;
}

bool ReaderView::collectContentFlags(FrameRebuild& rebuild, engine::FramesetIterator entry)
{
    do {
        const bool content = isContentEntry(entry.flags());
        if (rebuild.contentFlags.append(uint8_t(content)) < 0)
            return false;
        if (content && entry.hasChildren()) {
            // A group that cannot be entered (too deep, or malformed) fails
            // the rebuild rather than showing half a tree.
            engine::FramesetIterator inner = entry;
            if (!inner.enterChildren() || !collectContentFlags(rebuild, inner))
                return false;
        }
    } while (entry.next());
    return true;
}

bool ReaderView::collectFrameIds(FrameRebuild& rebuild, engine::FramesetIterator entry, uint32_t& counter)
{
    do {
        bool content = false;
        if (!rebuild.nextContentFlag(counter, content))
            return false;
        if (!content)
            continue;
        if (entry.hasChildren()) {
            engine::FramesetIterator inner = entry;
            if (!inner.enterChildren() || !collectFrameIds(rebuild, inner, counter))
                return false;
        } else if (entry.frameId() != 0 && rebuild.frameIds.append(entry.frameId()) < 0) {
            return false;
        }
    } while (entry.next());
    return true;
}

bool ReaderView::prepareFrameViews(FrameRebuild& rebuild, const engine::FramesetIterator& first)
{
    uint32_t counter = 0;
    bool ok = collectFrameIds(rebuild, first, counter) && rebuild.frameViews.reserve(rebuild.frameIds.count());
    for (uint32_t i = 0; ok && i < rebuild.frameIds.count(); ++i)
        *rebuild.frameViews.at(i) = nullptr;
    ok = ok && fillFrameViews(rebuild);
    if (!ok)
        deleteAll(rebuild.frameViews);
    return ok;
}

bool ReaderView::fillFrameViews(FrameRebuild& rebuild)
{
    const uint32_t count = rebuild.frameIds.count();
    auto slot = [&](uint32_t k) { return rebuild.frameViews.elementAt(count - 1 - k); };
    // Spares that show this document's frame with its pages keep them.
    foundation::SegmentedArrayOf<FrameView*> unused;
    uint32_t filled = 0;
    while (filled < count) {
        FrameView* spare = takeLast(spareFrameViews_);
        if (!spare)
            break;
        bool placed = false;
        if (spare->currentDocument() == document_.get() && spare->layout() && !spare->subView()) {
            for (uint32_t k = 0; k < count && !placed; ++k) {
                if (*rebuild.frameIds.elementAt(k) == spare->frameIndex() && !*slot(k)) {
                    *slot(k) = spare;
                    placed = true;
                    ++filled;
                }
            }
        }
        if (!placed && unused.append(spare) < 0)
            FrameView::destroy(spare);
    }
    bool ok = true;
    for (uint32_t k = 0; ok && k < count; ++k) {
        if (*slot(k))
            continue;
        FrameView* view = takeLast(unused);
        if (!view)
            view = create().release();
        if (!view) {
            ok = false;
            break;
        }
        *slot(k) = view;
        ok = view->openFrame(document_.get(), *rebuild.frameIds.elementAt(k));
    }
    deleteAll(unused);
    return ok;
}

bool ReaderView::addFrames(FrameRebuild& rebuild, engine::Frameset& frameset, engine::FramesetIterator entry,
                           uint32_t& counter)
{
    do {
        bool content = false;
        if (!rebuild.nextContentFlag(counter, content))
            return false;
        if (!content)
            continue;
        const bool nested = entry.hasChildren();
        engine::Frameset* inner = nullptr;
        foundation::WindowElement* element = nullptr;
        bool keep = false;
        if (nested) {
            inner = newFrameset();
            if (!inner)
                return false;
            inner->setOrientation(orientationOf(entry.flags()));
            element = inner;
        } else if (entry.frameId() != 0) {
            element = takeLast(rebuild.frameViews);
            if (!element)
                return false;
        } else {
            element = this;
            keep = true;
        }
        foundation::ByteString name;
        int32_t size = 0, unit = 0;
        entry.frameSize(size, unit);
        if (!entry.frameName(name) || !frameset.addFrame(element, name, size, unit, nested, keep)) {
            if (inner)
                delete inner;
            else if (!keep)
                FrameView::destroy(static_cast<FrameView*>(element));
            return false;
        }
        if (nested) {
            engine::FramesetIterator children = entry;
            if (!children.enterChildren() || !addFrames(rebuild, *inner, children, counter))
                return false;
        }
    } while (entry.next());
    return true;
}

void ReaderView::releaseFrame(bool nested, foundation::WindowElement* element) { releaseFrameView(nested, element); }

void ReaderView::releaseFrameView(bool nested, foundation::WindowElement* element)
{
    auto* view = nested ? nullptr : dynamic_cast<FrameView*>(element);
    if (!view) {
        delete element;
        return;
    }
    if (spareFrameViews_.append(view) >= 0)
        return;
    // Without room in the list the view lets its pages go and tries once more.
    view->closeCurrent();
    if (spareFrameViews_.append(view) < 0)
        FrameView::destroy(view);
}

void ReaderView::deleteSpareFrameViews() { deleteAll(spareFrameViews_); }

} // namespace reader
