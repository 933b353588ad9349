// What the launcher tests share: a private INKVALE_ROOT, Palm database
// files written byte by byte, and the launcher's registry values.
#pragma once

#include "foundation/text/String.h"
#include "launcher/PathText.h"
#include "platform/DialogTesting.h"
#include "platform/system/Registry.h"
#include "platform/system/Text.h"
#include "platform/tests/support/TempRoot.h"

#include <cstdint>
#include <string>
#include <vector>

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

// n bytes of a book's text, the same for the same n.
inline std::string bookBytes(size_t n)
{
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i)
        b[i] = char('a' + i % 23);
    return b;
}

// A UTF-16 String of a UTF-8 path, so a name 1252 cannot spell stays whole.
inline foundation::String widePath(const std::string& utf8)
{
    return launcher::stringOfWide(platform::utf8ToUtf16(utf8));
}

// The message boxes and dialogs the responder saw, as "caption: text".
inline std::vector<std::string> recordedMessages()
{
    std::vector<std::string> out;
    for (const auto& r : platform::testing::recordedDialogs())
        out.push_back(r.caption + ": " + r.text);
    return out;
}

inline constexpr const char* kReader = "SOFTWARE\\InkvaleHouse\\Inkvale Reader";

} // namespace launchertest
