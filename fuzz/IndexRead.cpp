// Fuzz target of the dictionary index reader: the input is a whole Palm
// database opened as a book; every index it names (and the first records as
// masters) is opened, and each entry's key, tags, linked entries and data
// strings are read, keys are found again, words are looked up through the
// ending rules, the look-up metadata and the multi-index search run.
#include "foundation/palm/MappedPDB.h"
#include "reader/engine/Book.h"
#include "reader/engine/index/DictionaryIndex.h"
#include "reader/engine/index/IndexEntryReader.h"
#include "reader/engine/index/MultiIndexSearch.h"

#include <cstdint>
#include <vector>

#include "fuzz/support/BookInput.h"
#include "fuzz/support/FuzzSupport.h"

using namespace engine;

namespace {

using fuzzing::check;

// The entry total comes from the input, so this cap bounds the work done for each index.
constexpr uint32_t ENTRY_LIMIT = 400;
constexpr uint32_t FIND_ALL_LIMIT = 8;

// Visits up to ENTRY_LIMIT entries and adds what it reads to a sum. The caller's keys vector is
// shared by all calls: it stops growing at 16, so the indexes read first supply most of its keys.
uint64_t readEntries(DictionaryIndex& index, std::vector<foundation::ByteString>& keys)
{
    uint64_t sum = 0;
    IndexEntryReader reader(index);
    const uint32_t total = index.totalEntries();
    for (uint32_t n = 0; n < total && n < ENTRY_LIMIT; ++n) {
        IndexPosition p = index.positionOf(int32_t(n));
        check(!p.isNone());
        // Number to position and back must give the same number for every entry below the total.
        check(index.entryNumber(p) == int32_t(n));
        foundation::ByteString key;
        if (!index.entryText(p, key))
            continue;
        check(key.length() <= 0xFFFF);
        if (keys.size() < 16)
            keys.push_back(key);
        IndexPosition found;
        // The last argument alternates with odd and even entries, so both ways of finding are run.
        // A miss or a different entry is accepted.
        if (index.find(key.data(), key.length(), found, n & 1))
            sum += index.entryNumber(found);
        // select answers nonzero on failure, and the entry's tags, link and move are then skipped.
        if (!reader.valid() || reader.select(p))
            continue;
        for (uint32_t tag = 0; tag < 64; ++tag) {
            uint32_t length, per, v[4];
            if (reader.findTag(uint8_t(tag), length, per))
                continue;
            const uint32_t groups = reader.valueGroups(length, per);
            for (uint32_t g = 0; g < groups && g < 32; ++g) {
                if (reader.readValues(v, 2))
                    break;
                foundation::ByteString data;
                // The mask keeps the second argument at 4095 or less whatever the entry holds:
                // 0x12345 becomes 0x345, which is 837.
                index.readData(v[1], v[0] & 0xFFF, data);
                sum += data.length();
            }
            // The last argument runs from -2 to 2 as n goes through its remainders by 5, so values
            // on both sides are asked for.
            sum += reader.readValuesAround(v[0], uint8_t(tag), v, 4, int32_t(n % 5) - 2);
        }
        IndexPosition linked = p;
        if (reader.followEntryLink(linked, INDEX_TAG_HEADWORD))
            check(index.entryNumber(linked) >= 0 && uint32_t(index.entryNumber(linked)) < total);
        IndexPosition moved = p;
        // Steps spread over -30 to 30: n = 0 gives -30 and n = 1 gives 50 - 30 = 20. A failed move
        // must leave the position as it was. On success, the unsigned cast makes a negative entry
        // number fail the check as well.
        if (index.moveBy(moved, int32_t(n * 7919 % 61) - 30) == 0)
            check(uint32_t(index.entryNumber(moved)) < total);
        else
            check(moved == p);
    }
    foundation::ByteString t;
    index.secondaryEntryText(0, t);
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes;
    Book book;
    foundation::MappedPDB* db = nullptr;
    if (!fuzzing::openBookInput(data, size, bytes, book, db))
        return 0;
    uint64_t sum = 0;
    std::vector<foundation::ByteString> keys;
    for (int32_t kind = 0; kind < 4; ++kind) {
        int32_t master = -1;
        if (auto index = book.openIndex(kind, master))
            sum += readEntries(*index, keys);
    }
    // Records 1 to 5 are tried as masters whatever they contain, so an index already read by kind
    // may be read again.
    for (int32_t r = 1; r < 6 && r < int32_t(db->recordCount()); ++r)
        if (auto index = book.openIndexAt(r))
            sum += readEntries(*index, keys);

    int32_t master = -1;
    if (auto index = book.openIndex(0, master)) {
        std::vector<IndexPosition> found;
        for (uint32_t i = 0; i < keys.size() && i < FIND_ALL_LIMIT; ++i) {
            // Emptied for each key so that the loop below checks this key's matches alone. The
            // keys may come from other indexes, so finding none is fine.
            found.clear();
            index->findAll(keys[i].data(), keys[i].length(), found);
            for (const auto& p : found)
                check(index->entryNumber(p) >= 0);
        }
        static const uint8_t walked[] = "l'walked";
        // The size less one drops the terminating zero, leaving 8 bytes.
        index->findAll(walked, sizeof walked - 1, found);
    }
    MetadataItem item;
    for (const auto& k : keys) {
        book.findMetadataItem(k.data(), k.length(), METADATA_LOOKUP, item, -1);
        book.findMetadataItem(k.data(), k.length(), METADATA_LOOKUP_SECONDARY, item, int32_t(k.length()));
    }
    // A null key of length zero must be survived too.
    book.findMetadataItem(nullptr, 0, METADATA_LOOKUP, item, -1);

    foundation::PalmDatabase* database = nullptr;
    uint16_t a = 0, b = 0, c = 0;
    if (book.searchIndexRecords(database, &a, &b, &c, nullptr, nullptr)) {
        MultiIndexSearch search;
        if (!search.open(book, a, b, c)) {
            // At most four of the collected keys become search words, and with no keys the search
            // runs on an empty list.
            std::vector<foundation::ByteString> words(keys.begin(), keys.begin() + std::min<size_t>(keys.size(), 4));
            search.setWords(&words);
            bool error = false;
            search.search(error);
            sum += search.hits().count();
        }
    }
    // Using the sum here keeps the reads from being optimised away. The result is 0 unless every
    // bit of the sum is set.
    return sum == 0xFFFFFFFFFFFFFFFFull;
}
