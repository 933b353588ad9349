// Small helpers for String tests: build Strings from visible bytes and read
// back their text or selection.
#pragma once

#include "foundation/text/String.h"

#include <string>

namespace stringtest {

// Builds Strings from plain bytes and turns their content back into standard strings that a test
// can compare. narrow() and wide() both go through bytes(), which hands over the raw bytes with an
// explicit kind and code page. The readers work on bytes too, so selection ranges count bytes, not
// characters.
inline foundation::String bytes(const std::string& text, int32_t kind, int32_t codePage)
{
    foundation::String s;
    s.assignRaw(text.data(), static_cast<uint32_t>(text.size()), kind, codePage);
    return s;
}

inline foundation::String narrow(const std::string& text, int32_t codePage = 1252)
{
    return bytes(text, foundation::kindOfCodePage(codePage), codePage);
}

inline foundation::String wide(const std::u16string& text)
{
    std::string raw;
    for (char16_t u : text) {
        // Low byte first, the order units() reads back: 0x20AC becomes AC 20.
        raw.push_back(static_cast<char>(u & 0xFF));
        raw.push_back(static_cast<char>(u >> 8));
    }
    return bytes(raw, foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
}

inline std::string text(const foundation::String& s)
{
    return s.data() ? std::string(reinterpret_cast<const char*>(s.data()), s.byteLength()) : std::string();
}

inline std::string selected(const foundation::String& s)
{
    std::string all = text(s);
    int32_t start = s.rangeStart(), end = s.rangeEnd();
    // A range outside the text yields a marker, so the comparison fails readably instead of substr
    // throwing.
    if (start < 0 || end < start || end > static_cast<int32_t>(all.size()))
        return "<bad range>";
    return all.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

inline std::u16string units(const foundation::String& s)
{
    std::u16string out;
    // Stops before a lone last byte, so 5 bytes give 2 units.
    for (uint32_t i = 0; i + 1 < s.byteLength(); i += 2)
        out.push_back(static_cast<char16_t>(s.data()[i] | s.data()[i + 1] << 8));
    return out;
}

// A selection of a UTF-16 String as narrow ASCII, for readable expectations.
inline std::string selectedAscii(const foundation::String& s)
{
    if (s.kind() != foundation::KIND_UTF16)
        return selected(s);
    std::string sel = selected(s), out;
    // Keeps the low byte of each pair and drops the high one, which loses nothing for ASCII.
    for (size_t i = 0; i + 1 < sel.size(); i += 2)
        out.push_back(sel[i]);
    return out;
}

// Installs a program profile for one scope.
struct ProfileScope {
    explicit ProfileScope(const foundation::StringProfile& p) { foundation::setStringProfile(p); }
    // Goes back to the reader profile, whichever one was set before the scope.
    ~ProfileScope() { foundation::setStringProfile(foundation::StringProfile::reader()); }
};

} // namespace stringtest
