// A book's sorted dictionary index: a master INDX record whose entries name
// the last key of each sub-index record, the sub-index records holding the
// entries, and data records holding strings that entries refer to. Keys are
// found with the index's own collation and ligature tables; the book's main
// index also looks words up through a secondary index of ending rules.
// Only three records are held at a time (master, one sub-index, one data
// record); pointers handed out stay valid until the next call that loads
// another record or writes the scratch buffer.
#pragma once

#include "foundation/text/ByteString.h"
#include "reader/engine/index/IndexRecord.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace foundation {
class PalmDatabase;
class PDBRecord;
} // namespace foundation

namespace engine {

class Book;

constexpr uint32_t INDEX_SCRATCH_SIZE = 256;
constexpr uint32_t INDEX_NO_POSITION = 0xFFFFFFFF;

// Tags that the index itself follows.
constexpr uint8_t INDEX_TAG_ENDINGS = 7;
constexpr uint8_t INDEX_TAG_CLASS_ENDINGS = 11;
constexpr uint8_t INDEX_TAG_ENDING_CLASSES = 24;
constexpr uint8_t INDEX_TAG_HEADWORD = 25;
constexpr uint8_t INDEX_TAG_CLASSES = 40;

// An entry of the index: a 1-based sub-index number and the entry's index in
// it. (-1, -1) is no position.
struct IndexPosition {
    uint32_t sub = INDEX_NO_POSITION;
    uint32_t entry = INDEX_NO_POSITION;

    bool isNone() const { return sub == INDEX_NO_POSITION; }
    bool operator==(const IndexPosition&) const = default;
};

class DictionaryIndex {
public:
    // With its own scratch buffer, or with one shared among several indexes
    // (INDEX_SCRATCH_SIZE bytes, owned by the caller).
    DictionaryIndex();
    explicit DictionaryIndex(uint8_t* sharedScratch);
    ~DictionaryIndex();
    DictionaryIndex(const DictionaryIndex&) = delete;
    DictionaryIndex& operator=(const DictionaryIndex&) = delete;

    // Replaces an own scratch buffer by a shared one.
    void shareScratch(uint8_t* buffer);

    // TRUE ON FAILURE: the record must be a master INDX record. The book
    // must outlive the index.
    bool open(Book& book, uint16_t masterRecord);
    // Attaches the ending-rule index at that record, kept only when it is one.
    void openSecondary(Book& book, uint16_t record);
    void close();
    bool isOpen() const { return master_.isOpen(); }

    // The entry equal to the text (first or last of equal keys); when none,
    // false with the insertion position (no position when the index fails).
    bool find(const uint8_t* text, uint32_t length, IndexPosition& position, bool first);
    // Every entry of a word: the entries equal to it (through their headword
    // links), then the forms that the ending rules of the secondary index
    // derive from it.
    bool findAll(const uint8_t* text, uint32_t length, std::vector<IndexPosition>& out);

    // 0 when the moved position lies in the index (position updated), else
    // the overshoot: negative before the first entry, positive past the last
    // (1 = one past), position unchanged.
    int32_t moveBy(IndexPosition& position, int32_t n);
    IndexPosition positionOf(int32_t n);
    int32_t entryNumber(const IndexPosition& position) const;
    // Moves one entry when the neighbour's key equals the current key.
    bool stepIfEqual(IndexPosition& position, bool forward);

    // The key in display form; null when the entry is absent.
    const uint8_t* entryTextBytes(const IndexPosition& position, uint32_t& length);
    bool entryText(const IndexPosition& position, foundation::ByteString& out);
    // Key of entry n of the secondary index (empty without one).
    bool secondaryEntryText(int32_t n, foundation::ByteString& out);
    // The data string at a reference (record << 16 | offset); empty for
    // length 0 and for a reference that does not lie inside its record.
    bool readData(uint32_t reference, uint32_t length, foundation::ByteString& out);

    // Maps into the scratch buffer, at most INDEX_SCRATCH_SIZE bytes; answers
    // the length. Without a LIGT table the bytes are copied.
    uint32_t mapLigatures(const uint8_t* text, uint32_t length, bool toIndex);
    const uint8_t* scratch() const { return scratch_; }

    // For entry readers: the master record, the number of entries that the
    // records really hold, and the raw entry (key, the bytes after it and the
    // end of its record). Null/false when the entry is absent.
    const IndexRecord& master() const { return master_; }
    uint32_t totalEntries() const { return total_; }
    uint32_t subIndexCount() const { return uint32_t(starts_.empty() ? 0 : starts_.size() - 1); }
    DictionaryIndex* secondary() const { return secondary_.get(); }
    uint16_t masterRecord() const { return masterRecord_; }
    bool entryBytes(const IndexPosition& position, const uint8_t*& key, uint32_t& keyLength, const uint8_t*& after,
                    const uint8_t*& recordEnd);

private:
    uint32_t subCount(uint32_t sub) const { return starts_[sub] - starts_[sub - 1]; }
    bool loadSub(uint32_t sub);
    bool loadData(uint32_t record);
    void releaseSub();
    void releaseData();
    const uint8_t* subOrdt() const { return sub_.ordt ? sub_.ordt : master_.ordt; }
    // Key copy of an entry (for comparing across records).
    bool keyOf(const IndexPosition& position, std::vector<uint8_t>& key);
    bool findInSecondary(const uint8_t* text, uint32_t length, std::vector<IndexPosition>& out);
    bool appendEqualEntries(IndexPosition position, std::vector<IndexPosition>& out);

    foundation::PalmDatabase* database_ = nullptr;
    foundation::PDBRecord* masterHandle_ = nullptr;
    uint16_t masterRecord_ = 0;
    IndexRecord master_;
    foundation::PDBRecord* subHandle_ = nullptr;
    int32_t subNumber_ = -1;
    IndexRecord sub_;
    foundation::PDBRecord* dataHandle_ = nullptr;
    int32_t dataRecord_ = -1;
    // starts_[k - 1] is the entry number of sub-index k's first entry; the
    // last element is the number of entries the records really hold.
    std::vector<uint32_t> starts_;
    uint32_t total_ = 0;
    uint8_t* scratch_ = nullptr;
    std::unique_ptr<uint8_t[]> ownScratch_;
    std::unique_ptr<DictionaryIndex> secondary_;
};

} // namespace engine
