// String paths at the file-call boundary. Only the selected part of the
// String names the file, as with every other String operation.
#include "foundation/files/FilePath.h"

#include <string_view>

namespace foundation {

platform::PathArg toPathArg(const String& path)
{
    const int32_t length = static_cast<int32_t>(path.byteLength());
    const int32_t start = path.rangeStart() < 0 ? 0 : (path.rangeStart() > length ? length : path.rangeStart());
    const int32_t end = path.rangeEnd() < start ? start : (path.rangeEnd() > length ? length : path.rangeEnd());
    const auto* bytes = reinterpret_cast<const char*>(path.data());
    // ANSI text goes to the system as it is: no copy that could fail.
    if (path.kind() != KIND_UTF16 && (path.codePage() == CODE_PAGE_NONE || path.codePage() == ansiCodePage()))
        return platform::PathArg(std::string_view(bytes ? bytes + start : "", static_cast<size_t>(end - start)));
    String wide(path);
    wide.setQuiet();
    if (wide.kind() == KIND_UTF16 || (wide.convertToCodePage(CODE_PAGE_UTF16) && wide.kind() == KIND_UTF16))
        return platform::PathArg(
            std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.byteLength() / 2));
    // Bytes of no known page are taken as ANSI text.
    return platform::PathArg(std::string_view(bytes ? bytes + start : "", static_cast<size_t>(end - start)));
}

} // namespace foundation
