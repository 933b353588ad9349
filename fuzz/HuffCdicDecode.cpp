// Fuzz target of the HUFF/CDIC decoder. Input: a count byte (1-4 dictionary
// records), then for the HUFF record and each CDIC record a big-endian u16
// length and its bytes; what is left is a text record, decoded into a
// record-sized buffer and once more into a tiny one, each time giving the
// bytes of the first version of the decoder.
#include "foundation/core/Endian.h"
#include "reader/engine/decode/HuffCdic.h"
#include "reader/engine/tests/support/ReferenceDecoders.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    size_t at = 1;
    uint32_t count = uint32_t(data[0] % 4) + 2;
    // Each record is copied so that reading past it shows under the sanitizer.
    std::vector<std::vector<uint8_t>> copies;
    for (uint32_t i = 0; i < count; ++i) {
        if (size - at < 2)
            return 0;
        size_t n = foundation::readU16BE(data + at);
        at += 2;
        if (n > size - at)
            n = size - at;
        copies.emplace_back(data + at, data + at + n);
        at += n;
    }
    std::vector<std::span<const uint8_t>> records;
    for (const auto& c : copies)
        records.emplace_back(c.data(), c.size());
    engine::HuffCdicDecoder decoder;
    engine::testing::ReferenceHuffCdic reference;
    const bool loaded = decoder.load(records);
    check(loaded == reference.load(records));
    if (!loaded)
        return 0;
    std::vector<uint8_t> text(data + at, data + size);
    for (uint32_t capacity : {uint32_t(4096 + 16), uint32_t(17), uint32_t(3)}) {
        std::vector<uint8_t> out(capacity), expected(capacity);
        const uint32_t n = decoder.decode(text.data(), uint32_t(text.size()), out.data(), capacity);
        check(n == reference.decode(text.data(), uint32_t(text.size()), expected.data(), capacity));
        check(std::equal(out.begin(), out.begin() + n, expected.begin()));
    }
    return 0;
}
