// A handle on one record of a Palm database: its bytes, size and index. A
// handle is always given back through the database that produced it
// (releaseRecord), never deleted by the caller, and never outlives it.
#pragma once

#include <cstdint>

namespace foundation {

class PDBRecord {
public:
    virtual ~PDBRecord() = default;
    PDBRecord(const PDBRecord&) = delete;
    PDBRecord& operator=(const PDBRecord&) = delete;

    // The record bytes, for reading.
    virtual const uint8_t* data() const { return data_; }
    virtual void unlock() {}
    // Null when the record cannot be written (a mapped record).
    virtual uint8_t* writableData() = 0;
    // Copies length bytes to offset within the record and answers length;
    // 0 when nothing was copied (a read-only record, or a range that does
    // not lie inside the record).
    virtual uint32_t write(uint32_t offset, const void* source, uint32_t length) = 0;
    virtual uint16_t index() const { return index_; }
    virtual uint32_t size() const { return size_; }

protected:
    PDBRecord(uint16_t index, uint8_t* data, uint32_t size) : index_(index), data_(data), size_(size) {}

    // Shared by the writable kinds: the range check and the copy.
    uint32_t copyIn(uint32_t offset, const void* source, uint32_t length);

    uint16_t index_;
    uint8_t* data_;
    uint32_t size_;
};

} // namespace foundation
