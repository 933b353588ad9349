// Fuzz target of the plain-file source: the input is written to a file in a
// private temporary folder and read back as text and as mark-up, with the
// first byte choosing the requested code page and the default one. Pages,
// byte-order marks and the conversions run on whatever the file holds. In a
// single-byte output page every page gives one byte per character, as the
// input stream counts positions in bytes.
#include "foundation/files/File.h"
#include "reader/engine/markup/MarkupParser.h"
#include "reader/engine/decode/PlainFileSource.h"
#include "reader/engine/markup/PlainTextTokenSource.h"

#include "fuzz/support/FuzzSupport.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace engine;

namespace {

void drain(TokenSource& source, size_t limit)
{
    for (size_t i = 0; i < limit; ++i) {
        source.releaseToken();
        if (source.nextToken() == TOKEN_END)
            break;
    }
    source.releaseToken();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < 1)
        return 0;
    static const int32_t PAGES[4] = {1252, 65002, 65020, 65001};
    int32_t requested = PAGES[data[0] & 3];
    int32_t defaultPage = PAGES[(data[0] >> 2) & 1 ? 3 : 0];
    uint32_t offset = (data[0] >> 4) & 3;
    {
        std::ofstream out(fuzzing::scratchPath(".htm"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), std::streamsize(size - 1));
    }
    auto* file = new foundation::File;
    if (!file->open(fuzzing::scratchPath(".htm").c_str(), 41, foundation::FILE_ATTRIBUTES_NONE)) {
        delete file;
        return 0;
    }
    PlainFileSource source;
    if (!source.open(file, std::string_view(fuzzing::scratchPath(".htm")), defaultPage, requested, true, offset, -1)) {
        delete file;
        return 0;
    }
    bool singleByte = source.codePage() == 1252 || source.codePage() == 65020;
    for (uint32_t p = 0; p < source.textLength(); p += PlainFileSource::PAGE_CHARS) {
        TextBlock b;
        if (source.readBlock(p, b, 0)) {
            if (singleByte && b.length != std::min(PlainFileSource::PAGE_CHARS, source.textLength() - p))
                abort();
            source.releaseBlock(b.key);
        }
    }
    size_t limit = 4 * size + 64;
    {
        MarkupParser parser;
        parser.attach(&source, 0);
        drain(parser, limit);
    }
    {
        PlainTextTokenSource plain;
        plain.attach(&source, 0);
        drain(plain, limit);
    }
    return 0;
}
