// What the launcher tests share: a private INKVALE_ROOT, Palm database
// files written byte by byte, and the launcher's registry values.
#pragma once

#include "platform/system/Registry.h"
#include "platform/tests/support/TempRoot.h"

#include <cstdint>
#include <string>

namespace launchertest {

using platformtest::readText;
using platformtest::TempRoot;
using platformtest::writeText;

// A Palm database with one record: the 72-byte header (name, attributes,
// version, dates, type and creator at 60 and 64, record count at 76) and
// its record table.
inline std::string palmDatabase(const std::string& type, const std::string& creator, const std::string& record)
{
    std::string out(78, '\0');
    out.replace(0, 4, "Book");
    out.replace(60, 4, type);
    out.replace(64, 4, creator);
    out[77] = 1; // one record
    const uint32_t offset = 78 + 8 + 2;
    out += char(offset >> 24);
    out += char(offset >> 16);
    out += char(offset >> 8);
    out += char(offset);
    out += std::string(4, '\0'); // attributes and unique id
    out += std::string(2, '\0'); // gap
    return out + record;
}

inline void setValue(platform::RegistryHive hive, const std::string& key, const std::string& name,
    const std::string& value)
{
    platform::RegistryKey k;
    if (platform::RegistryKey(hive).createKey(key, k) == 0)
        k.setString(name, value);
}

inline std::string value(platform::RegistryHive hive, const std::string& key, const std::string& name)
{
    platform::RegistryKey k;
    if (platform::RegistryKey(hive).openKey(key, k) != 0)
        return "<no key>";
    return k.queryString(name).value_or("<none>");
}

inline constexpr const char* kReader = "SOFTWARE\\InkvaleHouse\\Inkvale Reader";

} // namespace launchertest
