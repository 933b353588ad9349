// A private folder for one test, removed afterwards; optionally set as
// INKVALE_ROOT for the test's duration. Header-only, so the test programs of
// other folders include it too.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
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

inline TempRoot::TempRoot(bool setAsInkvaleRoot) : setRoot_(setAsInkvaleRoot)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkvale-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
    if (setRoot_)
        setenv("INKVALE_ROOT", path_.c_str(), 1);
}

inline TempRoot::~TempRoot()
{
    if (setRoot_)
        unsetenv("INKVALE_ROOT");
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

// Writes a file with the given bytes; true on success.
inline bool writeText(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return bool(out.flush());
}

// The whole file, or "<missing>" when it cannot be read.
inline std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}


} // namespace platformtest
