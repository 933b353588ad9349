// The table-driven lexical scanner of mark-up text: seven start conditions,
// each a byte-to-class map and rows of moves, plus the one-condition scanner
// of plain text. The input stream runs these tables over the document.
#pragma once

#include <cstdint>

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

    static constexpr uint32_t BYTE_ROW = 257;

    int8_t move(uint8_t state, uint8_t byte) const { return rows[state * (classCount + 1) + classOf[byte]]; }
    int8_t endAction(uint8_t state) const { return rows[state * (classCount + 1) + classCount]; }
};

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
