// The reader's command line comes from a shortcut, the shell or another
// program: the input is a line and, after its first NUL, a book file. In
// the line "%B" stands for the book's path. The line is unquoted as the
// program does, the send-to-device switch taken off, and a book it names
// imported into "My eBooks" (copied under a name without its copy number),
// with the folders on a disk so that the copy happens. An imported line
// names a file that exists, inside that folder; a line that is no ".prc"
// book stays as it was.
#include "foundation/files/SpecialFolders.h"
#include "foundation/text/String.h"
#include "reader/app/support/AnsiBytes.h"
#include "reader/app/window/ReaderApplication.h"
#include "reader/app/window/StartUp.h"
#include "platform/system/Text.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>

namespace {

// Import copies only books on fixed disks, so this target keeps its root in
// the temporary folder (a disk), not in the scratch folder (tmpfs).
struct DiskRoot {
    std::filesystem::path path;
    std::filesystem::path books;
    DiskRoot()
    {
        std::random_device random;
        path = std::filesystem::temp_directory_path() /
               ("fuzz-reader-" + std::to_string(getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path / "in");
        setenv("INKVALE_ROOT", path.c_str(), 1);
        books = path / "in";
    }
    ~DiskRoot()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    void clear()
    {
        std::error_code ec;
        for (const char* sub : {"in", "Documents"})
            for (const auto& e : std::filesystem::directory_iterator(path / sub, ec))
                std::filesystem::remove_all(e.path(), ec);
    }
};

std::string replaced(std::string text, const std::string& what, const std::string& with)
{
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static DiskRoot root;
    if (size > (1u << 16))
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string book = (root.books / "book[2].prc").string();
    {
        std::ofstream out(book, std::ios::binary);
        if (nul != std::string::npos)
            out << input.substr(nul + 1);
    }
    const std::string lineText = replaced(input.substr(0, nul), "%B", book);

    foundation::String line = reader::programCommandLine(lineText.c_str());
    bool silent = false;
    if (!reader::takeSendSwitch(line, silent)) {
        const std::string before = reader::ansiBytes(line);
        const bool known = reader::importBook(line);
        const std::string after = reader::ansiBytes(line);
        if (after != before) {
            fuzzing::check(known);
            foundation::String folderText;
            fuzzing::check(foundation::getMyEBooksFolder(folderText));
            const std::string folder = reader::ansiBytes(folderText);
            fuzzing::check(after.compare(0, folder.size(), folder) == 0);
            std::error_code ec;
            fuzzing::check(std::filesystem::is_regular_file(platform::ansiToUtf8(after), ec));
        }
    }
    root.clear();
    return 0;
}
