// The annotation store. New BKMK records go where a binary search puts
// them, so the records stay in start order without a sort. A long
// annotation may start far before a range and still cover it, so the walk
// back for the first one looks at every earlier record, not only at
// neighbours.
#include "foundation/stores/AnnotationStore.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/containers/Storage.h"
#include "foundation/stores/AppFiles.h"

#include <cstring>

namespace foundation {

namespace {

constexpr uint32_t OPEN_EXISTING_FLAGS = FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_OPEN_EXISTING | FILE_HIDDEN;
// Creating replaces a file that is already there, so these flags are kept apart from those for
// opening an existing store.
constexpr uint32_t CREATE_FLAGS =
    FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS | FILE_HIDDEN | FILE_PRIVATE;
constexpr uint32_t READING_FLAGS = FILE_ACCESS_READ | FILE_OPEN_EXISTING | FILE_HIDDEN;
// With "_PAR" behind it a name reaches at most 27 + 4 = 31 characters, which with the closing zero
// fills the 32 bytes a Palm database header has for it.
constexpr uint32_t DATABASE_NAME_LIMIT = 27;

// The fields of a new BPAR record, and of the parts an old one lacked.
void newBpar(uint8_t* d)
{
    // Position (+4) and page number (+8) start at zero. The reading state (+12) and the category
    // (+16) live in records of their own, so their fields start as RECORD_NONE; +20 is the list
    // filter and +24 the book identity.
    std::memset(d, 0, BPAR_LENGTH);
    writeU32BE(d + 0, RECORD_NONE);
    writeU32BE(d + 12, RECORD_NONE);
    writeU32BE(d + 16, RECORD_NONE);
    writeU32BE(d + 20, 15);
    writeU32BE(d + 24, 0xFFFFFFFF);
}

// A BKMK record's fields +24 .. +44 hold no reference yet.
void newBkmkTail(uint8_t* d)
{
    // Covers the child records and the linked annotation at +40 alike; zero would not do, as
    // RECORD_NONE is the value that means no reference.
    for (uint32_t at = 24; at < BKMK_LENGTH; at += 4)
        writeU32BE(d + at, RECORD_NONE);
}

uint32_t typeBpar() { return pdbTag("BPAR"); }

// What makeStore needs, passed through the untyped context pointer of openOrMake. The name is
// borrowed and used by its length.
struct NewStore {
    const char* name;
    uint32_t nameLength;
};

// Fills a newly made store: names the database after the book and writes the BPAR record at index
// 0 under the id RECORD_FIRST, the id under which the book-level getters and setters look for it.
// A true result is a failure.
bool makeStore(RecordStore& store, void* context)
{
    const auto& made = *static_cast<const NewStore*>(context);
    if (made.name && made.nameLength) {
        const uint32_t n = made.nameLength < DATABASE_NAME_LIMIT ? made.nameLength : DATABASE_NAME_LIMIT;
        char name[DATABASE_NAME_LIMIT + 5] = {};
        std::memcpy(name, made.name, n);
        std::memcpy(name + std::strlen(name), "_PAR", 4);
        if (std::strcmp(store.database()->name(), name) != 0)
            store.database()->setName(name);
    }
    uint8_t bpar[BPAR_LENGTH];
    newBpar(bpar);
    uint32_t uid = RECORD_FIRST;
    return store.writeRecord(uid, bpar, BPAR_LENGTH, storetag::bpar(), 0);
}

// A whole new BKMK record starting at start (other fields zero, no
// references); answers its data.
uint8_t* bkmkImage(uint8_t* record, uint32_t start)
{
    // The header (tag, then big-endian length) comes first because the comparison reads the record
    // from its tag on.
    std::memset(record, 0, TAGGED_HEADER_SIZE + BKMK_LENGTH);
    const uint32_t tag = storetag::bkmk();
    std::memcpy(record, &tag, 4);
    writeU32BE(record + 4, BKMK_LENGTH);
    uint8_t* d = record + TAGGED_HEADER_SIZE;
    writeU32BE(d, start);
    newBkmkTail(d);
    return d;
}

// Where the record belongs in the store's order (binary search).
uint16_t sortedPlace(PalmDatabase& database, const uint8_t* record)
{
    // The search wants record info for the key, but the comparison ignores it, so zeroes will do.
    const uint8_t info[4] = {};
    uint16_t index = 0;
    database.searchSorted(
        [](const uint8_t* data1, uint32_t size1, const uint8_t* data2, uint32_t size2, const uint8_t*,
           const uint8_t*, void*) { return compareAnnotationStoreRecords(data1, size1, data2, size2); },
        record, TAGGED_HEADER_SIZE + BKMK_LENGTH, info, &index, nullptr);
    return index;
}

// The BKMK fields that name DATA children (+40 names another annotation).
constexpr uint32_t CHILD_FIELDS[] = {24, 28, 32, 36, 44};

} // namespace

// Answers true on success, the opposite of the open methods below. The path is cut where its
// extension selection starts and ".ktq" is added, so the store lies beside the book. out changes
// only on success.
bool annotationStorePath(const String& bookPath, String& out)
{
    if (!bookPath.isOk() || bookPath.isEmpty())
        return false;
    String work(bookPath);
    work.selectAll();
    work.selectFileTitle(false, true);
    if (work.isRangeEmpty())
        return false;
    // Remembered so that an extension found before the file name, as a dot in a folder name might
    // give, is refused below.
    const int32_t nameStart = work.rangeStart();
    work.selectAll();
    work.selectExtension(true);
    // A file name without an extension has no store.
    if (work.isRangeEmpty() || work.rangeStart() < nameStart)
        return false;
    String path;
    path.assignRaw(work.data(), uint32_t(work.rangeStart()), work.kind(), work.codePage());
    AppFiles::appendAscii(path, ".ktq");
    path.selectAll();
    if (!path.isOk())
        return false;
    out = std::move(path);
    out.selectAll();
    return true;
}

// The order that sortedPlace searches by: BPAR first, then records of other tags, which rank equal
// among themselves, then the BKMK records by start. A change here would make the binary search
// misplace new annotations in existing stores.
int16_t compareAnnotationStoreRecords(const uint8_t* record1, uint32_t size1, const uint8_t* record2,
                                      uint32_t size2)
{
    const uint32_t tag1 = size1 >= 4 ? pdbTag(reinterpret_cast<const char*>(record1)) : 0;
    const uint32_t tag2 = size2 >= 4 ? pdbTag(reinterpret_cast<const char*>(record2)) : 0;
    if (tag1 == storetag::bpar())
        return -1;
    if (tag2 == storetag::bpar())
        return 1;
    const bool mark1 = tag1 == storetag::bkmk(), mark2 = tag2 == storetag::bkmk();
    if (!mark1 || !mark2)
        return int16_t(mark1 - mark2);
    // The start is the first field behind the 8 bytes of tag and length; a record too short to
    // hold it counts as starting at 0.
    const uint32_t start1 = size1 >= 12 ? readU32BE(record1 + 8) : 0;
    const uint32_t start2 = size2 >= 12 ? readU32BE(record2 + 8) : 0;
    // Compared rather than subtracted: the difference of two 32-bit starts does not fit the
    // result, and 65536 against 0 would come out as equal.
    return int16_t(start1 < start2 ? -1 : start1 > start2 ? 1 : 0);
}

// True means failure, also when the book path gives no store path. A store that is already open is
// closed first, so a failed call does not leave the old one in use.
bool AnnotationStore::openOrCreate(const String& bookPath, const char* bookName, uint32_t nameLength,
                                   bool readOnlyAfter)
{
    close();
    readOnly_ = 0;
    String path;
    if (!annotationStorePath(bookPath, path))
        return true;
    NewStore made{bookName, nameLength};
    if (openOrMake(path, OPEN_EXISTING_FLAGS, CREATE_FLAGS, typeBpar(), storetag::bpar(), makeStore, &made))
        return true;
    // The store is opened writable even for a caller who will only read, since it may have to be
    // made first; the read-only reopening comes after that.
    return readOnlyAfter && reopenReadOnly(path, typeBpar());
}

// Opens an existing store without making one; true means failure. The file is opened for writing
// even when readOnly is set, and the flag is handed on to adopt.
bool AnnotationStore::open(const String& bookPath, bool readOnly)
{
    close();
    String path;
    if (!annotationStorePath(bookPath, path))
        return true;
    PalmDatabase* database = nullptr;
    if (openDatabase(path, OPEN_EXISTING_FLAGS, pdbTag("ZEVO"), typeBpar(), &database) != StoreOpenResult::Opened)
        return true;
    // The database has to be adopted before the check, because openRecordAt reads through the
    // store. Record 0 must be the BPAR record for the file to count as an annotation store.
    adopt(database, readOnly);
    const bool isStore = uint32_t(openRecordAt(0, false)) == storetag::bpar();
    releaseCurrent();
    if (!isStore) {
        // Discarded before closing, so that nothing is saved into a file that is no annotation
        // store.
        database->discardChanges();
        close();
        return true;
    }
    return false;
}

// Unlike open with readOnly set, this asks the file system for read access only. True means
// failure.
bool AnnotationStore::openForReading(const String& bookPath)
{
    close();
    String path;
    if (!annotationStorePath(bookPath, path))
        return true;
    PalmDatabase* database = nullptr;
    if (openDatabase(path, READING_FLAGS, pdbTag("ZEVO"), typeBpar(), &database) != StoreOpenResult::Opened)
        return true;
    adopt(database, true);
    return false;
}

bool AnnotationStore::upgradeRecords()
{
    uint8_t bpar[BPAR_LENGTH];
    newBpar(bpar);
    uint8_t bkmk[BKMK_LENGTH] = {};
    newBkmkTail(bkmk);
    // Both results are stored before they are combined; written as one || expression, a true first
    // result would skip the BKMK records.
    const bool grewBpar = growRecords(storetag::bpar(), BPAR_LENGTH, bpar, 0);
    const bool grewBkmk = growRecords(storetag::bkmk(), BKMK_LENGTH, bkmk, 0);
    return grewBpar || grewBkmk;
}

// The three writes are tried whatever became of the others, and true means that at least one
// failed, so a failure can leave the state partly updated.
bool AnnotationStore::setReadingState(uint32_t position, uint32_t pageNumber, ByteStream& stream)
{
    const bool positionFailed = setU32(RECORD_FIRST, 4, position, storetag::bpar());
    const bool pageFailed = setU32(RECORD_FIRST, 8, pageNumber, storetag::bpar());
    const bool blobFailed = setStreamField(RECORD_FIRST, 12, stream, storetag::bpar(), storetag::data());
    return positionFailed || pageFailed || blobFailed;
}

// Position and page number are handed out only when both could be read. They are set before the
// state bytes are fetched, so they may be valid even when the answer is null.
const uint8_t* AnnotationStore::readingState(uint32_t* position, uint32_t* pageNumber, uint32_t* length)
{
    uint32_t p = 0, n = 0;
    if (getU32(RECORD_FIRST, 4, &p, storetag::bpar()) || getU32(RECORD_FIRST, 8, &n, storetag::bpar()))
        return nullptr;
    if (position)
        *position = p;
    if (pageNumber)
        *pageNumber = n;
    return getBytesField(RECORD_FIRST, length, 12, storetag::bpar(), storetag::data());
}

bool AnnotationStore::setCategory(const char16_t* units, uint32_t count)
{
    return setTextField(RECORD_FIRST, 16, units, count, storetag::bpar(), storetag::cate());
}

const char16_t* AnnotationStore::category(uint32_t* count)
{
    return getTextField(RECORD_FIRST, count, 16, storetag::bpar(), storetag::cate());
}

// Clearing is setting a null text of length 0.
bool AnnotationStore::clearCategory()
{
    return setTextField(RECORD_FIRST, 16, nullptr, 0, storetag::bpar(), storetag::cate());
}

// A failed read answers 0, whereas a newly made store holds 15, the four lowest bits set.
uint32_t AnnotationStore::listFilter()
{
    uint32_t mask = 0;
    getU32(RECORD_FIRST, 20, &mask, storetag::bpar());
    return mask;
}

bool AnnotationStore::setListFilter(uint32_t mask)
{
    return setU32(RECORD_FIRST, 20, mask, storetag::bpar());
}

// A failed read gives 0xFFFFFFFF, which is also what a new store holds, so the caller cannot tell
// the two apart.
uint32_t AnnotationStore::bookIdentity()
{
    uint32_t identity = 0xFFFFFFFF;
    getU32(RECORD_FIRST, 24, &identity, storetag::bpar());
    return identity;
}

bool AnnotationStore::setBookIdentity(uint32_t value)
{
    return setU32(RECORD_FIRST, 24, value, storetag::bpar());
}

// Answers the new record's id, or RECORD_NONE when the store is closed, read-only or the write
// fails. Title, text and other children start without a record and are set afterwards through that
// id.
uint32_t AnnotationStore::addAnnotation(uint32_t start, uint32_t end, uint32_t position, uint32_t pageNumber,
                                        uint32_t style, uint32_t kind)
{
    if (!isOpen() || isReadOnly())
        return RECORD_NONE;
    releaseCurrent();
    uint8_t record[TAGGED_HEADER_SIZE + BKMK_LENGTH];
    // The search needs the whole record with its header, while writeRecord takes the fields alone
    // and the tag as an argument; hence both record and d are used below.
    uint8_t* d = bkmkImage(record, start);
    writeU32BE(d + 4, end);
    writeU32BE(d + 8, position);
    writeU32BE(d + 12, pageNumber);
    writeU32BE(d + 16, style);
    writeU32BE(d + 20, kind);
    uint16_t index = sortedPlace(*database(), record);
    if (index == 0 && recordCount() > 0)
        index = 1; // never in front of the BPAR record
    // Passed in as RECORD_NONE, it comes back as the id of the new record.
    uint32_t uid = RECORD_NONE;
    if (writeRecord(uid, d, BKMK_LENGTH, storetag::bkmk(), index))
        return RECORD_NONE;
    return uid;
}

// Children go first, because their ids are found only in the annotation's own record. A child that
// cannot be deleted does not stop the rest; the result tells of the annotation record alone, true
// for failure.
bool AnnotationStore::deleteAnnotation(uint32_t u)
{
    // Reading the first field without an output only tests that u names a BKMK record.
    if (getU32(u, 0, nullptr, storetag::bkmk()))
        return true;
    for (uint32_t field : CHILD_FIELDS) {
        uint32_t child = RECORD_NONE;
        if (!getU32(u, field, &child, storetag::bkmk()) && child != RECORD_NONE)
            deleteRecord(child, storetag::data());
    }
    return deleteRecord(u, storetag::bkmk());
}

// Reads the five fields at +0, +4 .. +16 before it hands out the first, so on failure (true) the
// caller's variables are untouched. A null output is skipped.
bool AnnotationStore::annotationPlace(uint32_t u, uint32_t* start, uint32_t* end, uint32_t* position,
                                      uint32_t* pageNumber, uint32_t* style)
{
    uint32_t v[5];
    for (uint32_t i = 0; i < 5; ++i) {
        if (getU32(u, 4 * i, &v[i], storetag::bkmk()))
            return true;
    }
    uint32_t* outs[5] = {start, end, position, pageNumber, style};
    for (uint32_t i = 0; i < 5; ++i) {
        if (outs[i])
            *outs[i] = v[i];
    }
    return false;
}

bool AnnotationStore::setAnnotationStyle(uint32_t u, uint32_t style)
{
    return setU32(u, 16, style, storetag::bkmk());
}

// A failed read answers 0, which cannot be told from a stored kind 0.
uint32_t AnnotationStore::annotationKind(uint32_t u)
{
    uint32_t kind = 0;
    getU32(u, 20, &kind, storetag::bkmk());
    return kind;
}

// Title (+24), text (+28), reading state (+32), drawing (+36) and link target (+44) are DATA
// records whose ids stand in the BKMK record. A further field of this sort must also go into
// CHILD_FIELDS, or deleteAnnotation would leave its record behind.
const char16_t* AnnotationStore::annotationTitle(uint32_t u, uint32_t* count)
{
    return getTextField(u, count, 24, storetag::bkmk(), storetag::data());
}

bool AnnotationStore::setAnnotationTitle(uint32_t u, const char16_t* units, uint32_t count)
{
    return setTextField(u, 24, units, count, storetag::bkmk(), storetag::data());
}

const char16_t* AnnotationStore::annotationText(uint32_t u, uint32_t* count)
{
    return getTextField(u, count, 28, storetag::bkmk(), storetag::data());
}

bool AnnotationStore::setAnnotationText(uint32_t u, const char16_t* units, uint32_t count)
{
    return setTextField(u, 28, units, count, storetag::bkmk(), storetag::data());
}

const char16_t* AnnotationStore::annotationLinkTarget(uint32_t u, uint32_t* count)
{
    return getTextField(u, count, 44, storetag::bkmk(), storetag::data());
}

bool AnnotationStore::setAnnotationLinkTarget(uint32_t u, const char16_t* units, uint32_t count)
{
    return setTextField(u, 44, units, count, storetag::bkmk(), storetag::data());
}

const uint8_t* AnnotationStore::annotationReadingState(uint32_t u, uint32_t* length)
{
    return getBytesField(u, length, 32, storetag::bkmk(), storetag::data());
}

bool AnnotationStore::setAnnotationReadingState(uint32_t u, ByteStream& stream)
{
    return setStreamField(u, 32, stream, storetag::bkmk(), storetag::data());
}

const uint8_t* AnnotationStore::drawing(uint32_t u, uint32_t* length)
{
    return getBytesField(u, length, 36, storetag::bkmk(), storetag::data());
}

bool AnnotationStore::setDrawing(uint32_t u, ByteStream& stream)
{
    return setStreamField(u, 36, stream, storetag::bkmk(), storetag::data());
}

// The field holds another annotation's id, not a child, so deleting this annotation leaves the
// target alone. RECORD_NONE stands for no link as well as for a failed read.
uint32_t AnnotationStore::linkedAnnotation(uint32_t u)
{
    uint32_t target = RECORD_NONE;
    getU32(u, 40, &target, storetag::bkmk());
    return target;
}

// The link runs one way: nothing is written into the target's record.
bool AnnotationStore::setLinkedAnnotation(uint32_t u, uint32_t target)
{
    return setU32(u, 40, target, storetag::bkmk());
}

// True on success here; false for a record of another kind or one too short for both bounds.
// Neither output may be null. Callers go through many records and call releaseCurrent once at the
// end.
bool AnnotationStore::annotationBounds(uint16_t index, uint32_t* start, uint32_t* end)
{
    uint32_t length = 0;
    const uint8_t* d = recordAt(index, &length, storetag::bkmk());
    if (!d || length < 8)
        return false;
    *start = readU32BE(d);
    *end = readU32BE(d + 4);
    return true;
}

namespace {

// Ranges leave out their end. For the range 100 to 200, an annotation 50 to 120 overlaps, while 50
// to 100 and 200 to 210 do not. An empty one at 100 counts, because its start lies within the
// range.
bool overlaps(uint32_t start, uint32_t end, uint32_t rangeStart, uint32_t rangeEnd)
{
    return start < rangeEnd && (start >= rangeStart || end > rangeStart);
}

} // namespace

// Shared by firstAnnotation and nextAnnotation: goes forward from index to the next overlapping
// annotation and stores its id and index in the cursor. The id is reset first, so a walk that
// finds nothing leaves the cursor ended.
uint32_t AnnotationStore::overlappingFrom(uint32_t index, AnnotationCursor& cursor)
{
    cursor.uid = RECORD_NONE;
    for (uint32_t i = index; i < recordCount(); ++i) {
        uint32_t start = 0, end = 0;
        if (!annotationBounds(uint16_t(i), &start, &end))
            continue; // a record of another kind among the annotations hides none of them
        // BKMK records stand in start order, so no later one can begin before the range end
        // either.
        if (start >= cursor.rangeEnd)
            break;
        if (!overlaps(start, end, cursor.rangeStart, cursor.rangeEnd))
            continue; // a short annotation that ended before the range
        uint32_t uid = RECORD_NONE;
        if (!database()->recordInfo(uint16_t(i), nullptr, &uid))
            break;
        cursor.uid = uid;
        cursor.index = uint16_t(i);
        break;
    }
    releaseCurrent();
    return cursor.uid;
}

uint32_t AnnotationStore::firstAnnotation(uint32_t rangeStart, uint32_t rangeEnd, AnnotationCursor& cursor)
{
    // Filled in before the check for an open store, so that even then the cursor is ended and
    // nextAnnotation can be called on it.
    cursor = AnnotationCursor{RECORD_NONE, 0, rangeStart, rangeEnd};
    if (!isOpen())
        return RECORD_NONE;
    releaseCurrent();
    uint8_t key[TAGGED_HEADER_SIZE + BKMK_LENGTH];
    // A key with the range start alone is enough, since the comparison looks at nothing but tag
    // and start.
    bkmkImage(key, rangeStart);
    const uint16_t n = sortedPlace(*database(), key);
    // Earlier records that start at the range start or span it; records
    // between them that do not are skipped by overlappingFrom.
    uint16_t first = n;
    // Going backwards, the last hit is the lowest index. The test comes before the decrement, so
    // the loop ends after record 0, and with n = 0 it does not run.
    for (uint32_t i = n; i-- > 0;) {
        uint32_t start = 0, end = 0;
        if (annotationBounds(uint16_t(i), &start, &end) && overlaps(start, end, rangeStart, rangeEnd))
            first = uint16_t(i);
    }
    return overlappingFrom(first, cursor);
}

// The caller may add or delete annotations between calls, which shifts indexes. The stored index
// is therefore only a first guess, checked against the id; if it no longer fits, the record is
// looked up by id. If the current annotation itself was deleted, the walk ends.
uint32_t AnnotationStore::nextAnnotation(AnnotationCursor& cursor)
{
    if (cursor.uid == RECORD_NONE || !isOpen())
        return RECORD_NONE;
    uint16_t index = cursor.index;
    uint32_t uid = RECORD_NONE;
    if (!database()->recordInfo(index, nullptr, &uid) || uid != cursor.uid) {
        if (!database()->findUniqueId(cursor.uid, &index)) {
            cursor.uid = RECORD_NONE;
            return RECORD_NONE;
        }
    }
    return overlappingFrom(uint32_t(index) + 1, cursor);
}

// Resets the reading state and deletes the BKMK records with their children; category, list filter
// and book identity stay. True means that some step failed, though the remaining steps were still
// tried.
bool AnnotationStore::deleteAllAnnotations()
{
    ByteStream empty;
    bool failed = setReadingState(0, 0, empty);
    // The ids are gathered first, because deleting while walking by index would shift the records
    // behind and skip some.
    Storage<uint32_t> ids;
    for (uint32_t i = 0; i < recordCount(); ++i) {
        uint32_t length = 0, uid = RECORD_NONE;
        if (recordAt(uint16_t(i), &length, storetag::bkmk()) && database()->recordInfo(uint16_t(i), nullptr, &uid))
            failed = ids.append(uid) < 0 || failed;
    }
    releaseCurrent();
    // The call stands left of the ||, so an earlier failure does not keep the remaining
    // annotations from being deleted.
    for (uint32_t i = 0; i < ids.count(); ++i)
        failed = deleteAnnotation(*ids.get(i)) || failed;
    return failed;
}

} // namespace foundation
