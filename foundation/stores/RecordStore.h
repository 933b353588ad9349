// The base of the reader's own stores: a Palm database whose records begin
// with a four-character tag and a big-endian data length, and hold
// big-endian fields at fixed offsets. Texts and blobs live in child records
// that a 32-bit field names by unique id. Every operation answers TRUE ON
// FAILURE, the convention of all stores; getters leave their out values as
// the caller set them when they fail.
#pragma once

#include "foundation/containers/ByteStream.h"
#include "foundation/palm/PalmDatabase.h"
#include "foundation/text/String.h"

#include <cstdint>

namespace foundation {

class AppFiles;

constexpr uint32_t RECORD_NONE = 0xFFFFFFFF;  // a reference to no record
constexpr uint32_t RECORD_FIRST = 0xEFFFFFFF; // in a call: the record at index 0, whatever its id
constexpr uint32_t TAGGED_HEADER_SIZE = 8;    // tag and data length

// The tags in use, as pdbTag values.
namespace storetag {
inline uint32_t bpar() { return pdbTag("BPAR"); }
inline uint32_t bkmk() { return pdbTag("BKMK"); }
inline uint32_t gpar() { return pdbTag("GPAR"); }
inline uint32_t cate() { return pdbTag("CATE"); }
inline uint32_t data() { return pdbTag("DATA"); }
inline uint32_t zrez() { return pdbTag("ZREZ"); }
} // namespace storetag

// The size of a tagged record of that data length: header and data, padded
// to a multiple of 4. 0 when it would not fit a record.
uint32_t taggedRecordSize(uint32_t dataLength);

// Why a store's database did not open, and what to do about it.
enum class StoreOpenResult {
    Opened,  // the database is there and loaded
    Missing, // no such file: a new store may be made
    Damaged, // the file exists but is no database: kept as ".bad" first
    Refused, // held by another process, no access, no folder: leave it alone
};

class RecordStore {
public:
    RecordStore() = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    virtual ~RecordStore();

    // Opens the store's standard file; the base knows none (fails).
    virtual bool openIn(AppFiles& appFiles, bool readOnly);
    virtual bool open(const String& path, bool readOnly) = 0;
    // Grows records written by older versions; answers whether anything
    // changed (not a failure flag).
    virtual bool upgradeRecords() { return false; }
    // Releases the current record and deletes the database; a writable
    // database writes itself back. Answers true when that write-back failed.
    virtual bool close();

    // Changes live in memory until the database is written. A store is
    // changed from its first change after opening or after a write-back.
    bool hasUnsavedChanges() const { return changed_; }
    // Writes the database over its file now, by the same safe write as at
    // close; true on failure (the changes stay unsaved). Without changes,
    // or read-only, nothing is written (false).
    bool writeBack();
    // Called each time the store turns changed, so that its owner can
    // schedule a write-back; null stops the calls.
    void setChangeListener(void (*listener)(void* context), void* context);

    bool isOpen() const { return database_ != nullptr; }
    bool isReadOnly() const { return readOnly_ != 0; }
    PalmDatabase* database() { return database_; }
    uint16_t recordCount() const { return database_ ? database_->recordCount() : 0; }

    // Locks record index as current and answers its tag; -1 past the end,
    // without a database or when the lock fails.
    int32_t openRecordAt(uint16_t index, bool writable);
    // Record index as current, read-only: its data and data length when it
    // carries the tag and holds the whole length; null (length 0) otherwise.
    const uint8_t* recordAt(uint16_t index, uint32_t* length, uint32_t tag);
    // The same by unique id (RECORD_FIRST = index 0; RECORD_NONE: null).
    const uint8_t* findRecord(uint32_t uid, uint32_t* length, uint32_t tag);
    // A UTF-16 text record as a host-order copy (valid until the current
    // record changes) and its unit count.
    const char16_t* findTextRecord(uint32_t uid, uint32_t* count, uint32_t tag);

    // Makes the record current (kept when it already is, with the same tag
    // and lock mode) and checks that the field lies inside its data.
    bool locateField(uint32_t uid, uint32_t offset, uint32_t size, bool writable, uint32_t tag);
    bool getU32(uint32_t uid, uint32_t offset, uint32_t* out, uint32_t tag);
    bool getU8(uint32_t uid, uint32_t offset, uint8_t* out, uint32_t tag);
    bool setU32(uint32_t uid, uint32_t offset, uint32_t value, uint32_t tag);
    bool setU8(uint32_t uid, uint32_t offset, uint8_t value, uint32_t tag);

    // The child named by the reference at offset: its bytes, or its text as
    // host-order UTF-16. Null when there is none.
    const uint8_t* getBytesField(uint32_t uid, uint32_t* length, uint32_t offset, uint32_t tag, uint32_t childTag);
    const char16_t* getTextField(uint32_t uid, uint32_t* count, uint32_t offset, uint32_t tag, uint32_t childTag);
    // Writes the child (new, or replacing the one referenced) and stores its
    // id in the field; length 0 deletes the child and stores -1. A failed
    // child write leaves the reference as it was.
    bool setBytesField(uint32_t uid, uint32_t offset, const void* bytes, uint32_t length, uint32_t tag,
                       uint32_t childTag);
    bool setStreamField(uint32_t uid, uint32_t offset, ByteStream& stream, uint32_t tag, uint32_t childTag);
    bool setTextField(uint32_t uid, uint32_t offset, const char16_t* units, uint32_t count, uint32_t tag,
                      uint32_t childTag);

    // Creates (uid RECORD_NONE, at index, -1 meaning 1, or 0 in an empty
    // database) or resizes record uid for a data length, writes its tag and
    // length and leaves it current and writable. Length 0 deletes a DATA
    // record and sets uid to RECORD_NONE.
    bool prepareRecord(uint32_t& uid, uint32_t length, uint32_t tag, int32_t index);
    bool writeRecord(uint32_t& uid, const void* bytes, uint32_t length, uint32_t tag, int32_t index);
    bool writeStreamRecord(uint32_t& uid, ByteStream& stream, uint32_t tag, int32_t index);
    bool writeTextRecord(uint32_t& uid, const char16_t* units, uint32_t count, uint32_t tag, int32_t index);
    // RECORD_NONE succeeds without work; the record must carry the tag.
    bool deleteRecord(uint32_t uid, uint32_t tag);
    // Grows record index (carrying the tag) to wantedLength data bytes when
    // it is shorter, the new bytes zero. Answers true when it grew the
    // record; oldLength receives the length it had whenever it was readable.
    bool extendRecord(uint16_t index, uint32_t wantedLength, uint32_t* oldLength, uint32_t tag);
    void releaseCurrent();

    // A byte-field getter of a derived store into a String labelled with
    // the ANSI code page; true when the field is empty or missing, or the
    // String fails.
    template <class Store>
    bool readString(const uint8_t* (Store::*getter)(uint32_t*), String& out)
    {
        uint32_t length = 0;
        const uint8_t* bytes = (static_cast<Store*>(this)->*getter)(&length);
        return readStringFrom(bytes, length, out);
    }
    static bool readStringFrom(const uint8_t* bytes, uint32_t length, String& out);

protected:
    // Opens the database of a store file and tells why when it did not.
    // With flags that may make a file, a damaged one is moved to ".bad"
    // first (Damaged answered when that fails).
    static StoreOpenResult openDatabase(const String& path, uint32_t flags, uint32_t creator, uint32_t type,
                                        PalmDatabase** database);
    // The opening sequence shared by the annotation and global stores:
    // open existing, check the first record's tag, keep a damaged file as
    // ".bad", make a new store with makeDefault, upgrade. The store stays
    // writable; true on failure.
    bool openOrMake(const String& path, uint32_t existingFlags, uint32_t createFlags, uint32_t type,
                    uint32_t firstTag, bool (*makeDefault)(RecordStore& store, void* context), void* context);
    // Grows every record of the tag at any index to length data bytes; the
    // fields the old length did not hold take their values from image (a
    // big-endian record image of that length). A 32-bit word only partly
    // held is written whole, except in the words that byteWords marks (bit
    // n: the word at 4n holds single-byte fields). Answers whether any
    // record grew.
    bool growRecords(uint32_t tag, uint32_t length, const uint8_t* image, uint32_t byteWords);
    // Closes and opens again read-only (flags 9).
    bool reopenReadOnly(const String& path, uint32_t type);
    void adopt(PalmDatabase* database, bool readOnly);
    // The index of a unique id (RECORD_FIRST = 0); false when unknown.
    bool indexOf(uint32_t uid, uint16_t* index);
    uint8_t readOnly_ = 0;
    // Every path that changes the database passes here.
    void noteChange();

private:
    bool lockCurrent(uint16_t index, bool writable);
    // Writes into the current record; bytes equal to those there change
    // nothing. False when the write fails.
    bool writeCurrent(uint32_t at, const void* bytes, uint32_t n);
    // Writes a child through write(child id) and stores its new id in the
    // field; the reference stays when the write fails.
    template <class Write>
    bool childWrite(uint32_t uid, uint32_t offset, uint32_t tag, Write write);

    PalmDatabase* database_ = nullptr;
    PDBRecord* current_ = nullptr;
    const uint8_t* currentData_ = nullptr;
    uint32_t currentKey_ = RECORD_NONE; // the id the current record was asked by
    uint32_t currentUid_ = RECORD_NONE;
    int32_t currentIndex_ = -1;
    uint32_t currentTag_ = 0;
    uint8_t currentReadOnly_ = 1;
    char16_t* scratch_ = nullptr;
    bool changed_ = false;
    void (*changeListener_)(void*) = nullptr;
    void* changeContext_ = nullptr;
};

} // namespace foundation
