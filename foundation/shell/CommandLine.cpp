/*
 * Joins program arguments into one command text and converts between Strings and UTF-16 units.
 * commandLineOf builds the line in UTF-8 and leaves the choice of encoding to stringOfUnits.
 * unitsOf goes the other way, through a UTF-16 copy, and gives an empty text when that conversion
 * fails.
 */
#include "foundation/shell/CommandLine.h"

#include "foundation/text/CodePage.h"
#include "platform/system/Text.h"

#include <algorithm>

namespace foundation {

String commandLineOf(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& a : arguments) {
        if (!line.empty())
            line.push_back(' ');
        const bool quote = a.find_first_of(" \t") != std::string::npos;
        if (quote)
            line.push_back('"');
        line += a;
        if (quote)
            line.push_back('"');
    }
    return stringOfUnits(platform::utf8ToUtf16(line));
}

std::u16string unitsOf(const String& text)
{
    String wide(text);
    if (!wide.convert(KIND_UTF16, CODE_PAGE_UTF16))
        return {};
    std::u16string u(wide.byteLength() / 2, u'\0');
    // Low byte first: the bytes 41 00 become 0x0041.
    for (size_t i = 0; i < u.size(); ++i)
        u[i] = char16_t(wide.data()[2 * i] | wide.data()[2 * i + 1] << 8);
    return u;
}

String stringOfUnits(const std::u16string& units)
{
    String s;
    s.assignRaw(units.data(), uint32_t(units.size() * 2), KIND_UTF16, CODE_PAGE_UTF16);
    s.selectAll();
    String narrow(s);
    const bool spelled =
        std::all_of(units.begin(), units.end(), [](char16_t c) { return platform::unicodeToCp1252(c) >= 0; });
    // One character outside code page 1252, or a failed conversion, keeps the whole text in
    // UTF-16.
    if (spelled && narrow.convertToAnsi()) {
        narrow.selectAll();
        return narrow;
    }
    return s;
}

} // namespace foundation
