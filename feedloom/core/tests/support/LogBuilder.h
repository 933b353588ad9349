// Usage logs made byte by byte for tests, without the database classes:
// host records (kind 0) and 41-byte item records (kind 1) with the unique
// ids the test gives, or raw records, laid out as a Palm database file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace feedloomtest {

class LogBuilder {
public:
    struct Record {
        std::string bytes;
        uint32_t uniqueId;
    };

    LogBuilder& host(uint32_t uid, const std::string& url, uint8_t style = 0)
    {
        std::string r(6, '\0');
        r[2] = char(style);
        r[4] = char(url.size() >> 8);
        r[5] = char(url.size());
        records.push_back({r + url, uid});
        return *this;
    }
    LogBuilder& item(uint32_t uid, const std::string& name, uint32_t hostUid, uint32_t counter)
    {
        std::string r(41, '\0');
        r[0] = 1;
        std::memcpy(&r[1], name.data(), std::min<size_t>(name.size(), 32));
        putWord(r, 33, hostUid);
        putWord(r, 37, counter);
        records.push_back({r, uid});
        return *this;
    }
    LogBuilder& raw(uint32_t uid, const std::string& bytes)
    {
        records.push_back({bytes, uid});
        return *this;
    }

    // The file: header ("LogF"/"ZEVO"), the entry table, two zero bytes, the
    // records in the order they were added.
    std::string bytes() const
    {
        std::string out(72, '\0');
        std::memcpy(&out[0], "zevobook", 8);
        std::memcpy(&out[60], "LogF", 4);
        std::memcpy(&out[64], "ZEVO", 4);
        out += std::string(4, '\0');
        out += char(records.size() >> 8);
        out += char(records.size());
        uint32_t offset = uint32_t(80 + 8 * records.size());
        for (const Record& r : records) {
            std::string e(8, '\0');
            putWord(e, 0, offset);
            putWord(e, 4, r.uniqueId & 0xFFFFFF);
            out += e;
            offset += uint32_t(r.bytes.size());
        }
        out += std::string(2, '\0');
        for (const Record& r : records)
            out += r.bytes;
        return out;
    }

    static void putWord(std::string& s, size_t at, uint32_t v)
    {
        s[at] = char(v >> 24);
        s[at + 1] = char(v >> 16);
        s[at + 2] = char(v >> 8);
        s[at + 3] = char(v);
    }

    std::vector<Record> records;
};

} // namespace feedloomtest
