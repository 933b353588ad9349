// A user without INKVALE_ROOT whose home, XDG folders and temporary folder
// lie below a test's folder, and whose documents folder (from user-dirs.dirs,
// as a desktop writes it) has the name given: one in another script, to try
// the programs' paths with names 1252 cannot spell. The environment comes
// back at the end.
#pragma once

#include "TempRoot.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platformtest {

// "Документы" and "文档": documents folders as Russian and Chinese desktops name them.
inline const std::string CYRILLIC_DOCUMENTS = "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B";
inline const std::string CJK_DOCUMENTS = "\xE6\x96\x87\xE6\xA1\xA3";

class UserDirs {
public:
    // home: the home folder (made); documents: the documents folder's name
    // below it.
    UserDirs(const std::string& home, const std::string& documents) : home_(home)
    {
        for (const char* name :
            {"INKVALE_ROOT", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        std::filesystem::create_directories(home + "/.config");
        std::filesystem::create_directories(home + "/run");
        std::filesystem::create_directories(home + "/tmp");
        std::filesystem::permissions(home + "/run", std::filesystem::perms::owner_all);
        writeText(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/" + documents + "\"\n");
        unsetenv("INKVALE_ROOT");
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home + "/run").c_str(), 1);
        setenv("TMPDIR", (home + "/tmp").c_str(), 1);
        documents_ = home + "/" + documents;
    }
    ~UserDirs()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    UserDirs(const UserDirs&) = delete;
    UserDirs& operator=(const UserDirs&) = delete;

    const std::string& documents() const { return documents_; }
    std::string dataHome() const { return home_ + "/.local/share"; }
    std::string temporary() const { return home_ + "/tmp"; }

private:
    std::string home_, documents_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

} // namespace platformtest
