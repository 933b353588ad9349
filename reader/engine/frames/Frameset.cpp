// Frame splitting. Sizes come from books, so they are worked out in 64 bits
// and never go below zero: fixed frames larger than the frameset leave a
// rest of 0 for the share frames, and share frames whose shares add up to 0
// get nothing.
#include "reader/engine/frames/Frameset.h"

#include <algorithm>
#include <limits>
#include <new>

namespace engine {

namespace {

// Clamps instead of wrapping, since positions summed in 64 bits can pass the 32-bit range of a
// Rect.
int32_t toInt32(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

Frameset::Frameset(FrameOwner* owner) : owner_(owner) {}

Frameset::~Frameset() { removeFrames(); }

// On failure the frame list is as before and the child stays with the caller. The entry is stored
// before attach, so running out of memory is noticed while the child is still unattached.
bool Frameset::addFrame(foundation::WindowElement* child, const foundation::ByteString& name, int32_t size,
                        int32_t unit, bool nested, bool keep)
{
    if (!child)
        return false;
    try {
        frames_.push_back(Frame{name, nested, keep, size, unit, child});
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!child->attach(this)) {
        frames_.pop_back();
        return false;
    }
    return true;
}

void Frameset::removeFrames() { removeFramesFor(owner_); }

void Frameset::removeFramesFor(FrameOwner* owner)
{
    // The list is emptied before any callback runs, so a call back into this frameset finds no
    // frames and a second removal does nothing.
    std::vector<Frame> frames;
    frames.swap(frames_);
    for (Frame& f : frames) {
        // A nested frameset is emptied even when it is itself kept. Without an owner of its own it
        // passes its frames to the outer one; left to its destructor, they would be deleted
        // instead.
        if (f.nested)
            if (auto* inner = dynamic_cast<Frameset*>(f.child))
                inner->removeFramesFor(inner->owner_ ? inner->owner_ : owner);
        f.child->detach();
        if (f.keep)
            continue;
        if (owner)
            owner->releaseFrame(f.nested, f.child);
        else
            delete f.child;
    }
}

void Frameset::setBounds(const foundation::Rect& bounds)
{
    bounds_ = bounds;
    const bool rows = orientation_ != 0;
    const int64_t length = std::max<int32_t>(rows ? bounds.height : bounds.width, 0);

    std::vector<int64_t> sizes(frames_.size(), 0);
    int64_t fixed = 0;
    int64_t shares = 0;
    size_t lastShare = frames_.size();
    for (size_t i = 0; i < frames_.size(); ++i) {
        const int64_t size = std::max<int32_t>(frames_[i].size, 0);
        switch (frames_[i].unit) {
        case FRAME_UNIT_PERCENT:
            // Rounds down: 50 percent of 101 gives 50, and the lost pixel goes to the share
            // frames, if there are any.
            sizes[i] = size * length / 100;
            break;
        case FRAME_UNIT_PIXELS:
            sizes[i] = size;
            break;
        case FRAME_UNIT_SCALE:
            sizes[i] = size * std::max<int32_t>(scale_, 0);
            break;
        case FRAME_UNIT_SHARE:
            shares += size;
            lastShare = i;
            break;
        default:
            break;
        }
        // Caps each size to what a Rect can hold.
        sizes[i] = std::min<int64_t>(sizes[i], std::numeric_limits<int32_t>::max());
        fixed += sizes[i];
    }
    // With length 500, one frame of 100 pixels, one of 25 percent (125) and shares 1 and 2, the
    // rest is 275. Each share is worth 275 / 3 = 91, giving 91 and 182.
    const int64_t rest = std::max<int64_t>(length - fixed, 0);
    if (shares > 0) {
        for (size_t i = 0; i < frames_.size(); ++i)
            if (frames_[i].unit == FRAME_UNIT_SHARE)
                sizes[i] = rest / shares * std::max<int32_t>(frames_[i].size, 0);
        // The last share frame also takes the remainder, 2 in that example, so it gets 184 and the
        // frames fill 500 exactly.
        sizes[lastShare] += rest % shares;
    }

    int64_t at = rows ? bounds.y : bounds.x;
    for (size_t i = 0; i < frames_.size(); ++i) {
        foundation::Rect r = bounds;
        const int32_t size = toInt32(sizes[i]);
        if (rows) {
            r.y = toInt32(at);
            r.height = size;
        } else {
            r.x = toInt32(at);
            r.width = size;
        }
        at += sizes[i];
        // The scale must be set before arrange, because a nested frameset's arrange runs its own
        // setBounds, which reads it.
        if (frames_[i].nested)
            if (auto* inner = dynamic_cast<Frameset*>(frames_[i].child))
                inner->setScale(scale_);
        foundation::Rect rest;
        frames_[i].child->arrange(rest, r);
    }
}

foundation::Rect& Frameset::arrange(foundation::Rect& out, const foundation::Rect& available)
{
    setBounds(available);
    // An empty rectangle at the corner reports that no space is left over.
    out = foundation::Rect{available.x, available.y, 0, 0};
    return out;
}

} // namespace engine
