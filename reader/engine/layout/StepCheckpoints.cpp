#include "reader/engine/layout/StepCheckpoints.h"

#include <utility>

namespace engine {

StepCheckpoint& StepCheckpoints::push()
{
    if (end_ == slots_.size()) {
        const size_t live = size();
        if (first_ > 0 && live <= slots_.size() / 2) {
            // The live ones move to the front; the dropped ones behind
            // them keep their storage for the next pushes.
            for (size_t i = 0; i < live; ++i) {
                StepCheckpoint& to = slots_[i];
                StepCheckpoint& from = slots_[first_ + i];
                std::swap(to.position, from.position);
                to.parserState.swap(from.parserState);
                to.elements.swap(from.elements);
            }
            first_ = 0;
            end_ = live;
        } else {
            slots_.emplace_back();
        }
    }
    StepCheckpoint& c = slots_[end_++];
    c.position = 0;
    c.parserState.clearKeepingBlocks();
    c.parserState.setPosition(0);
    return c;
}

} // namespace engine
