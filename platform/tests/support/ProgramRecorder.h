// A stand-in program for tests of what gets started: a shell script that
// writes the arguments it was given, one a line, to its output file (whole,
// by rename), and the reading of that file once the program has run.
// Header-only, for the test programs of every folder.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace platformtest {

// Writes the script at scriptPath (made executable) and answers its path.
inline std::string writeRecorder(const std::string& scriptPath, const std::string& output)
{
    std::filesystem::create_directories(std::filesystem::path(scriptPath).parent_path());
    std::ofstream(scriptPath) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" << output << ".part\"\nmv \"" << output
                              << ".part\" \"" << output << "\"\n";
    std::filesystem::permissions(scriptPath, std::filesystem::perms::owner_all);
    return scriptPath;
}

// The lines the recorder wrote; empty when it did not run within 20 s.
inline std::vector<std::string> recordedArguments(const std::string& output)
{
    for (int i = 0; i < 2000 && !std::filesystem::exists(output); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::string> lines;
    std::ifstream in(output);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Puts a folder first on PATH for the object's life.
class PathPrefix {
public:
    explicit PathPrefix(const std::string& folder)
    {
        const char* old = std::getenv("PATH");
        saved_ = old ? old : "";
        setenv("PATH", (folder + (saved_.empty() ? "" : ":" + saved_)).c_str(), 1);
    }
    ~PathPrefix() { setenv("PATH", saved_.c_str(), 1); }
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

private:
    std::string saved_;
};

} // namespace platformtest
