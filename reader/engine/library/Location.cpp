// Location texts: "oeb:" pages from a fixed table, web addresses refused
// (the view hands them to the browser), everything else a file path that is
// joined to its base with the base's own separator.
#include "reader/engine/library/Location.h"

#include "foundation/text/CodePage.h"
#include "foundation/files/FileSystem.h"
#include "foundation/text/String.h"
#include "platform/system/Text.h"

#include <cstring>
#include <string>

namespace engine {

namespace {

using foundation::ByteString;

// Turns address text into a kind, an id and a text, and resolves a relative address against a base
// by copying the base, parsing the relative text on its own and merging the two. Parsing drops
// everything from the first "$" or "#", so the fragment and record number have to be read from the
// original text, not from a parsed Location. The query stays in the text of an internal page,
// marker included. The last two functions convert between file paths and location bytes and have
// to agree on when those bytes are UTF-8.
struct InternalPage {
    const char* name;
    int32_t id;
};

// Searched in this order, both by name and by id.
constexpr InternalPage INTERNAL_PAGES[] = {
    {"ktq_iconlib", PAGE_ICONLIB}, {"library", PAGE_LIBRARY},         {"redirect", PAGE_REDIRECT},
    {"bookstore", PAGE_BOOKSTORE}, {"bookmarks", PAGE_BOOKMARKS},     {"annotations", PAGE_ANNOTATIONS},
    {"splashscreen", PAGE_SPLASHSCREEN}, {"ktq_lettrines", PAGE_LETTRINES}, {"about", PAGE_ABOUT},
    {"help", PAGE_HELP},           {"cart", PAGE_CART},
};

// Case-sensitive; the length test keeps memcmp inside the n bytes.
bool hasPrefix(const uint8_t* p, uint32_t n, const char* prefix)
{
    size_t k = std::strlen(prefix);
    return n >= k && std::memcmp(p, prefix, k) == 0;
}

// Well-formed UTF-8 with at least one sequence beyond ASCII.
bool isUtf8BeyondAscii(const uint8_t* p, uint32_t n)
{
    bool beyond = false;
    for (uint32_t i = 0; i < n;) {
        const uint8_t b = p[i];
        uint32_t more = 0, code = 0, least = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        // The lead byte gives the count of continuation bytes and the smallest code that needs
        // that length. C0 80 decodes to 0, below the least of 0x80, and is refused as overlong.
        if ((b & 0xE0) == 0xC0) {
            more = 1, code = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            more = 2, code = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            more = 3, code = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text is refused before its missing bytes are read.
        if (n - i <= more)
            return false;
        for (uint32_t k = 1; k <= more; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = code << 6 | (p[i + k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        beyond = true;
        i += more + 1;
    }
    return beyond;
}

int32_t findByte(const uint8_t* p, uint32_t from, uint32_t to, uint8_t c)
{
    for (uint32_t i = from; i < to; ++i)
        if (p[i] == c)
            return int32_t(i);
    return -1;
}

// Gives the end of the range when neither byte occurs, so callers can use the result as a length
// without a test.
uint32_t firstOf(const uint8_t* p, uint32_t from, uint32_t to, uint8_t a, uint8_t b)
{
    for (uint32_t i = from; i < to; ++i)
        if (p[i] == a || p[i] == b)
            return i;
    return to;
}

bool isSeparator(uint8_t c) { return c == '/' || c == '\\'; }

// The name has to match in full and in case; other names are reported as unknown rather than
// refused.
int32_t queryKeyOf(const uint8_t* p, uint32_t n)
{
    static constexpr struct {
        const char* name;
        int32_t key;
    } KEYS[] = {{"name", QUERY_NAME}, {"cat", QUERY_CAT}, {"title", QUERY_TITLE}, {"action", QUERY_ACTION}};
    for (const auto& k : KEYS)
        if (std::strlen(k.name) == n && std::memcmp(k.name, p, n) == 0)
            return k.key;
    return QUERY_UNKNOWN;
}

} // namespace

const char* internalPageName(int32_t id)
{
    for (const InternalPage& page : INTERNAL_PAGES)
        if (page.id == id)
            return page.name;
    return nullptr;
}

uint32_t locationBaseEnd(const ByteString& location)
{
    return firstOf(location.data(), 0, location.length(), '$', '#');
}

// The out text is released before the copy, so it must not be the same object as location.
bool locationFragment(const ByteString& location, ByteString& out)
{
    uint32_t end = locationBaseEnd(location);
    out.release();
    if (end < location.length())
        out.assignSubstring(location, end, location.length() - end);
    return !out.isEmpty();
}

bool Location::parseText(const ByteString& location)
{
    const uint8_t* p = location.data();
    const uint32_t end = locationBaseEnd(location);
    // Web addresses, secure ones too, are no locations.
    if (hasPrefix(p, end, "http:") || hasPrefix(p, end, "https:"))
        return false;
    if (!hasPrefix(p, end, "oeb:")) {
        ByteString path;
        // A bare fragment such as "#note" leaves the path empty; the result is still a file
        // location, which merge reads as the base itself.
        if (end)
            path.assignSubstring(location, 0, end);
        kind = LOCATION_FILE;
        id = LOCATION_FILE_ID;
        text = path;
        return true;
    }
    // Skips the four bytes of "oeb:". In "oeb:library?cat=3" the name runs from 4 to 11 and the
    // query text is "?cat=3".
    const uint32_t nameStart = 4;
    int32_t question = findByte(p, nameStart, end, '?');
    uint32_t nameEnd = question < 0 ? end : uint32_t(question);
    ByteString query;
    if (question >= 0)
        query.assignSubstring(location, uint32_t(question), end - uint32_t(question));
    // Assigned before the name is looked up, so an unknown page returns false with the text
    // already replaced.
    text = query;
    for (const InternalPage& page : INTERNAL_PAGES) {
        if (std::strlen(page.name) != nameEnd - nameStart || std::memcmp(page.name, p + nameStart, nameEnd - nameStart))
            continue;
        kind = page.id == PAGE_REDIRECT ? LOCATION_REDIRECT : LOCATION_INTERNAL;
        id = page.id;
        return true;
    }
    return false;
}

bool Location::parse(const ByteString& location, const Location* base)
{
    return base ? parseRelative(location, *base) : parseText(location);
}

// The base is copied in first because merge resolves against this object. When the text does not
// parse or merge, the object is left with the base's kind and text.
bool Location::parseRelative(const ByteString& location, const Location& base)
{
    *this = base;
    Location relative;
    return relative.parseText(location) && merge(relative);
}

bool Location::isSelfContained(const ByteString& path)
{
    const uint8_t* p = path.data();
    uint32_t n = path.length();
    if (n >= 1 && p[0] == '/')
        return true;
    if (n >= 2 && p[0] == '\\' && p[1] == '\\')
        return true;
    // Setting bit 0x20 folds the drive letter to lower case. A separator must follow the colon, so
    // "C:book" counts as relative.
    return n >= 3 && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':' && isSeparator(p[2]);
}

bool Location::merge(const Location& relative)
{
    // An internal page offers no path to join to, and a page or rooted path needs no base, so in
    // these cases the relative location simply replaces this one.
    if (kind == LOCATION_INTERNAL || relative.kind != LOCATION_FILE || isSelfContained(relative.text)) {
        *this = relative;
        return true;
    }
    // What remains is a redirect base with a relative path, which cannot be resolved.
    if (kind != LOCATION_FILE)
        return false;
    id = LOCATION_FILE_ID;
    if (relative.text.isEmpty())
        return true;
    // The join keeps the base's separator; a base without one is native.
    uint8_t separator = '/';
    // The first separator found decides: a base of "C:\books\a.prc" makes the joined path use
    // backslashes throughout.
    for (uint32_t i = 0; i < text.length(); ++i)
        if (isSeparator(text.data()[i])) {
            separator = text.data()[i];
            break;
        }
    foundation::String basePath;
    foundation::String relativePath;
    if (!text.toString(basePath) || !relative.text.toString(relativePath))
        return false;
    basePath.appendRelativePath(relativePath, true);
    if (!basePath.isOk())
        return false;
    // The join is built in a separate text, so a failed conversion leaves the base path as it was.
    ByteString joined;
    if (!joined.fromString(basePath))
        return false;
    joined.replaceChar(separator == '/' ? '\\' : '/', separator);
    text = joined;
    return true;
}

int32_t Location::compare(const Location& other) const
{
    if (kind != other.kind)
        return kind < other.kind ? -1 : 1;
    // Ids order internal pages only; files and redirects go straight on to their texts.
    if (kind == LOCATION_INTERNAL && id != other.id)
        return id < other.id ? -1 : 1;
    int c = text.compare(other.text.data(), other.text.length(), false);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

bool Location::toText(ByteString& out) const
{
    // Cleared before text is read, so out must not be this location's own text.
    out.release();
    if (kind == LOCATION_FILE) {
        out = text;
        return true;
    }
    if (kind != LOCATION_INTERNAL)
        return false;
    const char* name = internalPageName(id);
    if (!name)
        return false;
    return out.appendBytes("oeb:", 4) && out.appendBytes(name, uint32_t(std::strlen(name)));
}

// For "a.prc$12?x" the number is 12 and out ends up empty; for "a.prc$note" the number is -1 and
// out is "note". Here too out must be a different object from location.
bool parseRecordNumber(const ByteString& location, int32_t& number, ByteString& out)
{
    const uint8_t* p = location.data();
    const uint32_t n = location.length();
    int32_t dollar = findByte(p, 0, n, '$');
    if (dollar < 0)
        return false;
    uint32_t start = uint32_t(dollar) + 1;
    int32_t question = findByte(p, start, n, '?');
    uint32_t end = question < 0 ? n : uint32_t(question);
    out.release();
    if (end > start)
        out.assignSubstring(location, start, end - start);
    uint32_t value = 0;
    if (out.parseUnsigned(10, &value)) {
        number = int32_t(value);
        out.release();
    } else {
        number = -1;
    }
    return true;
}

// "?name=abc&cat=2" appends QUERY_NAME with "abc" and QUERY_CAT with "2". Entries already in the
// lists stay in place.
bool parseLocationQuery(const ByteString& location, std::vector<int32_t>& keys, std::vector<ByteString>& values)
{
    const uint8_t* p = location.data();
    const uint32_t n = location.length();
    int32_t question = findByte(p, 0, n, '?');
    if (question < 0)
        return false;
    const uint32_t start = uint32_t(question) + 1;
    // A fragment after the query ends it and is not taken into the last value.
    const uint32_t end = firstOf(p, start, n, '#', '$');
    const size_t before = keys.size();
    uint32_t at = start;
    while (at < end) {
        int32_t equals = findByte(p, at, end, '=');
        // A missing "=" or an empty key ends the scan; parameters read before it are kept.
        if (equals < 0 || uint32_t(equals) == at)
            break;
        int32_t amp = findByte(p, uint32_t(equals) + 1, end, '&');
        uint32_t valueEnd = amp < 0 ? end : uint32_t(amp);
        ByteString value;
        if (valueEnd > uint32_t(equals) + 1)
            value.assignSubstring(location, uint32_t(equals) + 1, valueEnd - uint32_t(equals) - 1);
        // Key and value are appended together even when the key is unknown or the value empty, so
        // an index means the same parameter in both lists.
        keys.push_back(queryKeyOf(p + at, uint32_t(equals) - at));
        values.push_back(value);
        if (amp < 0)
            break;
        at = uint32_t(amp) + 1;
    }
    // Compared with the earlier size because the caller's lists need not start empty.
    return keys.size() > before;
}

ByteString fileLocationText(const foundation::String& path)
{
    foundation::String wide(path);
    // A path that cannot be converted gives an empty text, just as an empty path does.
    if (!wide.convert(foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16))
        return {};
    const auto* units = reinterpret_cast<const char16_t*>(wide.data());
    const int count = int(wide.byteLength() / 2);
    if (count == 0)
        return {};
    // Two bytes for each UTF-16 unit are enough for a single-byte or double-byte code page.
    std::string ansi(size_t(count) * 2, '\0');
    bool bent = false;
    const int n = platform::wideCharToMultiByte(uint32_t(foundation::ansiCodePage()), 0, units, count, ansi.data(),
                                                int(ansi.size()), nullptr, &bent);
    // The flag is raised when a character had to be replaced by a default one; such a text would
    // name another file, so the UTF-8 form is used instead.
    if (n > 0 && !bent)
        return ByteString(ansi.data(), uint32_t(n));
    const std::string utf8 = platform::utf16ToUtf8(std::u16string_view(units, size_t(count)));
    return ByteString(utf8.data(), uint32_t(utf8.size()));
}

bool fileLocationPath(const ByteString& text, foundation::String& out)
{
    if (!text.toString(out))
        return false;
    // ASCII reads the same both ways, so the disk is asked only about ambiguous texts. The bytes
    // C3 A9 are two characters in code page 1252 but one in UTF-8; an existing file with the ANSI
    // reading wins.
    if (!isUtf8BeyondAscii(text.data(), text.length()) || foundation::isRegularFile(out))
        return true;
    foundation::String utf8;
    utf8.assign(text.data(), text.length(), foundation::CODE_PAGE_UTF8);
    utf8.selectAll();
    if (!utf8.isOk())
        return false;
    out = utf8;
    return true;
}

} // namespace engine
