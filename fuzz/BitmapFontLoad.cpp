// Font files come with the program but are named in the preferences, so
// any file may be opened as one: the header and glyph records must be
// checked before a face is used, and measuring and drawing must stay inside
// the records and the target buffer. The input is cut into records (a
// 16-bit length before each) of a database written to a scratch file.
#include "foundation/font/BitmapFont.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/support/FuzzSupport.h"

using namespace foundation;

namespace {

void put16(std::string& s, uint32_t v)
{
    s += char(v >> 8);
    s += char(v);
}
void put32(std::string& s, uint32_t v)
{
    put16(s, v >> 16);
    put16(s, v & 0xFFFF);
}

std::string databaseOf(const std::vector<std::string>& records)
{
    std::string out(60, '\0');
    out.replace(0, 4, "font");
    out += "FontZevo";
    out.append(8, '\0');
    put16(out, uint16_t(records.size()));
    uint32_t offset = uint32_t(out.size() + 8 * records.size() + 2);
    for (size_t i = 0; i < records.size(); ++i) {
        put32(out, offset);
        put32(out, uint32_t(i));
        offset += uint32_t(records[i].size());
    }
    out.append(2, '\0');
    for (const std::string& r : records)
        out += r;
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < 3 || size > (1u << 18))
        return 0;
    const uint8_t mode = data[0];
    std::vector<std::string> records;
    size_t pos = 1;
    while (pos + 2 <= size && records.size() < 64) {
        size_t n = size_t(data[pos]) << 8 | data[pos + 1];
        pos += 2;
        if (n > size - pos)
            n = size - pos;
        records.emplace_back(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
    }
    const std::string& path = fuzzing::scratchPath(".prc");
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        const std::string bytes = databaseOf(records);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    } else {
        return 0;
    }

    BitmapFont font;
    if (font.open(path.c_str()))
        return 0;
    static const uint8_t text[] = "Ag\x01\xFF pq";
    std::vector<uint8_t> buffer(48 * 40, 0);
    for (uint32_t face = 0; face < font.faceCount() && face < 8; ++face) {
        if (font.selectFace(face))
            continue;
        font.measure(text, sizeof text - 1);
        int32_t h = 0, a = 0;
        font.metrics(h, a);
        font.setTarget(buffer.data(), 48, int16_t(mode & 7), int16_t(40 + (mode >> 5)), 0, 40);
        if (mode & 8) {
            font.setColors(0x102030, 0xF0E0D0);
            font.buildColorMap();
        }
        font.drawText(int8_t(mode) / 4, (mode >> 4) & 7, text, sizeof text - 1, (mode & 16) != 0);
        font.drawUnderline(-5, 60, int8_t(mode));
    }
    font.selectFont(mode & 31, mode & 1, mode & 2, 8);
    return 0;
}
