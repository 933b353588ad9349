/*
 * Moves text between String, UTF-16 and UTF-8, cuts names and extensions out of paths, and starts
 * a program from a command line. UTF-16 units are the common form for paths: wideOf brings a
 * String of either kind to them, the path functions work on them, and textLike or stringOfWide
 * make a String of the result.
 */
#include "launcher/PathText.h"

#include "foundation/text/CodePage.h"
#include "launcher/AnsiText.h"
#include "platform/system/Process.h"
#include "platform/system/Text.h"

namespace launcher {

using foundation::String;

std::u16string wideOf(const String& s)
{
    // The conversion works on a copy, so the caller's String keeps its own kind.
    String copy(s);
    copy.setQuiet();
    if (copy.kind() != foundation::KIND_UTF16)
        copy.convertToCodePage(foundation::CODE_PAGE_UTF16);
    std::u16string out;
    const uint8_t* d = copy.data();
    if (!d || copy.kind() != foundation::KIND_UTF16)
        return out;
    // Bytes join low first, and an odd last byte is dropped: 5 bytes give 2 units.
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

std::string utf8Of(const String& s)
{
    return platform::utf16ToUtf8(wideOf(s));
}

bool isWide(const String& s)
{
    return s.kind() == foundation::KIND_UTF16;
}

String textLike(const std::u16string& units, bool wide)
{
    return wide ? stringOfWide(units) : ansiString(platform::utf8ToAnsi(platform::utf16ToUtf8(units)));
}

bool startCommandLine(const std::string& utf8Line)
{
    // The split looks only at blanks, quotes and backslashes, which UTF-8
    // keeps as they are.
    const std::vector<std::string> words = platform::splitCommandLine(utf8Line);
    if (words.empty() || words[0].empty())
        return false;
    std::vector<std::u16string> args;
    // words[0] is the program itself, so the arguments start at 1.
    for (size_t i = 1; i < words.size(); ++i)
        args.push_back(platform::utf8ToUtf16(words[i]));
    platform::Process started = platform::startProcessWide(platform::PathArg(platform::utf8ToUtf16(words[0])), args);
    return started.valid();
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
        // Only the last dot of the name counts, and one in a folder never does:
        // "C:\a.b\book.tar.gz" gives "book.tar" here and "gz" from extensionOf.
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
