// What the fuzz targets share: a check that stops the run where libFuzzer
// sees it, and scratch files for targets that read from disk.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <unistd.h>

namespace fuzzing {

// The failing check names its file and line before the run stops.
inline void check(bool condition, const char* file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (!condition) {
        std::fprintf(stderr, "check failed at %s:%d\n", file, line);
        std::abort();
    }
}

// A private folder of the process, on tmpfs when there is one (targets that
// save stores sync them, and a disk makes that dozens of times slower),
// removed with all it holds when the process ends.
inline const std::filesystem::path& scratchFolder()
{
    struct Folder {
        std::filesystem::path path;
        Folder()
        {
            std::error_code ec;
            std::filesystem::path base = "/dev/shm";
            if (!std::filesystem::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
                base = std::filesystem::temp_directory_path();
            std::random_device random;
            for (int tries = 0; tries < 100 && path.empty(); ++tries) {
                std::filesystem::path p =
                    base / ("fuzz-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
                if (std::filesystem::create_directory(p, ec))
                    path = p;
            }
            check(!path.empty());
        }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    };
    static const Folder folder;
    return folder.path;
}

// A folder in the private one that lives as long as the process, for what
// the whole run shares (an INKVALE_ROOT).
inline std::filesystem::path lastingFolder(const char* name)
{
    std::filesystem::path p = scratchFolder() / name;
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return p;
}

// Where the scratch files of one input are.
inline const std::filesystem::path& inputFolder()
{
    static const std::filesystem::path folder = lastingFolder("input");
    return folder;
}

// The scratch file of a name and extension: the same path for the same pair
// all through the run, a different one for each pair.
inline std::string scratchPath(const char* extension, const char* name = "scratch")
{
    return (inputFolder() / (std::string(name) + extension)).string();
}

// Declared first in a target's input function: when the input is done,
// every file it left beside its scratch files is removed, so one input
// never sees another's.
struct ScratchInput {
    ScratchInput() = default;
    ScratchInput(const ScratchInput&) = delete;
    ScratchInput& operator=(const ScratchInput&) = delete;
    ~ScratchInput()
    {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(inputFolder(), ec))
            std::filesystem::remove_all(entry.path(), ec);
    }
};

} // namespace fuzzing
