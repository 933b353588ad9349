// The tag and attribute table and its name look-up. The look-up is a binary
// search over the names folded to upper case, built once from the table.
#include "reader/engine/markup/TagTable.h"

#include <algorithm>
#include <array>

namespace engine {

namespace {

// The low five bits of flags are a TagCategory and the bits above are the TAG_FLAG_ values. "P"
// with 0x061 is 0x40 + 0x20 + 0x01: end tag optional, usable as an element, category CAT_BLOCK.
struct TagRow {
    const char* name;
    uint16_t flags;
};

// Row i describes id i + 1.
constexpr TagRow TAG_ROWS[MARKUP_ID_LAST] = {
    {"HTML", 0x028}, // 1
    {"BODY", 0x023}, // 2
    {"META", 0x0A2}, // 3
    {"LINK", 0x0A2}, // 4
    {"TITLE", 0x123}, // 5
    {"HEAD", 0x023}, // 6
    {"H1", 0x021}, // 7
    {"H2", 0x021}, // 8
    {"H3", 0x021}, // 9
    {"H4", 0x021}, // 10
    {"H5", 0x021}, // 11
    {"H6", 0x021}, // 12
    {"BIG", 0x020}, // 13
    {"SMALL", 0x020}, // 14
    {"U", 0x020}, // 15
    {"I", 0x020}, // 16
    {"BOLD", 0x020}, // 17
    {"B", 0x020}, // 18
    {"STRONG", 0x020}, // 19
    {"S", 0x020}, // 20
    {"STRIKE", 0x020}, // 21
    {"CODE", 0x020}, // 22
    {"SAMP", 0x020}, // 23
    {"KBD", 0x020}, // 24
    {"Q", 0x020}, // 25
    {"CITE", 0x020}, // 26
    {"VAR", 0x020}, // 27
    {"EM", 0x020}, // 28
    {"DFN", 0x020}, // 29
    {"TT", 0x020}, // 30
    {"P", 0x061}, // 31
    {"BR", 0x0A0}, // 32
    {"HR", 0x0A2}, // 33
    {"BLOCKQUOTE", 0x021}, // 34
    {"CENTER", 0x061}, // 35
    {"DIV", 0x030}, // 36
    {"SPAN", 0x020}, // 37
    {"UL", 0x02B}, // 38
    {"OL", 0x02B}, // 39
    {"LI", 0x06C}, // 40
    {"DL", 0x029}, // 41
    {"DT", 0x06A}, // 42
    {"DD", 0x06A}, // 43
    {"TABLE", 0x027}, // 44
    {"TR", 0x065}, // 45
    {"TD", 0x064}, // 46
    {"TH", 0x064}, // 47
    {"A", 0x020}, // 48
    {"SCRIPT", 0x031}, // 49
    {"IMG", 0x0A2}, // 50
    {"ALIGN", 0x000}, // 51
    {"COLOR", 0x000}, // 52
    {"BGCOLOR", 0x000}, // 53
    {"WIDTH", 0x000}, // 54
    {"HEIGHT", 0x000}, // 55
    {"SRC", 0x100}, // 56
    {"CLASS", 0x000}, // 57
    {"RECINDEX", 0x000}, // 58
    {"FILEPOS", 0x000}, // 59
    {"INLINE", 0x000}, // 60
    {"BORDER", 0x000}, // 61
    {"CELLSPACING", 0x000}, // 62
    {"CELLPADDING", 0x000}, // 63
    {"REFERENCE", 0x0A2}, // 64
    {"METADATA", 0x022}, // 65
    {"TYPE", 0x100}, // 66
    {"GUIDE", 0x022}, // 67
    {"LOGHOST", 0x0A2}, // 68
    {"URL", 0x100}, // 69
    {"ENCODING", 0x000}, // 70
    {"PREFIX", 0x100}, // 71
    {"LOGAS", 0x100}, // 72
    {"THEAD", 0x066}, // 73
    {"TFOOT", 0x066}, // 74
    {"TBODY", 0x066}, // 75
    {"MAP", 0x022}, // 76
    {"AREA", 0x0A2}, // 77
    {"SUB", 0x020}, // 78
    {"SUP", 0x020}, // 79
    {"CLEAN", 0x023}, // 80
    {"FORM", 0x02D}, // 81
    {"INPUT", 0x0AE}, // 82
    {"BUTTON", 0x0AE}, // 83
    {"SELECT", 0x02E}, // 84
    {"OPTGROUP", 0x02F}, // 85
    {"OPTION", 0x06F}, // 86
    {"TEXTAREA", 0x02E}, // 87
    {"LABEL", 0x1AE}, // 88
    {"COLSPAN", 0x000}, // 89
    {"ROWSPAN", 0x000}, // 90
    {"VALIGN", 0x000}, // 91
    {"ID", 0x100}, // 92
    {"BACKGROUND", 0x100}, // 93
    {"XML:LANG", 0x000}, // 94
    {"SHAPE", 0x000}, // 95
    {"COORDS", 0x100}, // 96
    {"HREF", 0x100}, // 97
    {"NAME", 0x100}, // 98
    {"SUMMARY", 0x100}, // 99
    {"ACTION", 0x100}, // 100
    {"METHOD", 0x000}, // 101
    {"ENCTYPE", 0x000}, // 102
    {"FOR", 0x100}, // 103
    {"ACCESSKEY", 0x000}, // 104
    {"VALUE", 0x100}, // 105
    {"CHECKED", 0x000}, // 106
    {"DISABLED", 0x000}, // 107
    {"READONLY", 0x000}, // 108
    {"SIZE", 0x000}, // 109
    {"MAXLENGTH", 0x000}, // 110
    {"ALT", 0x100}, // 111
    {"USEMAP", 0x100}, // 112
    {"TABINDEX", 0x000}, // 113
    {"MULTIPLE", 0x000}, // 114
    {"STYLE", 0x131}, // 115
    {"MEDIA", 0x100}, // 116
    {"onClick", 0x100}, // 117
    {"dc:Title", 0x031}, // 118
    {"dc:Language", 0x031}, // 119
    {"KTQ:IGNORE", 0x000}, // 120
    {"KTQ:PAGEBREAK", 0x0A2}, // 121
    {"KTQ:SECTION", 0x063}, // 122
    {"KTQ:PAGE_ROLE", 0x000}, // 123
    {"TOPMARGIN", 0x000}, // 124
    {"LEFTMARGIN", 0x000}, // 125
    {"RIGHTMARGIN", 0x000}, // 126
    {"BOTTOMMARGIN", 0x000}, // 127
    {"HSPACE", 0x000}, // 128
    {"VSPACE", 0x000}, // 129
    {"LORECINDEX", 0x000}, // 130
    {"HIRECINDEX", 0x000}, // 131
    {"FONT", 0x020}, // 132
    {"FACE", 0x100}, // 133
    {"KTQ:NU", 0x020}, // 134
    {"DESCENT", 0x000}, // 135
    {"BORDERCOLOR", 0x000}, // 136
    {"KTQ:INPUTDECL", 0x100}, // 137
    {"onChange", 0x100}, // 138
    {"SELECTED", 0x000}, // 139
};

// Only the ASCII letters a to z change, whatever the locale; digits, the colon and bytes above
// 0x7F pass through as they are.
constexpr char foldUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// The text carries no terminator that code may rely on; length says how many bytes count. A name
// in TAG_ROWS must fit these 16 bytes, because sortedNames copies it without a check.
struct FoldedName {
    char text[16];
    uint8_t length;
    uint16_t id;
};

// Bytes compare as unsigned and a name that is a prefix of another sorts first, so "TH" comes
// before "THEAD". The binary search in lookupTagName depends on exactly this order.
int compareFolded(std::string_view a, std::string_view b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = (unsigned char)foldUpper(a[i]), y = (unsigned char)foldUpper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

const std::array<FoldedName, MARKUP_ID_LAST>& sortedNames()
{
    // Built on the first call and constant afterwards, so indexes into it, such as those kept in
    // NameSlots, stay valid.
    static const std::array<FoldedName, MARKUP_ID_LAST> names = [] {
        std::array<FoldedName, MARKUP_ID_LAST> a{};
        for (uint32_t i = 0; i < MARKUP_ID_LAST; ++i) {
            std::string_view n = TAG_ROWS[i].name;
            for (size_t k = 0; k < n.size(); ++k)
                a[i].text[k] = foldUpper(n[k]);
            a[i].length = uint8_t(n.size());
            // The id has to be stored before the sort, since afterwards the position no longer
            // tells which row a name came from.
            a[i].id = uint16_t(i + 1);
        }
        std::sort(a.begin(), a.end(), [](const FoldedName& x, const FoldedName& y) {
            return compareFolded({x.text, x.length}, {y.text, y.length}) < 0;
        });
        return a;
    }();
    return names;
}

} // namespace

// Computed at compile time, so the flags can be read even while other static objects are being
// initialised. Entry 0 keeps its zero, which makes the unknown id neither an element nor an empty
// tag.
constexpr std::array<uint16_t, MARKUP_ID_LAST + 1> TAG_FLAGS_BY_ID = [] {
    std::array<uint16_t, MARKUP_ID_LAST + 1> flags{};
    for (uint32_t id = 1; id <= MARKUP_ID_LAST; ++id)
        flags[id] = TAG_ROWS[id - 1].flags;
    return flags;
}();

// Gives the spelling of the table, not the folded one, as a pointer to a string literal that the
// caller must not free.
const char* tagName(uint32_t id)
{
    if (id == 0 || id > MARKUP_ID_LAST)
        return "";
    return TAG_ROWS[id - 1].name;
}

// Tables and divisions do not count here: UL (0x02B) has category 11 and gives true, while DIV
// (0x030) has category 16 and gives false.
bool isBlockOrListTag(uint32_t id)
{
    if (!isElementName(id))
        return false;
    switch (tagCategory(id)) {
    case CAT_BLOCK: case CAT_DEFINITION_LIST: case CAT_DEFINITION_ITEM: case CAT_LIST: case CAT_LIST_ITEM:
        return true;
    default:
        return false;
    }
}

// LABEL (0x1AE) has category 14, a form control, and gives true; OPTION (0x06F) has category 15
// and gives false.
bool isHandledTag(uint32_t id)
{
    if (!isElementName(id))
        return false;
    switch (tagCategory(id)) {
    case CAT_EMPTY_OR_META: case CAT_FORM: case CAT_FORM_CONTROL: case CAT_UNRENDERED:
        return true;
    default:
        return false;
    }
}

bool isTablePartTag(uint32_t id)
{
    if (!isElementName(id))
        return false;
    uint8_t c = tagCategory(id);
    // This range test needs the cell, row, section and table categories to stay numbered 4 to 7
    // without a gap.
    return c >= CAT_TABLE_CELL && c <= CAT_TABLE;
}

namespace {

// The folded names in an open-addressed table. Built only when no two names
// fold alike (the sorted search answers then); probing ends at an empty slot.
constexpr uint32_t NAME_SLOTS = 512;

// Expects text that is already folded and not empty, since it reads the first, middle and last
// byte. "P" gives 131 + 80 * 31 + 80 * 7 + 80 = 3251, and the mask brings that to slot 179. The
// mask works as a remainder only while NAME_SLOTS is a power of two.
uint32_t nameHash(const char* folded, size_t length)
{
    return uint32_t(length * 131 + uint8_t(folded[0]) * 31 + uint8_t(folded[length - 1]) * 7 +
                    uint8_t(folded[length / 2])) & (NAME_SLOTS - 1);
}

// Both sides must be folded already, as the bytes are compared as they stand.
bool sameName(const FoldedName& name, const char* folded, size_t length)
{
    if (name.length != length)
        return false;
    for (size_t i = 0; i < length; ++i)
        if (name.text[i] != folded[i])
            return false;
    return true;
}

struct NameSlots {
    // Turned off when two names fold alike; lookupTagName then uses the binary search.
    bool usable = true;
    int16_t slot[NAME_SLOTS]; // index into sortedNames, -1 empty
};

const NameSlots& nameSlots()
{
    static const NameSlots slots = [] {
        NameSlots t;
        std::fill(std::begin(t.slot), std::end(t.slot), int16_t(-1));
        const auto& names = sortedNames();
        for (size_t i = 0; i < names.size(); ++i) {
            const FoldedName& n = names[i];
            // An empty name has no last byte for nameHash to read.
            if (n.length == 0)
                continue;
            uint32_t h = nameHash(n.text, n.length);
            // Steps to the next slot on a collision, wrapping from 511 to 0. With 139 names in 512
            // slots an empty one is always found.
            while (t.slot[h] >= 0) {
                // Equal names begin at the same slot, so the probe of the second one is bound to
                // pass the first and notice it.
                if (sameName(names[size_t(t.slot[h])], n.text, n.length))
                    t.usable = false;
                h = (h + 1) & (NAME_SLOTS - 1);
            }
            t.slot[h] = int16_t(i);
        }
        return t;
    }();
    return slots;
}

} // namespace

// Folds the text once, then probes the hash table, or searches the sorted names if that table is
// not usable. "DC:title" and "dc:Title" both give 118.
uint16_t lookupTagName(std::string_view text)
{
    if (text.empty())
        return 0;
    // No name is longer; folded once, the text compares bytewise.
    char folded[sizeof(FoldedName::text)];
    // This check also keeps the copy below within the buffer.
    if (text.size() > sizeof folded)
        return 0;
    for (size_t i = 0; i < text.size(); ++i)
        folded[i] = foldUpper(text[i]);
    const auto& names = sortedNames();
    const NameSlots& slots = nameSlots();
    if (slots.usable) {
        // The probe follows the same steps as the insertion in nameSlots. Names are never removed,
        // so the first empty slot proves that the text is not in the table.
        for (uint32_t h = nameHash(folded, text.size()); slots.slot[h] >= 0; h = (h + 1) & (NAME_SLOTS - 1)) {
            const FoldedName& name = names[size_t(slots.slot[h])];
            if (sameName(name, folded, text.size()))
                return name.id;
        }
        return 0;
    }
    // The candidates are the half-open range from lo up to, but not including, hi; the name is
    // absent once it is empty.
    size_t lo = 0, hi = names.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        const FoldedName& name = names[mid];
        // (A call to memcmp costs more than these few bytes.)
        int c = 0;
        // Stops at the first differing byte, whose unsigned difference gives the same order as
        // compareFolded.
        for (size_t i = 0, n = std::min<size_t>(name.length, text.size()); i < n && c == 0; ++i)
            c = int(uint8_t(name.text[i])) - int(uint8_t(folded[i]));
        // With equal leading bytes the shorter name sorts first: looking for "TH" and meeting
        // "THEAD" gives 1, so the search goes on to the left.
        if (c == 0)
            c = name.length < text.size() ? -1 : (name.length > text.size() ? 1 : 0);
        if (c == 0)
            return name.id;
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return 0;
}

} // namespace engine
