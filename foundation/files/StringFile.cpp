// Reading a whole text file into a String. A leading FF FE or FE FF marks
// UTF-16 text; anything else is kept as bytes of an unnamed code page.
#include "foundation/text/String.h"
#include "foundation/text/StringBuffer.h"
#include "foundation/files/File.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace foundation {

namespace {

// Reads the whole file into a fresh buffer with 2 spare bytes (file flag
// word 41: read, open existing, share read). A short read keeps the bytes
// that arrived. The path's selection names the file, as for File::open.
enum class ReadResult { Whole, NotRead, MemoryShort };

ReadResult readWholeFile(const String& path, uint8_t*& bytes, uint32_t& length)
{
    bytes = nullptr;
    length = 0;
    File opened(path, FILE_ACCESS_READ | FILE_OPEN_EXISTING | FILE_SHARE_READ, FILE_ATTRIBUTES_NONE);
    platform::File& file = opened.handle();
    if (!file.isOpen())
        return ReadResult::NotRead;
    const int64_t size = file.size();
    if (size < 0)
        return ReadResult::NotRead;
    if (size > 0x7FFFFFF0)
        return ReadResult::MemoryShort;
    bytes = allocateTextBuffer(static_cast<uint64_t>(size) + 2);
    if (!bytes)
        return ReadResult::MemoryShort;
    length = static_cast<uint32_t>(file.read(bytes, static_cast<size_t>(size)));
    return length == static_cast<uint32_t>(size) ? ReadResult::Whole : ReadResult::NotRead;
}

} // namespace

bool String::loadFile(const String& path)
{
    const StringProfile& profile = stringProfile();
    clearCodes();
    // Only a program with an error log names the file in its error lines.
    contextId_ = profile.registerFileContext ? profile.registerFileContext(path) : -1;
    uint8_t* bytes = nullptr;
    uint32_t n = 0;
    const ReadResult read = readWholeFile(path, bytes, n);
    if (!bytes) {
        // Nothing arrived: the text is left empty rather than stale.
        freeBuffer();
        n = 0;
    } else {
        takeBuffer(bytes, n, n + 2);
    }
    length_ = n;
    kind_ = profile.unmarkedFileKind;
    codePage_ = CODE_PAGE_NONE;
    if (n >= 2 && ((data_[0] == 0xFF && data_[1] == 0xFE) || (data_[0] == 0xFE && data_[1] == 0xFF))) {
        const bool bigEndian = data_[0] == 0xFE;
        length_ -= 2;
        std::memmove(data_, data_ + 2, length_);
        if (bigEndian && profile.swapBigEndianFile)
            for (uint32_t i = 0; i + 1 < length_; i += 2)
                std::swap(data_[i], data_[i + 1]);
        kind_ = KIND_UTF16;
        codePage_ = CODE_PAGE_UTF16;
    }
    selectAll();
    cursor_ = -1;
    charWidth_ = 1;
    if (read == ReadResult::MemoryShort) {
        setError(STRING_ERROR_MEMORY);
        return false;
    }
    if (read == ReadResult::NotRead) {
        setError(STRING_ERROR_FILE, contextId_, -1);
        return false;
    }
    return true;
}

} // namespace foundation
