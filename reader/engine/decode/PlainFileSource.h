// The document source of a plain file: .txt files as plain text, .htm and
// .html files as mark-up. The file is read in pages of 4096 characters that
// are converted into the output code page; a UTF-16 file (with a byte-order
// mark) counts its positions in 16-bit units.
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/files/File.h"
#include "foundation/text/String.h"
#include "reader/engine/decode/DocumentSource.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class PlainFileSource final : public DocumentSource {
public:
    static constexpr uint32_t PAGE_CHARS = 4096;

    PlainFileSource() = default;
    ~PlainFileSource() override;
    PlainFileSource(const PlainFileSource&) = delete;
    PlainFileSource& operator=(const PlainFileSource&) = delete;

    // CONTENT_PLAIN_TEXT for ".txt", CONTENT_MARKUP for ".htm" and ".html"
    // (any case), 0 for other names.
    static int32_t contentKindForPath(std::string_view path);

    // The text starts at offset and runs for size bytes (-1: to the end of
    // the file). The title is the file name of path (ANSI bytes) without its
    // extension. An owned file is deleted by close.
    bool open(foundation::File* file, std::string_view path, int32_t defaultCodePage, int32_t requestedCodePage,
              bool ownsFile, uint32_t offset = 0, int64_t size = -1);
    // The same with the path as a String in any encoding.
    bool open(foundation::File* file, const foundation::String& path, int32_t defaultCodePage,
              int32_t requestedCodePage, bool ownsFile, uint32_t offset = 0, int64_t size = -1);
    void setContentKind(int32_t kind) { contentKind_ = kind; }
    int32_t fileCodePage() const { return fileCodePage_; }

    void close() override;
    bool readBlock(uint32_t position, TextBlock& block, uint32_t section) override;
    void releaseBlock(uint16_t key) override;
    uint32_t textLength() override;
    int32_t codePage() override { return outputCodePage_; }
    bool metadataItem(int32_t index, int32_t kind, MetadataItem& item) override;
    int32_t contentKind() override { return contentKind_; }
    uint16_t languageId() override { return 0; }

    // Pages cached now (for tests of the cache).
    size_t cachedPages() const;

private:
    struct Page {
        uint32_t start = 0;
        std::unique_ptr<uint8_t[]> bytes; // null = free entry
        uint32_t length = 0;
        uint16_t key = 0;
        uint32_t uses = 0;
    };

    uint16_t takeKey();
    bool loadPage(Page& page, uint32_t start, uint32_t chars);

    foundation::File* file_ = nullptr;
    bool ownsFile_ = false;
    uint64_t textOffset_ = 0;
    uint64_t byteSize_ = 0;
    int32_t fileCodePage_ = -1;
    bool swap_ = false;
    int32_t outputCodePage_ = -1;
    int32_t contentKind_ = CONTENT_PLAIN_TEXT;
    foundation::ByteString title_;
    std::vector<Page> pages_;
    uint16_t nextKey_ = 1;
};

} // namespace engine
