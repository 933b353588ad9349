/*
 * Takes filler texts from the given store, or from the base class when there is none.
 */
#include "reader/app/popups/DictionaryPopupList.h"

#include "foundation/text/String.h"
#include "foundation/stores/AppFiles.h"

namespace reader {

std::string DictionaryPopupList::resourceText(int32_t n)
{
    if (!store_)
        return PopupList::resourceText(n);
    foundation::String s;
    // Negative numbers are refused before the cast would make them huge.
    if (n < 0 || !store_->strings.loadString(s, uint32_t(n)) || !s.convertToAnsi())
        return {};
    return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
}

} // namespace reader
