/*
 * Gives a test a fresh folder below the system's temporary path, with helpers to write and read
 * whole files. INKVALE_ROOT, when asked for, is set for the whole process and unset, not restored,
 * by the destructor, which then removes the folder.
 */
#include "support/TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace platformtest {

TempRoot::TempRoot(bool setAsInkvaleRoot) : setRoot_(setAsInkvaleRoot)
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "inkvale-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    // mkdtemp has replaced the X characters in place, so tmpl now names the real folder.
    path_ = tmpl;
    if (setRoot_)
        setenv("INKVALE_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot()
{
    if (setRoot_)
        unsetenv("INKVALE_ROOT");
    // Errors go into ec because an exception must not leave a destructor.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable first.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Changing permissions follows links, which could alter a file outside the folder.
        if (!it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::remove_all(path_, ec);
}

bool writeText(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing first lets a failed write show in the result.
    return bool(out.flush());
}

std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace platformtest
