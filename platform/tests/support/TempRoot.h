// A private folder for one test, removed afterwards; optionally set as
// INKVALE_ROOT for the test's duration.
#pragma once

#include <string>

namespace platformtest {

class TempRoot {
public:
    explicit TempRoot(bool setAsInkvaleRoot = false);
    ~TempRoot();
    TempRoot(const TempRoot&) = delete;
    TempRoot& operator=(const TempRoot&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
    bool setRoot_;
};

// Writes a file with the given bytes; true on success.
bool writeText(const std::string& path, const std::string& bytes);
// The whole file, or "<missing>" when it cannot be read.
std::string readText(const std::string& path);

} // namespace platformtest
