// Writing the frame records. The layout follows the engine's frame reader,
// which is what takes them back: a key of the first frame-map record is the
// last position its record covers (the first key at or above a position
// picks the record), and the low 16 bits of an entry's id word count the id
// words of its subtree, which is how the reader skips a nested frameset.
// Records are built whole in memory and then inserted, each within the
// record limit.
#include "reader/app/writers/FramesetWriter.h"

#include "foundation/containers/AvlTreeMap.h"
#include "foundation/core/Endian.h"
#include "foundation/palm/PalmDatabase.h"

#include <algorithm>

namespace reader {

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t UNSET = 0xFFFFFFFF;
constexpr uint32_t NO_NAME = 0xFFFFFFFF;
constexpr uint32_t NO_RECORD = 0xFFFF;
constexpr uint16_t FLAG_NESTED = 0x0001;
constexpr uint16_t FLAG_ROWS = 0x0040;
constexpr uint32_t ENTRY_SIZE = 12;
constexpr uint32_t GROUP_SIZE = 4;
constexpr uint32_t SECTION_HEADER = 12;
constexpr uint32_t FRAMESET_HEADER = 8;
constexpr uint32_t MAP_HEADER = 16;
constexpr uint32_t MAP_SHIFT = 16;
// Section entries that fit a record: 12 + 8 * 7748 < 62000.
constexpr uint32_t SECTIONS_PER_RECORD = (FramesetWriter::RECORD_LIMIT - SECTION_HEADER) / 8;

void putU16(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void putU32(Bytes& out, uint32_t v)
{
    putU16(out, v >> 16);
    putU16(out, v & 0xFFFF);
}

void putTag(Bytes& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// Entries and group headers of a tree, in 4-byte words (its own entry
// included).
uint32_t treeWords(const FrameNode& node)
{
    uint32_t words = ENTRY_SIZE / 4;
    if (!node.children.empty()) {
        words += GROUP_SIZE / 4;
        for (const FrameNode& child : node.children)
            words += treeWords(child);
    }
    return words;
}

// Id words below a node, which its own id word counts.
uint32_t subtreeIds(const FrameNode& node)
{
    uint32_t ids = 0;
    for (const FrameNode& child : node.children)
        ids += 1 + subtreeIds(child);
    return ids;
}

bool insertRecord(foundation::PalmDatabase& database, uint32_t index, const Bytes& bytes)
{
    if (index >= NO_RECORD || bytes.size() > FramesetWriter::RECORD_LIMIT)
        return false;
    foundation::PDBRecord* record = database.insertRecord(uint16_t(index), uint32_t(bytes.size()));
    if (!record)
        return false;
    const bool written = bytes.empty() || record->write(0, bytes.data(), uint32_t(bytes.size())) == bytes.size();
    database.releaseRecord(record, false);
    return written;
}

// A tree with its names in the writer's code page.
struct PreparedTree {
    const FrameNode* root = nullptr;
    std::vector<Bytes> names; // pre-order, one per node (empty: no name)
    uint32_t flisSize = 0;    // entries, groups and names
    Bytes map;                // without its FLIS location word
    Bytes signature;          // what its FLIS bytes are made of
};

bool collectNames(const FrameNode& node, int32_t codePage, PreparedTree& tree)
{
    Bytes name;
    if (node.name.byteLength() != 0) {
        foundation::String converted(node.name);
        if (!converted.convertToCodePage(codePage) || converted.byteLength() > 0xFFFF)
            return false;
        name.assign(converted.data(), converted.data() + converted.byteLength());
        tree.flisSize += 2 + uint32_t(name.size());
    }
    putU16(tree.signature, node.flags);
    putU16(tree.signature, uint32_t(node.orientation == 0));
    putU16(tree.signature, node.unit);
    putU32(tree.signature, node.size);
    putU32(tree.signature, uint32_t(node.children.size()));
    putU32(tree.signature, uint32_t(name.size()));
    tree.signature.insert(tree.signature.end(), name.begin(), name.end());
    tree.names.push_back(std::move(name));
    tree.flisSize += ENTRY_SIZE;
    if (!node.children.empty())
        tree.flisSize += GROUP_SIZE;
    for (const FrameNode& child : node.children)
        if (!collectNames(child, codePage, tree))
            return false;
    return true;
}

// The id words of a tree: a node with children writes its child count and
// the id words below it, a leaf the section it shows.
void writeIds(Bytes& out, const FrameNode& node)
{
    if (node.children.empty()) {
        putU32(out, uint32_t(node.frameId));
        return;
    }
    putU16(out, uint32_t(node.children.size()));
    putU16(out, subtreeIds(node));
    for (const FrameNode& child : node.children)
        writeIds(out, child);
}

// One FLIS record being filled: trees first, the name pool after them.
class FramesetRecord {
public:
    explicit FramesetRecord(uint32_t treeBytes) : poolStart_(FRAMESET_HEADER + treeBytes)
    {
        putTag(bytes_, "FLIS");
        putU32(bytes_, FRAMESET_HEADER);
    }

    // The offset of the tree's top entry; false when a name cannot be kept.
    bool addTree(const PreparedTree& tree, uint32_t& offset)
    {
        offset = uint32_t(bytes_.size());
        uint32_t nameIndex = 0;
        return writeNode(*tree.root, tree, nameIndex, true);
    }

    Bytes finish()
    {
        bytes_.insert(bytes_.end(), pool_.begin(), pool_.end());
        while (bytes_.size() % 4)
            bytes_.push_back(0);
        return std::move(bytes_);
    }

private:
    bool writeNode(const FrameNode& node, const PreparedTree& tree, uint32_t& nameIndex, bool isRoot)
    {
        uint16_t flags = uint16_t(node.flags & ~(FLAG_NESTED | FLAG_ROWS));
        if (!node.children.empty())
            flags |= FLAG_NESTED;
        if (node.orientation == 0)
            flags |= FLAG_ROWS;
        uint32_t nameOffset = NO_NAME;
        const Bytes& name = tree.names[nameIndex++];
        if (!name.empty() && !poolOffset(name, nameOffset))
            return false;
        putU16(bytes_, flags);
        putU16(bytes_, isRoot ? 0 : node.unit);
        putU32(bytes_, isRoot ? 0 : node.size);
        putU32(bytes_, nameOffset);
        if (node.children.empty())
            return true;
        putU16(bytes_, uint32_t(node.children.size()));
        putU16(bytes_, treeWords(node) - (ENTRY_SIZE + GROUP_SIZE) / 4);
        for (const FrameNode& child : node.children)
            if (!writeNode(child, tree, nameIndex, false))
                return false;
        return true;
    }

    // A name already in the pool is referred to again.
    bool poolOffset(const Bytes& name, uint32_t& offset)
    {
        const char* key = reinterpret_cast<const char*>(name.data());
        const int32_t found = names_.find(key, uint32_t(name.size()));
        if (found >= 0) {
            offset = *names_.value(found);
            return true;
        }
        offset = poolStart_ + uint32_t(pool_.size());
        if (names_.set(key, uint32_t(name.size()), offset))
            return false;
        putU16(pool_, uint32_t(name.size()));
        pool_.insert(pool_.end(), name.begin(), name.end());
        return true;
    }

    Bytes bytes_;
    Bytes pool_;
    uint32_t poolStart_;
    foundation::AvlTreeMap names_;
};

// Frame-map records: which framesets go into which record, and where each
// map stands there (offsets from the start of the maps).
struct MapRecordPlan {
    std::vector<uint32_t> framesets;
    std::vector<uint32_t> mapOffsets;
    Bytes maps;
};

// Fills records in frameset order; a map equal to one already in the same
// record shares it. Record 0 has room for its key table of tableWords words
// taken off.
bool planMapRecords(const std::vector<Bytes>& maps, uint32_t tableWords, std::vector<MapRecordPlan>& out)
{
    out.clear();
    const uint32_t room = FramesetWriter::RECORD_LIMIT - MAP_HEADER;
    foundation::AvlTreeMap shared;
    uint32_t used = 0;
    for (uint32_t i = 0; i < maps.size(); ++i) {
        const Bytes& map = maps[i];
        const char* key = reinterpret_cast<const char*>(map.data());
        for (int pass = 0; pass < 2; ++pass) {
            if (out.empty()) {
                out.emplace_back();
                shared.clear();
                used = 4 * tableWords;
            }
            const int32_t found = shared.find(key, uint32_t(map.size()));
            const uint32_t need = 8 + (found >= 0 ? 0 : uint32_t(map.size()));
            if (used + need <= room) {
                MapRecordPlan& plan = out.back();
                uint32_t offset = 0;
                if (found >= 0) {
                    offset = *shared.value(found);
                } else {
                    offset = uint32_t(plan.maps.size());
                    if (shared.set(key, uint32_t(map.size()), offset))
                        return false;
                    plan.maps.insert(plan.maps.end(), map.begin(), map.end());
                }
                plan.framesets.push_back(i);
                plan.mapOffsets.push_back(offset);
                used += need;
                break;
            }
            if (pass == 1 || out.back().framesets.empty())
                return false; // a map that no record holds
            out.emplace_back();
            shared.clear();
            used = 0;
        }
    }
    return true;
}

} // namespace

bool FrameNode::addChild(const FrameNode& child, int32_t index)
{
    if (index < -1 || (index >= 0 && uint32_t(index) > children.size()))
        return false;
    children.insert(index < 0 ? children.end() : children.begin() + index, child);
    return true;
}

bool FramesetWriter::addFrameset(const FrameNode& root, uint32_t key)
{
    if (!framesets_.empty() && key < framesets_.back().key)
        return false;
    framesets_.push_back({key, root});
    return true;
}

bool FramesetWriter::setSection(uint32_t index, uint32_t start, uint32_t end)
{
    if (index >= 0xFFFFFFF)
        return false;
    if (index >= sections_.size())
        sections_.resize(size_t(index) + 1, {UNSET, UNSET});
    sections_[index] = {start, end};
    return true;
}

bool FramesetWriter::validTree(const FrameNode& node, bool isRoot) const
{
    if (isRoot && node.children.empty())
        return false;
    if (node.children.empty()) {
        const uint32_t id = uint32_t(node.frameId);
        return node.frameId >= 0 && id < sections_.size() && sections_[id].start != UNSET &&
               sections_[id].end != UNSET;
    }
    if (node.children.size() > 0xFFFF)
        return false;
    for (const FrameNode& child : node.children)
        if (!validTree(child, false))
            return false;
    return true;
}

bool FramesetWriter::writeSections(foundation::PalmDatabase& database, uint32_t& next, FrameRecordNumbers& out)
{
    const uint32_t count = uint32_t(sections_.size());
    out.sectionCount = count;
    if (count == 0)
        return true;
    for (const Section& s : sections_)
        if (s.start == UNSET || s.end == UNSET || s.start > s.end || s.end > totalTextLength_)
            return false;
    if (count == 1) {
        // Section 0 is read from the book header alone.
        out.sectionTableCount = 1;
        return sections_[0].start == 0 && sections_[0].end == frameTextLength_ &&
               frameTextLength_ == totalTextLength_;
    }
    // The reader takes the first record's count as the entries of every
    // record, so all but the last hold the same number.
    const uint32_t records = (count + SECTIONS_PER_RECORD - 1) / SECTIONS_PER_RECORD;
    const uint32_t perRecord = (count + records - 1) / records;
    out.firstSectionTable = next;
    for (uint32_t r = 0, first = 0; first < count; ++r, first += perRecord) {
        const uint32_t n = std::min(perRecord, count - first);
        Bytes bytes;
        putTag(bytes, "FDST");
        putU32(bytes, SECTION_HEADER);
        putU32(bytes, n);
        for (uint32_t i = first; i < first + n; ++i) {
            putU32(bytes, sections_[i].start);
            putU32(bytes, sections_[i].end);
        }
        if (!insertRecord(database, next, bytes))
            return false;
        ++next;
        out.sectionTableCount = r + 1;
    }
    return true;
}

bool FramesetWriter::write(foundation::PalmDatabase& database, uint32_t firstFree, FrameRecordNumbers& out)
{
    out = FrameRecordNumbers();
    if (totalTextLength_ < frameTextLength_)
        return false;
    uint32_t next = firstFree;
    if (!writeSections(database, next, out))
        return false;
    if (framesets_.empty())
        return true;

    std::vector<PreparedTree> trees(framesets_.size());
    for (size_t i = 0; i < framesets_.size(); ++i) {
        if (!validTree(framesets_[i].root, true))
            return false;
        trees[i].root = &framesets_[i].root;
        if (!collectNames(framesets_[i].root, codePage_, trees[i]))
            return false;
        writeIds(trees[i].map, framesets_[i].root);
    }

    // Frame trees: one record when they fit, else records filled in order.
    // A tree equal to one already in its record is written once, so that
    // framesets with equal trees can share their map too.
    const uint32_t flisRoom = RECORD_LIMIT - FRAMESET_HEADER;
    std::vector<std::vector<uint32_t>> flisRecords(1);
    std::vector<int32_t> sameAs(trees.size(), -1);
    foundation::AvlTreeMap written;
    uint32_t used = 0;
    for (uint32_t i = 0; i < trees.size(); ++i) {
        if (trees[i].flisSize >= flisRoom)
            return false;
        const char* key = reinterpret_cast<const char*>(trees[i].signature.data());
        const uint32_t keyLength = uint32_t(trees[i].signature.size());
        if (keyLength > foundation::AvlTreeMap::kMaxKeyLength)
            return false;
        const int32_t found = written.find(key, keyLength);
        if (found >= 0) {
            sameAs[i] = int32_t(*written.value(found));
            continue;
        }
        if (used + trees[i].flisSize > flisRoom) {
            flisRecords.emplace_back();
            written.clear();
            used = 0;
        }
        if (written.set(key, keyLength, i))
            return false;
        flisRecords.back().push_back(i);
        used += trees[i].flisSize;
    }
    std::vector<uint32_t> location(trees.size());
    out.firstFrameset = next;
    for (uint32_t r = 0; r < flisRecords.size(); ++r) {
        uint32_t treeBytes = 0;
        for (uint32_t i : flisRecords[r])
            treeBytes += 4 * treeWords(*trees[i].root);
        FramesetRecord record(treeBytes);
        for (uint32_t i : flisRecords[r]) {
            uint32_t offset = 0;
            if (!record.addTree(trees[i], offset))
                return false;
            location[i] = (r << MAP_SHIFT) | offset;
        }
        if (!insertRecord(database, next, record.finish()))
            return false;
        ++next;
        out.framesetCount = r + 1;
    }
    for (uint32_t i = 0; i < trees.size(); ++i)
        if (sameAs[i] >= 0)
            location[i] = location[uint32_t(sameAs[i])];

    // Frame maps: the tree's location word, then its id words.
    std::vector<Bytes> maps(trees.size());
    for (uint32_t i = 0; i < trees.size(); ++i) {
        if (4 + trees[i].map.size() > RECORD_LIMIT - 28)
            return false;
        putU32(maps[i], location[i]);
        maps[i].insert(maps[i].end(), trees[i].map.begin(), trees[i].map.end());
    }
    // The key table of record 0 needs a word per record: plan again until
    // the count it was planned with holds.
    std::vector<MapRecordPlan> plans;
    uint32_t tableWords = 1;
    for (;;) {
        if (!planMapRecords(maps, tableWords, plans))
            return false;
        if (plans.size() <= tableWords)
            break;
        tableWords = uint32_t(plans.size());
    }
    const uint32_t recordCount = uint32_t(plans.size());
    out.firstFrameMap = next;
    for (uint32_t r = 0; r < recordCount; ++r) {
        const MapRecordPlan& plan = plans[r];
        const uint32_t n = uint32_t(plan.framesets.size());
        const uint32_t keys = r == 0 ? recordCount : 0;
        const uint32_t mapsStart = MAP_HEADER + 4 * keys + 8 * n;
        Bytes bytes;
        putTag(bytes, "FCIS");
        putU32(bytes, MAP_HEADER);
        putU32(bytes, MAP_SHIFT);
        putU32(bytes, n);
        for (uint32_t k = 0; k < keys; ++k) {
            // The last position record k covers: just before the next
            // record's first frameset, the end of the framed text for the last.
            const MapRecordPlan& p = plans[k];
            uint32_t key = std::max(frameTextLength_, framesets_[p.framesets.back()].key);
            if (k + 1 < recordCount) {
                const uint32_t nextKey = framesets_[plans[k + 1].framesets.front()].key;
                key = nextKey == 0 ? 0 : nextKey - 1;
            }
            putU32(bytes, key);
        }
        for (uint32_t j = 0; j < n; ++j) {
            putU32(bytes, framesets_[plan.framesets[j]].key);
            putU32(bytes, (r << MAP_SHIFT) | (mapsStart + plan.mapOffsets[j]));
        }
        bytes.insert(bytes.end(), plan.maps.begin(), plan.maps.end());
        if (!insertRecord(database, next, bytes))
            return false;
        ++next;
        out.frameMapCount = r + 1;
    }
    return true;
}

} // namespace reader
