/*
 * Turns the attributes of the current tag into layout items: inline objects for rules and
 * pictures, and boxes for tables, rows and cells. Rules and pictures first get their object and
 * then pass through the same sizing, which fits the requested size to the object's natural one.
 * The three table boxes share one attribute reader and add their own spans or padding. Attributes
 * that are absent or out of range fall back to defaults or are clamped, so bad values in the
 * markup do not stop the layout.
 */
#include "reader/engine/layout/StepObjects.h"

#include "reader/engine/markup/AttributeValue.h"
#include "reader/engine/ElementStack.h"
#include "reader/engine/PictureObject.h"
#include "reader/engine/RuleObject.h"
#include "reader/engine/markup/TagTable.h"
#include "reader/engine/markup/TokenSource.h"
#include "reader/engine/library/LibraryDocument.h"
#include "reader/engine/page/PagePainting.h"

#include <algorithm>

namespace engine {

namespace {

// A requested size in pixels; percentages have nothing to refer to here and
// count as not given.
bool pixelSize(TokenSource& source, uint16_t id, int32_t fontSize, int32_t& out)
{
    int32_t value = 0;
    if (!source.attributeValue(id, value))
        return false;
    // The unit is held in bits of the value itself, so it is tested before the length is resolved.
    // On false, out is left as it was.
    if ((uint32_t(value) & uint32_t(LENGTH_UNIT_MASK)) == uint32_t(LENGTH_UNIT_PERCENT))
        return false;
    out = std::max(0, resolveLength(uint32_t(value), fontSize, 0));
    return true;
}

constexpr int32_t MAX_PADDING = 0xFFFF;

// Returns the value with its unit bits untouched, so unlike in pixelSize a percentage survives for
// the table layout to resolve.
uint32_t lengthOrNotGiven(TokenSource& source, uint16_t id)
{
    int32_t value = 0;
    return source.attributeValue(id, value) ? uint32_t(value) : LENGTH_NOT_GIVEN;
}

// An absent, zero or negative span counts as 1, and a larger one is cut to cap: a COLSPAN of 5000
// becomes 1000.
int32_t span(TokenSource& source, uint16_t id, int32_t cap)
{
    int32_t value = 0;
    if (!source.attributeValue(id, value) || value <= 0)
        return 1;
    return std::min(value, cap);
}

} // namespace

void sizeObjectItem(TokenSource& source, int32_t fontSize, InlineObjectItem& item)
{
    // Without an object the natural size stays 0 by 0.
    foundation::Size natural{0, 0};
    bool skipWhenEmpty = false, keepAspect = false;
    if (item.object)
        item.object->naturalSize(natural, skipWhenEmpty, keepAspect);
    const int32_t w = natural.width, h = natural.height;
    int32_t wanted = 0, wantedHeight = 0;
    const bool widthGiven = pixelSize(source, ATTR_WIDTH, fontSize, wanted);
    bool heightGiven = pixelSize(source, ATTR_HEIGHT, fontSize, wantedHeight);
    // A height above the natural one is dropped altogether rather than cut down, so that WIDTH can
    // still decide the size when the proportions are kept.
    if (heightGiven && wantedHeight > h)
        heightGiven = false;
    int32_t width = w, height = h;
    // Without fixed proportions each side shrinks on its own. With them HEIGHT wins over WIDTH and
    // the other side follows: a 400 by 200 object becomes 200 by 100 for HEIGHT 100, and 100 by 50
    // for WIDTH 100. A WIDTH above 400 changes nothing.
    if (!keepAspect) {
        height = heightGiven ? wantedHeight : h;
        width = (!widthGiven || w < wanted) ? w : wanted;
    } else if (heightGiven) {
        height = wantedHeight;
        width = scaled(w, wantedHeight, h);
    } else if (widthGiven && w >= wanted) {
        width = wanted;
        height = scaled(wanted, h, w);
    }
    // BORDER only decides the margins to begin with: 0 gives none, while any other value, or none
    // at all, gives 1 pixel. HSPACE and VSPACE then take precedence, and negative margins end as
    // 0.
    int32_t border = 1;
    if (source.attributeValue(ATTR_BORDER, border) && border == 0)
        border = 0;
    else
        border = 1;
    int32_t horizontal = border, vertical = border;
    source.attributeValue(ATTR_HSPACE, horizontal);
    source.attributeValue(ATTR_VSPACE, vertical);
    item.width = width;
    item.height = height;
    item.horizontalMargin = std::max(0, horizontal);
    item.topOffset = std::max(0, vertical);
    item.flags = uint8_t(OBJECT_FLOWS | (skipWhenEmpty ? OBJECT_SKIP_WHEN_EMPTY : 0) |
                         (keepAspect ? OBJECT_LAYOUT_FLAG : 0));
}

bool makeRuleItem(TokenSource& source, int32_t fontSize, InlineObjectItem& item)
{
    foundation::RefPtr<RuleObject> rule(new RuleObject);
    int32_t value = 0;
    if (source.attributeValue(ATTR_COLOR, value))
        rule->setColour(foundation::Color{uint32_t(value)});
    // The rule receives WIDTH as written, with its unit, before sizeObjectItem asks for its
    // natural size; that function reads WIDTH again as pixels.
    if (source.attributeValue(ATTR_WIDTH, value))
        rule->width = uint32_t(value);
    item = InlineObjectItem();
    item.object = foundation::RefPtr<EmbeddedObject>(rule.get());
    item.verticalAlignment = OBJECT_ALIGN_MIDDLE;
    sizeObjectItem(source, fontSize, item);
    return true;
}

bool makePictureItem(TokenSource& source, DocumentLibrary* library, LibraryDocument* document, int32_t fontSize,
                     InlineObjectItem& item)
{
    // The reset comes before the alignment, which would otherwise be lost. A failed call therefore
    // still leaves item changed, without an object.
    item = InlineObjectItem();
    pictureAlignment(source, item);
    foundation::ByteString src;
    source.attributeText(ATTR_SRC, src);
    int32_t number = -1;
    if (!source.attributeValue(ATTR_RECINDEX, number))
        number = -1;
    // HIRECINDEX takes precedence over RECINDEX when both are given.
    int32_t high = 0;
    if (source.attributeValue(ATTR_HIRECINDEX, high))
        number = high;
    // A SRC beginning with BMP is never looked up as a location. Such a picture needs a record
    // number, and without one the tag yields no item.
    const bool bmp = src.length() >= 3 && src.data()[0] == 'B' && src.data()[1] == 'M' && src.data()[2] == 'P';
    foundation::RefPtr<PictureObject> picture;
    if (!bmp && number < 0) {
        if (library && src.length())
            picture = createLocationPicture(*library, src, document ? &document->location : nullptr);
    } else if (document && number >= 0) {
        picture = createDocumentPicture(*document, number);
    }
    if (!picture)
        return false;
    item.object = foundation::RefPtr<EmbeddedObject>(picture.get());
    sizeObjectItem(source, fontSize, item);
    return true;
}

PageBackground pageBackground(const ElementStack& atStart, DocumentLibrary* library, LibraryDocument* document)
{
    PageBackground background;
    // The location serves twice: an internal one is recorded for the page, and any document's
    // location is the base for a BACKGROUND address.
    const Location* base = document ? &document->location : nullptr;
    if (base && base->isInternal()) {
        background.internalPage = base->id;
        background.locationText = base->text;
    }
    // Only the frame topFrame names is examined; if it is not a BODY, the background has no
    // picture.
    const int32_t top = atStart.topFrame();
    if (!library || top < 0 || atStart.tagIdAt(top) != TAG_BODY)
        return background;
    FrameTokenSource body(atStart, top);
    foundation::ByteString src;
    if (body.attributeText(ATTR_BACKGROUND, src) && src.length()) {
        foundation::RefPtr<PictureObject> picture = createLocationPicture(*library, src, base);
        background.picture = foundation::RefPtr<EmbeddedObject>(picture.get());
    }
    return background;
}

void pictureAlignment(TokenSource& source, InlineObjectItem& item)
{
    int32_t align = 0;
    item.verticalAlignment = OBJECT_ALIGN_BASELINE;
    foundation::ByteString alignText;
    if (source.attributeText(ATTR_ALIGN, alignText)) {
        if (source.attributeValue(ATTR_ALIGN, align)) {
            item.verticalAlignment = (align == ALIGN_LEFT || align == ALIGN_RIGHT) ? OBJECT_ALIGN_MIDDLE
                                                                                   : OBJECT_ALIGN_BASELINE;
        } else if (source.attributeValue(ATTR_VALIGN, align) && align >= 0 && align <= 3) {
            item.verticalAlignment = align;
        }
    }
    // DESCENT counts only on the baseline; for other alignments baselineOffset keeps the value the
    // caller left in it.
    int32_t descent = 0;
    if (item.verticalAlignment == OBJECT_ALIGN_BASELINE && source.attributeValue(ATTR_DESCENT, descent))
        item.baselineOffset = descent;
}

void readTableAttributes(TokenSource& source, BoxStyle& format, uint32_t& requestedWidth, uint32_t& requestedHeight)
{
    format = BoxStyle();
    int32_t value = 0;
    foundation::Color border{0};
    if (source.attributeValue(ATTR_BGCOLOR, value)) {
        format.background = foundation::Color{uint32_t(value)};
        uint8_t r, g, b;
        format.background.getRgb(r, g, b);
        // The border takes half of each background component: (200, 100, 51) gives (100, 50, 25).
        border.setRgb(r / 2, g / 2, b / 2);
    }
    uint32_t sixteenths = 0;
    if (source.attributeValue(ATTR_BORDER, value) && value != 0) {
        // Widths outside 1 to 4094 count as 1 pixel, and the result is capped to fit: BORDER 2
        // gives 32 sixteenths, 300 gives 4095 instead of 4800, and 5000 gives 16.
        const uint32_t pixels = (value >= 1 && value <= 4094) ? uint32_t(value) : 1u;
        sixteenths = std::min(pixels * 16, MAX_BORDER_SIXTEENTHS);
    }
    format.setEdges(0, uint16_t(sixteenths), border);
    format.setPaddings(LENGTH_NOT_GIVEN);
    format.setMargins(LENGTH_NOT_GIVEN);
    if (source.attributeValue(ATTR_VALIGN, value))
        format.verticalAlign = value;
    requestedWidth = lengthOrNotGiven(source, ATTR_WIDTH);
    requestedHeight = lengthOrNotGiven(source, ATTR_HEIGHT);
}

TableBox makeTableBox(TokenSource& source)
{
    TableBox box;
    readTableAttributes(source, box.format, box.requestedWidth, box.requestedHeight);
    // A CELLPADDING of 70000 is kept as 65535. An absent or negative one is marked as not given,
    // with 1 in its number bits.
    int32_t padding = 0;
    // Kept within the number bits of a length.
    box.cellPadding = source.attributeValue(ATTR_CELLPADDING, padding) && padding >= 0
                          ? uint32_t(std::min(padding, MAX_PADDING))
                          : (1u | LENGTH_NOT_GIVEN);
    return box;
}

TableRowBox makeTableRowBox(TokenSource& source)
{
    TableRowBox row;
    // A row keeps no requested width, so its WIDTH is read and discarded.
    uint32_t unusedWidth = 0;
    readTableAttributes(source, row.format, unusedWidth, row.requestedHeight);
    return row;
}

TableCellBox makeTableCellBox(TokenSource& source)
{
    TableCellBox cell;
    readTableAttributes(source, cell.format, cell.requestedWidth, cell.requestedHeight);
    cell.columnSpan = span(source, ATTR_COLSPAN, MAX_COLUMN_SPAN);
    cell.rowSpan = span(source, ATTR_ROWSPAN, MAX_ROW_SPAN);
    return cell;
}

int32_t scaled(int32_t value, int32_t to, int32_t from)
{
    // The product is formed in 64 bits, as 100000 * 50000 would not fit in 32; the quotient must
    // fit again. Division drops the fraction: 10 * 1 / 3 gives 3.
    return from > 0 ? int32_t(int64_t{value} * to / from) : value;
}

} // namespace engine
