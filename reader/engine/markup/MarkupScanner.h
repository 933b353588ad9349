// The table-driven lexical scanner of mark-up text: seven start conditions,
// each a byte-to-class map and rows of moves, plus the one-condition scanner
// of plain text. The input stream runs these tables over the document.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

// Start conditions of the mark-up scanner; CONTENT is the initial one.
enum ScanCondition : uint8_t {
    COND_RAW_TEXT = 0,
    COND_TAG_NAME = 1,
    COND_SKIP_ATTRIBUTE = 2,
    COND_SKIP_TO_TAG_END = 3,
    COND_COMMENT = 4,
    COND_ATTRIBUTES = 5,
    COND_CONTENT = 6,
};

// Actions of the mark-up scanner (a0-a18).
enum ScanAction : int8_t {
    ACT_NONE = -1,
    ACT_TAG_END = 0,          // '>' after a skipped part
    ACT_COMMENT_END = 1,
    ACT_PROCESSING = 2,       // "<?": a tag to discard
    ACT_DECLARATION = 3,      // "<!" not followed by '-'
    ACT_COMMENT_START = 4,    // "<!--"
    ACT_END_TAG_OPEN = 5,     // "</"
    ACT_START_TAG_OPEN = 6,   // '<' and anything else
    ACT_BLANKS = 7,
    ACT_REFERENCE = 8,
    ACT_TEXT = 9,
    ACT_QUOTED_VALUE = 10,
    ACT_SKIPPED_ATTRIBUTE = 11,
    ACT_TAG_BLANKS = 12,
    ACT_EQUALS = 13,
    ACT_SELF_CLOSING_END = 14, // "/>"
    ACT_CLOSE = 15,            // '>'
    ACT_UNQUOTED_VALUE = 16,
    ACT_NAME = 17,
    ACT_RAW_TEXT = 18,         // raw text up to "</"
};

// Actions of the plain-text scanner.
enum PlainAction : int8_t {
    PLAIN_WORD = 0,
    PLAIN_SPACES = 1,
    PLAIN_SPACES_AND_TABS = 2,
    PLAIN_LINE_END = 3,
};

// Of one state, for scanners on pages without lead bytes: the bytes that
// leave it, or (staysListed) the only bytes that keep it, when there are at
// most six; each 16 times over, so a run is crossed 16 bytes at a time.
struct ScanRun {
    static constexpr int MAX_BYTES = 6;
    alignas(16) uint8_t splat[MAX_BYTES][16]; // unused rows repeat the first
    uint8_t count;                            // 0: no short list
    uint8_t staysListed;
};

// One start condition. A move >= 0 is the next state; MOVE_NONE ends the
// token before the byte; any other negative value v ends it with the byte and
// selects action -2 - v.
struct ScanTable {
    uint8_t classOf[256];
    uint8_t classCount; // columns of moves; the end action follows them
    uint8_t stateCount;
    const int8_t* rows; // stateCount rows of classCount + 1 entries
    // The same moves by byte: stateCount rows of BYTE_ROW entries, the end
    // action last, so a scanner steps with one look-up a byte.
    const int8_t* byByte;
    const ScanRun* runs; // stateCount entries

    static constexpr uint32_t BYTE_ROW = 257;

    int8_t move(uint8_t state, uint8_t byte) const { return rows[state * (classCount + 1) + classOf[byte]]; }
    int8_t endAction(uint8_t state) const { return rows[state * (classCount + 1) + classCount]; }
};

// The first byte at or after `at` (at <= n) that may leave a state with this
// run list, found 16 bytes at a time while 16 remain; the bytes after the
// last full 16 are left to the caller. `at` itself without a list.
inline uint32_t skipRun(const ScanRun& run, const uint8_t* bytes, uint32_t at, uint32_t n)
{
#if defined(__SSE2__)
    if (!run.count)
        return at;
    const __m128i* splat = reinterpret_cast<const __m128i*>(run.splat);
    const unsigned flip = run.staysListed ? 0xFFFFu : 0u;
    while (n - at >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, splat[0]), _mm_cmpeq_epi8(v, splat[1])),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, splat[2]), _mm_cmpeq_epi8(v, splat[3])));
        hit = _mm_or_si128(hit, _mm_or_si128(_mm_cmpeq_epi8(v, splat[4]), _mm_cmpeq_epi8(v, splat[5])));
        unsigned leaving = unsigned(_mm_movemask_epi8(hit)) ^ flip;
        if (leaving)
            return at + unsigned(__builtin_ctz(leaving));
        at += 16;
    }
#else
    (void)run, (void)bytes, (void)n;
#endif
    return at;
}

constexpr int8_t MOVE_NONE = -1;
constexpr int8_t actionOfMove(int8_t move) { return int8_t(-2 - move); }

// The start condition that an action switches to, or -1 to keep the current one.
inline constexpr int8_t CONDITION_AFTER[19] = {
    COND_CONTENT,   COND_CONTENT,   COND_TAG_NAME,  COND_TAG_NAME,  COND_COMMENT,    COND_TAG_NAME, COND_TAG_NAME,
    -1,             -1,             -1,             -1,             COND_ATTRIBUTES, -1,            -1,
    COND_CONTENT,   COND_CONTENT,   -1,             COND_ATTRIBUTES, COND_TAG_NAME,
};
inline int8_t conditionAfter(ScanAction action)
{
    return action >= 0 && action < 19 ? CONDITION_AFTER[action] : int8_t(-1);
}

const ScanTable& markupScanTable(ScanCondition condition);
// The seven tables by condition, for callers that fetch one per token.
const ScanTable* markupScanTables();
const ScanTable& plainTextScanTable();

} // namespace engine
