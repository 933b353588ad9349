// The foundation tests' private root: the platform tests' temporary folder,
// set as INKVALE_ROOT by default (so the special and temporary folders lie
// below it), with the file helpers under the names these tests use.
#pragma once

#include "platform/tests/support/TempRoot.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace foundationtest {

class TestRoot : public platformtest::TempRoot {
public:
    explicit TestRoot(bool setAsInkvaleRoot = true) : TempRoot(setAsInkvaleRoot) {}
};

using platformtest::readText;
using platformtest::writeText;

inline bool writeBytes(const std::string& path, const std::string& bytes)
{
    return writeText(path, bytes);
}

inline std::string readBytes(const std::string& path)
{
    return readText(path);
}

inline bool exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
}

} // namespace foundationtest
