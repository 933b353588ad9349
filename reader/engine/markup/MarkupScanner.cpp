// The scanner tables. In a row, N is a next state, X no move (the token ends
// before the byte) and A(n) "ends with this byte, action n"; the last entry
// of a row is the end action. Class maps are built once.
#include "reader/engine/markup/MarkupScanner.h"

#include <cstring>
#include <vector>

namespace engine {

namespace {

// Describes eight small state machines as rows of moves and builds from them the tables that
// scanners step through. A classifier maps a byte to a column, and the row of the current state
// gives the move. On first use tables() pairs rows with class maps, then spreads the moves out by
// byte, then derives the run lists from the spread moves, so these steps must keep their order.
// The accessors at the end hand out references into that one shared object.
constexpr int8_t X = MOVE_NONE;
// Actions start at -2, so they collide neither with states (0 and up) nor with X (-1): A(0) is -2
// and A(18) is -20. actionOfMove undoes this.
constexpr int8_t A(int n) { return int8_t(-2 - n); }
constexpr int8_t E_NONE = -1;

// Condition 0: other, '<', '/'.
constexpr int8_t ROWS_RAW[] = {
    0, 1, 0, E_NONE,
    0, 1, A(18), E_NONE,
};
// Condition 1: blank, other, letter, digit.
constexpr int8_t ROWS_TAG_NAME[] = {
    1, X, 2, X, E_NONE,
    1, X, X, X, 12,
    X, X, 2, 2, 17,
};
// Condition 2: ctrl, blank, '=', other, '"', '\'', '<', '>'.
constexpr int8_t ROWS_SKIP_ATTRIBUTE[] = {
    X, 0, 1, X, X, X, X, X, E_NONE,
    X, 1, X, 2, 3, 4, 2, X, E_NONE,
    X, 5, X, 2, 2, 2, 2, X, 11,
    3, 3, 3, 3, 5, 3, X, X, E_NONE,
    4, 4, 4, 4, 4, 5, X, X, E_NONE,
    X, 5, X, X, X, X, X, X, 11,
};
// Condition 3: other, '>'.
constexpr int8_t ROWS_SKIP_TO_END[] = {
    0, A(0), E_NONE,
};
// Condition 4: other, '-', '>'.
constexpr int8_t ROWS_COMMENT[] = {
    0, 1, 0, E_NONE,
    0, 2, 0, E_NONE,
    0, 2, A(1), E_NONE,
};
// Condition 5: ctrl, blank, other, '"', '\'', '/', '=', '>', letter, '<', digit.
constexpr int8_t ROWS_ATTRIBUTES[] = {
    X, 3, 5, 1, 2, 4, A(13), A(15), 6, 5, 5, E_NONE,
    1, 1, 1, A(10), 1, 1, 1, X, 1, X, 1, E_NONE,
    2, 2, 2, 2, A(10), 2, 2, X, 2, X, 2, E_NONE,
    X, 3, X, X, X, X, X, X, X, X, X, 12,
    X, X, 5, 5, 5, 5, X, A(14), 5, 5, 5, 16,
    X, X, 5, 5, 5, 5, X, X, 5, 5, 5, 16,
    X, X, 5, 5, 5, 5, X, X, 6, 5, 6, 17,
};
// Condition 6: other, blank, '&', '<', '!', '/', '?', '#', ';', '-', letter-or-digit.
constexpr int8_t ROWS_CONTENT[] = {
    4, 2, 3, 1, 4, 4, 4, 4, 4, 4, 4, E_NONE,
    X, X, X, X, 5, A(5), A(2), X, X, X, X, 6,
    X, 2, X, X, X, X, X, X, X, X, X, 7,
    X, X, X, X, X, X, X, 6, A(8), X, 6, 8,
    4, X, X, X, 4, 4, 4, 4, 4, 4, 4, 9,
    X, X, X, X, X, X, X, X, X, 7, X, 3,
    X, X, X, X, X, X, X, X, A(8), X, 6, 8,
    X, X, X, X, X, X, X, X, X, A(4), X, E_NONE,
};
// Plain text: TAB, LF, other control, CR, space, printable.
constexpr int8_t ROWS_PLAIN[] = {
    3, 5, X, 4, 2, 1, E_NONE,
    X, X, X, X, X, 1, 0,
    3, X, X, X, 2, X, 1,
    3, X, X, X, 3, X, 2,
    X, A(3), X, X, X, X, 3,
    X, X, X, A(3), X, X, 3,
};

bool isBlank(int b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }
bool isCtrl(int b) { return b <= 0x1F && !isBlank(b); }
// '_' counts as a letter and ':' as a digit, so a tag name may begin with '_' but not with ':',
// which can only continue one. Bytes from 0x80 up are neither.
bool isLetter(int b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_'; }
bool isDigit(int b) { return (b >= '0' && b <= '9') || b == ':'; }

// The state count follows from the array size: ROWS_RAW has 8 entries and 3 classes, so 8 / 4
// gives 2 states. classCount must match the row width, and classify must stay below it, or moves
// are read from the wrong row.
template <size_t N>
ScanTable makeTable(uint8_t classCount, const int8_t (&rows)[N], uint8_t (*classify)(int))
{
    ScanTable t{};
    for (int b = 0; b < 256; ++b)
        t.classOf[b] = classify(b);
    t.classCount = classCount;
    t.stateCount = uint8_t(N / (classCount + 1));
    t.rows = rows;
    return t;
}

// In "<</" the second '<' keeps state 1, so the '/' still ends the raw text; with "<b" the scan
// falls back to state 0.
uint8_t classRaw(int b) { return b == '<' ? 1 : b == '/' ? 2 : 0; }
uint8_t classTagName(int b) { return isBlank(b) ? 0 : isLetter(b) ? 2 : isDigit(b) ? 3 : 1; }
uint8_t classSkipAttribute(int b)
{
    switch (b) {
    case '=': return 2;
    case '"': return 4;
    case '\'': return 5;
    case '<': return 6;
    case '>': return 7;
    default: return isCtrl(b) ? 0 : isBlank(b) ? 1 : 3;
    }
}
uint8_t classSkipToEnd(int b) { return b == '>' ? 1 : 0; }
// Further dashes keep state 2, so "--->" ends a comment as "-->" does, while "-- >" does not.
uint8_t classComment(int b) { return b == '-' ? 1 : b == '>' ? 2 : 0; }
// Letters and digits are apart because a value like "50%" takes state 5 and ends as action 16,
// while "width" stays in state 6 and ends as action 17. A '/' goes to state 4, where a following
// '>' makes action 14. Inside quotes '<' and '>' stop the scan without an action.
uint8_t classAttributes(int b)
{
    switch (b) {
    case '"': return 3;
    case '\'': return 4;
    case '/': return 5;
    case '=': return 6;
    case '>': return 7;
    case '<': return 9;
    default:
        if (isCtrl(b)) return 0;
        if (isBlank(b)) return 1;
        if (isLetter(b)) return 8;
        if (isDigit(b)) return 10;
        return 2;
    }
}
// Letters and digits share a class since content only needs them for references: "&amp;" runs
// through states 3 and 6 and ends with the ';'. Without the ';', or for a lone '&', the token
// still ends as action 8, before the byte that does not fit.
uint8_t classContent(int b)
{
    switch (b) {
    case '&': return 2;
    case '<': return 3;
    case '!': return 4;
    case '/': return 5;
    case '?': return 6;
    case '#': return 7;
    case ';': return 8;
    case '-': return 9;
    default:
        if (isBlank(b)) return 1;
        if (isLetter(b) || isDigit(b)) return 10;
        return 0;
    }
}
// CR and LF have separate classes so that CR LF or LF CR is one line end but LF LF is two. Other
// control bytes have no move from state 0 and give no action.
uint8_t classPlain(int b)
{
    if (b == 0x09) return 0;
    if (b == 0x0A) return 1;
    if (b == 0x0D) return 3;
    if (b == 0x20) return 4;
    if (b < 0x20) return 2;
    return 5;
}

struct Tables {
    ScanTable markup[7];
    ScanTable plain;
    // These vectors own the memory that byByte and runs in the scan tables point to. They must not
    // be resized once those pointers are set; moving the whole struct keeps the buffers, copying
    // it would not carry the pointers over.
    std::vector<int8_t> byByte[8];
    std::vector<ScanRun> runs[8];

    void spreadByByte(ScanTable& t, std::vector<int8_t>& moves)
    {
        moves.resize(size_t(t.stateCount) * ScanTable::BYTE_ROW);
        for (uint32_t state = 0; state < t.stateCount; ++state) {
            int8_t* row = moves.data() + state * ScanTable::BYTE_ROW;
            for (int b = 0; b < 256; ++b)
                row[b] = t.move(uint8_t(state), uint8_t(b));
            row[256] = t.endAction(uint8_t(state));
        }
        t.byByte = moves.data();
    }

    // Reads t.byByte, so spreadByByte must have run for this table first.
    static void listRuns(ScanTable& t, std::vector<ScanRun>& runs)
    {
        runs.assign(t.stateCount, ScanRun{});
        for (uint32_t state = 0; state < t.stateCount; ++state) {
            const int8_t* row = t.byByte + state * ScanTable::BYTE_ROW;
            std::vector<uint8_t> leave, stay;
            for (int b = 0; b < 256; ++b)
                (row[b] == int8_t(state) ? stay : leave).push_back(uint8_t(b));
            ScanRun& r = runs[state];
            // The shorter side is listed. Content state 4 is left by four blanks, '&' and '<',
            // just the six that fit; content state 2 is kept by the four blanks alone, so those
            // are listed with staysListed set. When neither side fits, count stays 0 and skipRun
            // does not move.
            const std::vector<uint8_t>& listed = leave.size() <= stay.size() ? leave : stay;
            // A state without a byte that keeps it has no run to cross.
            if (stay.empty() || listed.empty() || listed.size() > size_t(ScanRun::MAX_BYTES))
                continue;
            r.count = uint8_t(listed.size());
            r.staysListed = &listed == &stay;
            // skipRun compares with all six rows whatever the count, so spare rows repeat the
            // first byte and add no hits of their own.
            for (int i = 0; i < ScanRun::MAX_BYTES; ++i)
                std::memset(r.splat[i], listed[size_t(i) < listed.size() ? size_t(i) : 0], 16);
        }
        t.runs = runs.data();
    }
};

const Tables& tables()
{
    static const Tables t = [] {
        Tables r{};
        r.markup[COND_RAW_TEXT] = makeTable(3, ROWS_RAW, classRaw);
        r.markup[COND_TAG_NAME] = makeTable(4, ROWS_TAG_NAME, classTagName);
        r.markup[COND_SKIP_ATTRIBUTE] = makeTable(8, ROWS_SKIP_ATTRIBUTE, classSkipAttribute);
        r.markup[COND_SKIP_TO_TAG_END] = makeTable(2, ROWS_SKIP_TO_END, classSkipToEnd);
        r.markup[COND_COMMENT] = makeTable(3, ROWS_COMMENT, classComment);
        r.markup[COND_ATTRIBUTES] = makeTable(11, ROWS_ATTRIBUTES, classAttributes);
        r.markup[COND_CONTENT] = makeTable(11, ROWS_CONTENT, classContent);
        r.plain = makeTable(6, ROWS_PLAIN, classPlain);
        for (int k = 0; k < 7; ++k)
            r.spreadByByte(r.markup[k], r.byByte[k]);
        // Slot 7 belongs to the plain-text table; slots 0 to 6 follow the condition numbers.
        r.spreadByByte(r.plain, r.byByte[7]);
        for (int k = 0; k < 7; ++k)
            Tables::listRuns(r.markup[k], r.runs[k]);
        Tables::listRuns(r.plain, r.runs[7]);
        return r;
    }();
    return t;
}

} // namespace

// A condition value out of range gets the content table instead of reading past the array.
const ScanTable& markupScanTable(ScanCondition condition) { return tables().markup[condition < 7 ? condition : COND_CONTENT]; }
const ScanTable* markupScanTables() { return tables().markup; }
const ScanTable& plainTextScanTable() { return tables().plain; }

} // namespace engine
