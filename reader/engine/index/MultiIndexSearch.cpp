// Joining the numbers of three indexes: word -> classes (A), class ->
// related classes with their results (B), result -> description (C). Each
// unordered pair of words is matched once, the earlier word first.
#include "reader/engine/index/MultiIndexSearch.h"

#include "reader/engine/index/IndexEntryReader.h"

namespace engine {

// A reader holds one selected entry and one current tag. Two words are compared at a time, and two
// tags of one class entry are read side by side, hence two readers on A and two on B.
struct MultiIndexSearch::Readers {
    IndexEntryReader firstWord;
    IndexEntryReader secondWord;
    IndexEntryReader classes;
    IndexEntryReader results;
};

namespace {

// Every value of a tag of the selected entry (none when it is absent).
std::vector<uint32_t> tagValues(IndexEntryReader& reader, uint8_t tag)
{
    std::vector<uint32_t> values;
    uint32_t byteLength, perEntry;
    if (reader.findTag(tag, byteLength, perEntry))
        return values;
    values.resize(reader.valueGroups(byteLength, perEntry));
    // A failed read drops the values already taken, so callers see the same empty list as for an
    // absent tag.
    if (!values.empty() && reader.readValues(values.data(), uint32_t(values.size())))
        values.clear();
    return values;
}

} // namespace

// The three indexes share one scratch buffer, so nothing left in it by one may be relied on after
// another is used. scratch_ is declared before them and so is built first and freed last.
MultiIndexSearch::MultiIndexSearch()
    : scratch_(new uint8_t[INDEX_SCRATCH_SIZE]()), a_(scratch_.get()), b_(scratch_.get()), c_(scratch_.get()),
      positions_(4), hits_(4)
{
}

MultiIndexSearch::~MultiIndexSearch() { close(); }

bool MultiIndexSearch::open(Book& book, uint16_t recordA, uint16_t recordB, uint16_t recordC)
{
    // Each result is stored first so that a failure does not keep the later indexes from being
    // opened.
    const bool aFailed = a_.open(book, recordA);
    const bool bFailed = b_.open(book, recordB);
    const bool cFailed = c_.open(book, recordC);
    return aFailed || bFailed || cFailed;
}

void MultiIndexSearch::close()
{
    a_.close();
    b_.close();
    c_.close();
    positions_.clear();
}

bool MultiIndexSearch::search(bool& error)
{
    Readers r{IndexEntryReader(a_), IndexEntryReader(a_), IndexEntryReader(b_), IndexEntryReader(b_)};
    if (!r.firstWord.valid() || !r.secondWord.valid() || !r.classes.valid() || !r.results.valid())
        return false;
    error = false;
    // Positions start afresh with each search, while hits_ keeps what earlier searches found.
    positions_.clear();
    const uint32_t count = words_ ? uint32_t(words_->size()) : 0;
    if (count && !positions_.reserve(count)) {
        error = true;
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const foundation::ByteString& word = (*words_)[i];
        IndexPosition p;
        if (!a_.find(word.data(), word.length(), p, true)) {
            // The loop goes on after a missing word, so each word gets its position, a default one
            // if missing; the pairs are then not tried.
            error = true;
            p = IndexPosition();
        }
        *positions_.at(i) = p;
    }
    if (error)
        return false;
    bool added = false;
    // Three words give the pairs (0,1), (0,2) and (1,2). An error in one pair does not stop the
    // others, so hits can be added even when error is set.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            added |= matchPair(r, i, j, error);
    return added;
}

bool MultiIndexSearch::matchPair(Readers& r, uint32_t i, uint32_t j, bool& error)
{
    if (r.firstWord.select(*positions_.elementAt(i))) {
        error = true;
        return false;
    }
    const std::vector<uint32_t> first = tagValues(r.firstWord, INDEX_TAG_CLASSES);
    // A word without classes is no error; it just relates to nothing.
    if (first.empty())
        return false;
    if (r.secondWord.select(*positions_.elementAt(j))) {
        error = true;
        return false;
    }
    const std::vector<uint32_t> second = tagValues(r.secondWord, INDEX_TAG_CLASSES);
    bool added = false;
    // Each class of one word is tried with each of the other: 2 and 3 classes make 6 calls.
    for (const uint32_t v : first)
        for (const uint32_t w : second)
            added |= matchClasses(r, i, j, v, w, error);
    return added;
}

// Looks for w among the classes listed in v's entry. Both readers select that same entry, because
// the related classes and their results are separate tags walked together.
bool MultiIndexSearch::matchClasses(Readers& r, uint32_t i, uint32_t j, uint32_t v, uint32_t w, bool& error)
{
    const IndexPosition classV = b_.positionOf(int32_t(v));
    if (r.classes.select(classV) || r.results.select(classV)) {
        error = true;
        return false;
    }
    uint32_t byteLength, perEntry;
    if (r.classes.findTag(INDEX_TAG_RELATED_CLASSES, byteLength, perEntry) ||
        r.results.findTag(INDEX_TAG_RELATION_RESULTS, byteLength, perEntry))
        return false;
    bool added = false;
    uint32_t related, result;
    // Both lists advance on every turn, also when the class does not match, or a result would be
    // paired with the wrong class. With related 5, 8, 9, results 20, 21, 22 and w = 8, the hit
    // gets result 21. The walk goes on after a match, since w may be listed again with another
    // result.
    while (!r.classes.readValues(&related, 1) && !r.results.readValues(&result, 1)) {
        if (related != w)
            continue;
        const InteractionHit hit{*positions_.elementAt(i), *positions_.elementAt(j), classV,
                                 b_.positionOf(int32_t(related)), c_.positionOf(int32_t(result))};
        added |= addHit(hit, error);
    }
    return added;
}

bool MultiIndexSearch::addHit(const InteractionHit& hit, bool& error)
{
    // Words and classes are exchanged together, so the same relation met from the other side
    // counts as a duplicate if its result is equal too. A duplicate returns false without setting
    // error.
    const InteractionHit swapped{hit.wordJ, hit.wordI, hit.classJ, hit.classI, hit.result};
    for (uint32_t k = 0; k < hits_.count(); ++k) {
        const InteractionHit& h = *hits_.elementAt(k);
        if (h == hit || h == swapped)
            return false;
    }
    if (hits_.append(hit) < 0) {
        error = true;
        return false;
    }
    return true;
}

} // namespace engine
