// The reference, keyword and code-point tables. Names are found by binary
// search over sorted copies made once; code points by binary search of the
// rows, which are in code-point order.
#include "reader/engine/markup/EntityTable.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace engine {

namespace {

// The index of a row is the id the rest of the code passes around, so a row put in the middle
// shifts every id after it. Rows must stay in ascending code-point order, because
// entityForCodePoint bisects them. A named row with count 0 is still a known reference that
// renders as no bytes, as "shy" does, while "hellip" has count 3 and three 0x2E bytes. Names
// differ by case: "dagger" is row 177 and "Dagger" row 178. ENTITY_ROW_COUNT must equal the number
// of rows, since an uninitialised tail row would have a null name, which the sort by name would
// dereference.
constexpr EntityCode ENTITY_CODES[ENTITY_ROW_COUNT] = {
    {0, 0, {}, ""},
    {0x0022, 1, {0x22}, "quot"}, // 1
    {0x0026, 1, {0x26}, "amp"}, // 2
    {0x0027, 1, {0x27}, "apos"}, // 3
    {0x003C, 1, {0x3C}, "lt"}, // 4
    {0x003E, 1, {0x3E}, "gt"}, // 5
    {0x00A0, 1, {0xA0}, "nbsp"}, // 6
    {0x00A1, 1, {0xA1}, "iexcl"}, // 7
    {0x00A2, 1, {0xA2}, "cent"}, // 8
    {0x00A3, 1, {0xA3}, "pound"}, // 9
    {0x00A4, 1, {0xA4}, "curren"}, // 10
    {0x00A5, 1, {0xA5}, "yen"}, // 11
    {0x00A6, 1, {0xA6}, "brvbar"}, // 12
    {0x00A7, 1, {0xA7}, "sect"}, // 13
    {0x00A8, 1, {0xA8}, "uml"}, // 14
    {0x00A9, 1, {0xA9}, "copy"}, // 15
    {0x00AA, 1, {0xAA}, "ordf"}, // 16
    {0x00AB, 1, {0xAB}, "laquo"}, // 17
    {0x00AC, 1, {0xAC}, "not"}, // 18
    {0x00AD, 0, {}, "shy"}, // 19
    {0x00AE, 1, {0xAE}, "reg"}, // 20
    {0x00AF, 1, {0xAF}, "macr"}, // 21
    {0x00B0, 1, {0xB0}, "deg"}, // 22
    {0x00B1, 1, {0xB1}, "plusmn"}, // 23
    {0x00B2, 1, {0xB2}, "sup2"}, // 24
    {0x00B3, 1, {0xB3}, "sup3"}, // 25
    {0x00B4, 1, {0xB4}, "acute"}, // 26
    {0x00B5, 1, {0xB5}, "micro"}, // 27
    {0x00B6, 1, {0xB6}, "para"}, // 28
    {0x00B7, 1, {0xB7}, "middot"}, // 29
    {0x00B8, 1, {0xB8}, "cedil"}, // 30
    {0x00B9, 1, {0xB9}, "sup1"}, // 31
    {0x00BA, 1, {0xBA}, "ordm"}, // 32
    {0x00BB, 1, {0xBB}, "raquo"}, // 33
    {0x00BC, 1, {0xBC}, "frac14"}, // 34
    {0x00BD, 1, {0xBD}, "frac12"}, // 35
    {0x00BE, 1, {0xBE}, "frac34"}, // 36
    {0x00BF, 1, {0xBF}, "iquest"}, // 37
    {0x00C0, 1, {0xC0}, "Agrave"}, // 38
    {0x00C1, 1, {0xC1}, "Aacute"}, // 39
    {0x00C2, 1, {0xC2}, "Acirc"}, // 40
    {0x00C3, 1, {0xC3}, "Atilde"}, // 41
    {0x00C4, 1, {0xC4}, "Auml"}, // 42
    {0x00C5, 1, {0xC5}, "Aring"}, // 43
    {0x00C6, 1, {0xC6}, "AElig"}, // 44
    {0x00C7, 1, {0xC7}, "Ccedil"}, // 45
    {0x00C8, 1, {0xC8}, "Egrave"}, // 46
    {0x00C9, 1, {0xC9}, "Eacute"}, // 47
    {0x00CA, 1, {0xCA}, "Ecirc"}, // 48
    {0x00CB, 1, {0xCB}, "Euml"}, // 49
    {0x00CC, 1, {0xCC}, "Igrave"}, // 50
    {0x00CD, 1, {0xCD}, "Iacute"}, // 51
    {0x00CE, 1, {0xCE}, "Icirc"}, // 52
    {0x00CF, 1, {0xCF}, "Iuml"}, // 53
    {0x00D0, 1, {0xD0}, "ETH"}, // 54
    {0x00D1, 1, {0xD1}, "Ntilde"}, // 55
    {0x00D2, 1, {0xD2}, "Ograve"}, // 56
    {0x00D3, 1, {0xD3}, "Oacute"}, // 57
    {0x00D4, 1, {0xD4}, "Ocirc"}, // 58
    {0x00D5, 1, {0xD5}, "Otilde"}, // 59
    {0x00D6, 1, {0xD6}, "Ouml"}, // 60
    {0x00D7, 1, {0xD7}, "times"}, // 61
    {0x00D8, 1, {0xD8}, "Oslash"}, // 62
    {0x00D9, 1, {0xD9}, "Ugrave"}, // 63
    {0x00DA, 1, {0xDA}, "Uacute"}, // 64
    {0x00DB, 1, {0xDB}, "Ucirc"}, // 65
    {0x00DC, 1, {0xDC}, "Uuml"}, // 66
    {0x00DD, 1, {0xDD}, "Yacute"}, // 67
    {0x00DE, 1, {0xDE}, "THORN"}, // 68
    {0x00DF, 1, {0xDF}, "szlig"}, // 69
    {0x00E0, 1, {0xE0}, "agrave"}, // 70
    {0x00E1, 1, {0xE1}, "aacute"}, // 71
    {0x00E2, 1, {0xE2}, "acirc"}, // 72
    {0x00E3, 1, {0xE3}, "atilde"}, // 73
    {0x00E4, 1, {0xE4}, "auml"}, // 74
    {0x00E5, 1, {0xE5}, "aring"}, // 75
    {0x00E6, 1, {0xE6}, "aelig"}, // 76
    {0x00E7, 1, {0xE7}, "ccedil"}, // 77
    {0x00E8, 1, {0xE8}, "egrave"}, // 78
    {0x00E9, 1, {0xE9}, "eacute"}, // 79
    {0x00EA, 1, {0xEA}, "ecirc"}, // 80
    {0x00EB, 1, {0xEB}, "euml"}, // 81
    {0x00EC, 1, {0xEC}, "igrave"}, // 82
    {0x00ED, 1, {0xED}, "iacute"}, // 83
    {0x00EE, 1, {0xEE}, "icirc"}, // 84
    {0x00EF, 1, {0xEF}, "iuml"}, // 85
    {0x00F0, 1, {0xF0}, "eth"}, // 86
    {0x00F1, 1, {0xF1}, "ntilde"}, // 87
    {0x00F2, 1, {0xF2}, "ograve"}, // 88
    {0x00F3, 1, {0xF3}, "oacute"}, // 89
    {0x00F4, 1, {0xF4}, "ocirc"}, // 90
    {0x00F5, 1, {0xF5}, "otilde"}, // 91
    {0x00F6, 1, {0xF6}, "ouml"}, // 92
    {0x00F7, 1, {0xF7}, "divide"}, // 93
    {0x00F8, 1, {0xF8}, "oslash"}, // 94
    {0x00F9, 1, {0xF9}, "ugrave"}, // 95
    {0x00FA, 1, {0xFA}, "uacute"}, // 96
    {0x00FB, 1, {0xFB}, "ucirc"}, // 97
    {0x00FC, 1, {0xFC}, "uuml"}, // 98
    {0x00FD, 1, {0xFD}, "yacute"}, // 99
    {0x00FE, 1, {0xFE}, "thorn"}, // 100
    {0x00FF, 1, {0xFF}, "yuml"}, // 101
    {0x0152, 2, {0x4F, 0x45}, "OElig"}, // 102
    {0x0153, 2, {0x6F, 0x65}, "oelig"}, // 103
    {0x0160, 0, {}, "Scaron"}, // 104
    {0x0161, 0, {}, "scaron"}, // 105
    {0x0178, 0, {}, "Yuml"}, // 106
    {0x0192, 1, {0x66}, "fnof"}, // 107
    {0x02C6, 1, {0x5E}, "circ"}, // 108
    {0x02DC, 1, {0x7E}, "tilde"}, // 109
    {0x0391, 1, {0x41}, "Alpha"}, // 110
    {0x0392, 1, {0x42}, "Beta"}, // 111
    {0x0393, 0, {}, "Gamma"}, // 112
    {0x0394, 0, {}, "Delta"}, // 113
    {0x0395, 1, {0x45}, "Epsilon"}, // 114
    {0x0396, 1, {0x5A}, "Zeta"}, // 115
    {0x0397, 1, {0x48}, "Eta"}, // 116
    {0x0398, 0, {}, "Theta"}, // 117
    {0x0399, 1, {0x49}, "Iota"}, // 118
    {0x039A, 1, {0x4B}, "Kappa"}, // 119
    {0x039B, 0, {}, "Lambda"}, // 120
    {0x039C, 1, {0x4D}, "Mu"}, // 121
    {0x039D, 1, {0x4E}, "Nu"}, // 122
    {0x039E, 0, {}, "Xi"}, // 123
    {0x039F, 1, {0x4F}, "Omicron"}, // 124
    {0x03A0, 0, {}, "Pi"}, // 125
    {0x03A1, 1, {0x50}, "Rho"}, // 126
    {0x03A3, 0, {}, "Sigma"}, // 127
    {0x03A4, 1, {0x54}, "Tau"}, // 128
    {0x03A5, 1, {0x59}, "Upsilon"}, // 129
    {0x03A6, 0, {}, "Phi"}, // 130
    {0x03A7, 1, {0x58}, "Chi"}, // 131
    {0x03A8, 0, {}, "Psi"}, // 132
    {0x03A9, 0, {}, "Omega"}, // 133
    {0x03B1, 0, {}, "alpha"}, // 134
    {0x03B2, 1, {0xDF}, "beta"}, // 135
    {0x03B3, 0, {}, "gamma"}, // 136
    {0x03B4, 0, {}, "delta"}, // 137
    {0x03B5, 0, {}, "epsilon"}, // 138
    {0x03B6, 0, {}, "zeta"}, // 139
    {0x03B7, 0, {}, "eta"}, // 140
    {0x03B8, 0, {}, "theta"}, // 141
    {0x03B9, 0, {}, "iota"}, // 142
    {0x03BA, 0, {}, "kappa"}, // 143
    {0x03BB, 0, {}, "lambda"}, // 144
    {0x03BC, 1, {0xB5}, "mu"}, // 145
    {0x03BD, 1, {0x76}, "nu"}, // 146
    {0x03BE, 0, {}, "xi"}, // 147
    {0x03BF, 1, {0x6F}, "omicron"}, // 148
    {0x03C0, 0, {}, "pi"}, // 149
    {0x03C1, 0, {}, "rho"}, // 150
    {0x03C2, 0, {}, "sigmaf"}, // 151
    {0x03C3, 0, {}, "sigma"}, // 152
    {0x03C4, 0, {}, "tau"}, // 153
    {0x03C5, 1, {0x75}, "upsilon"}, // 154
    {0x03C6, 0, {}, "phi"}, // 155
    {0x03C7, 1, {0x78}, "chi"}, // 156
    {0x03C8, 0, {}, "psi"}, // 157
    {0x03C9, 0, {}, "omega"}, // 158
    {0x03D1, 0, {}, "thetasym"}, // 159
    {0x03D2, 0, {}, "upsih"}, // 160
    {0x03D6, 0, {}, "piv"}, // 161
    {0x2002, 1, {0x20}, "ensp"}, // 162
    {0x2003, 1, {0x20}, "emsp"}, // 163
    {0x2009, 1, {0x20}, "thinsp"}, // 164
    {0x200C, 0, {}, "zwnj"}, // 165
    {0x200D, 0, {}, "zwj"}, // 166
    {0x200E, 0, {}, "lrm"}, // 167
    {0x200F, 0, {}, "rlm"}, // 168
    {0x2013, 1, {0x96}, "ndash"}, // 169
    {0x2014, 1, {0x97}, "mdash"}, // 170
    {0x2018, 1, {0x91}, "lsquo"}, // 171
    {0x2019, 1, {0x92}, "rsquo"}, // 172
    {0x201A, 1, {0x2C}, "sbquo"}, // 173
    {0x201C, 1, {0x93}, "ldquo"}, // 174
    {0x201D, 1, {0x94}, "rdquo"}, // 175
    {0x201E, 2, {0x2C, 0x2C}, "bdquo"}, // 176
    {0x2020, 1, {0x86}, "dagger"}, // 177
    {0x2021, 1, {0x87}, "Dagger"}, // 178
    {0x2022, 1, {0x95}, "bull"}, // 179
    {0x2026, 3, {0x2E, 0x2E, 0x2E}, "hellip"}, // 180
    {0x2030, 1, {0x89}, "permil"}, // 181
    {0x2032, 1, {0x27}, "prime"}, // 182
    {0x2033, 2, {0x27, 0x27}, "Prime"}, // 183
    {0x2039, 1, {0x8B}, "lsaquo"}, // 184
    {0x203A, 1, {0x9B}, "rsaquo"}, // 185
    {0x203E, 0, {}, "oline"}, // 186
    {0x2044, 1, {0x2F}, "frasl"}, // 187
    {0x20AC, 1, {0x80}, "euro"}, // 188
    {0x2111, 1, {0x49}, "image"}, // 189
    {0x2118, 1, {0x50}, "weierp"}, // 190
    {0x211C, 1, {0x52}, "real"}, // 191
    {0x2122, 2, {0x74, 0x6D}, "trade"}, // 192
    {0x2135, 0, {}, "alefsym"}, // 193
    {0x2190, 2, {0x3C, 0x2D}, "larr"}, // 194
    {0x2191, 0, {}, "uarr"}, // 195
    {0x2192, 2, {0x2D, 0x3E}, "rarr"}, // 196
    {0x2193, 0, {}, "darr"}, // 197
    {0x2194, 3, {0x3C, 0x2D, 0x3E}, "harr"}, // 198
    {0x21B5, 0, {}, "crarr"}, // 199
    {0x21D0, 2, {0x3C, 0x3D}, "lArr"}, // 200
    {0x21D1, 0, {}, "uArr"}, // 201
    {0x21D2, 2, {0x3D, 0x3E}, "rArr"}, // 202
    {0x21D3, 0, {}, "dArr"}, // 203
    {0x21D4, 3, {0x3C, 0x3D, 0x3E}, "hArr"}, // 204
    {0x2200, 1, {0x56}, "forall"}, // 205
    {0x2202, 0, {}, "part"}, // 206
    {0x2203, 1, {0x45}, "exist"}, // 207
    {0x2205, 1, {0xD8}, "empty"}, // 208
    {0x2207, 0, {}, "nabla"}, // 209
    {0x2208, 0, {}, "isin"}, // 210
    {0x2209, 0, {}, "notin"}, // 211
    {0x220B, 0, {}, "ni"}, // 212
    {0x220F, 0, {}, "prod"}, // 213
    {0x2211, 0, {}, "sum"}, // 214
    {0x2212, 1, {0x2D}, "minus"}, // 215
    {0x2217, 1, {0x2A}, "lowast"}, // 216
    {0x221A, 0, {}, "radic"}, // 217
    {0x221D, 0, {}, "prop"}, // 218
    {0x221E, 0, {}, "infin"}, // 219
    {0x2220, 0, {}, "ang"}, // 220
    {0x2227, 0, {}, "and"}, // 221
    {0x2228, 0, {}, "or"}, // 222
    {0x2229, 0, {}, "cap"}, // 223
    {0x222A, 0, {}, "cup"}, // 224
    {0x222B, 0, {}, "int"}, // 225
    {0x2234, 0, {}, "there4"}, // 226
    {0x223C, 1, {0x7E}, "sim"}, // 227
    {0x2245, 0, {}, "cong"}, // 228
    {0x2248, 0, {}, "asymp"}, // 229
    {0x2260, 2, {0x21, 0x3D}, "ne"}, // 230
    {0x2261, 0, {}, "equiv"}, // 231
    {0x2264, 2, {0x3C, 0x3D}, "le"}, // 232
    {0x2265, 2, {0x3E, 0x3D}, "ge"}, // 233
    {0x2282, 0, {}, "sub"}, // 234
    {0x2283, 0, {}, "sup"}, // 235
    {0x2284, 0, {}, "nsub"}, // 236
    {0x2286, 0, {}, "sube"}, // 237
    {0x2287, 0, {}, "supe"}, // 238
    {0x2295, 0, {}, "oplus"}, // 239
    {0x2297, 0, {}, "otimes"}, // 240
    {0x22A5, 0, {}, "perp"}, // 241
    {0x22C5, 0, {}, "sdot"}, // 242
    {0x2308, 0, {}, "lceil"}, // 243
    {0x2309, 0, {}, "rceil"}, // 244
    {0x230A, 0, {}, "lfloor"}, // 245
    {0x230B, 0, {}, "rfloor"}, // 246
    {0x2329, 0, {}, "lang"}, // 247
    {0x232A, 0, {}, "rang"}, // 248
    {0x25CA, 0, {}, "loz"}, // 249
    {0x2660, 0, {}, "spades"}, // 250
    {0x2663, 0, {}, "clubs"}, // 251
    {0x2665, 0, {}, "hearts"}, // 252
    {0x2666, 0, {}, "diams"}, // 253
};

// One code point and its single byte, searched by code in unicodeTo1252 and by byte in
// unicodeOf1252.
struct CharPair {
    uint16_t code;
    uint8_t byte;
};

// Sorted by code for the binary search in unicodeTo1252. Each byte from 0x80 to 0x9F occurs
// exactly once, so those pairs can be read in both directions. The pair 0x2011 to 0x2D is the
// exception: it goes one way only, because 0x2D has its own character. The size 33 is repeated in
// unicodeTo1252 and has to change with it.
constexpr CharPair UNICODE_TO_1252[33] = {
    {0x0081, 0x81}, {0x008D, 0x8D}, {0x008F, 0x8F}, {0x0090, 0x90}, {0x009D, 0x9D},
    {0x0152, 0x8C}, {0x0153, 0x9C}, {0x0160, 0x8A}, {0x0161, 0x9A}, {0x0178, 0x9F},
    {0x017D, 0x8E}, {0x017E, 0x9E}, {0x0192, 0x83}, {0x02C6, 0x88}, {0x02DC, 0x98},
    {0x2011, 0x2D}, {0x2013, 0x96}, {0x2014, 0x97}, {0x2018, 0x91}, {0x2019, 0x92},
    {0x201A, 0x82}, {0x201C, 0x93}, {0x201D, 0x94}, {0x201E, 0x84}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x2022, 0x95}, {0x2026, 0x85}, {0x2030, 0x89}, {0x2039, 0x8B},
    {0x203A, 0x9B}, {0x20AC, 0x80}, {0x2122, 0x99},
};

// Several spellings may share an id: both the full and the short URL-encoded form names give
// KW_FORM_URLENCODED.
struct KeywordName {
    const char* name;
    uint16_t id;
};

// Sorted by name (upper case, byte order) for the binary search.
constexpr KeywordName KEYWORDS[] = {
    {"APPLICATION/X-WWW-FORM-URLENCODED", KW_FORM_URLENCODED},
    {"AQUA", KW_AQUA}, {"BASELINE", KW_BASELINE}, {"BLACK", KW_BLACK}, {"BLUE", KW_BLUE},
    {"BOTTOM", KW_BOTTOM}, {"BUTTON", KW_BUTTON}, {"CENTER", KW_CENTER}, {"CHAR", KW_CHAR},
    {"CHECKBOX", KW_CHECKBOX}, {"CIRCLE", KW_CIRCLE}, {"DEFAULT", KW_DEFAULT}, {"FILE", KW_FILE},
    {"FUCHSIA", KW_FUCHSIA}, {"GET", KW_GET}, {"GRAY", KW_GRAY}, {"GREEN", KW_GREEN},
    {"HIDDEN", KW_HIDDEN}, {"IMAGE", KW_IMAGE}, {"JUSTIFY", KW_JUSTIFY}, {"LEFT", KW_LEFT},
    {"LIME", KW_LIME}, {"MAROON", KW_MAROON}, {"MIDDLE", KW_MIDDLE},
    {"MULTIPART/FORM-DATA", KW_MULTIPART_FORM_DATA}, {"NAVY", KW_NAVY}, {"OLIVE", KW_OLIVE},
    {"PASSWORD", KW_PASSWORD}, {"POETRY", KW_POETRY}, {"POLY", KW_POLY}, {"POST", KW_POST},
    {"PURPLE", KW_PURPLE}, {"RADIO", KW_RADIO}, {"RECT", KW_RECT}, {"RED", KW_RED},
    {"RESET", KW_RESET}, {"RIGHT", KW_RIGHT}, {"SILVER", KW_SILVER}, {"SUBMIT", KW_SUBMIT},
    {"TEAL", KW_TEAL}, {"TEXT", KW_TEXT}, {"TOP", KW_TOP}, {"WHITE", KW_WHITE},
    {"X-WWW-FORM-URLENCODED", KW_FORM_URLENCODED}, {"XML", KW_XML}, {"YELLOW", KW_YELLOW},
};

// Row numbers 1 to 253 arranged by the name of their row; the rows themselves stay in code-point
// order. The result is a function-local static, so it is built on the first call and the returned
// reference stays valid afterwards.
const std::array<uint16_t, ENTITY_ROW_COUNT - 1>& entitiesByName()
{
    static const std::array<uint16_t, ENTITY_ROW_COUNT - 1> order = [] {
        std::array<uint16_t, ENTITY_ROW_COUNT - 1> a{};
        // Row 0 is left out by starting at 1, so the empty name never takes part in the sort.
        for (uint16_t i = 0; i < a.size(); ++i)
            a[i] = uint16_t(i + 1);
        // strcmp orders by unsigned byte value, so upper case comes before lower case ("Dagger"
        // before "dagger"). string_view comparison gives the same order, which the fallback search
        // in lookupEntityName depends on.
        std::sort(a.begin(), a.end(), [](uint16_t x, uint16_t y) {
            return std::strcmp(ENTITY_CODES[x].name, ENTITY_CODES[y].name) < 0;
        });
        return a;
    }();
    return order;
}

// Three-way comparison for the bisection in lookupValueKeyword: negative when the keyword sorts
// before the text, positive when after, 0 when equal. Only the text is folded, so `name` has to be
// upper case already. `name` ends at its NUL, whereas `bytes` need not be terminated and is
// bounded by `length` alone.
int compareKeyword(const char* name, const char* bytes, size_t length)
{
    size_t i = 0;
    for (; i < length && name[i]; ++i) {
        // Taken as unsigned so that bytes from 0x80 up sort after ASCII; with a signed char they
        // would turn negative and sort before it.
        unsigned char c = (unsigned char)bytes[i];
        // Folds ASCII letters only, independent of locale; other bytes are compared as they are.
        if (c >= 'a' && c <= 'z')
            c = (unsigned char)(c - 32);
        if ((unsigned char)name[i] != c)
            return (unsigned char)name[i] < c ? -1 : 1;
    }
    // The text ran out first, so it is a proper prefix of the keyword and sorts before it: "te"
    // against "TEXT" gives 1.
    if (name[i])
        return 1;
    // The keyword is used up here. Text left over makes the keyword the smaller one, as with "TOP"
    // against "topaz", which gives -1; otherwise both ended together and they match.
    return i < length ? -1 : 0;
}

} // namespace

// An id out of range falls back to row 0, with an empty name and count 0, so the caller gets a
// valid reference for any id.
const EntityCode& entityCode(uint16_t id)
{
    return ENTITY_CODES[id < ENTITY_ROW_COUNT ? id : 0];
}

// A result of 0 can mean "not found" because row 0 holds no reference. The match is exact in case
// and length, and the name must come without '&' and ';', as the table holds bare names.
uint16_t lookupEntityName(std::string_view name)
{
    if (name.empty())
        return 0;
    // The names measured once, in an open-addressed table (probing ends at
    // an empty slot). Were two rows ever named alike, the sorted search
    // below would answer, as it always has.
    constexpr uint32_t SLOTS = 1024;
    // The view points at the string literal of the row, which lives as long as the program, so
    // nothing is copied.
    struct Named {
        std::string_view name;
        uint16_t row;
    };
    // `slot` holds positions in `sorted`, not row numbers, with -1 for an empty slot. With 253
    // names in 1024 slots there are always empty ones, which is what ends both the filling and the
    // look-up probes.
    struct Table {
        std::array<Named, ENTITY_ROW_COUNT - 1> sorted{};
        std::array<int16_t, SLOTS> slot{};
        bool usable = true;
    };
    // Starts from the length, then multiplies by 31 and adds each byte; overflow wraps harmlessly
    // in unsigned arithmetic. The final mask works as a modulus only while SLOTS is a power of
    // two. For "lt": 2 * 31 + 108 = 170, then 170 * 31 + 116 = 5386, and 5386 & 1023 gives slot
    // 266.
    auto hash = [](std::string_view n) {
        uint32_t h = uint32_t(n.size());
        for (char c : n)
            h = h * 31 + uint8_t(c);
        return h & (SLOTS - 1);
    };
    // Built once, on the first call with a non-empty name. Capturing `hash` by reference is fine
    // because the initialiser runs to its end within that call and keeps no reference.
    static const Table table = [&hash] {
        Table t;
        const auto& order = entitiesByName();
        for (size_t i = 0; i < t.sorted.size(); ++i)
            t.sorted[i] = {ENTITY_CODES[order[i]].name, order[i]};
        // Must come before the inserts: a zeroed slot counts as taken by position 0, and with no
        // empty slot the probe below would never stop.
        t.slot.fill(-1);
        for (size_t i = 0; i < t.sorted.size(); ++i) {
            uint32_t h = hash(t.sorted[i].name);
            // Linear probing: a taken slot sends the name to the next one, wrapping from 1023 to
            // 0. Equal names have equal hashes, so the second is bound to meet the first on this
            // walk, and that clears `usable`.
            while (t.slot[h] >= 0) {
                if (t.sorted[size_t(t.slot[h])].name == t.sorted[i].name)
                    t.usable = false;
                h = (h + 1) & (SLOTS - 1);
            }
            t.slot[h] = int16_t(i);
        }
        return t;
    }();
    if (table.usable) {
        // Follows the same path as the insertion. Nothing is ever removed from the table, so
        // reaching an empty slot proves that the name is absent.
        for (uint32_t h = hash(name); table.slot[h] >= 0; h = (h + 1) & (SLOTS - 1)) {
            const Named& n = table.sorted[size_t(table.slot[h])];
            if (n.name == name)
                return n.row;
        }
        return 0;
    }
    // Reached only when two rows share a name. `sorted` keeps the order from entitiesByName, so
    // lower_bound stops at the first of the equal names.
    auto it = std::lower_bound(table.sorted.begin(), table.sorted.end(), name,
                               [](const Named& n, std::string_view key) { return n.name < key; });
    if (it != table.sorted.end() && it->name == name)
        return it->row;
    return 0;
}

// 0x00A9 finds row 15; 0x0100 has no row, so the search stops at 0x0152, the equality test fails
// and the result is 0.
uint16_t entityForCodePoint(uint32_t codePoint)
{
    if (codePoint > 0xFFFF)
        return 0;
    const EntityCode* first = ENTITY_CODES + 1;
    const EntityCode* last = ENTITY_CODES + ENTITY_ROW_COUNT;
    const EntityCode* it = std::lower_bound(first, last, codePoint,
                                            [](const EntityCode& row, uint32_t cp) { return row.codePoint < cp; });
    // The distance is taken from the start of the table, not from `first`, because it has to be
    // the row number itself.
    if (it != last && it->codePoint == codePoint)
        return uint16_t(it - ENTITY_CODES);
    return 0;
}

// Unlike entityCode, an id out of range is reported and leaves both outputs untouched. Row 0 and
// rows without a rendering return true with count 0, so callers need to look at `count` as well.
// `bytes` points into the static table and is not the caller's to free.
bool entityRendering(uint16_t id, const uint8_t*& bytes, uint8_t& count)
{
    if (id >= ENTITY_ROW_COUNT)
        return false;
    bytes = ENTITY_CODES[id].bytes;
    count = ENTITY_CODES[id].count;
    return true;
}

// 0x20AC gives 0x80. A code point without a pair gives a space, and that includes plain ones such
// as 0x41, so those below 256 have to be handled before calling this.
uint8_t unicodeTo1252(uint32_t codePoint)
{
    const CharPair* first = UNICODE_TO_1252;
    const CharPair* last = UNICODE_TO_1252 + 33;
    const CharPair* it = std::lower_bound(first, last, codePoint,
                                          [](const CharPair& p, uint32_t cp) { return p.code < cp; });
    if (it != last && it->code == codePoint)
        return it->byte;
    return 0x20;
}

// Reverse of unicodeTo1252 for single bytes: 0x93 gives 0x201C, and 0x41 gives itself.
uint32_t unicodeOf1252(uint8_t byte)
{
    // The range test also keeps 0x2D out of the scan, where it would match the pair of 0x2011 and
    // turn a plain hyphen into another character. The scan is linear because the pairs are sorted
    // by code, not by byte.
    if (byte >= 0x80 && byte <= 0x9F) {
        for (const CharPair& p : UNICODE_TO_1252) {
            if (p.byte == byte)
                return p.code;
        }
    }
    return byte;
}

// `id` is written only on a match, so on false it keeps the caller's value. The whole text has to
// match: surrounding blanks are not skipped.
bool lookupValueKeyword(const char* bytes, size_t length, uint16_t& id)
{
    if (!bytes || length == 0)
        return false;
    // The candidates are the half-open range from lo to hi. For "left" among the 46 keywords, mid
    // is 23 (MIDDLE, too high), 11 (DEFAULT, too low), 17 (HIDDEN, too low), then 20 (LEFT), which
    // gives id 17.
    size_t lo = 0, hi = sizeof(KEYWORDS) / sizeof(KEYWORDS[0]);
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = compareKeyword(KEYWORDS[mid].name, bytes, length);
        if (c == 0) {
            id = KEYWORDS[mid].id;
            return true;
        }
        // A negative result means the keyword at mid sorts before the text, so mid and all before
        // it are ruled out. Otherwise hi becomes mid, which is itself excluded, so the range
        // shrinks on each pass.
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

} // namespace engine
