// The panel's saved place is little-endian, unlike the reader's other
// stored data: that is the layout the history has always kept for it.
#include "reader/app/view/IndexViewState.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/text/CodePage.h"
#include "foundation/core/Endian.h"
#include "platform/system/Text.h"

#include <cstring>

namespace reader {

namespace {

// Writes and reads the index panel's place as a fixed header of six 4-byte fields, led by this
// mark and followed by the raw text bytes. The two functions must agree on the field offsets.
constexpr uint8_t MAGIC[4] = {'I', 'N', 'D', 'X'};

} // namespace

bool isKnownTextCodePage(int32_t codePage)
{
    switch (codePage) {
    case foundation::CODE_PAGE_1252:
    case foundation::CODE_PAGE_ASCII7:
    case foundation::CODE_PAGE_UTF8:
    case foundation::CODE_PAGE_UTF16:
    case foundation::CODE_PAGE_BOOK:
        return true;
    default:
        // Zero, negative and over 16-bit numbers are refused before the platform is asked.
        return codePage > 0 && codePage < 65536 && platform::isValidCodePage(uint32_t(codePage));
    }
}

bool writeIndexViewPlace(const IndexViewPlace& place, foundation::ByteStream& out)
{
    uint8_t header[INDEX_VIEW_STATE_HEADER];
    std::memcpy(header, MAGIC, 4);
    foundation::writeU32LE(header + 4, uint32_t(place.codePage));
    foundation::writeU32LE(header + 8, uint32_t(place.text.size()));
    // No selection, -1, is stored as all bits set and comes back as -1 through the cast in the
    // reader.
    foundation::writeU32LE(header + 12, uint32_t(place.selected));
    foundation::writeU32LE(header + 16, place.top.sub);
    foundation::writeU32LE(header + 20, place.top.entry);
    // Padding keeps the size a multiple of 4, which plausibleBlob demands: a 5-byte text gets 3
    // bytes more.
    return out.writeBytes(header, sizeof header) &&
           (place.text.empty() || out.writeBytes(place.text.data(), uint32_t(place.text.size()))) && out.alignTo(4);
}

bool readIndexViewPlace(foundation::ByteStream& in, int32_t rowLimit, IndexViewPlace& out)
{
    uint8_t header[INDEX_VIEW_STATE_HEADER];
    if (in.remaining() < sizeof header || !in.readBytes(header, sizeof header) || std::memcmp(header, MAGIC, 4) != 0)
        return false;
    const int32_t codePage = int32_t(foundation::readU32LE(header + 4));
    const uint32_t length = foundation::readU32LE(header + 8);
    const int32_t selected = int32_t(foundation::readU32LE(header + 12));
    // The length is checked before the text is resized, so a damaged one cannot cause a huge
    // allocation. With 26 rows, selections from -1 to 25 pass.
    if (length > in.remaining() || !isKnownTextCodePage(codePage) || selected < -1 ||
        (selected >= 0 && selected >= rowLimit))
        return false;
    IndexViewPlace place;
    place.codePage = codePage;
    place.selected = selected;
    place.top = {foundation::readU32LE(header + 16), foundation::readU32LE(header + 20)};
    place.text.resize(length);
    if (length && !in.readBytes(place.text.data(), length))
        return false;
    // Assigned last, so a failed read leaves out unchanged.
    out = std::move(place);
    return true;
}

} // namespace reader
