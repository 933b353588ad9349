// What the layout step makes of the tags that leave an object or a box:
// HR a rule, IMG a picture (both as inline object items with their sizes,
// margins and alignment) and TABLE, TR, TD and TH their table boxes with the
// attributes they share (background, border, requested sizes, alignment).
#pragma once

#include "reader/engine/page/DisplayListItems.h"

#include <cstdint>

namespace engine {

class DocumentLibrary;
class ElementStack;
class LibraryDocument;
class TokenSource;
struct PageBackground;

constexpr int32_t MAX_COLUMN_SPAN = 1000;
constexpr int32_t MAX_ROW_SPAN = 65534;
// Border widths are kept in sixteenths of a pixel in 12 bits.
constexpr uint32_t MAX_BORDER_SIXTEENTHS = 0xFFF;

// value * to / from without overflow, for sizes kept in proportion; the value
// itself when from is not positive.
int32_t scaled(int32_t value, int32_t to, int32_t from);

// The rule of the source's HR tag: COLOR and WIDTH applied, middle aligned.
bool makeRuleItem(TokenSource& source, int32_t fontSize, InlineObjectItem& item);
// The picture of the source's IMG tag, from the document's records or by
// location relative to the document; false (no item) when it cannot be read.
bool makePictureItem(TokenSource& source, DocumentLibrary* library, LibraryDocument* document, int32_t fontSize,
                     InlineObjectItem& item);
// What a page's background is painted from: the internal page id and text
// of the document's location (-1 for any other document) and the picture a
// BACKGROUND of the BODY open at the page start names.
PageBackground pageBackground(const ElementStack& atStart, DocumentLibrary* library, LibraryDocument* document);
// The vertical alignment of a picture from ALIGN (left and right: middle),
// else VALIGN, else the baseline, where DESCENT lowers it.
void pictureAlignment(TokenSource& source, InlineObjectItem& item);
// The size, margins and flags of an object item from WIDTH, HEIGHT, BORDER,
// HSPACE and VSPACE against the object's natural size: never larger than
// that size. The vertical margin is kept as the item's top offset.
void sizeObjectItem(TokenSource& source, int32_t fontSize, InlineObjectItem& item);

// Background, border colour and width, requested width and height and the
// vertical alignment shared by the table boxes; paddings and margins not
// given. The requested sizes are lengths, not given when absent.
void readTableAttributes(TokenSource& source, BoxStyle& format, uint32_t& requestedWidth, uint32_t& requestedHeight);
TableBox makeTableBox(TokenSource& source);
TableRowBox makeTableRowBox(TokenSource& source);
TableCellBox makeTableCellBox(TokenSource& source);

} // namespace engine
