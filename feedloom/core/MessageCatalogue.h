// The numbered texts of the shared message catalogue as source tables, and
// where each group sits among the error log's 364 catalogue entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace feedloom {

struct CatalogueText {
    int16_t number;
    const char16_t* text;
};

extern const CatalogueText CATALOGUE_ERRORS[];
extern const size_t CATALOGUE_ERRORS_COUNT;
extern const CatalogueText CATALOGUE_WARNINGS[];
extern const size_t CATALOGUE_WARNINGS_COUNT;
extern const CatalogueText CATALOGUE_INFOS[];
extern const size_t CATALOGUE_INFOS_COUNT;

enum : int32_t {
    CATALOGUE_ENTRIES = 364,
    CATALOGUE_FIRST_WARNING = 201, // warning w at entry 201 + w
    CATALOGUE_FIRST_INFO = 285,    // information i at entry 285 + i
    LAST_ERROR = 199,
    LAST_WARNING = 82,
    LAST_INFO = 47,
};

} // namespace feedloom
