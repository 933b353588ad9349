// A balanced binary tree from byte-string keys to 32-bit values, used to
// build word indexes. Nodes and values live in two parallel segmented arrays
// (node n's value at index n); keys are copied into 128 KiB pool blocks that
// are freed only all at once.
#pragma once

#include "foundation/containers/SegmentedArray.h"

#include <cstdint>

namespace foundation {

struct AvlNode {
    uint16_t keyLength;
    int8_t balance; // left height - right height
    const char* key;
    int32_t left;   // -1 = none
    int32_t right;  // -1 = none
};

class AvlTreeMap {
public:
    // Order of a key against a node's key; null means compareBytes.
    using KeyCompare = int (*)(const char* key, uint32_t keyLength, const char* nodeKey, uint32_t nodeKeyLength,
                               void* userData);

    static constexpr uint32_t kPoolBlockSize = 131072;
    static constexpr uint32_t kMaxKeyLength = 65535;

    AvlTreeMap();
    virtual ~AvlTreeMap();
    AvlTreeMap(const AvlTreeMap&) = delete;
    AvlTreeMap& operator=(const AvlTreeMap&) = delete;

    // Root -1; nodes, values and the key pool freed.
    virtual void clear();
    // Node a's key length >= node b's.
    virtual bool compareNodeKeyLengths(int32_t a, int32_t b) const;

    void setCompare(KeyCompare compare, void* userData)
    {
        compare_ = compare;
        userData_ = userData;
    }

    // Index of the node holding the key, inserted when absent; -1 when
    // memory is short or the key is longer than 65535 bytes.
    int32_t insert(const char* key, uint32_t length);
    // Index of the node holding the key below fromNode, or -1.
    int32_t find(const char* key, uint32_t length, int32_t fromNode) const;
    int32_t find(const char* key, uint32_t length) const { return find(key, length, root_); }
    // Answers TRUE ON FAILURE (memory, key too long); false when stored.
    bool set(const char* key, uint32_t length, uint32_t value);

    // Copies the key into the pool; null when memory is short.
    const char* storeKey(const char* key, uint32_t length);
    bool reserveNodes(uint32_t n);

    int32_t root() const { return root_; }
    uint32_t nodeCount() const { return nodes_.count(); }
    const AvlNode* node(int32_t index) const;
    // The value of a node; null for an index that is not a node.
    uint32_t* value(int32_t index);
    const uint32_t* value(int32_t index) const;

private:
    int32_t insertNode(int32_t* link, const char* key, uint32_t length, bool* grew);
    int32_t newNode(const char* key, uint32_t length);
    void rotateLeftHeavy(int32_t* link);
    void rotateRightHeavy(int32_t* link);
    int order(const char* key, uint32_t length, const AvlNode& n) const;
    AvlNode& at(int32_t index) { return *nodes_.elementAt(uint32_t(index)); }
    void freePool();

    // Key pool: blocks of kPoolBlockSize bytes, the list kept in steps of 16.
    char** poolBlocks_ = nullptr;
    uint32_t poolBlockCount_ = 0;
    uint32_t poolListSlots_ = 0;
    uint32_t poolUsedInLast_ = 0;

    int32_t root_ = -1;
    KeyCompare compare_ = nullptr;
    void* userData_ = nullptr;
    SegmentedArrayOf<AvlNode> nodes_;
    SegmentedArrayOf<uint32_t> values_;
};

} // namespace foundation
