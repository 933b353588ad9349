// Messages of random kinds and sizes made from a seed, so that a test and
// its helper process can each make what the other must receive. Sizes run
// below and beyond the channel's ring.
#pragma once

#include "foundation/pipe/PipeFrame.h"
#include "foundation/pipe/PipeMessage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pipetest {

class Traffic {
public:
    explicit Traffic(uint32_t seed) : state_(seed * 2654435761u + 1) {}

    foundation::PipeMessage* next()
    {
        const uint32_t size = (next32() % 10) < 7 ? next32() % 300 : next32() % 100000;
        std::string bytes(size, '\0');
        if (next32() % 2 == 0) {
            auto* m = new foundation::PipeTextMessage;
            m->command = static_cast<int32_t>(next32());
            for (auto& c : bytes)
                c = static_cast<char>(next32());
            m->text.assign(bytes.data(), size, foundation::CODE_PAGE_1252);
            return m;
        }
        auto* m = new foundation::PipeFileMessage;
        m->command = static_cast<int32_t>(next32() % 8);
        m->fileKind = static_cast<int32_t>(next32() % 2);
        m->valueA = static_cast<int32_t>(next32());
        m->valueB = static_cast<int32_t>(next32());
        m->fileTime = foundation::DateTime{next32(), next32()};
        for (auto& c : bytes)
            c = static_cast<char>('!' + next32() % 94);
        m->path.assign(bytes.data(), size, foundation::CODE_PAGE_1252);
        return m;
    }

private:
    uint32_t next32()
    {
        state_ = state_ * 1103515245u + 12345u;
        return (state_ >> 8) ^ (state_ << 13);
    }
    uint32_t state_;
};

inline std::vector<uint8_t> bytesOf(foundation::PipeMessage& m)
{
    uint32_t size = 0;
    m.serialize(nullptr, size);
    std::vector<uint8_t> out(size);
    uint32_t offset = 0;
    m.serialize(out.data(), offset);
    return out;
}

// How many of the received messages are, in order, the seed's; count when
// all are and there are exactly count of them.
inline uint32_t matching(foundation::Storage<foundation::PipeMessage*>& got, uint32_t seed, uint32_t count)
{
    Traffic expected(seed);
    uint32_t i = 0;
    for (; i < got.count() && i < count; ++i) {
        foundation::PipeMessage* want = expected.next();
        const bool same = bytesOf(*want) == bytesOf(**got.get(i));
        delete want;
        if (!same)
            break;
    }
    return i == count && got.count() == count ? count : (i < count ? i : count + 1);
}

inline void destroyAll(foundation::Storage<foundation::PipeMessage*>& list)
{
    for (uint32_t i = 0; i < list.count(); ++i)
        delete *list.get(i);
    list.reset(0);
}

} // namespace pipetest
