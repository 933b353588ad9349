// The book file of this program: a Palm database of type "BOOK" and creator
// "ZEVO" with a 424-byte record 0 (the PalmDOC header and a 208-byte book
// header), PalmDOC text records, then picture and audio records. Record list
// entries are written with provisional offsets first and set to each
// record's real offset when the record is written.
#pragma once

#include "feedloom/pipeline/BookWriter.h"

#include <cstdint>

namespace foundation {
class PalmDatabase;
}

namespace feedloom {

// The book types record 0 names.
enum : int32_t {
    BOOK_TYPE_GAZZEL = 257,
    BOOK_TYPE_PLAIN_TEXT = 517,
    BOOK_TYPE_HTML = 518,
};

uint16_t swapBytes16(uint16_t value);
uint32_t swapBytes32(uint32_t value);

class PrcWriter final : public BookWriter {
public:
    static constexpr uint32_t HEADER_SIZE = 78;
    static constexpr uint32_t RECORD0_SIZE = 424;
    static constexpr uint32_t FIRST_UNIQUE_ID = 0x6F8000;

    PrcWriter() = default;
    ~PrcWriter() override;

    bool openPalmDoc() override;
    bool readPalmDocRecord(RecordBuffer& out, uint32_t index) override;

    // Where record 0 starts for n records after it.
    static uint32_t record0Offset(uint32_t n) { return 8 * (n + 1) + 80; }

protected:
    bool writeRecord0(int32_t bookType, int32_t codePage) override;
    bool writeTextRecord(const uint8_t* bytes, uint32_t length, uint32_t index) override;
    bool writeImageRecord(const char* picturePath, uint32_t index) override;
    bool writeAudioRecord(const char* audioPath, uint32_t index) override;

private:
    bool writeHeader();
    bool writeFiller(int32_t bookType, int32_t codePage);
    bool writeBigEndian16(uint16_t value);
    bool writeBigEndian32(uint32_t value);
    bool writeBytes(const void* data, uint32_t length);
    // Sets list entry i + 1 to the current end of the file.
    bool patchEntry(uint32_t index);

    foundation::PalmDatabase* palmDoc_ = nullptr;
};

} // namespace feedloom
