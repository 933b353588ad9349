// What kill tests of safe writes share: a writer killed at a random moment,
// the temporaries beside its file, and their age.
#pragma once

#include "support/Child.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace platformtest {

// The files in folder named like the temporaries of a safe write of name.
inline std::vector<std::string> replaceTemporariesOf(const std::string& folder, const std::string& name)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("." + name + ".", 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// Sets the file's times that many seconds back.
inline void ageFile(const std::string& path, int seconds)
{
    const struct timespec when[2] = {{time(nullptr) - seconds, 0}, {time(nullptr) - seconds, 0}};
    utimensat(AT_FDCWD, path.c_str(), when, 0);
}

// Starts the helper, which says "pid P" and then a line after each whole
// write, and kills it (SIGKILL) at a random moment within 20 ms after its
// first write; false when it did not get that far.
inline bool killAfterFirstWrite(const std::string& helper, const std::vector<std::string>& args,
                                std::mt19937& random)
{
    Child writer(helper, args);
    const std::string said = writer.readLine();
    if (!writer.started() || said.rfind("pid ", 0) != 0)
        return false;
    const pid_t pid = pid_t(std::stol(said.substr(4)));
    const bool wrote = !writer.readLine().empty();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
    ::kill(pid, SIGKILL);
    writer.finish();
    return wrote;
}

} // namespace platformtest
