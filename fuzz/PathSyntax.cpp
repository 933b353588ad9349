// Paths as other programs, books and settings write them: the syntax rules
// never read outside the text, and their pieces stay pieces of the path
// (a name is its end, a parent its beginning, a root the parent's root).
#include "fuzz/support/FuzzSupport.h"
#include "platform/system/Paths.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool validUtf16(std::u16string_view s)
{
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 0xD800 && s[i] < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            ++i;
        else if (s[i] >= 0xD800 && s[i] < 0xE000)
            return false;
    }
    return true;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix)
{
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void checkPath(std::string_view p)
{
    using namespace platform;
    std::string_view root = pathRoot(p);
    fuzzing::check(startsWith(p, root));
    fuzzing::check(root.empty() != isAbsolutePath(p));
    std::string_view name = fileNameOf(p);
    fuzzing::check(endsWith(p, name));
    std::string_view ext = extensionOf(p);
    fuzzing::check(endsWith(name, ext) && (ext.empty() || ext[0] == '.'));
    std::string_view parent = parentOf(p);
    fuzzing::check(startsWith(p, parent));
    fuzzing::check(pathRoot(parent) == root);
    char sep = separatorOf(p);
    fuzzing::check(sep == '/' || sep == '\\');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace platform;
    std::string_view all(reinterpret_cast<const char*>(data), size);
    // Two paths: a base and a name below it, split at the first NUL.
    size_t cut = all.find('\0');
    std::string_view base = all.substr(0, cut);
    std::string_view name = cut == std::string_view::npos ? std::string_view() : all.substr(cut + 1);
    checkPath(base);
    checkPath(name);
    std::string joined = joinPath(base, name);
    if (isAbsolutePath(name) || base.empty())
        fuzzing::check(joined == name);
    else
        fuzzing::check(startsWith(joined, base) && endsWith(joined, name));
    checkPath(joined);

    PathArg narrow(base);
    if (narrow.valid())
        fuzzing::check(narrow.os().find('\\') == std::string::npos && !narrow.os().empty());
    std::u16string wide;
    for (size_t i = 0; i + 1 < size; i += 2)
        wide.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    PathArg fromWide {std::u16string_view(wide)};
    if (fromWide.valid())
        fuzzing::check(fromWide.os().find('\\') == std::string::npos);
    // Names at the system boundary: UTF-16 and system text round-trip.
    if (validUtf16(wide))
        fuzzing::check(osTextToWide(wideToOsText(wide)) == wide);
    std::string os = ansiToOsText(base);
    fuzzing::check(wideToOsText(osTextToWide(os)) == os);
    return 0;
}
