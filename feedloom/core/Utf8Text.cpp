/*
 * Decides whether a page is UTF-8 and converts UTF-8 text into a single-byte code page. The
 * decision asks the leading mark first, then the Content-Type, then a meta element, and judges the
 * bytes themselves only when none of these declares a charset. The checker and the converter
 * decode with the same two helpers and keep a half-read sequence in their fields, so input may be
 * cut anywhere. The converter gathers non-ASCII characters and converts them in batches, so finish
 * must follow the last feed or the batch still held is lost.
 */
#include "feedloom/core/Utf8Text.h"

#include "foundation/text/CodePage.h"

#include <vector>

namespace feedloom {

namespace {

constexpr size_t META_SCAN_BYTES = 64 * 1024;

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

// Only the text is lowered, so the word must be given in lower case. A start past the end finds
// nothing.
size_t findNoCase(std::string_view text, std::string_view word, size_t from)
{
    for (size_t i = from; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && lower(text[i + k]) == word[k])
            ++k;
        if (k == word.size())
            return i;
    }
    return std::string_view::npos;
}

bool isNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == ':';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// After "charset": blanks, '=', blanks, an optional quote, the name.
DeclaredCharset charsetAfter(std::string_view text, size_t at)
{
    size_t i = at;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    // The bare word without "=" counts as no declaration, which lets metaCharset try the next
    // occurrence in the tag.
    if (i >= text.size() || text[i] != '=')
        return DeclaredCharset::None;
    ++i;
    while (i < text.size() && (isBlank(text[i]) || text[i] == '"' || text[i] == '\''))
        ++i;
    size_t end = i;
    while (end < text.size() && isNameChar(text[end]))
        ++end;
    // An empty name, as in charset="", is None and not Other, so the next source is still asked.
    if (end == i)
        return DeclaredCharset::None;
    std::string name;
    for (size_t k = i; k < end; ++k)
        name += lower(text[k]);
    return name == "utf-8" || name == "utf8" ? DeclaredCharset::Utf8 : DeclaredCharset::Other;
}

// Leading byte: the number of continuation bytes and the value bits; -1
// for a byte that cannot lead.
int continuationCount(uint8_t b, uint32_t& value)
{
    // C0 and C1 could only begin over-long forms, and bytes from F5 up would pass U+10FFFF. For C3
    // A9, the lead gives value 3 and one continuation byte, then (3 << 6) | 0x29 makes 233,
    // U+00E9.
    if (b < 0x80) {
        value = b;
        return 0;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        value = b & 0x1Fu;
        return 1;
    }
    if (b >= 0xE0 && b <= 0xEF) {
        value = b & 0x0Fu;
        return 2;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        value = b & 0x07u;
        return 3;
    }
    return -1;
}

// Over-long forms, surrogates and values past U+10FFFF are not UTF-8.
bool isSoundValue(uint32_t value, int length)
{
    // Indexed by the number of continuation bytes, so length must be 0 to 3. E0 80 80 decodes to 0
    // with length 2, which is below 0x800 and refused.
    static const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    return value >= least[length] && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF);
}

} // namespace

DeclaredCharset charsetOfContentType(std::string_view value)
{
    size_t at = findNoCase(value, "charset", 0);
    return at == std::string_view::npos ? DeclaredCharset::None : charsetAfter(value, at + 7);
}

DeclaredCharset metaCharset(std::string_view page)
{
    std::string_view head = page.substr(0, META_SCAN_BYTES);
    for (size_t at = findNoCase(head, "<meta", 0); at != std::string_view::npos; at = findNoCase(head, "<meta", at + 5)) {
        size_t end = head.find('>', at);
        // A tag with no ">" within the scanned bytes runs to their end.
        std::string_view tag = head.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        for (size_t c = findNoCase(tag, "charset", 0); c != std::string_view::npos; c = findNoCase(tag, "charset", c + 7))
            if (DeclaredCharset found = charsetAfter(tag, c + 7); found != DeclaredCharset::None)
                return found;
    }
    return DeclaredCharset::None;
}

bool startsWithUtf8Mark(std::string_view bytes)
{
    return bytes.size() >= 3 && uint8_t(bytes[0]) == 0xEF && uint8_t(bytes[1]) == 0xBB && uint8_t(bytes[2]) == 0xBF;
}

void Utf8Check::feed(const uint8_t* bytes, size_t n)
{
    for (size_t i = 0; i < n && valid_; ++i) {
        const uint8_t b = bytes[i];
        if (pending_ > 0) {
            // One wrong byte settles the answer for good: the loop stops and later calls to feed
            // do nothing.
            if ((b & 0xC0) != 0x80) {
                valid_ = false;
                break;
            }
            value_ = (value_ << 6) | (b & 0x3Fu);
            if (--pending_ == 0 && !isSoundValue(value_, length_))
                valid_ = false;
            continue;
        }
        if (b < 0x80)
            continue;
        nonAscii_ = true;
        pending_ = continuationCount(b, value_);
        length_ = pending_;
        if (pending_ < 0)
            valid_ = false;
    }
}

bool isUtf8Page(std::string_view page, std::string_view contentType)
{
    if (startsWithUtf8Mark(page))
        return true;
    DeclaredCharset declared = charsetOfContentType(contentType);
    if (declared == DeclaredCharset::None)
        declared = metaCharset(page);
    // A declared charset is final, even when the bytes would say otherwise.
    if (declared != DeclaredCharset::None)
        return declared == DeclaredCharset::Utf8;
    Utf8Check check;
    check.feed(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    // A page that ends inside a sequence is not valid here, because isValid also wants nothing
    // pending.
    return check.isValid() && check.hasNonAscii();
}

Utf8ToCodePage::Utf8ToCodePage(int32_t codePage, bool references)
    : codePage_(codePage == foundation::CODE_PAGE_NONE ? foundation::ansiCodePage() : codePage), references_(references)
{
}

void Utf8ToCodePage::put(uint32_t codePoint, std::string& out)
{
    // The first character clears start_ whatever it is, so U+FEFF is dropped only at the very
    // beginning.
    const bool first = start_;
    start_ = false;
    if (first && codePoint == 0xFEFF)
        return; // the mark
    if (codePoint < 0x80) {
        // The waiting characters come before this one in the text, so they must be written first.
        if (!units_.empty())
            flushUnits(out);
        out += char(codePoint);
    } else if (codePoint > 0xFFFF) {
        // These would take two UTF-16 units, while the batch conversion gives one byte per unit,
        // so they go around it. U+1F600 becomes "&#128512;".
        flushUnits(out);
        out += references_ ? "&#" + std::to_string(codePoint) + ";" : "?";
    } else {
        units_ += char16_t(codePoint);
        if (units_.size() >= 4096)
            flushUnits(out);
    }
}

void Utf8ToCodePage::flushUnits(std::string& out)
{
    if (units_.empty())
        return;
    std::vector<uint8_t> bytes(units_.size());
    // When the conversion reports failure, the whole batch is treated as characters the page
    // cannot spell.
    if (foundation::wideToBytesPerUnit(units_.data(), int32_t(units_.size()), codePage_, bytes.data()))
        bytes.assign(units_.size(), '?');
    for (size_t i = 0; i < units_.size(); ++i) {
        // ASCII never enters units_, so a "?" here cannot be a question mark from the text; it
        // marks a character without a byte in the code page.
        if (bytes[i] == '?' && references_)
            out += "&#" + std::to_string(uint32_t(units_[i])) + ";";
        else
            out += char(bytes[i]);
    }
    units_.clear();
}

void Utf8ToCodePage::feed(const uint8_t* bytes, size_t n, std::string& out)
{
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];
        if (pending_ > 0) {
            if ((b & 0xC0) == 0x80) {
                value_ = (value_ << 6) | (b & 0x3Fu);
                if (--pending_ == 0)
                    put(isSoundValue(value_, length_) ? value_ : '?', out);
                continue;
            }
            // A cut sequence: one "?", then the byte is read afresh.
            pending_ = 0;
            put('?', out);
        }
        // A byte that broke a sequence arrives here too: C3 41 gives "?A".
        uint32_t value = 0;
        const int count = continuationCount(b, value);
        if (count < 0) {
            put('?', out);
        } else if (count == 0) {
            put(value, out);
        } else {
            value_ = value;
            pending_ = length_ = count;
        }
    }
}

// start_ is not set back, so a further text needs a new converter to have its mark dropped.
void Utf8ToCodePage::finish(std::string& out)
{
    if (pending_ > 0)
        put('?', out);
    pending_ = 0;
    flushUnits(out);
}

std::string utf8ToCodePage(std::string_view text, int32_t codePage, bool references)
{
    Utf8ToCodePage converter(codePage, references);
    std::string out;
    out.reserve(text.size());
    converter.feed(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
    converter.finish(out);
    return out;
}

} // namespace feedloom
