// UTF-8 pages in a program whose books and templates are single-byte: how
// a page tells that it is UTF-8, and a streaming conversion into a
// single-byte code page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace feedloom {

enum class DeclaredCharset { None, Utf8, Other };

// The charset named after "charset" in a Content-Type value or a meta
// element's content ("text/html; charset=UTF-8").
DeclaredCharset charsetOfContentType(std::string_view value);
// The charset the first meta element that names one declares, looked for
// in the first bytes of a page.
DeclaredCharset metaCharset(std::string_view page);
bool startsWithUtf8Mark(std::string_view bytes);

// Valid UTF-8 so far, and whether a byte above 127 came; fed piece by
// piece, a sequence may span two pieces.
class Utf8Check {
public:
    void feed(const uint8_t* bytes, size_t n);
    bool isValid() const { return valid_ && pending_ == 0; }
    bool isValidSoFar() const { return valid_; }
    bool hasNonAscii() const { return nonAscii_; }

private:
    uint32_t value_ = 0;
    int pending_ = 0;
    int length_ = 0;
    bool valid_ = true;
    bool nonAscii_ = false;
};

// A page is read as UTF-8 when it starts with the mark, when the HTTP
// Content-Type (may be empty) or else its meta says so, and, declaring
// nothing, when it is valid UTF-8 that is not plain ASCII.
bool isUtf8Page(std::string_view page, std::string_view contentType);

// UTF-8 into a single-byte code page, piece by piece (a leading mark is
// dropped). A character the page cannot spell becomes a decimal character
// reference ("&#1046;") or, without references, "?"; a byte that is not
// UTF-8 becomes "?".
class Utf8ToCodePage {
public:
    Utf8ToCodePage(int32_t codePage, bool references);
    void feed(const uint8_t* bytes, size_t n, std::string& out);
    // A sequence cut by the end of the text.
    void finish(std::string& out);

private:
    void put(uint32_t codePoint, std::string& out);
    void flushUnits(std::string& out);

    int32_t codePage_;
    bool references_;
    bool start_ = true;
    uint32_t value_ = 0;
    int pending_ = 0;
    int length_ = 0;
    std::u16string units_;
};

// The whole text at once.
std::string utf8ToCodePage(std::string_view text, int32_t codePage, bool references);

} // namespace feedloom
