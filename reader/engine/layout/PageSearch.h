// The arithmetic of the backward page search: the next start estimate
// after a page was laid out, and the number the found page gets.
#pragma once

#include <cstdint>

namespace engine {

constexpr int32_t PAGE_SEARCH_ROUNDS = 32;

// The start to try next. fraction (0-256) is where the target lay on the
// page laid out from estimate; stepped counts the pages stepped forward
// from the estimate to reach it (0: that page began at pageStart). The
// result lies between the first page's start and the target, so a bad
// fraction cannot throw the search before the text or past its aim.
uint32_t nextPageEstimate(uint32_t estimate, uint32_t pageStart, uint32_t target, uint32_t firstPageStart,
                          int32_t fraction, int32_t tolerance, int32_t stepped, uint32_t charactersPerPage);

// The page number of the page found before a target page: 1 at the first
// page's start, else one less than the target but never 2 (the page after
// page 1 is found only by stepping from it).
int32_t numberOfPageBefore(int32_t targetPage, bool startsAtFirstPage);

} // namespace engine
