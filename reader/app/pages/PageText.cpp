/*
 * Brings texts into the form a page template can take. Text of other encodings first becomes code
 * page 1252 bytes, and the result is then escaped for mark-up or for a script string. Nothing is
 * kept between calls, and a text that cannot be had comes back empty.
 */
#include "reader/app/pages/PageText.h"

#include "foundation/text/CodePage.h"
#include "foundation/stores/AppFiles.h"
#include "reader/engine/render/PageHotspots.h"

namespace reader {

// One pass over the input, so the ampersand of an entity just written is not escaped again. A
// second call on the result would do that, so a value must go through here once only. Apostrophes
// pass unchanged.
std::string markupEscaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The flag is only ever set, never cleared, so a caller can collect several reads in one variable.
std::string storedText(foundation::AppFiles* files, uint32_t n, bool& failed)
{
    uint32_t length = 0;
    const uint8_t* bytes = files ? files->strings.stringBytes(n, &length) : nullptr;
    if (!bytes) {
        failed = true;
        return {};
    }
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

BandMargins bandMargins(bool band)
{
    return band ? BandMargins{"5em", "4em"} : BandMargins{"1em", "1em"};
}

std::string scriptValue(std::string_view text)
{
    foundation::ByteString bytes;
    if (!bytes.appendBytes(text.data(), uint32_t(text.size())))
        return {};
    // Mark-up is decoded before the script is read, so its escaping has to be the outer layer.
    return markupEscaped(engine::escapeScriptString(bytes).view());
}

std::string ansiText(const foundation::String& text)
{
    if (text.byteLength() == 0)
        return {};
    // Two bytes make one unit: 10 bytes are 5 units.
    if (text.kind() == foundation::KIND_UTF16)
        return ansiText(reinterpret_cast<const char16_t*>(text.data()), text.byteLength() / 2);
    // Converted on a copy, so the caller's text keeps its code page.
    foundation::String copy(text);
    copy.selectAll();
    if (copy.codePage() != foundation::CODE_PAGE_1252 && !copy.convertToCodePage(foundation::CODE_PAGE_1252))
        return {};
    return std::string(reinterpret_cast<const char*>(copy.data()), copy.byteLength());
}

std::string ansiText(const char16_t* units, uint32_t count)
{
    if (!units || count == 0)
        return {};
    return std::string(engine::noteTextBytes(units, count).view());
}

} // namespace reader
