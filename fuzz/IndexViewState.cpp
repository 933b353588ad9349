// The index panel's saved place as it comes back from the history. The
// first byte picks how many rows the panel shows; the rest is the place. An
// accepted place holds a text of the code page it names (as the panel reads
// it back) and writes back to the same bytes up to its padding.
#include "reader/app/view/IndexViewState.h"

#include "foundation/containers/ByteStream.h"
#include "foundation/text/String.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const int32_t rows = data[0] % 32;
    foundation::ByteStream in;
    if (size > 1 && !in.writeBytes(data + 1, uint32_t(size - 1)))
        return 0;
    in.setPosition(0);
    reader::IndexViewPlace place;
    if (!reader::readIndexViewPlace(in, rows, place))
        return 0;
    fuzzing::check(place.selected >= -1 && place.selected < rows);
    fuzzing::check(reader::isKnownTextCodePage(place.codePage));

    foundation::String text;
    text.assign(place.text.data(), uint32_t(place.text.size()), place.codePage);
    text.convertToAnsi();

    foundation::ByteStream out;
    fuzzing::check(reader::writeIndexViewPlace(place, out));
    fuzzing::check(out.size() % 4 == 0 && out.size() >= reader::INDEX_VIEW_STATE_HEADER + place.text.size());
    std::vector<uint8_t> written(out.size());
    out.setPosition(0);
    fuzzing::check(out.readBytes(written.data(), uint32_t(written.size())));
    const size_t used = reader::INDEX_VIEW_STATE_HEADER + place.text.size();
    for (size_t i = 0; i < used; ++i)
        fuzzing::check(written[i] == data[1 + i]);
    return 0;
}
