// Trail-byte counts of the multi-byte code pages the books use.
#include "foundation/text/LeadByteTable.h"

namespace foundation {

// Packs the number of trail bytes of each byte value into two bits, with setCodePage clearing the
// table before it sets the page's lead ranges.
void LeadByteTable::setRange(int first, int last, int trail)
{
    for (int b = first; b <= last; ++b) {
        int shift = (b & 3) * 2;
        // For b = 0x81 the index is 32 and the shift 2, so the count lands in bits 2 and 3; the
        // mask removes the old count and keeps the three neighbours.
        counts_[b >> 2] = static_cast<uint8_t>((counts_[b >> 2] & ~(3 << shift)) | (trail << shift));
    }
}

void LeadByteTable::setCodePage(int32_t codePage)
{
    codePage_ = codePage;
    for (auto& c : counts_)
        c = 0;
    switch (codePage) {
    case 932:
        setRange(0x81, 0x9F, 1);
        setRange(0xE0, 0xFC, 1);
        break;
    case 936:
        setRange(0xA1, 0xFE, 1);
        break;
    case 950:
        setRange(0x81, 0xFE, 1);
        break;
    case 65001:
        setRange(0xC0, 0xDF, 1);
        setRange(0xE0, 0xEF, 2);
        setRange(0xF0, 0xFE, 3);
        break;
    default:
        break;
    }
}

} // namespace foundation
