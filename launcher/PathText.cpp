#include "launcher/PathText.h"

#include "foundation/CodePage.h"

namespace launcher {

using foundation::String;

std::u16string wideOf(const String& s)
{
    String copy(s);
    copy.setQuiet();
    if (copy.kind() != foundation::KIND_UTF16)
        copy.convertToCodePage(foundation::CODE_PAGE_UTF16);
    std::u16string out;
    const uint8_t* d = copy.data();
    if (!d || copy.kind() != foundation::KIND_UTF16)
        return out;
    for (uint32_t i = 0; i + 1 < copy.byteLength(); i += 2)
        out.push_back(char16_t(d[i] | (d[i + 1] << 8)));
    return out;
}

String stringOfWide(const std::u16string& units)
{
    std::string bytes;
    for (char16_t c : units) {
        bytes.push_back(char(c & 0xFF));
        bytes.push_back(char(c >> 8));
    }
    String s;
    s.assignRaw(bytes.data(), uint32_t(bytes.size()), foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    return s;
}

namespace {

size_t nameStart(const std::u16string& path)
{
    const size_t sep = path.find_last_of(u"/\\");
    return sep == std::u16string::npos ? 0 : sep + 1;
}

} // namespace

std::u16string fileNameOf(const std::u16string& path, bool withExtension)
{
    std::u16string name = path.substr(nameStart(path));
    if (!withExtension) {
        const size_t dot = name.rfind(u'.');
        if (dot != std::u16string::npos)
            name.erase(dot);
    }
    return name;
}

std::u16string extensionOf(const std::u16string& path)
{
    const std::u16string name = path.substr(nameStart(path));
    const size_t dot = name.rfind(u'.');
    return dot == std::u16string::npos ? std::u16string() : name.substr(dot + 1);
}

} // namespace launcher
