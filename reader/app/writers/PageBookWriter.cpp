// The page book writer. Text records are filled one after another through a
// handle on the current record; links are collected as fix-ups {target, key,
// anchor} and patched once every anchor is known, which also lets a link
// come before or after its anchor and straddle two records.
#include "reader/app/writers/PageBookWriter.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/palm/PDBRecord.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/stores/AppFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace reader {

namespace {

constexpr uint32_t OPEN_FLAGS = foundation::FILE_ACCESS_READ | foundation::FILE_ACCESS_WRITE |
                                foundation::FILE_CREATE_ALWAYS; // 23
// Record 0 is filled exactly by the two headers: 16 bytes from PALMDOC_HEADER_SIZE and these 208
// make the 224 of HEADER_RECORD_SIZE. finish also stores this size in the header itself, so the
// three constants have to change together.
constexpr uint32_t BOOK_HEADER_SIZE = 208;
constexpr uint32_t PALMDOC_HEADER_SIZE = 16;
constexpr uint16_t APPEND = 0xFFFF;
// Must equal the length of UNRESOLVED_LINK: patch overwrites those zeros in place, so resolving a
// link moves no text and leaves the recorded positions valid.
constexpr uint32_t LINK_DIGITS = 8;
constexpr char UNRESOLVED_LINK[] = "00000000";
constexpr uint32_t SIZE_UNIT_MASK = 0x30000000;
constexpr uint32_t SIZE_AMOUNT_MASK = 0x0FFFFFFF;

// A frame size with its unit in bits 28-29.
reader::FrameNode frameOfSize(uint32_t size, int32_t section)
{
    // Indexed by the two unit bits, whose order differs from the FRAME_UNIT_ values, so the bits
    // can't be stored in unit directly. A size of 0x20000032 gives index 2, percent, and an amount
    // of 50.
    static const uint16_t units[] = {FRAME_UNIT_PIXELS, FRAME_UNIT_SCALED, FRAME_UNIT_PERCENT, FRAME_UNIT_SHARE};
    reader::FrameNode node;
    node.unit = units[(size & SIZE_UNIT_MASK) >> 28];
    node.size = size & SIZE_AMOUNT_MASK;
    node.frameId = section;
    return node;
}

// The first "###" at or after from, and the end of the placeholder it opens:
// the next "###" whose last byte lies at least three bytes after the first
// (so "####" is complete). False when none is complete.
bool findPlaceholder(const uint8_t* text, uint32_t length, uint32_t from, uint32_t& start, uint32_t& end)
{
    const auto marksAt = [&](uint32_t at) {
        return at + 3 <= length && text[at] == '#' && text[at + 1] == '#' && text[at + 2] == '#';
    };
    for (uint32_t s = from; s + 3 <= length; ++s) {
        if (!marksAt(s))
            continue;
        // Starting one byte after s lets the marks overlap. In "####" at 0 the closing marks are
        // found at 1 and end is 4; in "###HREF###" they are found at 7 and end is 10.
        for (uint32_t e = s + 1; e + 3 <= length; ++e) {
            if (marksAt(e)) {
                start = s;
                end = e + 3;
                return true;
            }
        }
        // No later start needs trying: a further "###" in the text would already have closed this
        // one.
        return false;
    }
    return false;
}

} // namespace

PageBookWriter::PageBookWriter(foundation::AppFiles* appFiles) : appFiles_(appFiles) {}

PageBookWriter::~PageBookWriter()
{
    if (database_)
        fail();
}

// Starts a new book, dropping one that is still open and clearing the state it left. Record 0 is
// inserted first and released without content, because finish learns its values last; holding its
// place now is what makes the text begin at record 1, as patch assumes.
bool PageBookWriter::open(const foundation::String& path)
{
    if (database_)
        fail();
    fixUps_.clear();
    frames_.reset();
    frameTextLength_ = 0;
    used_ = fullRecords_ = 0;
    database_ = foundation::openPalmDatabase(path, OPEN_FLAGS, foundation::pdbTag("ZEVO"),
                                             foundation::pdbTag("BOOK"));
    if (!database_)
        return true;
    foundation::PDBRecord* header = database_->insertRecord(0, HEADER_RECORD_SIZE);
    if (!header)
        return fail();
    database_->releaseRecord(header, false);
    record_ = database_->insertRecord(1, TEXT_RECORD_SIZE);
    if (!record_)
        return fail();
    return false;
}

// Clears record_ after giving it back, so a second call does nothing. finish relies on this: it
// releases the record early, and close or fail calls this again.
void PageBookWriter::releaseRecord()
{
    if (record_ && database_) {
        record_->unlock();
        database_->releaseRecord(record_, false);
    }
    record_ = nullptr;
}

bool PageBookWriter::fail()
{
    releaseRecord();
    if (database_) {
        // Has to come before closing, since closing is what stores the book.
        database_->discardChanges();
        foundation::closePalmDatabase(database_);
        database_ = nullptr;
    }
    return true;
}

bool PageBookWriter::close()
{
    releaseRecord();
    if (!database_)
        return false;
    // closePalmDatabase answers true on success, the opposite of this class's public methods,
    // hence the negation below.
    const bool written = foundation::closePalmDatabase(database_);
    database_ = nullptr;
    return !written;
}

// Unlike the public methods this answers true on success. write calls it when the current record
// is full, so the record left behind counts as a whole TEXT_RECORD_SIZE in position().
bool PageBookWriter::startRecord()
{
    releaseRecord();
    record_ = database_->insertRecord(APPEND, TEXT_RECORD_SIZE);
    if (!record_)
        return false;
    used_ = 0;
    ++fullRecords_;
    return true;
}

bool PageBookWriter::write(const void* bytes, uint32_t length)
{
    if (!database_ || !record_)
        return true;
    if (!bytes || length == 0)
        return false;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        // The next record is started when there are bytes for it, not when the last one fills up,
        // so a text of exactly 4096 bytes leaves no empty record behind. Writing 5000 bytes to a
        // new book puts 4096 in record 1 and 904 in record 2; position() is then 904 + 1 * 4096 =
        // 5000.
        if (used_ == TEXT_RECORD_SIZE && !startRecord())
            return fail();
        const uint32_t n = std::min(length, TEXT_RECORD_SIZE - used_);
        if (record_->write(used_, from, n) != n)
            return fail();
        used_ += n;
        from += n;
        length -= n;
    }
    return false;
}

bool PageBookWriter::writeString(uint32_t n)
{
    uint32_t length = 0;
    const uint8_t* bytes = appFiles_ ? appFiles_->strings.stringBytes(n, &length) : nullptr;
    // The book stays open here, whereas a failed write drops it.
    if (!bytes)
        return true;
    return write(bytes, length);
}

bool PageBookWriter::fillString(uint32_t n, std::initializer_list<TemplateValue> values)
{
    uint32_t length = 0;
    const uint8_t* bytes = appFiles_ ? appFiles_->strings.stringBytes(n, &length) : nullptr;
    if (!bytes)
        return true;
    return fillTemplate(bytes, length, values.begin(), values.size());
}

// Copies the text between placeholders and puts the next value in place of each one, whatever its
// name, except that HREF makes a link. Failures are gathered while the loop runs on; once a write
// has dropped the book, the later ones fail without effect.
bool PageBookWriter::fillTemplate(const void* bytes, uint32_t length, const TemplateValue* values, size_t count)
{
    const uint8_t* text = static_cast<const uint8_t*>(bytes);
    if (!text)
        length = 0;
    bool failed = false;
    size_t taken = 0;
    uint32_t at = 0;
    uint32_t start = 0, end = 0;
    while (findPlaceholder(text, length, at, start, end)) {
        failed |= write(text + at, start - at);
        TemplateValue value(0);
        if (taken < MAX_TEMPLATE_VALUES && taken < count)
            value = values[taken++];
        // The length of 10 is three marks, four letters and three marks, so a longer name that
        // merely begins with HREF takes an ordinary value.
        const bool link = end - start == 10 && std::memcmp(text + start + 3, "HREF", 4) == 0;
        if (link) {
            // Must precede the write, while position() is still that of the first digit.
            reference(int32_t(value.number), int32_t(position()));
            failed |= write(UNRESOLVED_LINK, LINK_DIGITS);
        } else if (value.hasBytes) {
            failed |= write(value.bytes, value.length);
        } else if (value.number != -1) {
            char digits[16];
            // number is 64 bits wide so that the two constructors stay apart: an int32_t of -1
            // writes nothing, while a uint32_t of 0xFFFFFFFF is 4294967295 and is written out.
            const int n = std::snprintf(digits, sizeof digits, "%u", unsigned(uint32_t(value.number)));
            failed |= write(digits, uint32_t(n));
        }
        at = end;
    }
    // Also copies a text without placeholders, and an opening "###" that is not closed, as they
    // stand.
    if (at < length)
        failed |= write(text + at, length - at);
    return failed;
}

// Gives this position to the fix-ups of key that wait for one. The first anchor of a key wins: a
// repeated call finds the fix-ups filled and changes nothing. With no link to key so far, an entry
// with target -1 keeps the position for reference.
void PageBookWriter::anchor(int32_t key)
{
    const int32_t here = int32_t(position());
    bool known = false;
    for (FixUp& f : fixUps_) {
        if (f.key != key)
            continue;
        known = true;
        if (f.anchor == -1)
            f.anchor = here;
    }
    if (!known)
        fixUps_.push_back({-1, key, here});
}

// After anchor(5) at position 100 the list holds {-1, 5, 100}. reference(5, 300) completes that
// entry to {300, 5, 100}, and reference(5, 400) adds {400, 5, 100} with the anchor copied. If key
// has no anchor yet, the new entry holds -1 until anchor fills it.
void PageBookWriter::reference(int32_t key, int32_t target)
{
    int32_t anchorAt = -1;
    for (FixUp& f : fixUps_) {
        if (f.key != key)
            continue;
        if (f.target == -1) {
            f.target = target;
            return;
        }
        if (f.anchor != -1)
            anchorAt = f.anchor;
    }
    fixUps_.push_back({target, key, anchorAt});
}

// Builds one frameset with up to three leaves in the order top, main, bottom. Section 0 is the
// main text; the frames take the numbers after it, so the bottom is section 2 beside a top and
// section 1 alone. Asking for no frame at all counts as success.
bool PageBookWriter::setFrames(int32_t orientation, uint32_t topSize, uint32_t topStart, uint32_t topEnd,
                               uint32_t bottomSize, int32_t bottomStart, uint32_t bottomEnd)
{
    if (topSize == 0 && bottomSize == 0)
        return false;
    const bool top = topSize != 0;
    const bool bottom = bottomSize != 0 && bottomStart != -1;
    if (!top && !bottom)
        return false;
    // The main text stops where the first frame's text begins: with the top at 3000 and the bottom
    // at 3500 it ends at 3000.
    uint32_t mainEnd = 0xFFFFFFFF;
    if (top)
        mainEnd = std::min(mainEnd, topStart);
    if (bottom)
        mainEnd = std::min(mainEnd, uint32_t(bottomStart));

    // Built apart and moved into frames_ at the end, so a failed call leaves the member as it was.
    auto frames = std::make_unique<FramesetWriter>();
    FrameNode root;
    root.orientation = orientation;
    int32_t section = 1;
    bool failed = !frames->setSection(0, 0, mainEnd);
    if (top) {
        failed |= !root.addChild(frameOfSize(topSize, section));
        failed |= !frames->setSection(uint32_t(section++), topStart, topEnd);
    }
    // The main frame takes one share of the space; frameOfSize reads a plain 1 as pixels, so the
    // unit is replaced.
    FrameNode main = frameOfSize(1, 0);
    main.unit = FRAME_UNIT_SHARE;
    failed |= !root.addChild(main);
    if (bottom) {
        failed |= !root.addChild(frameOfSize(bottomSize, section));
        failed |= !frames->setSection(uint32_t(section), uint32_t(bottomStart), bottomEnd);
    }
    failed |= !frames->addFrameset(root, 0);
    if (failed)
        return true;
    frames_ = std::move(frames);
    frameTextLength_ = mainEnd;
    return false;
}

// Writes the eight digits over the zeros at text position at; answers true on success. For at =
// 4093, three digits go to the end of record 1 and five to the start of record 2.
bool PageBookWriter::patch(uint32_t at, const char* digits)
{
    // The digits may run on into the next record.
    for (uint32_t done = 0; done < LINK_DIGITS;) {
        const uint32_t pos = at + done;
        // The 1 skips the header record. The division holds because each text record before the
        // last is full.
        const uint32_t index = pos / TEXT_RECORD_SIZE + 1;
        const uint32_t offset = pos % TEXT_RECORD_SIZE;
        if (index >= database_->recordCount() || index > 0xFFFF)
            return false;
        foundation::PDBRecord* record = database_->getRecord(uint16_t(index), true);
        if (!record)
            return false;
        const uint32_t n = std::min(LINK_DIGITS - done, TEXT_RECORD_SIZE - offset);
        const bool written = record->write(offset, digits + done, n) == n;
        database_->releaseRecord(record, false);
        if (!written)
            return false;
        done += n;
    }
    return true;
}

// The order matters: the last text record is trimmed, links are patched, frame records are added
// and record 0 is written last, as it holds the numbers of the others. Any failure on the way
// drops the whole book.
bool PageBookWriter::finish(uint32_t headerType, int32_t codePage, int32_t uniqueId)
{
    if (!database_ || !record_)
        return fail();
    // Read before the release, which clears record_.
    const uint16_t last = record_->index();
    releaseRecord();
    if (!database_->resizeRecord(last, used_))
        return fail();
    const uint32_t textLength = position();

    for (const FixUp& f : fixUps_) {
        // A link whose key never got an anchor keeps its zeros.
        if (f.target < 0 || f.anchor < 0)
            continue;
        char digits[16];
        std::snprintf(digits, sizeof digits, "%08u", unsigned(f.anchor));
        const uint32_t n = uint32_t(std::strlen(digits));
        // The format pads to at least eight characters, so the offset can't fall below zero;
        // position 1234 is written as 00001234.
        if (!patch(uint32_t(f.target), digits + (n - LINK_DIGITS)))
            return fail();
    }

    const uint32_t id = uniqueId == -1 ? random_.next32() : uint32_t(uniqueId);
    uint8_t header[HEADER_RECORD_SIZE] = {};
    uint8_t* book = header + PALMDOC_HEADER_SIZE;
    foundation::writeU16BE(header, 1);
    // With frames this counts the main text alone; the full length goes to the frame writer below.
    foundation::writeU32BE(header + 4, frames_ ? frameTextLength_ : textLength);
    // The record being filled is not in fullRecords_, hence the 1: 5000 bytes give 2, and an empty
    // book still has one text record.
    foundation::writeU16BE(header + 8, uint16_t(fullRecords_ + 1));
    foundation::writeU16BE(header + 10, uint16_t(TEXT_RECORD_SIZE));
    std::memcpy(book, "ZEVO", 4);
    foundation::writeU32BE(book + 4, BOOK_HEADER_SIZE);
    foundation::writeU32BE(book + 8, headerType);
    foundation::writeU32BE(book + 12, uint32_t(codePage));
    foundation::writeU32BE(book + 16, id);
    foundation::writeU32BE(book + 20, frames_ ? 4 : 2);
    if (frames_) {
        frames_->setCodePage(1252);
        frames_->setFrameTextLength(frameTextLength_);
        frames_->setTotalTextLength(textLength);
        FrameRecordNumbers numbers;
        // Starting at the record count puts the frame records behind the text, so the text records
        // keep their numbers.
        if (!frames_->write(*database_, database_->recordCount(), numbers))
            return fail();
        // Ten fields, at 40, 44 and so on up to 76. Offsets from here on count from the start of
        // the record, not from book, which lies 16 bytes further in.
        for (uint32_t at = 40; at <= 76; at += 4)
            foundation::writeU32BE(header + at, 0xFFFFFFFF);
        foundation::writeU32BE(header + 104, 4);
        foundation::writeU32BE(header + 164, 0xFFFFFFFF);
        foundation::writeU32BE(header + 168, 0xFFFFFFFF);
        foundation::writeU32BE(header + 192, numbers.firstSectionTable);
        foundation::writeU32BE(header + 196, numbers.sectionCount);
        foundation::writeU32BE(header + 200, numbers.firstFrameMap);
        foundation::writeU32BE(header + 204, numbers.frameMapCount);
        foundation::writeU32BE(header + 208, numbers.firstFrameset);
        foundation::writeU32BE(header + 212, numbers.framesetCount);
    }
    foundation::PDBRecord* zero = database_->lockRecord(0);
    if (!zero)
        return fail();
    const bool written = zero->write(0, header, HEADER_RECORD_SIZE) == HEADER_RECORD_SIZE;
    zero->unlock();
    database_->releaseRecord(zero, false);
    if (!written)
        return fail();
    return close();
}

} // namespace reader
