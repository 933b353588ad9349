// Writes a generated page as a small book: a Palm database of type "BOOK",
// creator "ZEVO", a 224-byte record 0 that the book engine reads, mark-up in
// uncompressed 4096-byte text records and, with frames, the frame records.
// Texts come from the interface store, raw or with their ###…###
// placeholders filled by position; ###HREF### links are patched with the
// position of their anchor when the book is finished. The book reaches the
// disk through the database layer, which writes beside the old file and
// renames, so a page that fails leaves the previous one whole.
//
// Every operation that can fail answers TRUE ON FAILURE.
#pragma once

#include "foundation/system/Random.h"
#include "foundation/text/String.h"
#include "reader/app/writers/FramesetWriter.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {
class AppFiles;
class PalmDatabase;
class PDBRecord;
} // namespace foundation

namespace reader {

// Header types of the generated pages.
enum : uint32_t {
    PAGE_BOOK_LIBRARY = 769,
    PAGE_BOOK_BOOKMARK_LIST = 770,
    PAGE_BOOK_ABOUT = 773,
    PAGE_BOOK_CART = 774,
    PAGE_BOOK_INTERACTIONS = 775,
};

// One value of a template: bytes when given, else a number written in
// unsigned decimal (-1 writes nothing). For a ###HREF### placeholder the
// number is the anchor key.
struct TemplateValue {
    TemplateValue(int32_t n) : number(n) {}
    TemplateValue(uint32_t n) : number(n) {}
    TemplateValue(std::string_view text) : bytes(text.data()), length(uint32_t(text.size())), hasBytes(true) {}
    TemplateValue(const char* text) : TemplateValue(std::string_view(text ? text : "")) {}
    // The text must outlive the call that takes the value.
    TemplateValue(const std::string& text) : TemplateValue(std::string_view(text)) {}

    const char* bytes = nullptr;
    uint32_t length = 0;
    bool hasBytes = false;
    int64_t number = 0;
};

class PageBookWriter {
public:
    static constexpr uint32_t TEXT_RECORD_SIZE = 4096;
    static constexpr uint32_t HEADER_RECORD_SIZE = 224;
    static constexpr uint32_t MAX_TEMPLATE_VALUES = 7;

    explicit PageBookWriter(foundation::AppFiles* appFiles);
    // A book still open was never finished and is not usable: it is
    // dropped, and the file stays as it was.
    ~PageBookWriter();
    PageBookWriter(const PageBookWriter&) = delete;
    PageBookWriter& operator=(const PageBookWriter&) = delete;

    bool open(const foundation::String& path);
    bool write(const void* bytes, uint32_t length);
    bool write(std::string_view text) { return write(text.data(), uint32_t(text.size())); }
    // STRI entry n as it stands.
    bool writeString(uint32_t n);
    // STRI entry n with its placeholders filled; a missing entry fails and
    // writes nothing.
    bool fillString(uint32_t n, std::initializer_list<TemplateValue> values = {});
    // At most seven values are taken; placeholders past them receive 0.
    bool fillTemplate(const void* bytes, uint32_t length, const TemplateValue* values, size_t count);
    bool fillTemplate(std::string_view text, std::initializer_list<TemplateValue> values = {})
    {
        return fillTemplate(text.data(), uint32_t(text.size()), values.begin(), values.size());
    }
    // The current position is the target of every link to key.
    void anchor(int32_t key);
    // A link to key whose eight digits begin at text position target.
    void reference(int32_t key, int32_t target);
    uint32_t position() const { return used_ + fullRecords_ * TEXT_RECORD_SIZE; }
    // Sizes carry their unit in bits 28-29 (0 pixels, 0x10000000 scaled,
    // 0x20000000 percent). A bottom start of -1 means no bottom frame.
    bool setFrames(int32_t orientation, uint32_t topSize, uint32_t topStart, uint32_t topEnd, uint32_t bottomSize,
                   int32_t bottomStart, uint32_t bottomEnd);
    // Patches the links, writes record 0 (and the frame records) and closes.
    // A unique id of -1 takes a random one.
    bool finish(uint32_t headerType, int32_t codePage, int32_t uniqueId);
    // Releases the current record and closes; the database writes itself
    // to the file.
    bool close();

    bool isOpen() const { return database_ != nullptr; }
    foundation::AppFiles* appFiles() const { return appFiles_; }

private:
    struct FixUp {
        int32_t target;
        int32_t key;
        int32_t anchor;
    };

    bool startRecord();
    void releaseRecord();
    bool patch(uint32_t at, const char* digits);
    // Closes without keeping anything; answers true, the failure.
    bool fail();

    foundation::AppFiles* appFiles_;
    foundation::PalmDatabase* database_ = nullptr;
    foundation::PDBRecord* record_ = nullptr;
    uint32_t used_ = 0;
    uint32_t fullRecords_ = 0;
    foundation::Random random_;
    std::vector<FixUp> fixUps_;
    uint32_t frameTextLength_ = 0;
    // Made by setFrames; null for a book without frames.
    std::unique_ptr<FramesetWriter> frames_;
};

} // namespace reader
