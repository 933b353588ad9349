// What is due in the next update: per subscription a due flag, and per
// item of a subscription with a selected regular item whether it needs new
// data. A subscription whose selection changed since its last book is due
// even when no item is.
#pragma once

#include <vector>

namespace feedloom {

class GazzelCatalogue;

struct DueMatrix {
    std::vector<std::vector<bool>> rows;
};

// Catalogue lock held.
void buildDueMatrix(const GazzelCatalogue& catalogue, std::vector<bool>& due, DueMatrix& matrix);

} // namespace feedloom
