/*
 * Holds parser checkpoints sorted by start, at most one per stretch of text. A stretch number is a
 * token's last position divided by the current spacing, so doubling the spacing renumbers every
 * point. The sort order lets lookups use binary search, and add keeps it.
 */
#include "reader/engine/layout/ScanCheckpoints.h"

#include <algorithm>

namespace engine {

void ScanCheckpoints::clear()
{
    points_.clear();
    spacing_ = FIRST_SPACING;
}

bool ScanCheckpoints::hasStretch(uint32_t stretch) const
{
    // Starts and lasts grow together, so the stretches are in order too.
    auto it = std::lower_bound(points_.begin(), points_.end(), stretch,
                               [&](const std::unique_ptr<ScanCheckpoint>& p, uint32_t s) {
                                   return stretchOf(p->last) < s;
                               });
    return it != points_.end() && stretchOf((*it)->last) == stretch;
}

const ScanCheckpoint* ScanCheckpoints::nearest(uint32_t target, uint32_t after) const
{
    auto it = std::upper_bound(points_.begin(), points_.end(), target,
                               [](uint32_t t, const std::unique_ptr<ScanCheckpoint>& p) { return t < p->start; });
    if (it == points_.begin())
        return nullptr;
    // The search stopped at the first start beyond the target, so the one before it is the
    // greatest start not past it.
    const ScanCheckpoint* point = (it - 1)->get();
    return point->start > after ? point : nullptr;
}

void ScanCheckpoints::add(std::unique_ptr<ScanCheckpoint> point)
{
    if (!point || hasStretch(stretchOf(point->last)))
        return;
    // The guard on spacing keeps the doubling from overflowing 32 bits.
    if (points_.size() >= CAPACITY && spacing_ <= UINT32_MAX / 2) {
        spacing_ *= 2;
        // The first of each doubled stretch stays.
        std::vector<std::unique_ptr<ScanCheckpoint>> kept;
        kept.reserve(CAPACITY);
        // With spacing going from 4096 to 8192, lasts 5000 and 9000 move from stretches 1 and 2 to
        // 0 and 1, while 9000 and 13000 now share 1 and only the first survives.
        for (auto& p : points_) {
            if (kept.empty() || stretchOf(kept.back()->last) != stretchOf(p->last))
                kept.push_back(std::move(p));
        }
        points_.swap(kept);
        // The wider stretch may already have a point, though the narrower one had none.
        if (hasStretch(stretchOf(point->last)))
            return;
    }
    // Thinning frees nothing when no two points share a doubled stretch; the new point is then
    // dropped.
    if (points_.size() >= CAPACITY)
        return;
    auto at = std::upper_bound(points_.begin(), points_.end(), point->start,
                               [](uint32_t s, const std::unique_ptr<ScanCheckpoint>& p) { return s < p->start; });
    points_.insert(at, std::move(point));
}

} // namespace engine
