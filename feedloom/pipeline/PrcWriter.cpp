// Writing the book file field by field, all numbers big-endian. Every write
// and seek is checked: the first failure fails the book, and the target
// writer then refuses to put it in place.
#include "feedloom/pipeline/PrcWriter.h"

#include "feedloom/pipeline/ImageRecord.h"
#include "foundation/core/Endian.h"
#include "foundation/files/FileSystem.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/system/Random.h"
#include "platform/system/LastError.h"
#include "platform/system/Random.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace feedloom {

namespace {

constexpr uint32_t NAME_SIZE = 32;
constexpr uint8_t RECORD_ATTRIBUTES = 0x40;
constexpr uint32_t ZEVO_HEADER_LENGTH = 208;
constexpr uint32_t ZEVO_HEADER_VERSION = 2;
constexpr uint32_t FILLER_LENGTH = 199;

// The books' unique ids, which the reader takes as a book's identity: the
// run-time library's generator of this thread, seeded for each book from
// the system's random source. Seeded from the clock, two processes (or two
// threads) writing books in the same second gave them the same id.
uint32_t newBookId()
{
    foundation::Random random;
    platform::seedRandom(platform::systemRandom32());
    return random.next32();
}

} // namespace

uint16_t swapBytes16(uint16_t value)
{
    uint8_t b[2];
    foundation::writeU16BE(b, value);
    uint16_t out;
    std::memcpy(&out, b, 2);
    return out;
}

uint32_t swapBytes32(uint32_t value) { return foundation::hostToBE32(value); }

PrcWriter::~PrcWriter()
{
    closePalmDatabase(palmDoc_);
}

bool PrcWriter::writeBytes(const void* data, uint32_t length)
{
    if (length == 0)
        return true;
    return target_.write(data, length);
}

bool PrcWriter::writeBigEndian16(uint16_t value)
{
    uint8_t b[2];
    foundation::writeU16BE(b, value);
    return writeBytes(b, 2);
}

bool PrcWriter::writeBigEndian32(uint32_t value)
{
    uint8_t b[4];
    foundation::writeU32BE(b, value);
    return writeBytes(b, 4);
}

bool PrcWriter::writeHeader()
{
    const uint32_t n = recordCount_;
    std::vector<uint8_t> h(HEADER_SIZE + 8 * size_t(n + 1) + 2, 0);
    // The title cut to 31 bytes; the rest of the 32 bytes stays zero.
    std::memcpy(h.data(), title_, std::min<size_t>(std::strlen(title_), NAME_SIZE - 1));
    static const uint8_t DATE[4] = {0x06, 0xD1, 0x44, 0xAE};
    std::memcpy(&h[36], DATE, 4);
    std::memcpy(&h[40], DATE, 4);
    std::memcpy(&h[60], "BOOK", 4);
    std::memcpy(&h[64], "ZEVO", 4);
    foundation::writeU16BE(&h[76], uint16_t(n + 1));
    const uint32_t first = record0Offset(n);
    for (uint32_t i = 0; i <= n; ++i) {
        uint8_t* entry = &h[HEADER_SIZE + 8 * i];
        // Record 0's offset is final; the others are provisional until their
        // records are written.
        const uint32_t offset = i == 0 ? first : 8 * (n + 1) + 96 + RECORD_SIZE * (i - 1);
        foundation::writeU32BE(entry, offset);
        foundation::writeU32BE(entry + 4, FIRST_UNIQUE_ID + i);
        entry[4] = RECORD_ATTRIBUTES;
    }
    return writeBytes(h.data(), uint32_t(h.size()));
}

bool PrcWriter::writeFiller(int32_t bookType, int32_t codePage)
{
    uint8_t r[RECORD0_SIZE] = {};
    foundation::writeU16BE(&r[0], compression_ == 1 ? 2 : 1);
    foundation::writeU32BE(&r[4], textLength_);
    foundation::writeU16BE(&r[8], uint16_t(textRecordCount_));
    foundation::writeU16BE(&r[10], uint16_t(recordSize_));
    std::memcpy(&r[16], "ZEVO", 4);
    foundation::writeU32BE(&r[20], ZEVO_HEADER_LENGTH);
    foundation::writeU32BE(&r[24], uint32_t(bookType));
    foundation::writeU32BE(&r[28], uint32_t(codePage));
    foundation::writeU32BE(&r[32], newBookId());
    foundation::writeU32BE(&r[36], ZEVO_HEADER_VERSION);
    std::memset(&r[16 + ZEVO_HEADER_LENGTH], 0x0E, FILLER_LENGTH);
    return writeBytes(r, RECORD0_SIZE);
}

bool PrcWriter::writeRecord0(int32_t bookType, int32_t codePage)
{
    return writeHeader() && writeFiller(bookType, codePage);
}

bool PrcWriter::patchEntry(uint32_t index)
{
    const int64_t end = target_.seek(0, platform::SeekOrigin::End);
    if (end < 0 || end > int64_t(0xFFFFFFFF))
        return false;
    if (target_.seek(HEADER_SIZE + 8 * int64_t(index + 1), platform::SeekOrigin::Begin) < 0)
        return false;
    if (!writeBigEndian32(uint32_t(end)))
        return false;
    return target_.seek(end, platform::SeekOrigin::Begin) == end;
}

bool PrcWriter::writeTextRecord(const uint8_t* bytes, uint32_t length, uint32_t index)
{
    if (!patchEntry(index))
        return false;
    RecordBuffer record;
    record.assign(bytes, length);
    if (compression_ == 1)
        palmDocCompress(record);
    if (!writeBytes(record.data(), record.length()))
        return false;
    reportProgress(index);
    return true;
}

bool PrcWriter::writeImageRecord(const char* picturePath, uint32_t index)
{
    if (!patchEntry(index)) {
        failed_ = true;
        return false;
    }
    // A picture that cannot be converted leaves its record empty; the book goes on.
    const std::vector<uint8_t> record = imageRecordContent(picturePath);
    if (!writeBytes(record.data(), uint32_t(record.size()))) {
        failed_ = true;
        return false;
    }
    reportProgress(index);
    return true;
}

bool PrcWriter::writeAudioRecord(const char* audioPath, uint32_t index)
{
    if (!patchEntry(index)) {
        failed_ = true;
        return false;
    }
    uint32_t size = 0;
    foundation::File audio;
    if (!foundation::getFileSize(audioPath ? audioPath : "", size) || size == 0 ||
        !audio.open(audioPath, foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING | foundation::FILE_SHARE_READ,
                    foundation::FILE_ATTRIBUTES_NONE)) {
        setMessage("Unable to open the audio file : %s", audioPath ? audioPath : "");
        return false;
    }
    // The size of the listing is what goes in. A file that shrank meanwhile,
    // or a read that fails, fails the book rather than cutting the record.
    std::vector<uint8_t> block(64 * 1024);
    uint32_t left = size;
    while (left) {
        const uint32_t want = std::min<uint32_t>(left, uint32_t(block.size()));
        const uint32_t got = audio.read(block.data(), want);
        if (got == 0 || (got < want && platform::getLastError() != platform::ERROR_SUCCESS)) {
            setMessage("Unable to open the audio file : %s", audioPath ? audioPath : "");
            failed_ = true;
            return false;
        }
        if (!writeBytes(block.data(), got)) {
            failed_ = true;
            return false;
        }
        left -= got;
    }
    return true;
}

bool PrcWriter::openPalmDoc()
{
    failed_ = false;
    message_[0] = 0;
    closePalmDatabase(palmDoc_);
    palmDoc_ = foundation::openPalmDatabase(sourcePath_, foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING |
                                                             foundation::FILE_SHARE_READ,
                                            0, 0);
    uint32_t type = 0, creator = 0;
    if (palmDoc_)
        palmDoc_->headerInfo(nullptr, nullptr, nullptr, &type, &creator);
    if (!palmDoc_ || type != foundation::pdbTag("TEXt") || creator != foundation::pdbTag("REAd") ||
        palmDoc_->recordCount() < 1) {
        closePalmDatabase(palmDoc_);
        palmDoc_ = nullptr;
        setMessage("Error: unable to import the PRC File: %s, not a valid DOC format", sourcePath_);
        return false;
    }
    const char* name = palmDoc_->name();
    setTitle(name ? name : "");
    recordCount_ = uint32_t(palmDoc_->recordCount() - 1);
    uint8_t word[2] = {};
    compression_ = 0;
    if (palmDoc_->readBytes(0, 0, 2, word))
        compression_ = foundation::readU16BE(word);
    if (compression_ != 1 && compression_ != 2) {
        setMessage("Error: unknown compression type%s", "");
        return false;
    }
    return true;
}

bool PrcWriter::readPalmDocRecord(RecordBuffer& out, uint32_t index)
{
    out.bytes.clear();
    if (!palmDoc_ || index >= recordCount_)
        return false;
    const uint16_t record = uint16_t(index + 1);
    uint32_t size = 0;
    bool readable = palmDoc_->recordSize(record, &size);
    if (readable) {
        out.bytes.resize(size);
        readable = size == 0 || palmDoc_->readBytes(record, 0, size, out.bytes.data());
    }
    if (!readable) {
        // A record that cannot be read is not the end of the book: the
        // import fails with the source's message.
        out.bytes.clear();
        setMessage("Error: unable to import the PRC File: %s, not a valid DOC format", sourcePath_);
        failed_ = true;
        return false;
    }
    if (compression_ == 2)
        palmDocExpand(out);
    expandLineEnds(out);
    return true;
}

} // namespace feedloom
