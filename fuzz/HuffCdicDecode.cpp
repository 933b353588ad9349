// Fuzz target of the HUFF/CDIC decoder. Input: a count byte (1-4 dictionary
// records), then for the HUFF record and each CDIC record a big-endian u16
// length and its bytes; what is left is a text record, decoded into a
// record-sized buffer and once more into a tiny one.
#include "foundation/Endian.h"
#include "reader/engine/HuffCdic.h"

#include <cstdint>
#include <span>
#include <vector>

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
    if (!decoder.load(records))
        return 0;
    std::vector<uint8_t> text(data + at, data + size);
    std::vector<uint8_t> out(4096 + 16);
    decoder.decode(text.data(), uint32_t(text.size()), out.data(), uint32_t(out.size()));
    uint8_t tiny[3];
    decoder.decode(text.data(), uint32_t(text.size()), tiny, sizeof tiny);
    return 0;
}
