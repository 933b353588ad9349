// Default tag rules and their application, attribute overrides, lengths and
// the box-edge operations of table boxes. Size offsets saturate in their
// signed byte and lengths resolve in 64 bits, so deep nesting or huge
// attribute values cannot wrap into small or negative sizes.
#include "reader/engine/Style.h"

#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/ViewSettings.h"
#include "reader/engine/library/Location.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace engine {

using foundation::Color;
using foundation::LinkValue;
using foundation::RefPtr;

namespace {

// Clamps in 64 bits before narrowing, because a plain cast of an out-of-range product would keep
// just its low 32 bits and could turn a huge length into a small or negative one.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }
// The sum is taken in int and then held to -128..127, so a size offset of 126 raised by 3 becomes
// 127, not -127.
int8_t clamp8(int32_t v) { return int8_t(std::clamp<int32_t>(v, INT8_MIN, INT8_MAX)); }

} // namespace

int32_t lengthNumber(uint32_t value)
{
    // For example -3 is 0xFFFFFFFD; the mask leaves 0x8FFFFFFD, and setting bits 28-30 again
    // restores 0xFFFFFFFD. A positive number has bit 31 clear and needs no repair.
    uint32_t n = value & LENGTH_NUMBER_MASK;
    if (n & 0x80000000u)
        n |= 0x70000000u; // negative: the unit and marker bits are sign bits again
    return int32_t(n);
}

int32_t resolveLength(uint32_t value, int32_t fontSize, int32_t reference)
{
    // The marker is dropped first, so a length that still carries it resolves by its number and
    // unit like any other.
    value &= ~LENGTH_NOT_GIVEN;
    switch (value & uint32_t(LENGTH_UNIT_MASK)) {
    case 0:
        return lengthNumber(value);
    case uint32_t(LENGTH_UNIT_EM):
        return clamp32(int64_t(lengthNumber(value)) * fontSize);
    case uint32_t(LENGTH_UNIT_PERCENT):
        // The multiplication comes before the division, so fractions are lost just once: 50
        // percent of 333 is 16650 / 100 = 166. The quotient is cut toward zero.
        return clamp32(int64_t(reference) * lengthNumber(value) / 100);
    default:
        // The one remaining combination of unit bits has no size of its own and gives a fixed 1,
        // whatever the number.
        return 1;
    }
}

uint32_t addLengths(uint32_t a, uint32_t b, int32_t factor)
{
    const uint32_t unit = uint32_t(LENGTH_UNIT_MASK);
    // With equal units the numbers are combined in wrapping unsigned arithmetic, so a factor of -1
    // subtracts: 5 and 2 give 5 + 0xFFFFFFFE = 3. The unit is put back afterwards, and the
    // not-given marker of either operand is lost.
    if ((a & unit) == (b & unit))
        return (a & unit) |
               (((a & LENGTH_NUMBER_MASK) + uint32_t(factor) * (b & LENGTH_NUMBER_MASK)) & LENGTH_NUMBER_MASK);
    // Different units have no common sum without a font size or reference. A parent margin of 0
    // pixels plus 1 em gives 1 em, while 20 pixels plus 1 em stays 20 pixels.
    return (a & LENGTH_NUMBER_MASK) ? a : b;
}

// A field added to BlockFormat must be added here too, or changes to it go unnoticed. Counters and
// the layout's pending flag take part, so two successive items of a numbered list compare unequal.
bool BlockFormat::operator==(const BlockFormat& o) const
{
    return leftMargin == o.leftMargin && firstLineIndent == o.firstLineIndent && rightMargin == o.rightMargin &&
           topMargin == o.topMargin && bottomMargin == o.bottomMargin && alignment == o.alignment &&
           listKind == o.listKind && listCounter == o.listCounter && flags == o.flags &&
           background.value == o.background.value && border.value == o.border.value;
}

// Links compare by address, and anchorLink makes a new object per call, so two A elements with the
// same target still have different styles.
bool sameElementStyle(const ElementStyle& a, const ElementStyle& b)
{
    return a.displayKind == b.displayKind && a.breakAtStart == b.breakAtStart && a.breakAtEnd == b.breakAtEnd &&
           a.font.equals(b.font) && a.textColor.value == b.textColor.value &&
           a.background.value == b.background.value && a.value == b.value && a.link.get() == b.link.get() &&
           a.block == b.block && a.pageColor == b.pageColor;
}

bool blockFormatsDiffer(const BlockFormat& a, const BlockFormat& b)
{
    if (a.background.value != b.background.value)
        return true;
    bool boxedA = a.flags & BLOCK_BOXED;
    bool boxedB = b.flags & BLOCK_BOXED;
    if (boxedA != boxedB)
        return true;
    // Both sides have the same boxed state by now, so testing one is enough. Border colours of
    // unboxed formats are ignored.
    return boxedA && a.border.value != b.border.value;
}

// ---- the default rules ----

namespace {

using Modes = std::initializer_list<std::pair<StyleField, uint8_t>>;

// Fields not listed keep mode 0, MODE_PARENT, and so inherit. A field mode of the font or block
// part is read only when that part's own mode is 5, MODE_COMPUTE; with any other part mode the
// whole part is copied.
TagStyleRule rule(int32_t tag, int32_t display, int32_t breakStart, int32_t breakEnd, Modes modes)
{
    TagStyleRule r;
    r.tagId = tag;
    r.values.displayKind = display;
    r.values.breakAtStart = breakStart;
    r.values.breakAtEnd = breakEnd;
    for (const auto& [field, mode] : modes)
        r.modes[field] = mode;
    return r;
}

// Like the helpers after it, this takes the rule by value and returns the changed copy, so calls
// can be nested. It stores the value alone; without a matching mode in the rule the value has no
// effect.
TagStyleRule withSize(TagStyleRule r, int8_t step)
{
    r.values.sizeStep = step;
    return r;
}
TagStyleRule withFlags(TagStyleRule r, uint8_t flags)
{
    r.values.fontFlags = flags;
    return r;
}
TagStyleRule withFace(TagStyleRule r, uint8_t face)
{
    r.values.fontIndex = face;
    return r;
}
TagStyleRule withLeftMargin(TagStyleRule r, uint32_t length)
{
    r.values.margins[0] = length;
    return r;
}
TagStyleRule withList(TagStyleRule r, uint8_t kind, int16_t counter)
{
    // The kind is later split into bits 0-1 and bits 2-7, which have separate modes. The counter
    // serves as a start value or as a step, depending on the mode of FIELD_COUNTER.
    r.values.listKind = kind;
    r.values.listCounter = counter;
    return r;
}

constexpr uint32_t ONE_EM = uint32_t(LENGTH_UNIT_EM) | 1;

// The rows are a fixed array and add() does not check its bound: makeRules fills all 47, so a new
// rule needs a larger array. Row numbers plus 1 must also fit the bytes of rowOf.
struct RuleTable {
    TagStyleRule rows[47];
    uint32_t count = 0;
    // Row + 1 by markup id, 0 where no rule: a look-up per tag read.
    uint8_t rowOf[MARKUP_ID_LAST + 1] = {};
    void add(const TagStyleRule& r) { rows[count++] = r; }
};

// Builds the whole table by value for rules() to keep. The named mode lists live until this
// function returns, and rule() copies their entries at once, so no stored rule refers to them.
RuleTable makeRules()
{
    // The numbers are StyleMode values. A heading takes its size and font flags from its rule, so
    // H2 inside an italic element is not italic, while face and colours still inherit. Indent and
    // vertical margins return to the base style.
    const Modes heading = {{FIELD_FONT_PART, 5}, {FIELD_BLOCK_PART, 5}, {FIELD_SIZE, 3},       {FIELD_BOLD, 3},
                           {FIELD_ITALIC, 3},    {FIELD_UNDERLINE, 3},  {FIELD_STRIKE, 3},     {FIELD_SCRIPT, 3},
                           {FIELD_FIRST_LINE_INDENT, 4}, {FIELD_TOP_MARGIN, 4}, {FIELD_BOTTOM_MARGIN, 4}};
    // The left margin is not listed and therefore inherits: a DIV inside a BLOCKQUOTE stays
    // indented although its first-line indent and vertical margins are reset.
    const Modes block = {{FIELD_BLOCK_PART, 5}, {FIELD_FIRST_LINE_INDENT, 4}, {FIELD_TOP_MARGIN, 4},
                         {FIELD_BOTTOM_MARGIN, 4}};
    // Mode 1 on the left margin adds to the parent's, so a list inside a BLOCKQUOTE that stands at
    // 1 em starts at 2 em.
    const Modes indented = {{FIELD_BLOCK_PART, 5},  {FIELD_LEFT_MARGIN, 1},   {FIELD_FIRST_LINE_INDENT, 4},
                            {FIELD_TOP_MARGIN, 4}, {FIELD_BOTTOM_MARGIN, 4}};
    const Modes bold = {{FIELD_FONT_PART, 5}, {FIELD_BOLD, 3}};
    const Modes italic = {{FIELD_FONT_PART, 5}, {FIELD_ITALIC, 3}};
    const Modes strike = {{FIELD_FONT_PART, 5}, {FIELD_STRIKE, 3}};
    const Modes face = {{FIELD_FONT_PART, 5}, {FIELD_FACE, 3}};
    const Modes underline = {{FIELD_FONT_PART, 5}, {FIELD_UNDERLINE, 3}};
    const Modes script = {{FIELD_FONT_PART, 5}, {FIELD_SCRIPT, 3}};

    RuleTable t;
    // Rows must be added in rising tag id, because findTagStyle may search them by bisection.
    t.add(withSize(rule(TAG_H1, 1, 3, 2, heading), 4));
    t.add(withSize(rule(TAG_H2, 1, 1, 2, heading), 3));
    t.add(withFlags(withSize(rule(TAG_H3, 1, 1, 2, heading), 2), 0x01));
    t.add(withSize(rule(TAG_H4, 1, 1, 2, heading), 2));
    t.add(withFlags(withSize(rule(TAG_H5, 1, 1, 2, heading), 1), 0x01));
    t.add(withFlags(withSize(rule(TAG_H6, 1, 1, 2, heading), 1), 0x01));
    // BIG and SMALL both hold a step of 1; the mode gives the direction, so they move the size
    // offset by +3 and -3 and accumulate when nested.
    t.add(withSize(rule(TAG_BIG, 0, 0, 0, {{FIELD_FONT_PART, 5}, {FIELD_SIZE, 1}}), 1));
    t.add(withSize(rule(TAG_SMALL, 0, 0, 0, {{FIELD_FONT_PART, 5}, {FIELD_SIZE, 2}}), 1));
    t.add(withFlags(rule(TAG_U, 0, 0, 0, underline), 0x04));
    t.add(withFlags(rule(TAG_I, 0, 0, 0, italic), 0x02));
    for (int32_t tag : {TAG_BOLD, TAG_B, TAG_STRONG})
        t.add(withFlags(rule(tag, 0, 0, 0, bold), 0x01));
    for (int32_t tag : {TAG_S, TAG_STRIKE})
        t.add(withFlags(rule(tag, 0, 0, 0, strike), 0x08));
    for (int32_t tag : {TAG_CODE, TAG_SAMP, TAG_KBD})
        t.add(withFace(rule(tag, 0, 0, 0, face), 2));
    for (int32_t tag : {TAG_CITE, TAG_VAR, TAG_EM})
        t.add(withFlags(rule(tag, 0, 0, 0, italic), 0x02));
    t.add(withFlags(rule(TAG_DFN, 0, 0, 0, bold), 0x01));
    t.add(withFace(rule(TAG_TT, 0, 0, 0, face), 2));
    t.add(rule(TAG_P, 1, 2, 2, block));
    t.add(rule(TAG_BR, 2, 1, 0, {}));
    t.add(rule(TAG_HR, 2, 3, 0, {}));
    t.add(withLeftMargin(rule(TAG_BLOCKQUOTE, 1, 1, 2, indented), ONE_EM));
    TagStyleRule center = rule(TAG_CENTER, 1, 2, 2, block);
    center.modes[FIELD_ALIGNMENT] = 3;
    center.values.alignment = ALIGN_CENTER;
    t.add(center);
    t.add(rule(TAG_DIV, 1, 1, 2, block));
    t.add(rule(TAG_SPAN, 0, 0, 0, {}));
    // Kind 5 is 1 in the low bits and 4 in the high bits, both taken from the rule. The counter
    // comes from the base style, so the numbering of an enclosing list does not leak in.
    TagStyleRule ul = withList(withLeftMargin(rule(TAG_UL, 1, 1, 2, indented), ONE_EM), 5, 0);
    ul.modes[FIELD_LIST_LOW] = ul.modes[FIELD_LIST_HIGH] = 3;
    ul.modes[FIELD_COUNTER] = 4;
    t.add(ul);
    // The counter starts at 1 whatever the parent holds, so a nested numbered list begins its own
    // count.
    TagStyleRule ol = withList(withLeftMargin(rule(TAG_OL, 1, 1, 2, indented), ONE_EM), 2, 1);
    ol.modes[FIELD_LIST_LOW] = ol.modes[FIELD_LIST_HIGH] = ol.modes[FIELD_COUNTER] = 3;
    t.add(ol);
    // An item inherits the list kind of its parent. Mode 6 gives it the parent's current counter
    // and then moves the parent on by the step of 1.
    t.add(withList(rule(TAG_LI, 1, 0, 1,
                        {{FIELD_BLOCK_PART, 5}, {FIELD_FIRST_LINE_INDENT, 3}, {FIELD_TOP_MARGIN, 4},
                         {FIELD_BOTTOM_MARGIN, 4}, {FIELD_COUNTER, 6}}),
                   0, 1));
    t.add(rule(TAG_DL, 1, 1, 2, block));
    t.add(withList(withLeftMargin(withFlags(rule(TAG_DT, 1, 0, 1,
                                                 {{FIELD_FONT_PART, 5}, {FIELD_BLOCK_PART, 5}, {FIELD_BOLD, 3},
                                                  {FIELD_LEFT_MARGIN, 1}, {FIELD_FIRST_LINE_INDENT, 3},
                                                  {FIELD_TOP_MARGIN, 4}, {FIELD_BOTTOM_MARGIN, 4},
                                                  {FIELD_COUNTER, 1}}),
                                            0x01),
                                  ONE_EM),
                   0, 1));
    // Mode 1 sets the counter to the parent's plus 1 without changing the parent, unlike the mode
    // 6 of LI, so siblings get the same number.
    t.add(withList(withLeftMargin(rule(TAG_DD, 1, 0, 1,
                                       {{FIELD_BLOCK_PART, 5}, {FIELD_LEFT_MARGIN, 1}, {FIELD_FIRST_LINE_INDENT, 3},
                                        {FIELD_TOP_MARGIN, 4}, {FIELD_BOTTOM_MARGIN, 4}, {FIELD_COUNTER, 1}}),
                                  ONE_EM),
                   0, 1));
    TagStyleRule table = rule(TAG_TABLE, 3, 1, 4, {});
    // Both part modes become MODE_BASE, so a table starts from the base font and block format
    // instead of those around it. The page colour lies outside this range and still inherits.
    for (int f = FIELD_FONT_PART; f <= FIELD_COUNTER; ++f)
        if (f != FIELD_BACKGROUND)
            table.modes[f] = 4;
    t.add(table);
    t.add(rule(TAG_TR, 7, 0, 5, {}));
    t.add(rule(TAG_TD, 8, 0, 6, {}));
    t.add(withFlags(rule(TAG_TH, 8, 0, 6, bold), 0x01));
    t.add(rule(TAG_A, 0, 0, 0, {}));
    // The script mode replaces the whole shift field, so a SUB inside a SUP takes its own shift
    // and does not combine the two.
    t.add(withFlags(rule(TAG_SUB, 0, 0, 0, script), 0x70));
    t.add(withFlags(rule(TAG_SUP, 0, 0, 0, script), 0x60));
    t.add(rule(TAG_KTQ_PAGEBREAK, 2, 3, 0, {}));
    t.add(rule(TAG_KTQ_SECTION, 9, 3, 1, {}));
    t.add(withFlags(rule(TAG_FONT, 0, 0, 0, {}), 0x04));
    // The underline mode with no flag set clears the bit, which is how this tag switches off an
    // inherited underline.
    t.add(rule(TAG_KTQ_NU, 0, 0, 0, underline));
    // Storing the row plus 1 leaves 0 free to mean no rule. The first row of an id wins, and ids
    // outside the array are left to the search in findTagStyle.
    for (uint32_t i = 0; i < t.count; ++i)
        if (t.rows[i].tagId >= 0 && uint32_t(t.rows[i].tagId) <= MARKUP_ID_LAST && !t.rowOf[t.rows[i].tagId])
            t.rowOf[t.rows[i].tagId] = uint8_t(i + 1);
    return t;
}

const RuleTable& rules()
{
    // Built on the first call and kept until the program ends, so pointers into it that are handed
    // out by defaultTagStyles and findTagStyle stay valid.
    static const RuleTable table = makeRules();
    return table;
}

// The numeric modes of one field.
template <class T>
T pick(uint8_t mode, T parent, T ruleValue, T base)
{
    // Any mode not named here inherits. Narrow types are computed as int, so the cast brings the
    // sum back to T and can wrap; the font size is therefore handled apart, with clamp8.
    switch (mode) {
    case MODE_ADD:
        return T(parent + ruleValue);
    case MODE_SUBTRACT:
        return T(parent - ruleValue);
    case MODE_RULE:
        return ruleValue;
    case MODE_BASE:
        return base;
    default:
        return parent;
    }
}

uint32_t pickLength(uint8_t mode, uint32_t parent, uint32_t ruleValue, uint32_t base)
{
    // Lengths cannot go through pick for sums: plain addition would add the unit bits together as
    // well. The other modes just choose one whole value.
    if (mode == MODE_ADD)
        return addLengths(parent, ruleValue, 1);
    if (mode == MODE_SUBTRACT)
        return addLengths(parent, ruleValue, -1);
    return pick(mode, parent, ruleValue, base);
}

uint8_t pickBits(uint8_t mode, uint8_t mask, uint8_t parent, uint8_t ruleValue, uint8_t base)
{
    // Replaces the masked bits and keeps the rest of the parent's. Parent 0x03 with mask 0x01,
    // MODE_RULE and a rule value of 0 gives 0x02. Adding and subtracting have no meaning for bits
    // and inherit.
    uint8_t chosen = mode == MODE_RULE ? ruleValue : mode == MODE_BASE ? base : parent;
    return uint8_t((parent & ~mask) | (chosen & mask));
}

// The link is shared with the source style, not cloned, so code that wants to alter it must first
// make its own object, as computeElementStyle does for titles.
void copyFontPart(const ElementStyle& from, ElementStyle& out)
{
    out.font = from.font;
    out.textColor = from.textColor;
    out.background = from.background;
    out.value = from.value;
    out.link = from.link;
}

// Fills the font part field by field, except out.value, which the caller must set.
void computeFontPart(const ElementStyle& base, const ElementStyle& parent, const TagStyleRule& r, ElementStyle& out)
{
    const uint8_t* m = r.modes;
    const TagStyleValues& v = r.values;
    // One step is three units of the size offset. H1 with step 4 gets 12, the same as FONT SIZE=7,
    // and BIG adds 3.
    int32_t step = 3 * v.sizeStep;
    switch (m[FIELD_SIZE]) {
    case MODE_ADD: out.font.size = clamp8(parent.font.size + step); break;
    case MODE_SUBTRACT: out.font.size = clamp8(parent.font.size - step); break;
    case MODE_RULE: out.font.size = clamp8(step); break;
    case MODE_BASE: out.font.size = base.font.size; break;
    default: out.font.size = parent.font.size; break;
    }
    // The calls are chained: each one changes the bits of its mask and passes the others on, so
    // one flag byte of the rule serves five independent modes.
    uint8_t flags = parent.font.flags;
    flags = pickBits(m[FIELD_BOLD], foundation::FONT_BOLD, flags, v.fontFlags, base.font.flags);
    flags = pickBits(m[FIELD_ITALIC], foundation::FONT_ITALIC, flags, v.fontFlags, base.font.flags);
    flags = pickBits(m[FIELD_UNDERLINE], foundation::FONT_UNDERLINE, flags, v.fontFlags, base.font.flags);
    flags = pickBits(m[FIELD_STRIKE], foundation::FONT_STRIKE_OUT, flags, v.fontFlags, base.font.flags);
    flags = pickBits(m[FIELD_SCRIPT], foundation::FONT_SHIFT_MASK, flags, v.fontFlags, base.font.flags);
    out.font.flags = flags;
    out.font.fontIndex = pick<uint8_t>(m[FIELD_FACE], parent.font.fontIndex, v.fontIndex, base.font.fontIndex);
    out.textColor.value = pick(m[FIELD_TEXT_COLOR], parent.textColor.value, v.textColor, base.textColor.value);
    out.background.value = pick(m[FIELD_BACKGROUND], parent.background.value, v.background, base.background.value);
    out.link = parent.link;
}

// The parent is not const because MODE_ADVANCE writes its list counter back. The result must be a
// separate object, since the parent is read again after out has been partly filled.
void computeBlockPart(const BlockFormat& base, BlockFormat& parent, const TagStyleRule& r, BlockFormat& out)
{
    const uint8_t* m = r.modes;
    const TagStyleValues& v = r.values;
    // This order must match both TagStyleValues::margins and the run of fields from
    // FIELD_LEFT_MARGIN to FIELD_BOTTOM_MARGIN, because the loop uses one index for all three.
    uint32_t BlockFormat::*margins[5] = {&BlockFormat::leftMargin, &BlockFormat::firstLineIndent,
                                         &BlockFormat::rightMargin, &BlockFormat::topMargin,
                                         &BlockFormat::bottomMargin};
    for (int i = 0; i < 5; ++i)
        out.*margins[i] = pickLength(m[FIELD_LEFT_MARGIN + i], parent.*margins[i], v.margins[i], base.*margins[i]);
    out.alignment = pick(m[FIELD_ALIGNMENT], parent.alignment, v.alignment, base.alignment);
    // The halves are picked apart and masked again afterwards, so a sum in one cannot spill into
    // the other. UL's kind 5 gives low 1 and high 4, joined again as 5.
    uint8_t low = pick<uint8_t>(m[FIELD_LIST_LOW], parent.listKind & 3, v.listKind & 3, base.listKind & 3) & 3;
    uint8_t high = pick<uint8_t>(m[FIELD_LIST_HIGH], parent.listKind & 0xFC, v.listKind & 0xFC, base.listKind & 0xFC) &
                   0xFC;
    out.listKind = uint8_t(low | high);
    // With a list counter of 1 and a step of 1, the first item gets 1 and leaves 2 in the parent,
    // so the second gets 2. The copy must come before the advance.
    if (m[FIELD_COUNTER] == MODE_ADVANCE) {
        out.listCounter = parent.listCounter;
        parent.listCounter = int16_t(parent.listCounter + v.listCounter);
    } else {
        out.listCounter = pick(m[FIELD_COUNTER], parent.listCounter, v.listCounter, base.listCounter);
    }
    // The flags inherit as a whole; just the boxed bit follows the block colours, so that a border
    // colour and the box it belongs to come from the same source.
    out.flags = parent.flags;
    switch (m[FIELD_BLOCK_COLORS]) {
    case MODE_RULE:
        out.background.value = v.blockBackground;
        out.border.value = v.borderColor;
        out.flags = uint8_t((out.flags & ~BLOCK_BOXED) | (v.blockFlags & BLOCK_BOXED));
        break;
    case MODE_BASE:
        out.background = base.background;
        out.border = base.border;
        out.flags = uint8_t((out.flags & ~BLOCK_BOXED) | (base.flags & BLOCK_BOXED));
        break;
    default:
        out.background = parent.background;
        out.border = parent.border;
        break;
    }
}

} // namespace

const TagStyleRule* defaultTagStyles(uint32_t& count)
{
    count = rules().count;
    return rules().rows;
}

const TagStyleRule* findTagStyle(int32_t tagId)
{
    // Ids within the markup range take one array look-up; others are searched in the sorted rows.
    // Either way an id without a rule gives null.
    const RuleTable& t = rules();
    if (tagId >= 0 && uint32_t(tagId) <= MARKUP_ID_LAST)
        return t.rowOf[tagId] ? &t.rows[t.rowOf[tagId] - 1] : nullptr;
    const TagStyleRule* end = t.rows + t.count;
    const TagStyleRule* it =
        std::lower_bound(t.rows, end, tagId, [](const TagStyleRule& r, int32_t id) { return r.tagId < id; });
    return it != end && it->tagId == tagId ? it : nullptr;
}

void applyTagStyle(const ElementStyle& base, ElementStyle& parent, const TagStyleRule& r, ElementStyle& out,
                   StyleChanges& changes)
{
    // Display kind and breaks come from the rule alone and do not inherit. The font and block
    // flags in changes are set here but not cleared, so the caller must pass a fresh object.
    out.displayKind = r.values.displayKind;
    out.breakAtStart = r.values.breakAtStart;
    out.breakAtEnd = r.values.breakAtEnd;
    changes.breakDue = out.breakAtStart != 0 || out.breakAtEnd != 0;

    switch (r.modes[FIELD_FONT_PART]) {
    case MODE_BASE:
        copyFontPart(base, out);
        changes.fontChanged = true;
        break;
    case MODE_COMPUTE:
        // computeFontPart leaves this field alone, so it is carried over here; the other two cases
        // get it from copyFontPart.
        out.value = parent.value;
        computeFontPart(base, parent, r, out);
        changes.fontChanged = true;
        break;
    default:
        copyFontPart(parent, out);
        break;
    }

    switch (r.modes[FIELD_BLOCK_PART]) {
    case MODE_BASE:
        out.block = base.block;
        changes.blockChanged = true;
        break;
    case MODE_COMPUTE: {
        BlockFormat computed;
        computeBlockPart(base.block, parent.block, r, computed);
        out.block = computed;
        changes.blockChanged = true;
        break;
    }
    default:
        out.block = parent.block;
        break;
    }
    out.pageColor = pick(r.modes[FIELD_PAGE_COLOR], parent.pageColor, r.values.pageColor, base.pageColor);
    // The flag marks a background given by the element's own attributes. It would otherwise arrive
    // with the parent's flags, so it is cleared here and set again in applyBlockAttributes.
    out.block.flags &= uint8_t(~BLOCK_OWN_BACKGROUND);
}

// ---- attributes ----

namespace {

// Only values that scan count: a stored frame keeps nothing else of an
// attribute that is not text-valued, and restored styles must match.
bool scanned(TokenSource& source, uint16_t id, int32_t& value) { return source.attributeValue(id, value); }

bool present(TokenSource& source, uint16_t id)
{
    int32_t value = 0;
    return source.attributeValue(id, value);
}

// Links outlive the token whose attribute text may view the document's
// block: they keep their own bytes.
foundation::ByteString ownedCopy(const foundation::ByteString& text)
{
    foundation::ByteString copy;
    if (!text.isEmpty())
        copy.appendBytes(text.data(), text.length());
    return copy;
}

// The font-name table entry of a FACE list's first name, compared without
// regard to case.
bool findFontFace(const ViewSettings& settings, const foundation::ByteString& faces, uint8_t& index)
{
    if (!settings.fontNames)
        return false;
    // Just the first name counts; the alternatives after the comma are not tried. A list such as
    // "Arial, Helvetica" looks for "arial".
    foundation::ByteString first = faces;
    uint32_t comma = 0;
    if (first.findChar(',', &comma))
        first.assignSubstring(faces, 0, comma);
    first.trim(true, true);
    if (first.isEmpty())
        return false;
    // Folds A-Z only, so the comparison does not depend on the locale and other bytes must match
    // exactly.
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
        return s;
    };
    const std::string wanted = lower(std::string(first.view()));
    // The limit keeps the index within its byte. A missing entry 0 is skipped, but the first gap
    // after it ends the table, so later entries would not be found.
    for (uint32_t i = 0; i < 256; ++i) {
        bool bitmap = false;
        std::string name;
        if (!settings.fontNames->fontEntry(i, bitmap, name)) {
            if (i > 0)
                break;
            continue;
        }
        if (lower(name) == wanted) {
            index = uint8_t(i);
            return true;
        }
    }
    return false;
}

// The link an A element makes, or null when it names no target.
RefPtr<LinkValue> anchorLink(TokenSource& source, const ViewSettings& settings)
{
    const int32_t origin = settings.generatedPage ? foundation::LINK_FROM_GENERATED : foundation::LINK_FROM_CONTENT;
    RefPtr<LinkValue> link;
    // -1 means no usable position. hasFilepos then tells a position that scanned as -1 from an
    // attribute that did not scan, which decides how strictly HREF is treated below.
    int32_t filepos = -1;
    const bool hasFilepos = scanned(source, ATTR_FILEPOS, filepos);
    foundation::ByteString text;
    // A real position wins over HREF, which is then not read for the target.
    if (filepos != -1) {
        link = new LinkValue(foundation::LINK_POSITION, origin);
        link->position = filepos;
    } else if (source.attributeText(ATTR_HREF, text)) {
        Location location;
        // With an unresolved position only a link to an internal page stays.
        if (!hasFilepos || (location.parseText(text) && location.isInternal())) {
            link = new LinkValue(foundation::LINK_TEXT, origin);
            link->target = ownedCopy(text);
        }
    }
    // Read last, so a script replaces whichever link was made above; it also makes a link of an
    // element with neither position nor HREF.
    if (source.attributeText(ATTR_ONCLICK, text)) {
        link = new LinkValue(foundation::LINK_SCRIPT, origin);
        link->target = ownedCopy(text);
    }
    return link;
}

void applyInlineAttributes(TokenSource& source, uint16_t tag, const ViewSettings& settings, ElementStyle& out,
                           StyleChanges& changes)
{
    int32_t v = 0;
    // Kept in its own variable because v is reused, and because a link takes the settings' link
    // colour only when the element gives no colour itself.
    const bool hasColor = scanned(source, ATTR_COLOR, v);
    if (hasColor) {
        out.textColor.value = uint32_t(v);
        changes.fontChanged = true;
    }
    if (tag == TAG_A) {
        // Assigned even when null: an A without a target ends the link inherited from an outer
        // element.
        out.link = anchorLink(source, settings);
        if (out.link) {
            if (!hasColor)
                out.textColor = settings.linkColor;
            // The tag id serves as an attribute id here. When it scans, no underline is added,
            // though one inherited from the parent remains.
            if (!present(source, TAG_KTQ_NU))
                out.font.flags |= foundation::FONT_UNDERLINE;
        }
        changes.fontChanged = true;
    } else if (tag == TAG_FONT) {
        foundation::ByteString faces;
        uint8_t index = 0;
        if (source.attributeText(ATTR_FACE, faces) && findFontFace(settings, faces, index)) {
            out.font.fontIndex = index;
            changes.fontChanged = true;
        }
        if (scanned(source, ATTR_SIZE, v)) {
            if (v & VALUE_RELATIVE) {
                // Counts from the inherited size, so nested relative sizes add up: +1 twice gives
                // +6. lengthNumber strips the relative marker before the multiplication.
                out.font.size = clamp8(out.font.size + 3 * lengthNumber(uint32_t(v)));
                changes.fontChanged = true;
            } else if (v >= 1 && v <= 7) {
                // Size 3 is the neutral one: 1 gives -6, 3 gives 0 and 7 gives 12. Unlike a
                // relative size this replaces the inherited offset; numbers outside 1 to 7 are
                // ignored.
                out.font.size = int8_t(3 * v - 9);
                changes.fontChanged = true;
            }
        }
    }
    if (scanned(source, ATTR_BGCOLOR, v)) {
        out.background.value = uint32_t(v);
        changes.fontChanged = true;
    }
}

void applyBlockAttributes(TokenSource& source, uint16_t tag, const ViewSettings& settings, const ElementStyle& parent,
                          ElementStyle& out, StyleChanges& changes)
{
    int32_t v = 0;
    BlockFormat& b = out.block;
    // WIDTH sets the first-line indent and HEIGHT the top margin. Both are stored in encoded form,
    // unit and marker bits included, to be resolved later.
    if (scanned(source, ATTR_WIDTH, v))
        b.firstLineIndent = uint32_t(v);
    if (scanned(source, ATTR_HEIGHT, v)) {
        b.topMargin = uint32_t(v);
        if (tag == TAG_BR) {
            out.breakAtStart = 2;
            b.bottomMargin = 0;
        }
    } else if (tag == TAG_P) {
        // A plain 6 has no unit bits and so means 6 pixels. It replaces the base margin the rule
        // chose, and applies just when the P gives no scanned HEIGHT.
        b.topMargin = 6;
    }
    if (out.displayKind == DISPLAY_BLOCK) {
        if (scanned(source, ATTR_ALIGN, v))
            b.alignment = v;
        if (scanned(source, ATTR_BGCOLOR, v)) {
            b.background.value = uint32_t(v);
            // A colour equal to the parent block's is stored but not marked as the element's own.
            if (b.background.value != parent.block.background.value)
                b.flags |= BLOCK_OWN_BACKGROUND;
        }
        if (scanned(source, ATTR_BORDER, v) && v != 0) {
            b.flags |= BLOCK_BOXED | BLOCK_OWN_BACKGROUND;
            if (scanned(source, ATTR_BORDERCOLOR, v))
                b.border.value = uint32_t(v);
            else
                b.border.value = (b.background.value & 0x00FEFEFE) >> 1;
        }
    }
    // The marker survives only on a P that is not centred; elsewhere the indent becomes 0. This
    // must follow the reading of WIDTH and ALIGN, as it depends on both results.
    if ((b.firstLineIndent & LENGTH_NOT_GIVEN) && (b.alignment == ALIGN_CENTER || tag != TAG_P))
        b.firstLineIndent = 0;
    // Runs last so that these breaks replace the ones from the rules, which are 3 before both HR
    // and H1.
    if (settings.rulesFlag) {
        if (tag == TAG_HR)
            out.breakAtStart = out.breakAtEnd = 1;
        else if (tag == TAG_H1)
            out.breakAtStart = 1;
    }
    changes.blockChanged = true;
}

} // namespace

// Call this once per start tag: for an LI the rule advances the parent's list counter, so
// computing the same tag twice would skip a number.
bool computeElementStyle(TokenSource& source, const ViewSettings& settings, ElementStyle& parent, ElementStyle& out,
                         StyleChanges& changes)
{
    changes = StyleChanges();
    uint8_t isEnd = 0, selfClosing = 0;
    const uint16_t tag = source.currentTag(isEnd, selfClosing);
    const TagStyleRule* r = findTagStyle(tag);
    if (!r) {
        out = parent;
        return false;
    }
    applyTagStyle(settings.baseStyle, parent, *r, out, changes);
    int32_t v = 0;
    switch (out.displayKind) {
    case DISPLAY_INLINE:
        applyInlineAttributes(source, tag, settings, out, changes);
        break;
    case DISPLAY_BLOCK:
    case DISPLAY_BREAK:
        applyBlockAttributes(source, tag, settings, parent, out, changes);
        break;
    case DISPLAY_TABLE_ROW:
    case DISPLAY_TABLE_CELL:
        if (scanned(source, ATTR_ALIGN, v)) {
            out.block.alignment = v;
            changes.blockChanged = true;
        }
        // Rows and cells share the BGCOLOR handling of sections: the colour goes to the page
        // colour, not to the block background that applyBlockAttributes would set.
        [[fallthrough]];
    case DISPLAY_SECTION:
        if (scanned(source, ATTR_BGCOLOR, v)) {
            out.pageColor = v;
            changes.pageColourChanged = true;
        }
        break;
    // Tables end up here, so apart from a title on a link their attributes do not affect this
    // style.
    default:
        break;
    }
    foundation::ByteString title;
    if (out.link && source.attributeText(TAG_TITLE, title)) {
        // An element inside an A shares the parent's link object. Writing the title into it would
        // change the enclosing element's link too, so it is cloned first; an A with its own new
        // link is written directly.
        if (out.link.get() == parent.link.get())
            out.link = new LinkValue(*parent.link);
        out.link->title = ownedCopy(title);
    }
    return true;
}

// ---- table boxes ----

void BoxStyle::setEdges(uint8_t style, uint16_t width, Color colour)
{
    for (BoxEdge& e : edges) {
        e.border = colour;
        // Width and style share 16 bits, so a width up to 4095 fits. Width 3 with style 1 is
        // stored as 0x31.
        e.widthAndStyle = uint16_t(width << 4 | (style & 0xF));
    }
}

void BoxStyle::setPaddings(uint32_t length)
{
    for (BoxEdge& e : edges)
        e.padding = length;
}

void BoxStyle::setMargins(uint32_t length)
{
    for (BoxEdge& e : edges)
        e.margin = length;
}

// Colour and vertical alignment already set here are kept. Paddings and margins take no part in
// the merge.
void BoxStyle::mergeBox(const BoxStyle& other, uint8_t edgeMask)
{
    if (background.isNone())
        background = other.background;
    if (verticalAlign == VALIGN_NOT_GIVEN)
        verticalAlign = other.verticalAlign;
    for (int i = 0; i < 4; ++i) {
        // width << 4 | style orders by width, then by style.
        if ((edgeMask & (1u << i)) && other.edges[i].widthAndStyle > edges[i].widthAndStyle) {
            edges[i].border = other.edges[i].border;
            edges[i].widthAndStyle = other.edges[i].widthAndStyle;
        }
    }
}

void BoxStyle::replaceUngivenPaddings(uint32_t length)
{
    for (BoxEdge& e : edges)
        if (e.padding & LENGTH_NOT_GIVEN)
            e.padding = length;
}

} // namespace engine
