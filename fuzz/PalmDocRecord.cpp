// Fuzz target of the writer's PalmDOC code: the input decoded as a record
// must stop inside its buffers and agree with the reader's decoder, which
// agrees with its first version at every capacity near the end; the
// input compressed must decode back to itself with both decoders.
#include "feedloom/pipeline/PalmDocCompression.h"
#include "reader/engine/decode/PalmDoc.h"
#include "reader/engine/tests/support/ReferenceDecoders.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using fuzzing::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    feedloom::RecordBuffer record;
    record.assign(data, uint32_t(size));
    const uint32_t decoded = feedloom::palmDocExpand(record);
    std::vector<uint8_t> reference(size * 5 + 6000);
    const uint32_t referenceLength =
        engine::palmDocDecode(data, uint32_t(size), reference.data(), uint32_t(reference.size()));
    check(decoded == referenceLength);
    check(decoded == 0 || std::memcmp(record.data(), reference.data(), decoded) == 0);
    for (uint32_t cut = 0; cut <= 20 && cut <= referenceLength; ++cut) {
        const uint32_t capacity = referenceLength - cut;
        std::vector<uint8_t> first(capacity + 1);
        const uint32_t n = engine::testing::referencePalmDocDecode(data, uint32_t(size), first.data(), capacity);
        // Exactly the capacity, so that a write past it shows.
        std::vector<uint8_t> exact(capacity);
        check(n == engine::palmDocDecode(data, uint32_t(size), exact.data(), capacity));
        check(n == 0 || std::memcmp(first.data(), exact.data(), n) == 0);
    }

    feedloom::RecordBuffer packed;
    packed.assign(data, uint32_t(size));
    feedloom::palmDocCompress(packed);
    check(packed.length() <= size * 2);
    std::vector<uint8_t> back(size + 16);
    check(engine::palmDocDecode(packed.data(), packed.length(), back.data(), uint32_t(back.size())) == size);
    check(size == 0 || std::memcmp(back.data(), data, size) == 0);
    feedloom::palmDocExpand(packed);
    check(packed.bytes == std::vector<uint8_t>(data, data + size));
    return 0;
}
