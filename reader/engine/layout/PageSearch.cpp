/*
 * Estimates where the page before a target begins and numbers it, using signed 64-bit sums so that
 * a guess below zero can still be clamped.
 */
#include "reader/engine/layout/PageSearch.h"

#include <algorithm>

namespace engine {

uint32_t nextPageEstimate(uint32_t estimate, uint32_t pageStart, uint32_t target, uint32_t firstPageStart,
                          int32_t fraction, int32_t tolerance, int32_t stepped, uint32_t charactersPerPage)
{
    int64_t next;
    if (stepped > 0) {
        // From estimate 1000 to target 3000, with fraction 128, tolerance 16 and one page stepped,
        // this moves on by 112 * 2000 / 384 = 583, to 1583.
        next = int64_t{estimate} + int64_t{256 - fraction - tolerance} * (int64_t{target} - estimate) /
                                       (int64_t{fraction} + 256 * int64_t{stepped});
    } else {
        const int64_t f = fraction == 0 ? 128 : fraction;
        next = int64_t{pageStart} - int64_t{charactersPerPage} * (256 - tolerance) / f;
    }
    const int64_t low = std::min(firstPageStart, target);
    return static_cast<uint32_t>(std::clamp<int64_t>(next, low, target));
}

int32_t numberOfPageBefore(int32_t targetPage, bool startsAtFirstPage)
{
    if (startsAtFirstPage)
        return 1;
    return std::max(targetPage - 1, 3);
}

} // namespace engine
