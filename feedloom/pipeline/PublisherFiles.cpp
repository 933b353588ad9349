/*
 * Gives the publisher's parsers their byte-wise reading, in both directions, over a buffered file
 * whose position is the only state they share. Whole-block reads and writes report plain success,
 * so a short count is a failure, and the mark-up writers build on them. The path and text helpers
 * work on strings alone and compare letters by ASCII case only, whatever the locale.
 */
#include "feedloom/pipeline/PublisherFiles.h"

#include "foundation/files/FileSystem.h"

#include <cstring>

namespace feedloom {

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

} // namespace

int readChar(PublisherFile& file)
{
    // Unsigned, so a byte such as 0xFF comes back as 255 and not as a negative number.
    uint8_t c = 0;
    return file.read(&c, 1) == 1 ? c : CHAR_END;
}

int readCharBackward(PublisherFile& file)
{
    int64_t position = file.seek(0, foundation::FILE_CURRENT);
    if (position <= 0 || file.seek(position - 1, foundation::FILE_BEGIN) < 0)
        return CHAR_END;
    uint8_t c = 0;
    if (file.read(&c, 1) != 1)
        return CHAR_END;
    // Reading moved the position forward again, so it is set back onto the byte. From position 5
    // this returns byte 4 and leaves 4, and the next call returns byte 3.
    file.seek(position - 1, foundation::FILE_BEGIN);
    return c;
}

int readCharSkipping(PublisherFile& file, int c)
{
    int got = readChar(file);
    // The end test matters when c is itself 26: readChar keeps returning 26 at the end of the
    // file, and the loop would never finish.
    while (got == c && got != CHAR_END)
        got = readChar(file);
    return got;
}

int readCharBackwardSkipping(PublisherFile& file, int c)
{
    int got = readCharBackward(file);
    while (got == c && got != CHAR_END)
        got = readCharBackward(file);
    return got;
}

bool openFile(PublisherFile& file, const char* path, int mode)
{
    using namespace foundation;
    uint32_t flags = FILE_SHARE_READ | FILE_SHARE_WRITE;
    switch (mode) {
    case 1: flags |= FILE_ACCESS_READ | FILE_OPEN_EXISTING; break;
    case 2: flags |= FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS; break;
    case 3: flags |= FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS; break;
    default: return false;
    }
    return file.open(path, flags);
}

void closeFile(PublisherFile& file) { file.close(); }

int64_t tellFile(PublisherFile& file) { return file.tell(); }

bool seekFile(PublisherFile& file, int64_t position) { return file.seek(position, foundation::FILE_BEGIN) == position; }

bool readBytes(PublisherFile& file, void* out, uint32_t n) { return file.read(out, n) == n; }

bool writeBytes(PublisherFile& file, const void* data, uint32_t n) { return file.write(data, n) == n; }

bool writeText(PublisherFile& file, const char* text)
{
    return writeBytes(file, text, static_cast<uint32_t>(std::strlen(text)));
}

bool deleteFile(const char* path) { return foundation::deleteFile(path); }

bool writeTag(PublisherFile& file, const char* text, int kind)
{
    std::string tag = "<";
    if (kind == 1)
        tag += '/';
    tag += text;
    if (kind == 2)
        tag += '/';
    tag += '>';
    return writeText(file, tag.c_str());
}

bool writeNewLine(PublisherFile& file) { return writeText(file, "\r\n"); }

bool fileExists(const char* path) { return foundation::isRegularFile(foundation::String::fromCString(path)); }

uint32_t fileSizeByName(const char* path)
{
    uint32_t size = 0;
    // An empty file and one whose size cannot be had both give 0.
    return foundation::getFileSize(path, size) ? size : 0;
}

bool hasSuffix(const std::string& text, const std::string& suffix)
{
    // The length test must come first, because the unsigned subtraction would wrap for a text
    // shorter than the suffix.
    return text.size() >= suffix.size() && equalsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

std::string lastPathPart(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string baseName(const std::string& path)
{
    std::string last = lastPathPart(path);
    // Cuts at the first dot, so "a/book.v2.html" gives "book"; a name without a dot stays whole.
    return last.substr(0, last.find('.'));
}

std::string folderOf(const std::string& path)
{
    size_t cut = path.find_last_of("/\\");
    if (cut == std::string::npos)
        return "";
    std::string out;
    size_t start = 0;
    // Since start never passes the last separator here, a separator is always found. "a/b\c.html"
    // becomes "a\b\", with both kinds of slash unified.
    while (start <= cut) {
        size_t end = path.find_first_of("/\\", start);
        out += path.substr(start, end - start);
        out += '\\';
        start = end + 1;
    }
    return out;
}

void appendIfMissing(std::string& text, const std::string& ending)
{
    // A match in the middle counts too: "a.html.bak" is left alone when the ending is ".html".
    if (text.find(ending) == std::string::npos)
        text += ending;
}

bool isSingleLetterName(const std::string& path)
{
    std::string last = lastPathPart(path);
    return last.size() >= 2 && upper(last[0]) >= 'A' && upper(last[0]) <= 'Z' && last[1] == '.';
}

bool equalsNoCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i]))
            return false;
    return true;
}

bool containsNoCase(const std::string& text, const std::string& part)
{
    // An empty part is found in every text.
    return upperCase(text).find(upperCase(part)) != std::string::npos;
}

std::string upperCase(std::string text)
{
    for (char& c : text)
        c = upper(c);
    return text;
}

std::string escapeMarkup(const std::string& text)
{
    std::string out;
    // A single pass over the source text, so the ampersands of the entities it adds are not
    // escaped a second time.
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else
            out += c;
    }
    return out;
}

} // namespace feedloom
