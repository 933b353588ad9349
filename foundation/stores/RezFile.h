// The read-only resource files of the reader: a header record ("ZREZ": entry
// count at +0, data-block count N at +16), an entry table ("DATA": 8 bytes
// per entry, u16 record, u16 offset, u16 size, u16 unused) and N data
// blocks. An entry begins with its four-character type ("STRI", "PICT").
// Every entry is checked against its block before it is handed out.
#pragma once

#include "foundation/containers/Storage.h"
#include "foundation/stores/RecordStore.h"

namespace foundation {

constexpr uint32_t REZ_ENTRY_SIZE = 8;
constexpr uint32_t REZ_TYPE_SIZE = 4;
constexpr uint32_t REZ_STRING_HEADER = 16; // the type, then the serialised text's 12-byte header
constexpr uint32_t REZ_ANY_TYPE = 0xFFFFFFFF;

class RezFile final : public RecordStore {
public:
    RezFile() = default;
    ~RezFile() override;

    // The texts file of the application files.
    bool openIn(AppFiles& appFiles, bool readOnly) override;
    // Always read-only; true on failure.
    bool open(const String& path, bool readOnly) override;
    bool close() override;

    uint32_t entryCount() const { return entryCount_; }
    // The bytes after the type of entry index and its size (type included);
    // null when there is no such entry, its type differs (REZ_ANY_TYPE takes
    // any) or it does not lie inside its block. size is left alone then.
    const uint8_t* entry(uint32_t index, uint32_t* size, uint32_t type);
    // The bytes of STRI entry index and their count; null and 0 when missing.
    const uint8_t* stringBytes(uint32_t index, uint32_t* length);
    // STRI entry index in the ANSI code page; false when missing.
    bool loadString(String& out, uint32_t index);

private:
    Storage<PDBRecord*> blocks_;
    PDBRecord* table_ = nullptr;
    uint32_t entryCount_ = 0;
};

} // namespace foundation
