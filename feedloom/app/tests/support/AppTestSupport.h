// Helpers of the subscription-model tests: texts in the ANSI page and in
// UTF-16, a private root with the program's registry key, and data files
// whose write time the test sets.
#pragma once

#include "feedloom/app/ServerAddresses.h"
#include "feedloom/core/Url.h"
#include "foundation/system/DateTime.h"
#include "foundation/text/String.h"
#include "platform/system/Registry.h"
#include "platform/tests/support/TempRoot.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace feedloomtest {

inline foundation::String ansi(const std::string& text)
{
    foundation::String s;
    feedloom::assignAnsi(s, text);
    s.selectAll();
    return s;
}

inline std::string bytesOf(const foundation::String& text)
{
    return feedloom::ansiBytes(text);
}

inline foundation::DateTime at(const std::string& text)
{
    return foundation::DateTime::parse(ansi(text));
}

// The program's key under a fresh INKVALE_ROOT, with "Installation path"
// set when folder is not empty.
class AppRoot : public platformtest::TempRoot {
public:
    explicit AppRoot(const std::string& installFolder = "") : TempRoot(true)
    {
        if (!installFolder.empty())
            setInstallFolder(installFolder);
        // A program started below this root asks nothing outside 127.0.0.1:
        // port 9 there refuses at once.
        platform::RegistryKey servers;
        platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(feedloom::SERVER_ADDRESSES_KEY, servers);
        for (const char* name : {"Update check", "Version 2 folder", "Error report", "Connection probe"})
            servers.setString(name, "http://127.0.0.1:9/");
    }
    void setInstallFolder(const std::string& folder) { setProgramValue("Installation path", folder); }
    // A value of the program's key.
    void setProgramValue(const char* name, const std::string& value)
    {
        platform::RegistryKey key;
        platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey("SOFTWARE\\Inkvale\\Feedloom", key);
        key.setString(name, value);
    }
};

// The program installed in folder (a hard link to the built one, else a
// copy): it registers its own folder at start, so everything it writes
// there stays below the test's root. The installed program's path.
inline std::string installProgram(const std::string& built, const std::string& folder)
{
    std::filesystem::create_directories(folder);
    const std::filesystem::path installed = std::filesystem::path(folder) / std::filesystem::path(built).filename();
    std::error_code failed;
    std::filesystem::create_hard_link(built, installed, failed);
    if (failed)
        std::filesystem::copy_file(built, installed, std::filesystem::copy_options::overwrite_existing);
    return installed.string();
}

// The program installed in folder and registered below root as the one that
// runs: the key's "Installation path" and "Feedloom Exe". Its path.
inline std::string installRegisteredProgram(AppRoot& root, const std::string& built, const std::string& folder)
{
    const std::string program = installProgram(built, folder);
    root.setInstallFolder(folder + "/");
    root.setProgramValue("Feedloom Exe", program);
    return program;
}

// Polls every 10 ms until done answers true; its last answer.
template <class Condition>
bool waitFor(Condition done, int ms = 30000)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// The starts the recording stubs wrote into the file, each
// "name|show n|arg|arg...".
inline std::vector<std::string> recordedStarts(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> out;
    std::string line, block;
    while (std::getline(in, line)) {
        if (line == "--") {
            out.push_back(block);
            block.clear();
        } else {
            block += block.empty() ? line : "|" + line;
        }
    }
    return out;
}

inline void writeFileAt(const std::string& path, const std::string& bytes, const foundation::DateTime& written)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    platformtest::writeText(path, bytes);
    const int64_t unix100ns = int64_t(written.value()) - int64_t(116444736000000000ull);
    const auto sys = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(unix100ns * 100));
    using FileClock = std::filesystem::file_time_type::clock;
    std::filesystem::last_write_time(path, FileClock::from_sys(sys));
}

} // namespace feedloomtest
