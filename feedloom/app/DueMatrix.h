// What is due in the next update: per subscription a due flag, and per
// item of a subscription with a selected regular item whether it needs new
// data. A subscription whose selection changed since its last book is due
// even when no item is.
#pragma once

#include <cstdint>
#include <vector>

namespace feedloom {

class GazzelCatalogue;

struct DueMatrix {
    std::vector<std::vector<bool>> rows;
};

// Catalogue lock held.
void buildDueMatrix(const GazzelCatalogue& catalogue, std::vector<bool>& due, DueMatrix& matrix);

// Subscription i is flagged due; false outside the flags.
bool isDueFlag(const std::vector<bool>& due, int32_t i);

// Some item of subscription i needs new data; false outside the matrix.
bool rowHasDue(const DueMatrix& matrix, int32_t i);

} // namespace feedloom
