// Finding, walking and reading entries of a dictionary index. The entry
// counts that the master record announces are checked against the records
// at open: each sub-index counts the smaller of the two, so walking never
// leaves the entries that really exist. Every loop over entries, links and
// rules is bounded by those counts.
#include "reader/engine/index/DictionaryIndex.h"

#include "foundation/core/Endian.h"
#include "foundation/palm/PalmDatabase.h"
#include "reader/engine/Book.h"
#include "reader/engine/index/IndexEntryReader.h"

#include <algorithm>
#include <cstring>

namespace engine {

using foundation::PDBRecord;
using foundation::readU16BE;
using foundation::readU32BE;

namespace {

// Header bytes that tell a sub-index record's entry count.
constexpr uint32_t PROBE_SIZE = 52;

// The number of entries a sub-index record really holds (0 when it is not a
// sound sub-index record), read without loading the whole record.
uint32_t probeSubIndexCount(foundation::PalmDatabase& database, uint16_t record)
{
    uint32_t size = 0;
    uint8_t h[PROBE_SIZE];
    if (!database.recordSize(record, &size) || size < PROBE_SIZE || !database.readBytes(record, 0, PROBE_SIZE, h))
        return 0;
    if (std::memcmp(h, "INDX", 4) != 0 || readU32BE(h + 4) > size || readU32BE(h + 12) != INDEX_KIND_SUB)
        return 0;
    const uint32_t idxt = readU32BE(h + 20);
    const uint32_t count = readU32BE(h + 24);
    uint8_t magic[4];
    // The record must have room for the four magic bytes and a 2-byte offset per entry: with idxt
    // 1000 and count 50 it needs 1104 bytes. The sum is 64-bit so that huge header values cannot
    // wrap below size.
    if (uint64_t(idxt) + 4 + 2 * uint64_t(count) > size || !database.readBytes(record, idxt, 4, magic) ||
        std::memcmp(magic, "IDXT", 4) != 0)
        return 0;
    return count;
}

bool contains(const std::vector<IndexPosition>& list, const IndexPosition& p)
{
    return std::find(list.begin(), list.end(), p) != list.end();
}

} // namespace

DictionaryIndex::DictionaryIndex() : ownScratch_(new uint8_t[INDEX_SCRATCH_SIZE]())
{
    scratch_ = ownScratch_.get();
}

DictionaryIndex::DictionaryIndex(uint8_t* sharedScratch) : scratch_(sharedScratch) {}

DictionaryIndex::~DictionaryIndex() { close(); }

void DictionaryIndex::shareScratch(uint8_t* buffer)
{
    // The secondary index borrows this buffer (see openSecondary), so it has to be switched too,
    // or it would keep a pointer to the freed one.
    scratch_ = buffer;
    ownScratch_.reset();
    if (secondary_)
        secondary_->shareScratch(buffer);
}

bool DictionaryIndex::open(Book& book, uint16_t masterRecord)
{
    // Reopening starts from nothing. This also drops the secondary index, which has to be attached
    // again after each open.
    close();
    database_ = book.database();
    if (!database_)
        return true;
    masterHandle_ = database_->getRecord(masterRecord, false);
    if (!masterHandle_ || !parseIndexRecord(masterHandle_->data(), masterHandle_->size(), master_) ||
        master_.kind != INDEX_KIND_MASTER) {
        close();
        return true;
    }
    masterRecord_ = masterRecord;
    // The master entries give each sub-index's count; the record's own count
    // caps it, and the announced total caps the sum.
    starts_.assign(1, 0);
    starts_.reserve(size_t(master_.entryCount) + 1);
    // Running sum for starts_. Counts of 5, 3 and 4 with an announced total of 10 give starts_ 0,
    // 5, 8, 10 and total_ 10.
    uint64_t sum = 0;
    for (uint32_t i = 0; i < master_.entryCount; ++i) {
        const uint8_t *key, *after;
        uint32_t keyLength;
        uint32_t count = 0;
        // An unreadable master entry keeps count 0 but still gets its element in starts_, so
        // sub-index k goes on meaning record masterRecord_ + k.
        if (indexEntryKey(master_, i, key, keyLength, after) && after + 2 <= master_.data + master_.length) {
            count = readU16BE(after);
            if (count)
                count = std::min(count, probeSubIndexCount(*database_, uint16_t(masterRecord_ + i + 1)));
        }
        sum = std::min<uint64_t>(sum + count, master_.totalEntries);
        starts_.push_back(uint32_t(sum));
    }
    total_ = starts_.back();
    return false;
}

void DictionaryIndex::openSecondary(Book& book, uint16_t record)
{
    // The secondary index works in this index's scratch buffer, so a look-up in either may
    // overwrite what the other left there. On a failed open or another index type, secondary_
    // stays as it was.
    auto secondary = std::make_unique<DictionaryIndex>(scratch_);
    if (!secondary->open(book, record) && secondary->master_.indexType == INDEX_TYPE_SECONDARY)
        secondary_ = std::move(secondary);
}

void DictionaryIndex::releaseSub()
{
    if (subHandle_)
        database_->releaseRecord(subHandle_, false);
    subHandle_ = nullptr;
    subNumber_ = -1;
    // sub_ points into the record just given back, so it must not outlive the handle.
    sub_.clear();
}

void DictionaryIndex::releaseData()
{
    if (dataHandle_)
        database_->releaseRecord(dataHandle_, false);
    dataHandle_ = nullptr;
    dataRecord_ = -1;
}

void DictionaryIndex::close()
{
    // Records go back through database_, which is therefore cleared last.
    releaseData();
    releaseSub();
    if (masterHandle_)
        database_->releaseRecord(masterHandle_, false);
    masterHandle_ = nullptr;
    master_.clear();
    starts_.clear();
    total_ = 0;
    secondary_.reset();
    database_ = nullptr;
}

bool DictionaryIndex::loadSub(uint32_t sub)
{
    // Sub-index 0 would be the master record itself, so numbers start at 1.
    if (!isOpen() || sub == 0 || sub > subIndexCount())
        return false;
    if (subNumber_ == int32_t(sub))
        return true;
    releaseSub();
    subHandle_ = database_->getRecord(uint16_t(masterRecord_ + sub), false);
    // A failed load ends with subNumber_ at -1, so the next call tries again instead of taking the
    // number for a loaded record.
    if (!subHandle_ || !parseIndexRecord(subHandle_->data(), subHandle_->size(), sub_) || sub_.kind != INDEX_KIND_SUB) {
        releaseSub();
        return false;
    }
    subNumber_ = int32_t(sub);
    return true;
}

bool DictionaryIndex::loadData(uint32_t record)
{
    if (!isOpen() || record >= master_.dataRecordCount)
        return false;
    if (dataRecord_ == int32_t(record))
        return true;
    releaseData();
    // Data records follow the last sub-index. With the master at record 100 and 3 master entries,
    // sub-indexes are records 101 to 103 and data record 0 is record 104.
    dataHandle_ = database_->getRecord(uint16_t(masterRecord_ + master_.entryCount + 1 + record), false);
    if (!dataHandle_)
        return false;
    dataRecord_ = int32_t(record);
    return true;
}

bool DictionaryIndex::entryBytes(const IndexPosition& position, const uint8_t*& key, uint32_t& keyLength,
                                 const uint8_t*& after, const uint8_t*& recordEnd)
{
    // The order matters: loadSub rejects numbers outside the index before subCount uses them to
    // look into starts_. The entry is held to the capped count, not to the one its record states.
    if (position.isNone() || !loadSub(position.sub) || position.entry >= subCount(position.sub))
        return false;
    if (!indexEntryKey(sub_, position.entry, key, keyLength, after))
        return false;
    recordEnd = sub_.data + sub_.length;
    return true;
}

bool DictionaryIndex::keyOf(const IndexPosition& position, std::vector<uint8_t>& key)
{
    const uint8_t *k, *after, *end;
    uint32_t n;
    if (!entryBytes(position, k, n, after, end))
        return false;
    // A copy, because reading a neighbour may load another sub-index and release the record that k
    // points into.
    key.assign(k, k + n);
    return true;
}

uint32_t DictionaryIndex::mapLigatures(const uint8_t* text, uint32_t length, bool toIndex)
{
    // The text may itself lie in the scratch buffer (a key handed out in
    // display form): map from a copy.
    uint8_t source[INDEX_SCRATCH_SIZE];
    // Longer text is cut without notice, so keys that differ only after INDEX_SCRATCH_SIZE bytes
    // map to the same result.
    if (length > INDEX_SCRATCH_SIZE)
        length = INDEX_SCRATCH_SIZE;
    if (length)
        std::memcpy(source, text, length);
    return mapLigatureBytes(master_.ligt, master_.ligtCount, toIndex, source, length, scratch_, INDEX_SCRATCH_SIZE);
}

bool DictionaryIndex::find(const uint8_t* text, uint32_t length, IndexPosition& position, bool first)
{
    // Cleared first, so that every early failure leaves no position, unlike a miss, which leaves
    // the insertion position.
    position = IndexPosition();
    if (!isOpen() || master_.entryCount == 0 || (length && !text))
        return false;
    const uint8_t* key = text;
    uint32_t keyLength = length;
    if (master_.ligt) {
        keyLength = mapLigatures(text, length, true);
        key = scratch_;
    }
    // Master entries carry the last key of their sub-index, so the insertion point among them
    // picks the one sub-index that can hold the text. With last keys "cat", "dog", "owl", the text
    // "cow" gives c = 1, which is sub-index 2.
    uint32_t c = 0;
    searchIndexRecord(master_, master_.entryCount, master_.ordt, key, keyLength, c);
    // A text after the last master key belongs at the end of the last sub-index. The entryCount
    // check above keeps the subtraction from wrapping.
    if (c >= master_.entryCount)
        c = master_.entryCount - 1;
    if (!loadSub(c + 1))
        return false;
    uint32_t d = 0;
    const bool found = searchIndexRecord(sub_, subCount(c + 1), subOrdt(), key, keyLength, d);
    position = IndexPosition{c + 1, d};
    if (!found)
        return false;
    // The search may land anywhere in a run of equal keys, so walk to its edge: if entries 4 to 6
    // are equal and 5 was hit, first gives 4 and otherwise 6.
    for (uint32_t steps = 0; steps < total_ && stepIfEqual(position, !first); ++steps) {
    }
    return true;
}

bool DictionaryIndex::stepIfEqual(IndexPosition& position, bool forward)
{
    std::vector<uint8_t> here, there;
    if (!keyOf(position, here))
        return false;
    // The move is tried on a copy, so position changes only on success. moveBy crosses sub-index
    // borders, so a run of equal keys may go on in the next record.
    IndexPosition next = position;
    if (moveBy(next, forward ? 1 : -1) != 0 || !keyOf(next, there))
        return false;
    if (compareIndexKeys(subOrdt(), here.data(), uint32_t(here.size()), there.data(), uint32_t(there.size())) != 0)
        return false;
    position = next;
    return true;
}

int32_t DictionaryIndex::moveBy(IndexPosition& position, int32_t n)
{
    if (!isOpen())
        return -1;
    // 64-bit, so that adding any n to an entry number cannot overflow.
    int64_t target;
    if (position.isNone() || position.sub == 0 || position.sub > subIndexCount()) {
        // No position: before the first entry going forward, after the last
        // going backward.
        if (n == 0)
            return INT32_MAX;
        // With total_ 10, n = 1 gives entry 0 and n = -1 gives entry 9.
        target = n > 0 ? int64_t(n) - 1 : int64_t(total_) + n;
    } else {
        target = int64_t(starts_[position.sub - 1]) + int64_t(position.entry) + n;
    }
    if (target < 0)
        return int32_t(std::max<int64_t>(target, INT32_MIN));
    if (target >= int64_t(total_))
        return int32_t(std::min<int64_t>(target - total_ + 1, INT32_MAX));
    // The sub-index whose range holds the target (empty ones are skipped).
    const auto it = std::upper_bound(starts_.begin() + 1, starts_.end(), uint32_t(target));
    // With starts_ 0, 5, 8, 10, moving {2, 1} (entry 6) by 3 gives target 9, so sub 3 and entry 1.
    // With 0, 5, 5, 8, target 5 falls to sub-index 3, as the empty sub-index 2 has no range.
    const uint32_t sub = uint32_t(it - starts_.begin());
    position = IndexPosition{sub, uint32_t(target) - starts_[sub - 1]};
    return 0;
}

IndexPosition DictionaryIndex::positionOf(int32_t n)
{
    // {1, 0} is entry number 0 even when sub-index 1 is empty, so the move by n lands on absolute
    // entry n. Numbers outside the index, negative ones included, give no position.
    IndexPosition p{1, 0};
    if (subIndexCount() == 0 || moveBy(p, n) != 0)
        return IndexPosition();
    return p;
}

int32_t DictionaryIndex::entryNumber(const IndexPosition& position) const
{
    if (position.isNone() || position.sub == 0 || position.sub > subIndexCount())
        return -1;
    // The entry index is not checked here: an insertion position just past a sub-index's last
    // entry gets the number of the next entry.
    const uint64_t n = uint64_t(starts_[position.sub - 1]) + position.entry;
    return n > uint64_t(INT32_MAX) ? -1 : int32_t(n);
}

const uint8_t* DictionaryIndex::entryTextBytes(const IndexPosition& position, uint32_t& length)
{
    const uint8_t *key, *after, *end;
    length = 0;
    uint32_t n;
    if (!entryBytes(position, key, n, after, end))
        return nullptr;
    // This decides how long the answer lasts. Without a LIGT table it points into the loaded
    // sub-index record, with one into the scratch buffer, which the next find overwrites.
    if (!master_.ligt) {
        length = n;
        return key;
    }
    length = mapLigatures(key, n, false);
    return scratch_;
}

bool DictionaryIndex::entryText(const IndexPosition& position, foundation::ByteString& out)
{
    out.release();
    uint32_t n;
    const uint8_t* key = entryTextBytes(position, n);
    if (!key)
        return false;
    // An empty key is a success with empty text; only an absent entry fails.
    return n == 0 || out.appendBytes(key, n);
}

bool DictionaryIndex::secondaryEntryText(int32_t n, foundation::ByteString& out)
{
    out.release();
    if (!secondary_)
        return false;
    return secondary_->entryText(secondary_->positionOf(n), out);
}

bool DictionaryIndex::readData(uint32_t reference, uint32_t length, foundation::ByteString& out)
{
    out.release();
    if (length == 0)
        return true;
    // The low 16 bits are the offset, the high ones the data record: 0x00020010 is offset 16 in
    // data record 2.
    const uint32_t offset = reference & 0xFFFF;
    if (!loadData(reference >> 16) || uint64_t(offset) + length > dataHandle_->size())
        return false;
    return out.appendBytes(dataHandle_->data() + offset, length);
}

bool DictionaryIndex::findAll(const uint8_t* text, uint32_t length, std::vector<IndexPosition>& out)
{
    if (!isOpen() || (length && !text))
        return false;
    // A copy: the caller's text may lie in the scratch buffer, which each
    // look-up below writes.
    std::vector<uint8_t> word(text, text + length);
    // Drops a one-byte prefix with its apostrophe, so "l'eau" is looked up as "eau". "l'" alone
    // stays whole, since nothing would be left.
    if (word.size() > 2 && word[1] == '\'')
        word.erase(word.begin(), word.begin() + 2);
    const uint32_t n = uint32_t(word.size());
    bool found = false;
    IndexPosition p;
    if (find(word.data(), n, p, true)) {
        IndexEntryReader links(*this);
        for (uint32_t steps = 0; steps <= total_; ++steps) {
            // The link is followed on a copy, so the walk goes on from the matching entry. An
            // entry without a usable link is listed itself.
            IndexPosition headword = p;
            if (links.valid())
                links.followEntryLink(headword, INDEX_TAG_HEADWORD);
            out.push_back(headword);
            found = true;
            if (!stepIfEqual(p, true))
                break;
        }
    }
    // Rules are tried even after a direct hit, and what they find comes after the direct matches.
    if (findInSecondary(word.data(), n, out))
        found = true;
    return found;
}

bool DictionaryIndex::appendEqualEntries(IndexPosition position, std::vector<IndexPosition>& out)
{
    IndexEntryReader links(*this);
    bool added = false;
    for (uint32_t steps = 0; steps <= total_; ++steps) {
        IndexPosition linked = position;
        // Unlike in findAll, the walk itself moves to the headword and goes on among that entry's
        // equals. An entry linking to itself is taken as it is, and the step limit ends a circle
        // of links.
        if (links.valid() && links.followEntryLink(linked, INDEX_TAG_HEADWORD) && !(linked == position)) {
            position = linked;
            continue;
        }
        if (!contains(out, position)) {
            out.push_back(position);
            added = true;
        }
        if (!stepIfEqual(position, true))
            break;
    }
    return added;
}

bool DictionaryIndex::findInSecondary(const uint8_t* text, uint32_t length, std::vector<IndexPosition>& out)
{
    DictionaryIndex* rules = secondary_.get();
    if (!rules || !rules->isOpen())
        return false;
    uint32_t significant = length;
    // Trailing bytes with a zero ORDT value are dropped from the word; such bytes before the last
    // nonzero one stay.
    if (master_.ordt) {
        significant = 0;
        for (uint32_t i = 0; i < length; ++i)
            if (master_.ordt[text[i]])
                significant = i + 1;
    }
    if (significant <= 2)
        return false;
    significant = std::min(significant, INDEX_SCRATCH_SIZE);

    // Two readers on the same rule entry keep separate read places: groups goes through the
    // endings while classSets advances through tag 24 beside it. candidates reads entries of this
    // index.
    IndexEntryReader groups(*rules), classSets(*rules), candidates(*this);
    if (!groups.valid() || !classSets.valid())
        return false;
    const size_t before = out.size();
    uint32_t values[256];
    std::vector<uint32_t> classSet;
    foundation::ByteString ending;
    std::vector<uint8_t> candidate;
    // Stems of at least two bytes; the last try has the empty suffix.
    for (uint32_t k = 2; k <= significant; ++k) {
        IndexPosition rule;
        if (!rules->find(text + k, significant - k, rule, true))
            continue;
        if (groups.select(rule) || classSets.select(rule))
            continue;
        uint32_t setLength = 0, setValues = 0;
        const bool hasSets = !classSets.findTag(INDEX_TAG_ENDING_CLASSES, setLength, setValues);
        for (const uint8_t tag : {INDEX_TAG_ENDINGS, INDEX_TAG_CLASS_ENDINGS}) {
            uint32_t byteLength = 0, perGroup = 0;
            if (groups.findTag(tag, byteLength, perGroup))
                continue;
            const bool classed = tag == INDEX_TAG_CLASS_ENDINGS;
            // A group needs its ending's length and reference, and a classed one also the size of
            // its class set in values[2]. Smaller groups would leave those slots unread.
            if (perGroup < (classed ? 3u : 2u))
                continue;
            const uint32_t groupCount = groups.valueGroups(byteLength, perGroup);
            for (uint32_t g = 0; g < groupCount; ++g) {
                if (groups.readValues(values, perGroup))
                    break;
                // The group's class set is taken even when it finds nothing.
                classSet.clear();
                // The class sets lie end to end in tag 24, so group order is the only key to them:
                // sizes 2 and 3 take values 1 to 2, then 3 to 5. Skipping one would shift all
                // later sets.
                if (classed && hasSets) {
                    uint32_t v;
                    for (uint32_t i = 0; i < values[2] && !classSets.readValues(&v, 1); ++i)
                        classSet.push_back(v);
                }
                if (!rules->readData(values[1], values[0], ending))
                    continue;
                candidate.assign(text, text + k);
                if (ending.length())
                    candidate.insert(candidate.end(), ending.data(), ending.data() + ending.length());
                // mapLigatures would cut longer candidates, and the cut form could match a
                // different key.
                if (candidate.empty() || candidate.size() >= INDEX_SCRATCH_SIZE)
                    continue;
                IndexPosition found;
                if (!find(candidate.data(), uint32_t(candidate.size()), found, true) || contains(out, found))
                    continue;
                // A classed ending applies only to an entry sharing a class with the group: set
                // {3, 7} accepts an entry whose tag 40 holds 1 and 7. An empty set accepts none.
                if (classed) {
                    uint32_t l, per, v;
                    bool member = false;
                    if (!candidates.select(found) && !candidates.findTag(INDEX_TAG_CLASSES, l, per))
                        while (!member && !candidates.readValues(&v, 1))
                            member = std::find(classSet.begin(), classSet.end(), v) != classSet.end();
                    if (!member)
                        continue;
                }
                appendEqualEntries(found, out);
            }
        }
    }
    // Compares with the size on entry, because out may already hold findAll's direct matches.
    return out.size() > before;
}

} // namespace engine
