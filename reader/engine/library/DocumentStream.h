// Byte streams handed out by the document library: a picture record of a
// book, a whole picture file in memory, and a picture of the common images
// store. A stream holds its document while it lives and sits in the
// document's list of open streams, so the same picture is served once.
#pragma once

#include "foundation/core/RefCounted.h"

#include <cstdint>
#include <memory>

namespace foundation {
class PalmDatabase;
class PDBRecord;
} // namespace foundation

namespace engine {

class LibraryDocument;

class DocumentStream : public foundation::RefCounted {
public:
    // Leaves the owner's list and releases the owner.
    ~DocumentStream() override;

    // 0 when this stream is the one asked for by n.
    virtual int32_t compareKey(int32_t n) const = 0;
    virtual int32_t unusedKey() const { return -1; }
    // The bytes, valid until unlock.
    virtual bool lock(const uint8_t*& data, uint32_t& size) = 0;
    virtual void unlock() {}

    LibraryDocument* owner() const { return owner_.get(); }
    // Joins the document's list and holds it.
    bool setOwner(LibraryDocument* document);

private:
    foundation::RefPtr<LibraryDocument> owner_;
};

// Picture n of a book: a locked record of its database.
class RecordStream final : public DocumentStream {
public:
    RecordStream(foundation::PalmDatabase* database, foundation::PDBRecord* record, uint16_t recordIndex,
                 int32_t picture)
        : database_(database), record_(record), recordIndex_(recordIndex), picture_(picture)
    {
    }
    ~RecordStream() override;

    int32_t compareKey(int32_t n) const override { return picture_ < n ? -1 : picture_ > n ? 1 : 0; }
    bool lock(const uint8_t*& data, uint32_t& size) override;
    void unlock() override;
    uint16_t recordIndex() const { return recordIndex_; }

private:
    foundation::PalmDatabase* database_;
    foundation::PDBRecord* record_;
    uint16_t recordIndex_;
    int32_t picture_;
};

// A whole file in memory (a picture document).
class MemoryStream final : public DocumentStream {
public:
    MemoryStream(std::unique_ptr<uint8_t[]> bytes, uint32_t size) : bytes_(std::move(bytes)), size_(size) {}

    int32_t compareKey(int32_t n) const override { return n; }
    bool lock(const uint8_t*& data, uint32_t& size) override
    {
        data = bytes_.get();
        size = size_;
        return true;
    }

private:
    std::unique_ptr<uint8_t[]> bytes_;
    uint32_t size_;
};

// An entry of the common images store; the store outlives the stream.
class ResourceEntryStream final : public DocumentStream {
public:
    ResourceEntryStream(const uint8_t* bytes, uint32_t size) : bytes_(bytes), size_(size) {}

    int32_t compareKey(int32_t) const override { return -1; }
    bool lock(const uint8_t*& data, uint32_t& size) override
    {
        data = bytes_;
        size = size_;
        return true;
    }

private:
    const uint8_t* bytes_;
    uint32_t size_;
};

} // namespace engine
