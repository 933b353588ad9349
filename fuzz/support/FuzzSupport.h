// What the fuzz targets share: a check that stops the run where libFuzzer
// sees it, and one scratch file per process for targets that read from disk.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace fuzzing {

inline void check(bool condition)
{
    if (!condition)
        std::abort();
}

// A file name of its own in the temporary folder, removed when the process ends.
inline const std::string& scratchPath(const char* extension)
{
    struct ScratchFile {
        std::string path;
        explicit ScratchFile(const char* ext)
        {
            std::random_device random;
            path = (std::filesystem::temp_directory_path() /
                    ("fuzz-" + std::to_string(random()) + "-" + std::to_string(random()) + ext))
                       .string();
        }
        ~ScratchFile()
        {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    };
    static const ScratchFile file(extension);
    return file.path;
}

} // namespace fuzzing
