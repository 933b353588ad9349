// The addresses of a site download with the anchor names used with each,
// numbered in the order they are met: the numbers give every fetched page,
// named place and picture its local name. Searched from the front with a
// cached byte-sum hash as the cheap first test.
#pragma once

#include "foundation/containers/Storage.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace feedloom {

struct NamedItem {
    foundation::String name; // empty for the page itself
    int32_t hash = -1;
    int32_t number = -1;
};

class NamedList {
public:
    foundation::String url;
    int32_t hash = -1;
    foundation::Storage<NamedItem> names;
    int32_t* nextNumber = nullptr;

    NamedList() { names.reset(6); }
    // The name's number, given from the shared numbering the first time.
    int32_t numberOf(const foundation::String& name);
};

class SiteUrlList {
public:
    SiteUrlList() { reset(); }
    // The entry of url, appended when new (then true).
    bool add(const foundation::String& url, NamedList*& entry);
    bool find(const foundation::String& url, NamedList*& entry);
    void reset();
    uint32_t count() const { return entries_.count(); }

private:
    int32_t next_ = 0;
    foundation::Storage<NamedList> entries_;
};

// "anchor" and the number in upper-case hexadecimal (-1 gives FFFFFFFF).
foundation::String anchorName(int32_t number);
// "img", the number in hexadecimal, and the address's extension without a
// query.
foundation::String pictureFileName(const foundation::String& address, int32_t number);

} // namespace feedloom
