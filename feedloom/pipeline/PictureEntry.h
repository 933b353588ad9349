// One picture the rendering of a Gazzel names: its address and the item
// (output document) it belongs to, with a cached byte-sum hash for the
// cheap first test of equality.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

struct PictureEntry {
    foundation::String url;
    int32_t item = -1; // -1: the main document
    int32_t hash = -1; // -1 until computed

    int32_t hashValue()
    {
        if (hash == -1)
            hash = url.byteSum();
        return hash;
    }
    bool sameAs(PictureEntry& other)
    {
        return hashValue() == other.hashValue() && item == other.item && url.equalsNoCaseString(other.url);
    }
};

} // namespace feedloom
