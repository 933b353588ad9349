// Finds every pair of words that a book relates through three indexes: a
// word index (A) whose entries carry class numbers (tag 40), a relation
// index (B) whose entries list related classes (tag 23) and, in step, the
// entry of the result index (C) that describes each relation (tag 37).
#pragma once

#include "foundation/text/ByteString.h"
#include "foundation/containers/SegmentedArray.h"
#include "reader/engine/index/DictionaryIndex.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine {

class Book;

// Tags the search joins.
constexpr uint8_t INDEX_TAG_RELATED_CLASSES = 23;
constexpr uint8_t INDEX_TAG_RELATION_RESULTS = 37;

struct InteractionHit {
    IndexPosition wordI;  // in A
    IndexPosition wordJ;  // in A
    IndexPosition classI; // in B
    IndexPosition classJ; // in B
    IndexPosition result; // in C

    bool operator==(const InteractionHit&) const = default;
};

class MultiIndexSearch {
public:
    MultiIndexSearch();
    ~MultiIndexSearch();
    MultiIndexSearch(const MultiIndexSearch&) = delete;
    MultiIndexSearch& operator=(const MultiIndexSearch&) = delete;

    // TRUE ON FAILURE: any of the three indexes failed to open.
    bool open(Book& book, uint16_t recordA, uint16_t recordB, uint16_t recordC);
    // The words to relate, owned by the caller; set before search.
    void setWords(const std::vector<foundation::ByteString>* words) { words_ = words; }
    // True when at least one hit was added; error reports a word missing
    // from A, an entry that cannot be read or short memory.
    bool search(bool& error);
    // Closes the indexes and forgets the word positions; the hits stay.
    void close();

    const foundation::SegmentedArrayOf<InteractionHit>& hits() const { return hits_; }
    const foundation::SegmentedArrayOf<IndexPosition>& wordPositions() const { return positions_; }
    DictionaryIndex& words() { return a_; }
    DictionaryIndex& relations() { return b_; }
    DictionaryIndex& results() { return c_; }

private:
    struct Readers;
    bool matchPair(Readers& r, uint32_t i, uint32_t j, bool& error);
    bool matchClasses(Readers& r, uint32_t i, uint32_t j, uint32_t v, uint32_t w, bool& error);
    bool addHit(const InteractionHit& hit, bool& error);

    std::unique_ptr<uint8_t[]> scratch_;
    DictionaryIndex a_;
    DictionaryIndex b_;
    DictionaryIndex c_;
    foundation::SegmentedArrayOf<IndexPosition> positions_;
    foundation::SegmentedArrayOf<InteractionHit> hits_;
    const std::vector<foundation::ByteString>* words_ = nullptr;
};

} // namespace engine
