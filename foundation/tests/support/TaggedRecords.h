// Test-side layout of tagged records and an independent reader of database
// files, so that what the stores write is checked against bytes that the
// code under test did not make.
#pragma once

#include "foundation/text/String.h"
#include "support/PdbImage.h"

#include <cstdint>
#include <string>
#include <vector>

namespace foundationtest {

// A path or text as a String in the ANSI code page, and a String's bytes.
inline foundation::String ansiPath(const std::string& p)
{
    foundation::String s;
    s.assign(p.data(), uint32_t(p.size()), foundation::ansiCodePage());
    return s;
}

inline std::string textOf(const foundation::String& s)
{
    return std::string(reinterpret_cast<const char*>(s.data()), s.byteLength());
}

inline std::string be32(uint32_t v)
{
    std::string s;
    PdbImage::put32(s, v);
    return s;
}

inline std::string be16(uint32_t v)
{
    std::string s;
    PdbImage::put16(s, v);
    return s;
}

// tag, big-endian length, data, zero padding to 4.
inline std::string tagged(const std::string& tag, const std::string& data)
{
    std::string r = tag.substr(0, 4) + be32(uint32_t(data.size())) + data;
    r.append((4 - r.size() % 4) % 4, '\0');
    return r;
}

// Big-endian words.
inline std::string words(std::initializer_list<uint32_t> values)
{
    std::string s;
    for (uint32_t v : values)
        s += be32(v);
    return s;
}

inline uint32_t get32(const std::string& s, size_t at)
{
    if (at + 4 > s.size())
        return 0xDEADBEEF;
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
           uint8_t(s[at + 3]);
}

struct FileRecord {
    std::string bytes;
    uint32_t uniqueId = 0;
    std::string tag() const { return bytes.substr(0, 4); }
    uint32_t length() const { return get32(bytes, 4); }
    // Data field at offset.
    uint32_t field(uint32_t offset) const { return get32(bytes, 8 + offset); }
};

struct FileImage {
    std::string name;
    std::string type;
    std::string creator;
    std::vector<FileRecord> records;
    bool ok = false;
};

// Reads a database file by its layout: header, entries, record bytes.
inline FileImage parseDatabase(const std::string& file)
{
    FileImage image;
    if (file.size() < 80)
        return image;
    image.name = file.substr(0, 32).c_str();
    image.type = file.substr(60, 4);
    image.creator = file.substr(64, 4);
    const uint32_t count = uint32_t(uint8_t(file[76])) << 8 | uint8_t(file[77]);
    if (78 + size_t(count) * 8 > file.size())
        return image;
    for (uint32_t i = 0; i < count; ++i) {
        const size_t e = 78 + size_t(i) * 8;
        const uint32_t start = get32(file, e);
        const uint32_t end = i + 1 < count ? get32(file, e + 8) : uint32_t(file.size());
        if (start > end || end > file.size())
            return image;
        FileRecord r;
        r.bytes = file.substr(start, end - start);
        r.uniqueId = get32(file, e + 4) & 0xFFFFFF;
        image.records.push_back(r);
    }
    image.ok = true;
    return image;
}

} // namespace foundationtest
