// The inflater against zlib's compressor and against its own first
// version: streams of every block kind and of matches at every kind of
// distance (runs, short patterns, far repeats, more than the output buffer
// holds), cut into chunks of many sizes and read in pieces of many sizes,
// give back the bytes compressed; damaged streams give the same bytes,
// chunks asked for and texts as the first version.
#include "feedloom/core/Inflater.h"

#include "feedloom/core/tests/support/InflateRun.h"
#include "feedloom/core/tests/support/ReferenceInflater.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <zlib.h>

namespace feedloom {
namespace {

using feedloomtest::cutIntoChunks;
using feedloomtest::inflateInPieces;
using feedloomtest::InflateRun;
using feedloomtest::ReferenceInflater;

std::string compress(const std::string& data, int level, int strategy)
{
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 9, strategy), Z_OK);
    std::string out(deflateBound(&z, uLong(data.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Contents that make the compressor use each way of copying a match.
struct Content {
    const char* name;
    std::string bytes;
};

std::vector<Content> contents()
{
    std::mt19937 random(11);
    auto noise = [&](size_t n) {
        std::string s(n, '\0');
        for (char& c : s)
            c = char(random());
        return s;
    };
    std::vector<Content> list;
    {
        std::string s;
        for (int run = 1; s.size() < 20000; run = run * 3 % 1000 + 1)
            s += std::string(size_t(run), char('a' + run % 26)) + noise(3);
        list.push_back({"runs of one byte up to the longest match", s});
    }
    {
        std::string s;
        for (size_t period = 2; period <= 17; ++period)
            for (size_t length : {3, 7, 8, 9, 15, 16, 17, 40, 258, 600}) {
                const std::string pattern = noise(period);
                for (size_t i = 0; i < length + period; ++i)
                    s += pattern[i % period];
                s += noise(5);
            }
        list.push_back({"patterns of 2 to 17 bytes repeated", s});
    }
    {
        // Each piece comes back 32768 bytes later, as far as a match reaches.
        const std::string first = noise(32768);
        list.push_back({"repeats 32768 bytes back", first + first.substr(0, 5000) + noise(100)});
    }
    list.push_back({"noise", noise(70000)});
    {
        // More than the buffer holds: the window slides, repeatedly.
        std::string s;
        const char* words[] = {"page ", "book ", "the ", "reader ", "of ", "a ", "chapter ", "\n"};
        while (s.size() < 400000) {
            s += words[random() % 8];
            if (random() % 50 == 0)
                s += noise(40);
        }
        list.push_back({"400 KB of words and noise", s});
    }
    {
        // Rows of a picture, filter byte in front: what the decoder reads.
        std::string s;
        for (int y = 0; y < 40; ++y) {
            s += char(y % 5);
            for (int x = 0; x < 1500; ++x)
                s += {char(x * 3 / 7 + y), char(y * 2), char((x / 31 + y / 17) % 2 ? 200 : 30)};
        }
        list.push_back({"picture rows", s});
    }
    return list;
}

struct Mode {
    const char* name;
    int level, strategy;
};
constexpr Mode MODES[] = {{"stored", 0, Z_DEFAULT_STRATEGY},  {"fastest", 1, Z_DEFAULT_STRATEGY},
                          {"default", 6, Z_DEFAULT_STRATEGY}, {"best", 9, Z_DEFAULT_STRATEGY},
                          {"fixed codes", 9, Z_FIXED},        {"runs only", 9, Z_RLE},
                          {"no matches", 9, Z_HUFFMAN_ONLY}};

struct Pieces {
    const char* name;
    std::vector<size_t> sizes;
};
const std::vector<Pieces> CHUNKINGS = {{"one chunk", {size_t(1) << 30}},
                                       {"chunks of 8192", {8192}},
                                       {"chunks of 1", {1}},
                                       {"chunks of 7, 0 and 13", {7, 0, 13}}};
const std::vector<Pieces> READS = {{"one read", {size_t(1) << 30}},
                                   {"rows of 4501", {4501}},
                                   {"reads of 1, 2 and 3", {1, 2, 3}},
                                   {"reads of 100000", {100000}}};

TEST(InflaterTest, GivesBackWhatZlibCompressedAsTheFirstVersionDoes)
{
    for (const Content& content : contents()) {
        for (const Mode& mode : MODES) {
            const std::string stream = compress(content.bytes, mode.level, mode.strategy);
            for (const Pieces& chunking : CHUNKINGS) {
                // A byte a chunk of the longest contents is slow and adds nothing.
                if (chunking.sizes[0] == 1 && content.bytes.size() > 100000)
                    continue;
                const std::vector<std::string> chunks = cutIntoChunks(stream, chunking.sizes);
                for (const Pieces& reads : READS) {
                    SCOPED_TRACE(std::string(content.name) + ", " + mode.name + ", " + chunking.name + ", " + reads.name);
                    const InflateRun run = inflateInPieces<Inflater>(chunks, content.bytes.size(), reads.sizes);
                    ASSERT_EQ(run.error, "");
                    ASSERT_TRUE(run.output == content.bytes);
                    ASSERT_TRUE(run == inflateInPieces<ReferenceInflater>(chunks, content.bytes.size(), reads.sizes));
                }
            }
        }
    }
}

// A damaged stream may fail anywhere, or decode to other bytes: whatever
// the first version did, read by read, is what must happen.
TEST(InflaterTest, DamagedStreamsEndAsTheFirstVersionEnds)
{
    const std::vector<Content> all = contents();
    std::mt19937 random(5);
    for (const Content& content : {all[1], Content{all[5].name, all[5].bytes.substr(0, 40000)}}) {
        for (const Mode& mode : MODES) {
            const std::string stream = compress(content.bytes, mode.level, mode.strategy);
            for (int damage = 0; damage < 16; ++damage) {
                std::string bad = stream;
                const size_t at = 2 + random() % (bad.size() - 2);
                if (damage % 4 == 3)
                    bad.resize(at); // cut short
                else
                    bad[at] = char(bad[at] ^ (1 << (random() % 8)));
                // One byte more or less asked for than the stream holds, too.
                const size_t total = content.bytes.size() + size_t(damage % 3) - 1;
                for (const Pieces& chunking : {CHUNKINGS[0], CHUNKINGS[3]}) {
                    const std::vector<std::string> chunks = cutIntoChunks(bad, chunking.sizes);
                    for (const Pieces& reads : READS) {
                        SCOPED_TRACE(std::string(content.name) + ", " + mode.name + ", byte " + std::to_string(at) +
                                     ", " + chunking.name + ", " + reads.name);
                        const InflateRun run = inflateInPieces<Inflater>(chunks, total, reads.sizes);
                        const InflateRun reference = inflateInPieces<ReferenceInflater>(chunks, total, reads.sizes);
                        ASSERT_EQ(run.error, reference.error);
                        ASSERT_EQ(run.chunksAfterRead, reference.chunksAfterRead);
                        ASSERT_TRUE(run.output == reference.output);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace feedloom
