// The book's side of its indexes: opening the index of a kind from the
// record numbers of record 0, and the look-up index behind metadata kinds
// 4 and 5 (a text found there names a record, and optionally a second number
// paired with a record through tag 6).
#include "reader/engine/index/BookIndex.h"

#include "reader/engine/Book.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"

namespace engine {

namespace {

// Tags of the look-up index.
constexpr uint8_t LOOKUP_TAG_RECORD = 1;
constexpr uint8_t LOOKUP_TAG_SECONDARY_RECORD = 2;
constexpr uint8_t LOOKUP_TAG_PAIRS = 6;

// Tags of the kind-3 index.
constexpr uint8_t BROWSE_TAG_LOCATION = 6;
constexpr uint8_t BROWSE_TAG_DESCRIPTION = 7;
constexpr int32_t BROWSE_INDEX_KIND = 3;

// The string a tag of an entry references: its length, then its reference.
bool tagString(DictionaryIndex& index, const IndexPosition& position, uint8_t tag, foundation::ByteString& out)
{
    // The reader calls answer true on failure but readData answers true on success, which is why
    // only the first three are negated. The values are read in the order length, reference, and go
    // to readData the other way round.
    IndexEntryReader reader(index);
    uint32_t byteLength, perEntry, v[2];
    return !reader.select(position) && !reader.findTag(tag, byteLength, perEntry) && !reader.readValues(v, 2) &&
           index.readData(v[1], v[0], out);
}

} // namespace

std::unique_ptr<DictionaryIndex> Book::openIndexAt(int32_t record)
{
    // The range is checked on the wide value, since the cast to uint16_t below would wrap a larger
    // number onto some other record.
    if (!database_ || record < 0 || record >= int32_t(NO_RECORD))
        return nullptr;
    auto index = std::make_unique<DictionaryIndex>();
    if (index->open(*this, uint16_t(record)))
        return nullptr;
    return index;
}

std::unique_ptr<DictionaryIndex> Book::openIndex(int32_t kind, int32_t& masterRecord)
{
    masterRecord = -1;
    const uint16_t record = indexRecord(kind);
    if (record == NO_RECORD)
        return nullptr;
    std::unique_ptr<DictionaryIndex> index = openIndexAt(record);
    if (!index)
        return nullptr;
    // Only kind 0 takes ending rules. openSecondary reports nothing, so the index is handed out
    // even when no rules could be attached.
    if (kind == 0 && secondaryIndex_ != NO_RECORD)
        index->openSecondary(*this, secondaryIndex_);
    // Set last, so that masterRecord stays -1 on every failing path.
    masterRecord = record;
    return index;
}

bool Book::findLookupItem(const uint8_t* text, uint32_t length, int32_t kind, MetadataItem& item, int32_t extra)
{
    item.clear();
    if (lookupIndex_ == NO_RECORD || !database_)
        return false;
    DictionaryIndex index;
    if (index.open(*this, lookupIndex_))
        return false;
    IndexPosition position;
    const bool found = index.find(text, length, position, true);
    // An empty text without an extra number has an answer even when the index lacks an empty key:
    // the record number index01_, or -1 when there is none.
    if (!found && length == 0 && extra == -1) {
        item.kind = METADATA_LOOKUP;
        item.position = index01_ == NO_RECORD ? -1 : int32_t(index01_);
        return true;
    }
    IndexEntryReader reader(index);
    uint32_t byteLength, perEntry, value;
    const uint8_t tag = kind == METADATA_LOOKUP ? LOOKUP_TAG_RECORD : LOOKUP_TAG_SECONDARY_RECORD;
    if (reader.select(position) || reader.findTag(tag, byteLength, perEntry) || reader.readValues(&value, 1))
        return false;
    item.kind = METADATA_LOOKUP;
    // The stored number counts from firstNonBook_: with firstNonBook_ 200, a value of 3 names
    // record 203.
    item.position = int32_t(value + firstNonBook_);
    if (extra == -1)
        return true;
    item.second = -1;
    if (reader.findTag(LOOKUP_TAG_PAIRS, byteLength, perEntry))
        return false;
    // Pairs are keyed by the same relative numbers, so extra is brought down to them first. With
    // firstNonBook_ 200 and extra 205, wanted is 5, and the pairs (4, 9), (5, 12) give second 12,
    // stored as it stands.
    const uint32_t wanted = uint32_t(extra) - firstNonBook_;
    uint32_t pair[2];
    while (!reader.readValues(pair, 2)) {
        if (pair[0] == wanted) {
            item.second = int32_t(pair[1]);
            return true;
        }
    }
    // No pair matched, yet item keeps its kind and position; only second is -1.
    return false;
}

bool indexEntryTexts(Book& book, int32_t n, foundation::ByteString& key, foundation::ByteString& data)
{
    key.release();
    data.release();
    int32_t master = -1;
    std::unique_ptr<DictionaryIndex> index = n < 0 ? nullptr : book.openIndex(BROWSE_INDEX_KIND, master);
    if (!index)
        return false;
    const IndexPosition position = index->positionOf(n);
    if (!index->entryText(position, key))
        return false;
    // The description is optional: an entry without tag 7 still counts as a success with its key
    // alone.
    if (!tagString(*index, position, BROWSE_TAG_DESCRIPTION, data))
        data.release();
    return true;
}

bool indexEntryData(Book& book, const uint8_t* key, uint32_t keyLength, int32_t n, foundation::ByteString& data)
{
    data.release();
    int32_t master = -1;
    std::unique_ptr<DictionaryIndex> index = book.openIndex(BROWSE_INDEX_KIND, master);
    if (!index)
        return false;
    IndexPosition position;
    // A null key selects by number, while a non-null key of length 0 still searches for the empty
    // text.
    if (key) {
        if (!index->find(key, keyLength, position, true))
            return false;
    } else {
        position = index->positionOf(n);
    }
    if (tagString(*index, position, BROWSE_TAG_LOCATION, data))
        return true;
    data.release();
    return false;
}

} // namespace engine
