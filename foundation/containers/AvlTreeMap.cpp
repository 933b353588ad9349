// AVL insertion by recursion from the root: a link (the root or a child
// field, whose address the segmented node array keeps stable) is rewritten
// in place when a rotation replaces the subtree below it.
#include "foundation/containers/AvlTreeMap.h"

#include "foundation/containers/ByteCompare.h"
#include "foundation/core/Memory.h"

#include <cstring>

namespace foundation {

namespace {
// Both arrays use the same shift and table size because node n and its value share index n.
constexpr uint32_t kNodeShift = 8; // 256 nodes per block
constexpr uint32_t kTableSlots = 8;
constexpr uint32_t kPoolListStep = 16;
} // namespace

AvlTreeMap::AvlTreeMap()
{
    nodes_.init(sizeof(AvlNode), kNodeShift, kTableSlots, 0);
    values_.init(sizeof(uint32_t), kNodeShift, kTableSlots, 0);
    nodes_.growBlockTable(kTableSlots);
    values_.growBlockTable(kTableSlots);
}

AvlTreeMap::~AvlTreeMap()
{
    freePool();
}

void AvlTreeMap::clear()
{
    // Every index handed out earlier and every key pointer read from a node is invalid from here
    // on; the comparison set through setCompare stays in force.
    root_ = -1;
    nodes_.clear();
    values_.clear();
    freePool();
}

void AvlTreeMap::freePool()
{
    for (uint32_t b = 0; b < poolBlockCount_; ++b)
        freeBytes(reinterpret_cast<uint8_t*>(poolBlocks_[b]));
    // Resetting the list, its slot count and the fill level together lets storeKey start afresh
    // after a clear.
    freeBytes(reinterpret_cast<uint8_t*>(poolBlocks_));
    poolBlocks_ = nullptr;
    poolBlockCount_ = 0;
    poolListSlots_ = 0;
    poolUsedInLast_ = 0;
}

bool AvlTreeMap::compareNodeKeyLengths(int32_t a, int32_t b) const
{
    const AvlNode* na = node(a);
    const AvlNode* nb = node(b);
    if (!na || !nb)
        return false;
    return na->keyLength >= nb->keyLength;
}

const char* AvlTreeMap::storeKey(const char* key, uint32_t length)
{
    if (length > kMaxKeyLength)
        return nullptr;
    // A key never spans two blocks; the rest of a block too full for it is left unused. With 100
    // bytes free, a 200-byte key opens a new block. The first test also gives an empty key a block
    // to point into, so its pointer is not mistaken for failure.
    if (poolBlockCount_ == 0 || kPoolBlockSize - poolUsedInLast_ < length) {
        if (poolBlockCount_ == poolListSlots_) {
            uint32_t slots = poolListSlots_ + kPoolListStep;
            auto list = reinterpret_cast<char**>(allocateBytes(size_t(slots) * sizeof(char*)));
            if (!list)
                return nullptr;
            // Only the list of block addresses is copied. The blocks stay where they are, so the
            // key pointers held by nodes remain valid.
            for (uint32_t i = 0; i < poolBlockCount_; ++i)
                list[i] = poolBlocks_[i];
            freeBytes(reinterpret_cast<uint8_t*>(poolBlocks_));
            poolBlocks_ = list;
            poolListSlots_ = slots;
        }
        auto block = reinterpret_cast<char*>(allocateBytes(kPoolBlockSize));
        if (!block)
            return nullptr;
        poolBlocks_[poolBlockCount_++] = block;
        poolUsedInLast_ = 0;
    }
    char* stored = poolBlocks_[poolBlockCount_ - 1] + poolUsedInLast_;
    if (length > 0)
        std::memcpy(stored, key, length);
    poolUsedInLast_ += length;
    return stored;
}

bool AvlTreeMap::reserveNodes(uint32_t n)
{
    uint32_t before = nodes_.allocated();
    if (!nodes_.reserve(n))
        return false;
    // Only slots gained by this call are set; those below the old capacity may hold live nodes.
    for (uint32_t i = before; i < nodes_.allocated(); ++i)
        *nodes_.elementAt(i) = AvlNode{0, 0, nullptr, -1, -1};
    uint32_t valuesBefore = values_.allocated();
    if (!values_.reserve(n))
        return false;
    for (uint32_t i = valuesBefore; i < values_.allocated(); ++i)
        *values_.elementAt(i) = 0;
    return true;
}

const AvlNode* AvlTreeMap::node(int32_t index) const
{
    if (index < 0 || uint32_t(index) >= nodes_.count())
        return nullptr;
    return nodes_.elementAt(uint32_t(index));
}

uint32_t* AvlTreeMap::value(int32_t index)
{
    // The node count bounds both arrays, as newNode extends them together.
    if (index < 0 || uint32_t(index) >= nodes_.count())
        return nullptr;
    return values_.elementAt(uint32_t(index));
}

const uint32_t* AvlTreeMap::value(int32_t index) const
{
    return const_cast<AvlTreeMap*>(this)->value(index);
}

int AvlTreeMap::order(const char* key, uint32_t length, const AvlNode& n) const
{
    // Keys for which this gives 0 share one node, whatever their bytes. The order must not change
    // while the tree holds nodes, or find would turn into the wrong subtree.
    if (compare_)
        return compare_(key, length, n.key, n.keyLength, userData_);
    return compareBytes(reinterpret_cast<const uint8_t*>(key), length, reinterpret_cast<const uint8_t*>(n.key),
                        n.keyLength);
}

int32_t AvlTreeMap::find(const char* key, uint32_t length, int32_t fromNode) const
{
    int32_t at = fromNode;
    // An empty tree, a missing child and a bad fromNode all end here, since node() gives null for
    // them.
    while (const AvlNode* n = node(at)) {
        int o = order(key, length, *n);
        if (o == 0)
            return at;
        at = o < 0 ? n->left : n->right;
    }
    return -1;
}

int32_t AvlTreeMap::newNode(const char* key, uint32_t length)
{
    // Storage comes first and the count rises last, so a failure leaves the tree's links and nodes
    // as they were.
    const char* stored = storeKey(key, length);
    if (!stored)
        return -1;
    uint32_t index = nodes_.count();
    // Indexes stay below 0x7FFFFFFF so that they fit int32_t, where negative values mean no node.
    if (index >= 0x7FFFFFFFu || !reserveNodes(index + 1))
        return -1;
    AvlNode* n = nodes_.at(index);
    values_.at(index);
    n->keyLength = uint16_t(length);
    n->balance = 0;
    n->key = stored;
    n->left = -1;
    n->right = -1;
    return int32_t(index);
}

void AvlTreeMap::rotateLeftHeavy(int32_t* link)
{
    int32_t top = *link;
    AvlNode& n = at(top);
    int32_t childIndex = n.left;
    AvlNode& child = at(childIndex);
    // The left child leans left too, so one rotation is enough: the child moves up and its right
    // subtree, whose keys lie between the two, goes under the old top.
    if (child.balance > 0) {
        n.left = child.right;
        child.right = top;
        n.balance = 0;
        child.balance = 0;
        *link = childIndex;
        return;
    }
    // The left child leans right, so its right child t rises above both. Inserting c, a, b gives
    // top c, child a and t = b; b ends as the parent of a and c, all with balance 0.
    int32_t tIndex = child.right;
    AvlNode& t = at(tIndex);
    n.left = t.right;
    child.right = t.left;
    t.left = childIndex;
    t.right = top;
    // The shorter subtree of t decides who ends up uneven: if t leaned left, the old top receives
    // the shorter right part and becomes -1; if it leaned right, the child becomes 1.
    n.balance = t.balance > 0 ? -1 : 0;
    child.balance = t.balance < 0 ? 1 : 0;
    t.balance = 0;
    *link = tIndex;
}

void AvlTreeMap::rotateRightHeavy(int32_t* link)
{
    int32_t top = *link;
    AvlNode& n = at(top);
    int32_t childIndex = n.right;
    AvlNode& child = at(childIndex);
    // Mirror image of rotateLeftHeavy, with sides and signs exchanged.
    if (child.balance < 0) {
        n.right = child.left;
        child.left = top;
        n.balance = 0;
        child.balance = 0;
        *link = childIndex;
        return;
    }
    int32_t tIndex = child.left;
    AvlNode& t = at(tIndex);
    n.right = t.left;
    child.left = t.right;
    t.right = childIndex;
    t.left = top;
    n.balance = t.balance < 0 ? 1 : 0;
    child.balance = t.balance > 0 ? -1 : 0;
    t.balance = 0;
    *link = tIndex;
}

int32_t AvlTreeMap::insertNode(int32_t* link, const char* key, uint32_t length, bool* grew)
{
    if (*link == -1) {
        int32_t created = newNode(key, length);
        if (created < 0) {
            *grew = false;
            return -1;
        }
        *link = created;
        *grew = true;
        return created;
    }
    // This reference is used again after the recursion, which may add nodes; it relies on elements
    // not moving when the array grows.
    AvlNode& n = at(*link);
    int o = order(key, length, n);
    if (o == 0) {
        *grew = false;
        return *link;
    }
    int32_t found = insertNode(o < 0 ? &n.left : &n.right, key, length, grew);
    if (found < 0 || !*grew)
        return found;
    // The subtree on the side taken became one level higher. A balance of 0 means the lower side
    // caught up and the height is unchanged; 1 or -1 leaves grew set, so the parent adjusts too.
    n.balance = int8_t(n.balance + (o < 0 ? 1 : -1));
    if (n.balance == 0) {
        *grew = false;
    } else if (n.balance == 2) {
        // The rotation brings the subtree back to its height before the insertion, so no ancestor
        // needs adjusting.
        rotateLeftHeavy(link);
        *grew = false;
    } else if (n.balance == -2) {
        rotateRightHeavy(link);
        *grew = false;
    }
    return found;
}

int32_t AvlTreeMap::insert(const char* key, uint32_t length)
{
    if (length > kMaxKeyLength)
        return -1;
    bool grew = false;
    return insertNode(&root_, key, length, &grew);
}

bool AvlTreeMap::set(const char* key, uint32_t length, uint32_t value)
{
    int32_t index = insert(key, length);
    // An existing key yields its old node, so its value is overwritten.
    if (index < 0)
        return true;
    *values_.elementAt(uint32_t(index)) = value;
    return false;
}

} // namespace foundation
