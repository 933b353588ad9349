// Parsing and searching one INDX record. Sections are used only when they lie
// wholly inside the record; keys are compared where they lie.
#include "reader/engine/index/IndexRecord.h"

#include "foundation/core/Endian.h"

#include <cstring>

namespace engine {

using foundation::readU16BE;
using foundation::readU32BE;

namespace {

// The header fields read, up to and including the LIGT count at 48.
constexpr uint32_t HEADER_FIELDS_END = 52;
// Four bytes are skipped, then comes one weight for each of the 256 byte values, so ordt[b] stays
// inside the section for any byte b.
constexpr uint32_t ORDT_SIZE = 4 + 256;
// The signature, the section length at 4 and the control byte count at 8; the 4-byte tag entries
// begin at 12.
constexpr uint32_t TAGX_FIXED = 12;

// The sum is made in 64 bits, so an offset near the top of the 32-bit range cannot wrap round and
// seem to fit.
bool fits(uint32_t offset, uint64_t size, uint32_t length) { return uint64_t(offset) + size <= length; }

} // namespace

// Fields are gathered in a local record and handed over only at the end, so a failure at any step
// leaves out cleared. The result points into data, which must outlive it.
bool parseIndexRecord(const uint8_t* data, uint32_t length, IndexRecord& out)
{
    out.clear();
    if (!data || length <= 4 || std::memcmp(data, "INDX", 4) != 0 || length < HEADER_FIELDS_END)
        return false;
    IndexRecord r;
    r.data = data;
    r.length = length;
    r.headerLength = readU32BE(data + 4);
    if (r.headerLength > length)
        return false;
    r.indexType = readU32BE(data + 8);
    r.kind = readU32BE(data + 12);
    const uint32_t idxtOffset = readU32BE(data + 20);
    r.entryCount = readU32BE(data + 24);
    r.totalEntries = readU32BE(data + 36);
    // The size is widened before it is doubled: 0x80000000 entries would give 0 in 32 bits. This
    // one check covers the whole offset array, so indexEntryKey needs only i < entryCount to read
    // from it.
    if (!fits(idxtOffset, 4 + 2 * uint64_t(r.entryCount), length) || std::memcmp(data + idxtOffset, "IDXT", 4) != 0)
        return false;
    r.idxt = data + idxtOffset + 4;

    const uint32_t ordtOffset = readU32BE(data + 40);
    // The optional sections do not decide whether the record parses: one that does not fit leaves
    // its pointer null, and comparing or mapping then goes on without it.
    if (ordtOffset && fits(ordtOffset, ORDT_SIZE, length))
        r.ordt = data + ordtOffset + 4;
    const uint32_t ligtOffset = readU32BE(data + 44);
    const uint32_t ligtCount = readU32BE(data + 48);
    if (ligtOffset && ligtCount && fits(ligtOffset, 4 + 4 * uint64_t(ligtCount), length) &&
        std::memcmp(data + ligtOffset, "LIGT", 4) == 0) {
        r.ligt = data + ligtOffset + 4;
        r.ligtCount = ligtCount;
    }
    // This field ends at 56, past the 52 bytes checked at the start, so a shorter header leaves
    // the count at 0.
    if (r.headerLength >= 56 && length >= 56)
        r.dataRecordCount = readU32BE(data + 52);
    out = r;
    return true;
}

// The key is stored behind its own length, two bytes in a wide-key index and one otherwise. With
// offset 100 and a one-byte length of 5, the key is bytes 101 to 105 and after points to 106.
// After may equal the end of the record, so callers must check before reading there.
bool indexEntryKey(const IndexRecord& record, uint32_t i, const uint8_t*& key, uint32_t& keyLength,
                   const uint8_t*& after)
{
    key = after = nullptr;
    keyLength = 0;
    if (!record.data || i >= record.entryCount)
        return false;
    const uint32_t offset = readU16BE(record.idxt + 2 * i);
    const bool wide = record.indexType == INDEX_TYPE_WIDE_KEYS;
    const uint32_t prefix = wide ? 2 : 1;
    // The length prefix has to lie inside the record before it is read; the key it announces is
    // checked separately below.
    if (!fits(offset, prefix, record.length))
        return false;
    const uint8_t* p = record.data + offset;
    const uint32_t n = wide ? readU16BE(p) : p[0];
    if (!fits(offset + prefix, n, record.length))
        return false;
    key = p + prefix;
    keyLength = n;
    after = key + n;
    return true;
}

int compareIndexKeys(const uint8_t* ordt, const uint8_t* a, uint32_t aLength, const uint8_t* b, uint32_t bLength)
{
    if (!ordt) {
        const uint32_t n = aLength < bLength ? aLength : bLength;
        // A key that could not be read arrives as null with length 0, and memcmp must not be given
        // a null pointer even for no bytes.
        const int c = n ? std::memcmp(a, b, n) : 0;
        if (c)
            return c < 0 ? -1 : 1;
        return aLength < bLength ? -1 : aLength > bLength ? 1 : 0;
    }
    uint32_t i = 0, j = 0;
    for (;;) {
        // Bytes of weight 0 are passed over on both sides before the ends are tested, so keys that
        // differ only in such bytes, even trailing ones, compare equal.
        while (i < aLength && ordt[a[i]] == 0)
            ++i;
        while (j < bLength && ordt[b[j]] == 0)
            ++j;
        const bool aEnd = i == aLength, bEnd = j == bLength;
        if (aEnd || bEnd)
            return aEnd && bEnd ? 0 : aEnd ? -1 : 1;
        const uint8_t wa = ordt[a[i]], wb = ordt[b[j]];
        if (wa != wb)
            return wa < wb ? -1 : 1;
        ++i;
        ++j;
    }
}

// Entries below lo are smaller than the key and those from hi on are greater, which holds only if
// the record is sorted by the same ordt. Among equal entries whichever is met first is returned,
// not necessarily the lowest. For 5 entries all smaller than the key, mid is 2, then 4, and index
// ends as 5.
bool searchIndexRecord(const IndexRecord& record, uint32_t count, const uint8_t* ordt, const uint8_t* key,
                       uint32_t keyLength, uint32_t& index)
{
    if (count > record.entryCount)
        count = record.entryCount;
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        const uint8_t *k, *after;
        uint32_t n;
        // An entry that does not fit reads as an empty key.
        if (!indexEntryKey(record, mid, k, n, after))
            n = 0;
        const int c = compareIndexKeys(ordt, k, n, key, keyLength);
        if (c == 0) {
            index = mid;
            return true;
        }
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    index = lo;
    return false;
}

uint32_t mapLigatureBytes(const uint8_t* ligt, uint32_t ligtCount, bool toIndex, const uint8_t* source,
                          uint32_t length, uint8_t* out, uint32_t outSize)
{
    uint32_t o = 0;
    for (uint32_t i = 0; i < length && o < outSize; ++i) {
        bool matched = false;
        // A replacement can be two bytes long, so the table is tried only while two still fit.
        if (ligt && o + 2 <= outSize) {
            for (uint32_t e = 0; e < ligtCount && !matched; ++e) {
                const uint8_t* entry = ligt + 4 * e;
                const uint8_t* from = toIndex ? entry : entry + 2;
                const uint8_t* to = toIndex ? entry + 2 : entry;
                if (source[i] != from[0])
                    continue;
                // A zero second byte means the form is a single byte. Otherwise the next source
                // byte must exist and match. With an entry a, b, c, 0, toIndex turns "ab" into
                // "c", and the way back turns "c" into "ab".
                if (from[1] != 0 && (i + 1 >= length || source[i + 1] != from[1]))
                    continue;
                matched = true;
                out[o++] = to[0];
                if (to[1] != 0)
                    out[o++] = to[1];
                // The loop steps over the first source byte itself; this accounts for the second.
                if (from[1] != 0)
                    ++i;
            }
        }
        if (!matched)
            out[o++] = source[i];
    }
    return o;
}

// Seven bits a byte, highest first, and the byte with its top bit set is the last: 0x02 0x81 gives
// 2 * 128 + 1 = 257. On failure p and value are left as they were.
bool readForwardVarint(const uint8_t*& p, const uint8_t* end, uint32_t& value)
{
    uint32_t v = 0;
    for (uint32_t n = 0; n < VARINT_MAX_BYTES && p + n < end; ++n) {
        const uint8_t b = p[n];
        v = (v << 7) | (b & 0x7F);
        if (b & 0x80) {
            p += n + 1;
            value = v;
            return true;
        }
    }
    return false;
}

TagxTable parseTagxTable(const IndexRecord& master)
{
    TagxTable t;
    // The length is tested first so that the subtraction cannot wrap below zero.
    if (!master.data || master.length < TAGX_FIXED || master.headerLength >= master.length - TAGX_FIXED)
        return t;
    const uint8_t* p = master.data + master.headerLength;
    if (std::memcmp(p, "TAGX", 4) != 0)
        return t;
    const uint32_t sectionLength = readU32BE(p + 4);
    // The section length counts its own 12 fixed bytes; a smaller one would wrap the entry count
    // below. A length of 32 gives (32 - 12) / 4 = 5 entries.
    if (sectionLength < TAGX_FIXED || !fits(master.headerLength, sectionLength, master.length))
        return t;
    t.controlBytes = readU32BE(p + 8);
    const uint32_t count = (sectionLength - TAGX_FIXED) / 4;
    uint32_t ends = 0;
    t.entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* e = p + TAGX_FIXED + 4 * i;
        t.entries.push_back(TagxEntry{e[0], e[1], e[2], e[3]});
        ends += e[3] != 0;
    }
    // Each entry with an end flag closes one control byte, so the two counts must agree before a
    // reader can step through control bytes by these entries.
    t.valid = ends == t.controlBytes;
    if (!t.valid)
        t.entries.clear();
    return t;
}

} // namespace engine
