// String paths at the file-call boundary. Only the selected part of the
// String names the file, as with every other String operation.
#include "foundation/FilePath.h"

#include <string_view>

namespace foundation {

platform::PathArg toPathArg(const String& path)
{
    String wide(path);
    wide.setQuiet();
    if (wide.kind() == KIND_UTF16 || (wide.convertToCodePage(CODE_PAGE_UTF16) && wide.kind() == KIND_UTF16))
        return platform::PathArg(
            std::u16string_view(reinterpret_cast<const char16_t*>(wide.data()), wide.byteLength() / 2));
    // Bytes of no known page are taken as ANSI text.
    String bytes(path);
    return platform::PathArg(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.byteLength()));
}

} // namespace foundation
