// The parsed form of every address the reader opens: an internal "oeb:"
// page with its query, the redirect page, or a file path. The fragment
// ("$n" or "#name") is not part of a Location; callers keep it beside it.
// Texts are bytes in the ANSI code page.
#pragma once

#include "foundation/text/ByteString.h"

#include <cstdint>
#include <vector>

namespace engine {

enum LocationKind : int32_t {
    LOCATION_INTERNAL = 0,
    LOCATION_FILE = 1,
    LOCATION_REDIRECT = 2,
};

// Internal page ids; files and the redirect page carry PAGE_REDIRECT (10).
enum InternalPageId : int32_t {
    PAGE_LIBRARY = 0,
    PAGE_BOOKSTORE = 1,
    PAGE_BOOKMARKS = 2,
    PAGE_ANNOTATIONS = 3,
    PAGE_SPLASHSCREEN = 4,
    PAGE_ABOUT = 5,
    PAGE_HELP = 6,
    PAGE_CART = 7,
    PAGE_ICONLIB = 8,
    PAGE_LETTRINES = 9,
    PAGE_REDIRECT = 10,
};
constexpr int32_t LOCATION_FILE_ID = PAGE_REDIRECT;

enum QueryKey : int32_t {
    QUERY_UNKNOWN = 0,
    QUERY_NAME = 1,
    QUERY_CAT = 2,
    QUERY_TITLE = 3,
    QUERY_ACTION = 4,
};

struct Location {
    int32_t kind = LOCATION_FILE;
    int32_t id = LOCATION_FILE_ID;
    foundation::ByteString text; // file: the path; internal and redirect: the query or empty

    // A text alone. False (kind and id unchanged) for a web address and for
    // an "oeb:" name outside the page table.
    bool parseText(const foundation::ByteString& location);
    // Relative to base when one is given.
    bool parse(const foundation::ByteString& location, const Location* base);
    bool parseRelative(const foundation::ByteString& location, const Location& base);
    // Resolves relative against this location (the base).
    bool merge(const Location& relative);
    int32_t compare(const Location& other) const;
    bool isInternal() const { return kind == LOCATION_INTERNAL; }
    // "oeb:<name>" (no query) or the path; false for the redirect page.
    bool toText(foundation::ByteString& out) const;

    // A path that names its own root: "\\server", "X:\" (or "X:/") or "/".
    static bool isSelfContained(const foundation::ByteString& path);
};

// The location text of a file path: its bytes in the ANSI code page, or its
// UTF-8 bytes when the ANSI page cannot spell it (a Linux name such as
// "книга.prc"), so that a path is never bent into '?'.
foundation::ByteString fileLocationText(const foundation::String& path);
// The path a file location's text names: the text in the ANSI code page, or
// in UTF-8 when it is valid UTF-8 beyond ASCII and no file has its ANSI
// reading. False when out of memory.
bool fileLocationPath(const foundation::ByteString& text, foundation::String& out);

// The page name of an internal page id; null when the id is not in the table.
const char* internalPageName(int32_t id);

// Position of the first "$" or "#", or the length.
uint32_t locationBaseEnd(const foundation::ByteString& location);
// The fragment, marker included; true when there is one.
bool locationFragment(const foundation::ByteString& location, foundation::ByteString& out);
// False when the text holds no "$". Otherwise the text from that "$" to the
// next "?" either gives the number (out text empty) or, when it is empty or
// no number, number -1 and that text.
bool parseRecordNumber(const foundation::ByteString& location, int32_t& number, foundation::ByteString& out);
// Appends the query's parameters (key=value&...) to the two lists; true when
// at least one was appended.
bool parseLocationQuery(const foundation::ByteString& location, std::vector<int32_t>& keys,
                        std::vector<foundation::ByteString>& values);

} // namespace engine
