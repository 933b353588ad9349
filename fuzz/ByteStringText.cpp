// Link, form and key texts from books and web pages pass through ByteString:
// URL decoding, number parsing, trimming and searching of arbitrary bytes.
// Encoding then decoding must give the text back.
#include "foundation/text/ByteString.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using foundation::ByteString;

namespace {

using fuzzing::check;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16))
        return 0;
    std::vector<uint8_t> copy(data, data + size); // exact bounds for the sanitizers
    const uint32_t n = static_cast<uint32_t>(copy.size());

    ByteString text(copy.data(), n);
    ByteString shared(text);
    if (text.urlEscape(false))
        check(text.length() <= n);
    check(shared.length() == n && (n == 0 || std::memcmp(shared.data(), copy.data(), n) == 0));

    ByteString original;
    original.attach(copy.data(), n);
    ByteString round(original);
    check(round.urlEscape(true));
    check(round.urlEscape(false));
    check(round.compare(copy.data(), n, false) == 0);

    uint32_t value = 0;
    int32_t signedValue = 0;
    for (uint32_t radix : {2u, 10u, 16u, 36u}) {
        original.parseUnsigned(radix, &value);
        original.parseSigned(radix, &signedValue);
    }
    ByteString number;
    uint32_t back = 0;
    check(number.appendNumber(value, 10) && number.parseUnsigned(10, &back) && back == value);

    ByteString view;
    if (n >= 2 && view.assignSubstring(original, 1, n - 2)) {
        view.trim(true, true);
        uint32_t at = 0;
        if (view.findChar(copy[0], &at))
            check(at < view.length());
        check(view.countChar(copy[0]) <= view.length());
        view.toLower();
        view.replaceChar('%', '+');
        check(original.compare(copy.data(), n, false) == 0); // the view's writes copied first
    }
    return 0;
}
