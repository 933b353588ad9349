// Attribute value scanning. Decimal numbers wrap silently on overflow, as the
// values they feed are clamped by their users.
#include "reader/engine/markup/AttributeValue.h"
#include "foundation/text/CharTables.h"

#include "reader/engine/markup/EntityTable.h"
#include "reader/engine/markup/TagTable.h"

namespace engine {

namespace {

// Converts the text of a markup attribute into one 32-bit number whose meaning depends on the
// attribute's id. The entry point at the end trims the text and picks a scanner by id: decimal,
// colour, length or keyword map. The value is written only when the result is true, so a caller
// can set a default beforehand and keep it on failure. Units and the relative mark share the
// number with the magnitude, so readers have to mask them off.
bool isBlank(uint8_t b) { return b == 0x09 || b == 0x0A || b == 0x0D || b == 0x20; }

void trimBlanks(const uint8_t*& p, size_t& n)
{
    while (n && isBlank(p[0])) { ++p; --n; }
    while (n && isBlank(p[n - 1])) --n;
}

// Digits only: a sign, an inner blank or an empty text fails. The sum is unsigned because overflow
// of a signed one would be undefined.
bool parseDecimal(const uint8_t* p, size_t n, int32_t& value)
{
    if (n == 0)
        return false;
    uint32_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return false;
        v = v * 10 + uint32_t(p[i] - '0');
    }
    value = int32_t(v);
    return true;
}

bool keyword(const uint8_t* p, size_t n, uint16_t& id) { return lookupValueKeyword((const char*)p, n, id); }

bool scanColor(const uint8_t* p, size_t n, int32_t& value)
{
    uint32_t r, g, b;
    if (n >= 1 && p[0] == '#') {
        int d[6];
        // The lengths count the "#": three digits or six.
        if (n != 4 && n != 7)
            return false;
        for (size_t i = 1; i < n; ++i)
            if ((d[i - 1] = foundation::hexDigitValue(p[i])) < 0)
                return false;
        if (n == 4) {
            // Multiplying by 17 doubles the digit, so 8 becomes 0x88 and F becomes 0xFF.
            r = uint32_t(d[0] * 17); g = uint32_t(d[1] * 17); b = uint32_t(d[2] * 17);
        } else {
            r = uint32_t(d[0] * 16 + d[1]); g = uint32_t(d[2] * 16 + d[3]); b = uint32_t(d[4] * 16 + d[5]);
        }
    } else {
        // Standard values of the 16 colour keywords, as 0xRRGGBB.
        static constexpr uint32_t RGB[16] = {
            0x000000, 0xC0C0C0, 0x808080, 0xFFFFFF, 0x800000, 0xFF0000, 0x800080, 0xFF00FF,
            0x008000, 0x00FF00, 0x808000, 0xFFFF00, 0x000080, 0x0000FF, 0x008080, 0x00FFFF,
        };
        uint16_t id = 0;
        // The table is indexed by distance from KW_BLACK, so the colour keyword ids must stay
        // consecutive and in the table's order.
        if (!keyword(p, n, id) || id < KW_BLACK || id > KW_AQUA)
            return false;
        uint32_t rgb = RGB[id - KW_BLACK];
        r = rgb >> 16; g = (rgb >> 8) & 0xFF; b = rgb & 0xFF;
    }
    // Red goes into the low byte, the reverse of the written order: "#FF8000" gives 0x0080FF.
    value = int32_t(b << 16 | g << 8 | r);
    return true;
}

// Only the text is folded to lower case, so the unit has to be passed in lower case.
bool endsWithNoCase(const uint8_t* p, size_t n, const char* unit, size_t u)
{
    if (n < u)
        return false;
    for (size_t i = 0; i < u; ++i) {
        uint8_t c = p[n - u + i];
        if (c >= 'A' && c <= 'Z')
            c = uint8_t(c + 32);
        if (c != (uint8_t)unit[i])
            return false;
    }
    return true;
}

// "50%" gives 0x20000032 and "2em" gives 0x10000002. "12pt" gives plain 12, the same as "12";
// another suffix such as "px" is left in place and fails as a number.
bool scanLength(const uint8_t* p, size_t n, int32_t& value)
{
    int32_t unit = 0;
    if (n && p[n - 1] == '%') {
        unit = LENGTH_UNIT_PERCENT;
        --n;
    } else if (endsWithNoCase(p, n, "em", 2)) {
        unit = LENGTH_UNIT_EM;
        n -= 2;
    } else if (endsWithNoCase(p, n, "pt", 2)) {
        n -= 2;
    }
    // Removes blanks between number and unit, so "50 %" scans like "50%".
    trimBlanks(p, n);
    int32_t v;
    if (!parseDecimal(p, n, v))
        return false;
    value = v | unit;
    return true;
}

// Row 0 holds keyword ids and row 1 their values at the same positions. Shorter maps end at the
// zero filling the unused places, so 0 cannot serve as a keyword id here.
bool scanKeywordMap(const uint8_t* p, size_t n, const int16_t (&map)[2][6], int32_t& value)
{
    uint16_t id = 0;
    if (!keyword(p, n, id))
        return false;
    for (int i = 0; i < 6 && map[0][i]; ++i)
        if (map[0][i] == id) {
            value = map[1][i];
            return true;
        }
    return false;
}

} // namespace

bool scanAttributeValue(uint16_t id, const uint8_t* text, size_t length, int32_t& value)
{
    const uint8_t* p = text;
    // A null text counts as empty, which still succeeds for attributes that matter by presence
    // alone.
    size_t n = text ? length : 0;
    trimBlanks(p, n);
    switch (id) {
    case TAG_SPAN: case ATTR_RECINDEX: case ATTR_BORDER: case ATTR_CELLSPACING: case ATTR_CELLPADDING:
    case ATTR_COLSPAN: case ATTR_ROWSPAN: case ATTR_MAXLENGTH: case ATTR_TABINDEX: case ATTR_HSPACE:
    case ATTR_VSPACE: case ATTR_LORECINDEX: case ATTR_HIRECINDEX: case ATTR_DESCENT:
        return parseDecimal(p, n, value);
    case ATTR_ALIGN: {
        static constexpr int16_t MAP[2][6] = {{KW_LEFT, KW_RIGHT, KW_CENTER, KW_JUSTIFY, KW_POETRY},
                                              {ALIGN_LEFT, ALIGN_RIGHT, ALIGN_CENTER, ALIGN_JUSTIFY, ALIGN_POETRY}};
        return scanKeywordMap(p, n, MAP, value);
    }
    case ATTR_COLOR: case ATTR_BGCOLOR: case ATTR_BORDERCOLOR:
        return scanColor(p, n, value);
    case ATTR_WIDTH: case ATTR_HEIGHT: case ATTR_TOPMARGIN: case ATTR_LEFTMARGIN: case ATTR_RIGHTMARGIN:
    case ATTR_BOTTOMMARGIN:
        return scanLength(p, n, value);
    case ATTR_FILEPOS: {
        size_t i = 0;
        // A text of nothing but "X", or an empty one, gives -1 for no position. A mixture such as
        // "X12" fails, because the number is parsed from the start of the text.
        while (i < n && p[i] == 'X')
            ++i;
        if (i == n) {
            value = -1;
            return true;
        }
        return parseDecimal(p, n, value);
    }
    case ATTR_ENCODING: case ATTR_ENCTYPE: {
        static constexpr int16_t MAP[2][6] = {{KW_XML, KW_MULTIPART_FORM_DATA, KW_FORM_URLENCODED}, {0, 2, 1}};
        return scanKeywordMap(p, n, MAP, value);
    }
    case ATTR_VALIGN: {
        static constexpr int16_t MAP[2][6] = {{KW_TOP, KW_MIDDLE, KW_BOTTOM, KW_BASELINE}, {0, 1, 2, 3}};
        return scanKeywordMap(p, n, MAP, value);
    }
    case ATTR_KTQ_PAGE_ROLE: {
        // Uses the same numbers for top and bottom as the vertical alignment map above.
        static constexpr int16_t MAP[2][6] = {{KW_TOP, KW_BOTTOM}, {0, 2}};
        return scanKeywordMap(p, n, MAP, value);
    }
    case ATTR_SHAPE: {
        // All four shapes give 0, so the result tells only whether the keyword is accepted.
        static constexpr int16_t MAP[2][6] = {{KW_CIRCLE, KW_RECT, KW_POLY, KW_DEFAULT}, {0, 0, 0, 0}};
        return scanKeywordMap(p, n, MAP, value);
    }
    case ATTR_METHOD: {
        static constexpr int16_t MAP[2][6] = {{KW_GET, KW_POST}, {1, 0}};
        return scanKeywordMap(p, n, MAP, value);
    }
    case ATTR_INLINE: case ATTR_CHECKED: case ATTR_DISABLED: case ATTR_READONLY: case ATTR_MULTIPLE: case TAG_KTQ_NU:
        // Presence alone sets these; the text is ignored, so even "false" gives 1.
        value = 1;
        return true;
    case ATTR_ACCESSKEY:
        if (n != 1)
            return false;
        value = p[0];
        return true;
    case ATTR_SIZE: {
        if (n && (p[0] == '+' || p[0] == '-')) {
            bool negative = p[0] == '-';
            int32_t v;
            if (!parseDecimal(p + 1, n - 1, v))
                return false;
            // The sign stays in bit 31 while the unit bits are cleared, so a negative step is not
            // mistaken for a length unit: "+2" gives 0x40000002 and "-2" gives 0xCFFFFFFE.
            uint32_t u = negative ? 0u - uint32_t(v) : uint32_t(v);
            value = int32_t((u & ~uint32_t(LENGTH_UNIT_MASK)) | uint32_t(VALUE_RELATIVE));
            return true;
        }
        return parseDecimal(p, n, value);
    }
    default:
        return false;
    }
}

} // namespace engine
