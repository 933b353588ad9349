// The folders are kept in the encoding they came in: a folder the ANSI page
// cannot spell stays UTF-16, and the ASCII file names are appended in that
// encoding.
#include "foundation/stores/AppFiles.h"

#include "foundation/files/FileSystem.h"
#include "foundation/files/SpecialFolders.h"
#include "platform/system/Paths.h"

#include <cstring>
#include <string>

namespace foundation {

namespace {

// Answers the whole last code unit, 0 for empty text. UTF-16 units lie low byte first, so 2F 00
// gives 0x2F, while 5C 4E gives 0x4E5C and is not mistaken for a backslash.
uint32_t lastUnit(const String& text)
{
    const uint32_t n = text.byteLength();
    if (n == 0)
        return 0;
    if (text.kind() == KIND_UTF16)
        return n >= 2 ? uint32_t(text.data()[n - 2] | (text.data()[n - 1] << 8)) : 0;
    return text.data()[n - 1];
}

// The separator the text uses: its last one, '/' when it has none.
char separatorIn(const String& text)
{
    const uint32_t n = text.byteLength();
    const uint32_t step = text.kind() == KIND_UTF16 ? 2 : 1;
    // at is the end of the unit being looked at, so the walk goes back one unit at a time and
    // stops at the last separator. In UTF-16 the high byte must be 0, or a character whose low
    // byte is 0x5C would match.
    for (uint32_t at = n; at >= step; at -= step) {
        const uint8_t c = text.data()[at - step];
        const bool high = step == 2 && text.data()[at - 1] != 0;
        if (!high && (c == '/' || c == '\\'))
            return char(c);
    }
    return '/';
}

void appendAsciiBytes(String& out, const char* text, uint32_t n)
{
    if (out.kind() == KIND_UTF16) {
        for (uint32_t i = 0; i < n; ++i)
            out.appendChar(uint8_t(text[i]));
        return;
    }
    // Text already there keeps its code page; an empty String takes the ANSI page.
    const int32_t codePage = out.byteLength() ? out.codePage() : ansiCodePage();
    out.appendBytes(text, n, codePage);
}

// The whole of folder with a separator at its end.
bool folderWithSeparator(const String& folder, String& out)
{
    out.clearCodes();
    // Copied raw with its kind and code page, so no conversion can lose a character.
    out.assignRaw(folder.data(), folder.byteLength(), folder.kind(), folder.codePage());
    const uint32_t last = lastUnit(out);
    if (last != '/' && last != '\\') {
        const char separator = separatorIn(out);
        appendAsciiBytes(out, &separator, 1);
    }
    out.selectAll();
    return out.isOk();
}

} // namespace

AppFiles::AppFiles(const String& folder)
{
    folderWithSeparator(folder, installFolder);
    String perUser;
    const bool havePerUser = getAppDataFolder(perUser);
    appDataFolderFrom(havePerUser ? &perUser : nullptr, appDataFolder);
    createDirectory(appDataFolder); // an existing folder is fine; a failure shows when it is used
    // Comes after installFolder is set, because the path of the images file is built from it.
    openResourceFiles();
}

AppFiles::~AppFiles() = default;

bool AppFiles::appDataFolderFrom(const String* perUserFolder, String& out)
{
    String base;
    if (perUserFolder) {
        base.assignFrom(*perUserFolder);
    } else {
        auto windows = platform::specialFolder(platform::SpecialFolder::Windows);
        if (!windows)
            return false;
        base.assign(windows->data(), uint32_t(windows->size()), ansiCodePage());
    }
    base.selectAll();
    String withSeparator;
    // A separator goes on before the name and again after it: "D:\Data" becomes "D:\Data\Inkvale
    // Reader\", the second separator taken from the first.
    if (!folderWithSeparator(base, withSeparator))
        return false;
    appendAscii(withSeparator, "Inkvale Reader");
    if (!folderWithSeparator(withSeparator, out))
        return false;
    return true;
}

void AppFiles::appendAscii(String& out, const char* text)
{
    appendAsciiBytes(out, text, uint32_t(std::strlen(text)));
}

void AppFiles::openResourceFiles()
{
    strings.openIn(*this, false);
    String path;
    if (commonImagesPath(path))
        images.open(path, false);
}

bool AppFiles::joinPath(const String& folder, String& out, const char* fileName)
{
    // Built aside, so that out is left alone on failure and may be the same String as folder.
    String joined;
    // An empty folder is skipped: folderWithSeparator would turn it into "/", and the file name
    // would become a path from the root.
    if (folder.byteLength() && !folderWithSeparator(folder, joined))
        return false;
    if (fileName)
        appendAscii(joined, fileName);
    joined.selectAll();
    if (!joined.isOk())
        return false;
    out = std::move(joined);
    out.selectAll();
    return true;
}

bool AppFiles::defaultFontName(String& out)
{
    out.clearCodes();
    out.assign("Arial", 5, ansiCodePage());
    out.selectAll();
    return out.isOk();
}

void AppFiles::deleteGeneratedPages()
{
    String pattern;
    // 19 is the pattern's length without its terminator and must change with the text.
    pattern.assign("InkvaleAutogen*.ktg", 19, ansiCodePage());
    pattern.selectAll();
    deleteMatchingFilesIn(appDataFolder, pattern);
}

} // namespace foundation
