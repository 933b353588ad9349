// Pages of a plain file. Positions are characters of the file; a page of a
// UTF-16 file is read as twice its characters in bytes and converted to the
// output page, big-endian units being swapped first so the converter always
// sees little-endian text.
#include "reader/engine/decode/PlainFileSource.h"

#include "foundation/text/CodePage.h"
#include "reader/engine/decode/TextConversion.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

namespace engine {

namespace {

// The suffix must be given in lower case, as only the letters of s are folded, and only A to Z.
bool endsWithNoCase(std::string_view s, std::string_view suffix)
{
    if (s.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i) {
        char c = s[s.size() - suffix.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
        if (c != suffix[i])
            return false;
    }
    return true;
}

// Room for a converted page: the widest output a character can take.
uint32_t outputRoom(int32_t codePage)
{
    // A 16-bit unit stays two bytes in UTF-16 and takes at most three in UTF-8; a surrogate pair
    // needs four for its two units, which is less.
    if (codePage == foundation::CODE_PAGE_UTF16)
        return 2 * PlainFileSource::PAGE_CHARS;
    if (codePage == foundation::CODE_PAGE_UTF8)
        return 3 * PlainFileSource::PAGE_CHARS;
    return uint32_t(foundation::maxCharBytes(codePage)) * PlainFileSource::PAGE_CHARS;
}

// Bytes that are UTF-8 and not all ASCII; a sequence cut by the end of the
// sample counts as whole.
bool looksLikeUtf8(const uint8_t* bytes, size_t n)
{
    bool wide = false;
    for (size_t i = 0; i < n;) {
        const uint8_t b = bytes[i];
        // A trail of 4 marks a byte that cannot begin a sequence: a continuation byte, 0xC0, 0xC1
        // or anything above 0xF4. A lead of 0xE2, for example, asks for two bytes of the form
        // 10xxxxxx.
        size_t trail = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2 : b >= 0xF0 && b <= 0xF4 ? 3 : 4;
        if (trail == 4)
            return false;
        wide |= trail > 0;
        for (size_t k = 1; k <= trail && i + k < n; ++k) {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += trail + 1;
    }
    // Pure ASCII answers false, which leaves the file on the caller's default code page.
    return wide;
}

// How much of a file is looked at to tell UTF-8 text.
constexpr uint32_t UTF8_SAMPLE = 64 * 1024;

} // namespace

PlainFileSource::~PlainFileSource() { close(); }

int32_t PlainFileSource::contentKindForPath(std::string_view path)
{
    if (endsWithNoCase(path, ".txt"))
        return CONTENT_PLAIN_TEXT;
    if (endsWithNoCase(path, ".htm") || endsWithNoCase(path, ".html"))
        return CONTENT_MARKUP;
    return 0;
}

bool PlainFileSource::open(foundation::File* file, const foundation::String& path, int32_t defaultCodePage,
                           int32_t requestedCodePage, bool ownsFile, uint32_t offset, int64_t size)
{
    // The view passed on borrows the bytes of ansi, which therefore has to live until the inner
    // call returns.
    foundation::String ansi(path);
    ansi.convertToAnsi();
    std::string_view bytes(reinterpret_cast<const char*>(ansi.data()), ansi.data() ? ansi.byteLength() : 0);
    return open(file, bytes, defaultCodePage, requestedCodePage, ownsFile, offset, size);
}

// Ownership passes only when the answer is true. After the check of the file nothing fails: a
// seek, read or allocation that goes wrong while the encoding is examined just leaves the code
// page found so far.
bool PlainFileSource::open(foundation::File* file, std::string_view path, int32_t defaultCodePage,
                           int32_t requestedCodePage, bool ownsFile, uint32_t offset, int64_t size)
{
    close();
    if (!file || !file->isOpen())
        return false; // the caller keeps the file
    file_ = file;
    ownsFile_ = ownsFile;
    int64_t fileSize = file->size();
    // A negative size means everything from offset to the end: a 1000-byte file with offset 200
    // gives 800, and an offset at or past the end gives 0.
    if (size < 0)
        size = fileSize > int64_t(offset) ? fileSize - int64_t(offset) : 0;
    textOffset_ = offset;
    byteSize_ = uint64_t(size);
    fileCodePage_ = defaultCodePage;
    swap_ = false;
    if (byteSize_ >= 2 && file->seek(int64_t(offset), foundation::FILE_BEGIN) == int64_t(offset)) {
        uint8_t mark[2] = {0, 0};
        // FF FE marks little-endian units and FE FF big-endian ones. Either overrides the default
        // code page, and the mark is taken out of the text so that position 0 is the first real
        // character.
        if (file->read(mark, 2) == 2 && ((mark[0] == 0xFF && mark[1] == 0xFE) || (mark[0] == 0xFE && mark[1] == 0xFF))) {
            fileCodePage_ = foundation::CODE_PAGE_UTF16;
            swap_ = mark[0] == 0xFE;
            textOffset_ += 2;
            byteSize_ -= 2;
        }
    }
    // UTF-8 by its mark (skipped) or by its bytes.
    if (fileCodePage_ != foundation::CODE_PAGE_UTF16 && byteSize_ >= 2 &&
        file->seek(int64_t(offset), foundation::FILE_BEGIN) == int64_t(offset)) {
        // The sample is read from offset again, because the check for a UTF-16 mark has already
        // moved the file position.
        const uint32_t n = uint32_t(std::min<uint64_t>(byteSize_, UTF8_SAMPLE));
        std::unique_ptr<uint8_t[]> sample(new (std::nothrow) uint8_t[n]);
        if (sample && file->read(sample.get(), n) == n) {
            if (n >= 3 && sample[0] == 0xEF && sample[1] == 0xBB && sample[2] == 0xBF) {
                fileCodePage_ = foundation::CODE_PAGE_UTF8;
                textOffset_ += 3;
                byteSize_ -= 3;
            } else if (looksLikeUtf8(sample.get(), n)) {
                fileCodePage_ = foundation::CODE_PAGE_UTF8;
            }
        }
    }
    // This has to follow the detection, since the choice depends on the code page the file turned
    // out to have.
    outputCodePage_ = chooseOutputCodePage(fileCodePage_, requestedCodePage);
    size_t slash = path.find_last_of("/\\");
    // The title is the file name without folders and last extension: "books/my.story.txt" gives
    // "my.story".
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos)
        name = name.substr(0, dot);
    title_.release();
    title_.appendBytes(name.data(), uint32_t(name.size()));
    int32_t kind = contentKindForPath(path);
    contentKind_ = kind ? kind : CONTENT_PLAIN_TEXT;
    return true;
}

// Dropping the pages ends the life of every block's bytes, released or not. A second call does
// nothing, as file_ is null by then.
void PlainFileSource::close()
{
    pages_.clear();
    if (file_ && ownsFile_)
        delete file_;
    file_ = nullptr;
    ownsFile_ = false;
}

uint32_t PlainFileSource::textLength()
{
    // Two bytes make a position in UTF-16, so an odd last byte is not counted: 5 bytes give 2. In
    // every other code page, UTF-8 included, a position is one byte.
    uint64_t chars = fileCodePage_ == foundation::CODE_PAGE_UTF16 ? byteSize_ / 2 : byteSize_;
    return chars > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(chars);
}

uint16_t PlainFileSource::takeKey()
{
    // Keys run 1..0xFFFF and start again at 1; one still held is skipped.
    for (;;) {
        uint16_t key = nextKey_;
        nextKey_ = nextKey_ == 0xFFFF ? 1 : uint16_t(nextKey_ + 1);
        bool held = false;
        // Emptied slots do not count as holding a key, hence the test of bytes.
        for (const Page& p : pages_)
            held |= p.bytes && p.key == key;
        if (!held)
            return key;
    }
}

// Fills in bytes and length only; start, key and uses are left to readBlock. A page that fails to
// load is not changed.
bool PlainFileSource::loadPage(Page& page, uint32_t start, uint32_t chars)
{
    bool wide = fileCodePage_ == foundation::CODE_PAGE_UTF16;
    uint32_t bytes = wide ? chars * 2 : chars;
    bool convert = outputCodePage_ != fileCodePage_ || swap_;
    // For UTF-16 text behind a two-byte mark, start 4096 is read from 2 + 8192 = 8194, counted
    // from the file's beginning when offset is 0.
    uint64_t at = textOffset_ + (wide ? uint64_t(start) * 2 : start);
    std::unique_ptr<uint8_t[]> raw(new (std::nothrow) uint8_t[bytes]);
    // A short read counts as failure, because readBlock has already clipped chars to the end of
    // the text.
    if (!raw || file_->seek(int64_t(at), foundation::FILE_BEGIN) != int64_t(at) || file_->read(raw.get(), bytes) != bytes)
        return false;
    if (!convert) {
        page.bytes = std::move(raw);
        page.length = bytes;
        return true;
    }
    if (swap_)
        for (uint32_t i = 0; i + 1 < bytes; i += 2)
            std::swap(raw[i], raw[i + 1]);
    if (outputCodePage_ == fileCodePage_) {
        page.bytes = std::move(raw);
        page.length = bytes;
        return true;
    }
    // Positions count the file's 16-bit units: the conversion gives a
    // single-byte page one byte for each.
    uint32_t room = outputRoom(outputCodePage_);
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[room]);
    if (!out)
        return false;
    // The length is in output bytes and may differ from chars, while the page's start stays in
    // file positions. At least one character was asked for, so 0 can only mean that the conversion
    // failed.
    uint32_t length = convertTextBytes(out.get(), room, raw.get(), bytes, fileCodePage_, outputCodePage_);
    if (length == 0)
        return false;
    page.bytes = std::move(out);
    page.length = length;
    return true;
}

bool PlainFileSource::readBlock(uint32_t position, TextBlock& block, uint32_t section)
{
    block = TextBlock{};
    uint32_t total = textLength();
    if (!file_ || section != 0 || position >= total)
        return false;
    // The mask rounds down to a page boundary and needs PAGE_CHARS to be a power of two. With
    // 4096, position 8500 of 9000 gives start 8192 and a last page of 808 characters.
    uint32_t start = position & ~(PAGE_CHARS - 1);
    uint32_t chars = std::min(PAGE_CHARS, total - start);
    Page* slot = nullptr;
    for (Page& p : pages_) {
        if (p.bytes && p.start == start) {
            // Each successful read adds a use, so it has to be matched by one releaseBlock with
            // the same key.
            ++p.uses;
            block = {p.start, p.bytes.get(), p.length, p.key};
            return true;
        }
        if (!p.bytes && !slot)
            slot = &p;
    }
    // Loading into a local page means a failure uses up no key and leaves the list as it was.
    Page fresh;
    if (!loadPage(fresh, start, chars))
        return false;
    fresh.start = start;
    fresh.key = takeKey();
    fresh.uses = 1;
    if (!slot) {
        // Growing the list does not disturb blocks already handed out: their pointers lead to
        // separately allocated bytes, not into the Page objects.
        pages_.emplace_back();
        slot = &pages_.back();
    }
    *slot = std::move(fresh);
    block = {slot->start, slot->bytes.get(), slot->length, slot->key};
    return true;
}

void PlainFileSource::releaseBlock(uint16_t key)
{
    bool inUse = false;
    for (Page& p : pages_) {
        if (p.bytes && p.key == key && p.uses) {
            // The last use frees the bytes at once, so a page is not kept for later reads. The
            // emptied slot stays in the list for readBlock to fill again, until no page is held
            // and the whole list is cleared.
            if (--p.uses == 0)
                p = Page{};
        }
        inUse |= p.bytes != nullptr;
    }
    if (!inUse)
        pages_.clear();
}

size_t PlainFileSource::cachedPages() const
{
    size_t n = 0;
    for (const Page& p : pages_)
        n += p.bytes != nullptr;
    return n;
}

// The kind is ignored: item 0 is the title whatever is asked for. Answering false from index 1 on
// is what ends the search in findMetadataItem.
bool PlainFileSource::metadataItem(int32_t index, int32_t, MetadataItem& item)
{
    if (index != 0)
        return false;
    item.clear();
    item.kind = METADATA_TITLE;
    item.name.appendBytes("Title", 5);
    item.value = title_;
    item.position = 0;
    return true;
}

} // namespace engine
