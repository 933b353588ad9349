// Book files for the tests: a private folder (set as INKVALE_ROOT, so the
// temporary databases of open books land below it too), book bytes written
// there, and the database opened memory-mapped or through the file.
#pragma once

#include "reader/engine/tests/support/BookBuilder.h"

#include "foundation/files/File.h"
#include "foundation/palm/PDBFile.h"
#include "foundation/palm/PalmDatabase.h"
#include "reader/engine/decode/DocumentSource.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <random>

namespace engine::testing {

class BookFolder {
public:
    BookFolder()
    {
        static std::atomic<int> serial{0};
        path_ = std::filesystem::temp_directory_path() /
                ("inkvale-book-" + std::to_string(std::random_device{}()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(path_);
        setenv("INKVALE_ROOT", path_.c_str(), 1);
    }
    ~BookFolder()
    {
        unsetenv("INKVALE_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BookFolder(const BookFolder&) = delete;
    BookFolder& operator=(const BookFolder&) = delete;

    std::string write(const std::string& name, const Bytes& bytes) const
    {
        std::string p = (path_ / name).string();
        writeFile(p, bytes);
        return p;
    }

    // Temporary files ("ktt*.tmp") anywhere below the folder.
    int temporaryFiles() const
    {
        int n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            std::string f = it->path().filename().string();
            n += f.rfind("ktt", 0) == 0 && f.size() > 4 && f.substr(f.size() - 4) == ".tmp";
        }
        return n;
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

enum class Access { Mapped, FileBacked };

inline const char* accessName(Access a) { return a == Access::Mapped ? "mapped" : "file-backed"; }

// The caller owns the database.
inline foundation::PalmDatabase* openDatabase(const std::string& path, Access access)
{
    if (access == Access::Mapped)
        return foundation::openPalmDatabase(path.c_str(), 41, 0, 0);
    foundation::File file(path.c_str(), foundation::FILE_ACCESS_READ | foundation::FILE_OPEN_EXISTING,
                          foundation::FILE_ATTRIBUTES_NONE);
    if (!file.isOpen())
        return nullptr;
    auto* db = new foundation::PDBFile(std::move(file), foundation::PDB_MODE_ON_DEMAND);
    if (!db->load()) {
        delete db;
        return nullptr;
    }
    return db;
}

// Reads a section from position 0 until a read fails, each block taken from
// the position asked for on; at most limit bytes.
inline std::string readText(DocumentSource& source, uint32_t section = 0, size_t limit = size_t(64) << 20)
{
    std::string out;
    uint32_t p = 0;
    TextBlock block;
    while (out.size() < limit && source.readBlock(p, block, section)) {
        if (block.start > p || p - block.start >= block.length) {
            source.releaseBlock(block.key);
            break;
        }
        uint32_t skip = p - block.start;
        out.append(reinterpret_cast<const char*>(block.bytes) + skip, block.length - skip);
        p = block.start + block.length;
        source.releaseBlock(block.key);
    }
    return out;
}

} // namespace engine::testing
