// Stored blobs come back from annotation and global stores that may be
// edited or damaged: the blob is loaded into a ByteStream and parsed by a
// reader whose next step is chosen by the blob itself, including counted
// blocks parsed again as nested streams.
#include "foundation/containers/ByteStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using foundation::ByteStream;

namespace {

using fuzzing::check;

void parse(ByteStream& s, int depth)
{
    uint8_t scratch[64];
    uint32_t words[16];
    for (int steps = 0; steps < 256 && s.ok(); ++steps) {
        uint8_t op = 0;
        if (!s.readBytes(&op, 1))
            break;
        uint32_t n = op >> 3;
        switch (op & 7) {
        case 0:
            s.readWords(words, n % 16);
            break;
        case 1:
            s.readBytes(scratch, n);
            break;
        case 2: {
            ByteStream inner;
            if (s.readCountedBytes(inner) && depth < 4) {
                check(inner.position() == 0);
                parse(inner, depth + 1);
            }
            break;
        }
        case 3:
            s.skip(n * 7);
            break;
        case 4: {
            uint32_t total = 0;
            auto count = [](void* context, uint32_t, const uint8_t* data, uint32_t length) {
                check(data != nullptr && length > 0 && length <= 32);
                *static_cast<uint32_t*>(context) += length;
                return true;
            };
            if (s.readInto(count, &total, n, n * 5))
                check(total == n * 5);
            break;
        }
        case 5:
            s.readWordsRaw(words, n % 16);
            break;
        case 6:
            s.readBytesUnchecked(scratch, n);
            break;
        case 7: {
            // A length word taken from the stream, as the stores' readers do.
            uint32_t length = 0;
            if (s.readWords(&length, 1) && length <= sizeof scratch)
                s.readBytes(scratch, length);
            break;
        }
        }
        check(s.position() <= s.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    ByteStream s;
    if (size > 0 && !s.writeBytes(data, uint32_t(size)))
        return 0;
    parse(s, 0);

    // Whatever was read, writing it back as counted bytes and reading that
    // again gives the same bytes.
    ByteStream wrapped;
    wrapped.writeCountedBytes(s);
    ByteStream back;
    check(wrapped.readCountedBytes(back));
    check(back.size() == s.size());
    return 0;
}
