// The global store. A store written by an older version has a shorter GPAR
// record; growing it gives every field it did not hold the value a new
// store has (the options at +68 excepted, which older versions did not
// offer and so start off), so no zero column count or zero reference
// reaches the preferences.
#include "foundation/stores/GlobalStore.h"

#include "foundation/core/Endian.h"
#include "foundation/files/File.h"
#include "foundation/stores/AppFiles.h"

#include <cstring>

namespace foundation {

namespace {

constexpr uint32_t OPEN_EXISTING_FLAGS = FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_OPEN_EXISTING; // 11
constexpr uint32_t CREATE_FLAGS = FILE_ACCESS_READ | FILE_ACCESS_WRITE | FILE_CREATE_ALWAYS | FILE_PRIVATE;
constexpr uint32_t NEW_STORE_CODE_PAGE = 1252;
// Words of the GPAR record that hold single-byte fields (+28, +68).
constexpr uint32_t GPAR_BYTE_WORDS = (1u << 7) | (1u << 17);

uint32_t typeGpar() { return pdbTag("GPAR"); }

// Red comes first and the fourth byte is 0, the same layout that setColours writes and colours
// reads back: 0, 0, 128 is read as 0x800000.
void putColour(uint8_t* at, uint8_t r, uint8_t g, uint8_t b)
{
    at[0] = r;
    at[1] = g;
    at[2] = b;
    at[3] = 0;
}

// The one place for default values, used both for a new store and as the image an older store is
// grown from. Fields not set below stay 0 from the memset, among them the flags at +30, +31 and
// +69.
void newGpar(uint8_t* d)
{
    std::memset(d, 0, GPAR_LENGTH);
    writeU32BE(d + 0, 24);
    writeU32BE(d + 4, 24);
    writeU32BE(d + 8, 30);
    writeU32BE(d + 12, NEW_STORE_CODE_PAGE);
    putColour(d + 16, 255, 255, 255);
    putColour(d + 20, 0, 0, 0);
    putColour(d + 24, 0, 0, 128);
    d[28] = 1;
    d[29] = 1;
    // Six references, at +32, +36, +40, +44, +48 and +52, belonging to the names, files and
    // library category set further down; the seventh is at +64. RECORD_NONE marks each as having
    // no child record, which the zero from the memset would not.
    for (uint32_t at = 32; at <= 52; at += 4)
        writeU32BE(d + at, RECORD_NONE);
    writeU32BE(d + 56, 20);
    writeU32BE(d + 60, 1);
    writeU32BE(d + 64, RECORD_NONE);
    d[68] = 1;
}

bool makeStore(RecordStore& store, void*)
{
    uint8_t gpar[GPAR_LENGTH];
    newGpar(gpar);
    // The id is fixed here rather than left open as in addCategory, because the accessors address
    // the GPAR record by RECORD_FIRST.
    uint32_t uid = RECORD_FIRST;
    return store.writeRecord(uid, gpar, GPAR_LENGTH, storetag::gpar(), 0);
}

} // namespace

bool GlobalStore::openIn(AppFiles& appFiles, bool readOnly)
{
    String path;
    // The two answers have opposite senses: a path accessor gives true when the path is good, an
    // open gives true on failure.
    if (!appFiles.globalStorePath(path))
        return true;
    return open(path, readOnly);
}

// The first open asks for read and write access whatever the caller wants, since a missing store
// has to be made. Only then is the file reopened read-only if that was asked for, and a failure of
// that step fails the whole open.
bool GlobalStore::open(const String& path, bool readOnlyAfter)
{
    // A walk over the categories of a store opened earlier must not go on in this one.
    categoryCursor_ = 0;
    if (openOrMake(path, OPEN_EXISTING_FLAGS, CREATE_FLAGS, typeGpar(), storetag::gpar(), makeStore, nullptr))
        return true;
    return readOnlyAfter && reopenReadOnly(path, typeGpar());
}

bool GlobalStore::upgradeRecords()
{
    uint8_t image[GPAR_LENGTH];
    newGpar(image);
    image[68] = 0; // turn-page and bitmap-font options off for older stores
    // The mask has one bit for each 4-byte word: 28 / 4 = 7 and 68 / 4 = 17. It marks the words at
    // +28 to +31 and +68 to +71, which hold separate one-byte flags and not one 32-bit number.
    return growRecords(storetag::gpar(), GPAR_LENGTH, image, GPAR_BYTE_WORDS);
}

// The result of the read is not passed on: v starts as missing, so a read that stores nothing
// answers the default.
uint32_t GlobalStore::numberAt(uint32_t offset, uint32_t missing)
{
    uint32_t v = missing;
    getU32(RECORD_FIRST, offset, &v, storetag::gpar());
    return v;
}

bool GlobalStore::flagAt(uint32_t offset, bool missing)
{
    uint8_t v = missing ? 1 : 0;
    getU8(RECORD_FIRST, offset, &v, storetag::gpar());
    return v != 0;
}

// The setters pass on the store's answer, true on failure. The getters have no failure answer, so
// a caller sees only the default: 0 for the sizes, -1 for the code page, off for the bitmap font.
bool GlobalStore::setFontSize(uint32_t n) { return setU32(RECORD_FIRST, 0, n, storetag::gpar()); }
uint32_t GlobalStore::fontSize() { return numberAt(0, 0); }
bool GlobalStore::setBitmapFontSize(uint32_t n) { return setU32(RECORD_FIRST, 4, n, storetag::gpar()); }
uint32_t GlobalStore::bitmapFontSize() { return numberAt(4, 0); }
bool GlobalStore::setCodePage(int32_t cp) { return setU32(RECORD_FIRST, 12, uint32_t(cp), storetag::gpar()); }
int32_t GlobalStore::codePage() { return int32_t(numberAt(12, 0xFFFFFFFF)); }
bool GlobalStore::setFontKind(uint8_t kind) { return setU8(RECORD_FIRST, 28, kind, storetag::gpar()); }
bool GlobalStore::setBitmapFontEnabled(bool on) { return setU8(RECORD_FIRST, 69, on ? 1 : 0, storetag::gpar()); }
bool GlobalStore::bitmapFontEnabled() { return flagAt(69, false); }

bool GlobalStore::setStartupAndTurnPage(bool startup, bool turnPage)
{
    // Two separate statements, so the second flag is written even when the first write fails.
    const bool startupFailed = setU8(RECORD_FIRST, 31, startup ? 1 : 0, storetag::gpar());
    const bool turnPageFailed = setU8(RECORD_FIRST, 68, turnPage ? 1 : 0, storetag::gpar());
    return startupFailed || turnPageFailed;
}

bool GlobalStore::startupAndTurnPage(bool* startup, bool* turnPage)
{
    uint8_t s = 0, t = 0;
    // If either read fails both flags are answered as false, so a caller never gets one stored
    // value beside one default. Null outputs are skipped.
    const bool failed = getU8(RECORD_FIRST, 31, &s, storetag::gpar()) || getU8(RECORD_FIRST, 68, &t, storetag::gpar());
    if (startup)
        *startup = !failed && s;
    if (turnPage)
        *turnPage = !failed && t;
    return failed;
}

bool GlobalStore::setPageLayout(bool justify, bool flag, uint32_t hMargin, uint32_t vMargin, uint32_t columns)
{
    bool failed = setU8(RECORD_FIRST, 29, justify ? 1 : 0, storetag::gpar());
    // The call stands left of ||, so every field is still written after an earlier failure; with
    // failed first, the remaining writes would be skipped.
    failed = setU8(RECORD_FIRST, 30, flag ? 1 : 0, storetag::gpar()) || failed;
    failed = setU32(RECORD_FIRST, 8, hMargin, storetag::gpar()) || failed;
    failed = setU32(RECORD_FIRST, 56, vMargin, storetag::gpar()) || failed;
    failed = setU32(RECORD_FIRST, 60, columns, storetag::gpar()) || failed;
    return failed;
}

bool GlobalStore::pageLayout(bool* justify, bool* flag, uint32_t* hMargin, uint32_t* vMargin, uint32_t* columns)
{
    uint8_t j = 0, f = 0;
    uint32_t h = 0, v = 0, c = 0;
    const bool failed = getU8(RECORD_FIRST, 29, &j, storetag::gpar()) || getU8(RECORD_FIRST, 30, &f, storetag::gpar()) ||
                        getU32(RECORD_FIRST, 8, &h, storetag::gpar()) || getU32(RECORD_FIRST, 56, &v, storetag::gpar()) ||
                        getU32(RECORD_FIRST, 60, &c, storetag::gpar());
    // One failed read replaces all five values, so stored and default ones are never mixed. These
    // defaults differ from a new store's: the margins are 0 here, not 30 and 20. Columns falls
    // back to 1, as zero columns would be no layout.
    if (failed) {
        j = 1;
        f = 0;
        h = v = 0;
        c = 1;
    }
    if (justify)
        *justify = j != 0;
    if (flag)
        *flag = f != 0;
    if (hMargin)
        *hMargin = h;
    if (vMargin)
        *vMargin = v;
    if (columns)
        *columns = c;
    return failed;
}

namespace {
// The order has to match the values and outs arrays in setColours and colours, which pair with it
// by index.
constexpr uint32_t COLOUR_FIELDS[5] = {20, 24, 16, 72, 76}; // text, link, background, highlight, second
}

bool GlobalStore::setColours(uint32_t text, uint32_t link, uint32_t background, uint32_t highlight, uint32_t second)
{
    const uint32_t values[5] = {text, link, background, highlight, second};
    bool failed = false;
    for (uint32_t i = 0; i < 5; ++i) {
        for (uint32_t b = 0; b < 4; ++b) {
            // The lowest byte of the value goes first and its top byte is dropped for 0. 0x800000
            // is stored as 0, 0, 128, 0, the link colour of a new store.
            const uint8_t byte = b < 3 ? uint8_t(values[i] >> (8 * b)) : 0;
            failed = setU8(RECORD_FIRST, COLOUR_FIELDS[i] + b, byte, storetag::gpar()) || failed;
        }
    }
    return failed;
}

bool GlobalStore::colours(uint32_t* text, uint32_t* link, uint32_t* background, uint32_t* highlight, uint32_t* second)
{
    uint32_t values[5] = {};
    for (uint32_t i = 0; i < 5; ++i) {
        for (uint32_t b = 0; b < 3; ++b) {
            uint8_t byte = 0;
            // The outputs are filled only after all 15 bytes have been read, so on failure the
            // caller's variables keep what they held.
            if (getU8(RECORD_FIRST, COLOUR_FIELDS[i] + b, &byte, storetag::gpar()))
                return true;
            values[i] |= uint32_t(byte) << (8 * b);
        }
    }
    uint32_t* outs[5] = {text, link, background, highlight, second};
    for (uint32_t i = 0; i < 5; ++i) {
        if (outs[i])
            *outs[i] = values[i];
    }
    return false;
}

// Setter and getter share one offset argument, so the two cannot come to disagree about the field.
// The bytes themselves go to a DATA record, and the GPAR field only refers to it.
#define GLOBAL_BYTES_FIELD(setter, getter, offset)                                                                 \
    bool GlobalStore::setter(const void* bytes, uint32_t n)                                                        \
    {                                                                                                              \
        return setBytesField(RECORD_FIRST, offset, bytes, n, storetag::gpar(), storetag::data());                  \
    }                                                                                                              \
    const uint8_t* GlobalStore::getter(uint32_t* n)                                                                \
    {                                                                                                              \
        return getBytesField(RECORD_FIRST, n, offset, storetag::gpar(), storetag::data());                         \
    }

// Each offset must be one of the reference fields that newGpar sets to RECORD_NONE.
GLOBAL_BYTES_FIELD(setFontName, fontName, 32)
GLOBAL_BYTES_FIELD(setBitmapFontFile, bitmapFontFile, 36)
GLOBAL_BYTES_FIELD(setLastBook, lastBook, 40)
GLOBAL_BYTES_FIELD(setImagesFile, imagesFile, 44)
GLOBAL_BYTES_FIELD(setDropCapsFile, dropCapsFile, 48)
GLOBAL_BYTES_FIELD(setDefaultDictionary, defaultDictionary, 64)
#undef GLOBAL_BYTES_FIELD

bool GlobalStore::setLibraryCategory(const char16_t* units, uint32_t count)
{
    // The chosen category is kept as text of its own under the DATA tag, not as a CATE record, so
    // the category walk and findCategory do not come upon it.
    return setTextField(RECORD_FIRST, 52, units, count, storetag::gpar(), storetag::data());
}

const char16_t* GlobalStore::libraryCategory(uint32_t* count)
{
    return getTextField(RECORD_FIRST, count, 52, storetag::gpar(), storetag::data());
}

uint32_t GlobalStore::addCategory(const char16_t* units, uint32_t count)
{
    // A closed store or an empty name is refused. Names already held are not looked for here;
    // findCategory does that.
    if (!isOpen() || count == 0)
        return RECORD_NONE;
    uint32_t uid = RECORD_NONE;
    if (writeTextRecord(uid, units, count, storetag::cate(), recordCount()))
        return RECORD_NONE;
    return uid;
}

// Answers the first CATE record at or after index. Records of other tags, such as GPAR and DATA,
// lie in the same list and are passed over.
uint32_t GlobalStore::categoryFrom(uint32_t index)
{
    for (uint32_t i = index; i < recordCount(); ++i) {
        if (uint32_t(openRecordAt(uint16_t(i), false)) != storetag::cate())
            continue;
        uint32_t uid = RECORD_NONE;
        const bool known = database()->recordInfo(uint16_t(i), nullptr, &uid);
        // Released as soon as the id is known, so no record stays open between the steps of a
        // walk.
        releaseCurrent();
        if (!known)
            break;
        // Moves only on a hit, so calling nextCategory again after the end looks through the same
        // tail and answers RECORD_NONE again.
        categoryCursor_ = uint16_t(i);
        return uid;
    }
    releaseCurrent();
    return RECORD_NONE;
}

// A walk begins with firstCategory, which sets the cursor that nextCategory goes on from. There is
// one cursor for each store object, so two walks cannot be interleaved.
uint32_t GlobalStore::firstCategory() { return categoryFrom(0); }
// Widened before adding 1, so a cursor of 65535 gives 65536, past the last index, and does not
// wrap round to 0 and start again.
uint32_t GlobalStore::nextCategory() { return categoryFrom(uint32_t(categoryCursor_) + 1); }

uint32_t GlobalStore::findCategory(const char16_t* units, uint32_t count)
{
    // Has its own index and leaves categoryCursor_ alone, so a search does not move a walk in
    // progress.
    for (uint32_t i = 0; i < recordCount(); ++i) {
        uint32_t length = 0;
        const uint8_t* name = recordAt(uint16_t(i), &length, storetag::cate());
        // length is in bytes and count in units: a name of 3 units needs a record of 6 bytes.
        // Checking this first keeps the comparison below inside the record.
        if (!name || length / 2 != count)
            continue;
        bool same = true;
        for (uint32_t k = 0; k < count && same; ++k)
            same = readU16BE(name + 2 * k) == uint16_t(units[k]);
        uint32_t uid = RECORD_NONE;
        if (same && database()->recordInfo(uint16_t(i), nullptr, &uid)) {
            releaseCurrent();
            return uid;
        }
    }
    releaseCurrent();
    return RECORD_NONE;
}

// u is an id from addCategory, findCategory or the category walk, all of which deal in CATE
// records.
const char16_t* GlobalStore::categoryName(uint32_t u, uint32_t* count)
{
    return findTextRecord(u, count, storetag::cate());
}

bool GlobalStore::deleteCategory(uint32_t u)
{
    return deleteRecord(u, storetag::cate());
}

} // namespace foundation
