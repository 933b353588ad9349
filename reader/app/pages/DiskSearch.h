// Finding the books on disk. The reader keeps no catalogue: the library page
// and the title index are rebuilt by walking "My eBooks" and the web-content
// program's installation folder and reading the header of every ".prc" and
// ".pdb" file found there.
#pragma once

#include "foundation/text/String.h"
#include "platform/system/FileFind.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace foundation {
class AppFiles;
}

namespace engine {
class TitleIndex;
}

namespace reader {

// One depth-first walk of a folder tree, in the order the file system lists
// entries. Paths are UTF-16 Strings, so names the ANSI page cannot spell
// still lead to their files.
class FolderWalk {
public:
    // Folder names never entered, at any depth, and the file extensions
    // taken; both compared without regard to case for A-Z.
    FolderWalk(std::vector<std::string> skipped, std::vector<std::string> extensions);
    ~FolderWalk();
    FolderWalk(const FolderWalk&) = delete;
    FolderWalk& operator=(const FolderWalk&) = delete;

    // Advances the walk; false while it goes on, with path holding the next
    // matching file. first starts the walk at the folder now in path. A
    // hidden folder is taken as a file, and a link to a folder (listed as a
    // reparse point) is never followed, so a link loop ends.
    bool next(foundation::String& path, bool first);
    // Closes the listings still open.
    void close();

private:
    bool push(foundation::String& path);
    void pop(foundation::String& path);

    std::vector<std::string> skipped_;
    std::vector<std::string> extensions_;
    std::vector<uint32_t> lengths_;
    std::vector<std::unique_ptr<platform::FileFinder>> finders_;
    // The entry of the first listing, taken before the next round.
    bool pending_ = false;
    platform::FindData found_;
};

// The books found, in step: types, paths (UTF-16 or ANSI) and titles.
struct FoundBooks {
    std::vector<int32_t> kinds;
    std::vector<foundation::String> paths;
    std::vector<foundation::String> titles;
};

// Walks the search roots and appends the books whose type lies in
// [lowest, highest] (unsigned) and, with a category, whose annotation store
// holds exactly that category. With a title index, books of types 0..767 are
// added to it and it is marked built. True when the search stopped on a
// memory failure.
bool diskSearchBooks(foundation::AppFiles* appFiles, FoundBooks& out, uint32_t lowest, uint32_t highest,
                     const foundation::String* category, engine::TitleIndex* titleIndex);

// The search roots: "My eBooks", then the web-content program's folder.
std::vector<foundation::String> bookSearchRoots();

// "Installation path" under HKCU "SOFTWARE\Inkvale\Feedloom"; false when the
// key or value is missing.
bool feedloomInstallationPath(foundation::String& out);

} // namespace reader
