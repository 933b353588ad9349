// The title store: a folder "My QUILLOX Files" under the user's documents
// holding one ".qvb" title file per title, with "Backup" (the databank
// image) and "Release" (release records) below it, and the list of the
// titles found there sorted by title. Every path is whole and in the
// system's form (UTF-8), whatever script the documents folder's name is in:
// the process's current folder is never changed.
#pragma once

#include "desktop/TitleRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

// A listed title: the record without its content, the title file it was
// read from (an absolute path) and where in that file it starts, so that
// sending and deleting reach this title even when its file was renamed.
struct TitleEntry {
    CQvb record;
    std::string file;
    int64_t offset = 0;
};

// The caption of the store's own message boxes: the program's name.
inline constexpr const char* PROGRAM_NAME = "QuilloxDesktop";

// The store folder ("My QUILLOX Files" under the user's documents), as
// MakeFolders settles it; nothing is created. "" without a documents folder.
std::string TitleStoreFolder();

// The name of the store's link in the user's data folder, which gives the
// device link library (it takes 1252 paths) a store it cannot spell.
inline constexpr const char* STORE_LINK_NAME = "My QUILLOX Files";

// A path (system form) as the device link library takes it: its 1252 text,
// or, for one below a store folder 1252 cannot spell, the same path through
// the store's link. nullopt when neither names it.
std::optional<std::string> LibraryPathOf(const std::string& path);

class CQvbFile {
public:
    CQvbFile();

    // Settles the paths and creates the missing folders.
    void MakeFolders();
    // Lists the store's title files again.
    void Refresh();
    // Adds the records of one title file (a path in the system's form,
    // relative ones from the current folder) to the list; a bundle (records
    // after a release record) is split into title files of their own and
    // deleted once every one of them is written. A bundle that could not be
    // split whole stays, and the user is told. False when the file holds a
    // corrupted record (the user was told too).
    bool ImportFile(const std::string& path);
    // Writes a record with its content as a title file of its own in the
    // store (types 1 to 3) or in Release (type 101); false when nothing
    // was written (a type that is not saved, a bad name, a failed write).
    bool SaveRecord(CQvb& record);
    // Moves a title file into the store (never over a file already there),
    // then refreshes.
    void AddFile(const std::string& path);
    // Deletes the title file of a listed entry and the entry.
    void DeleteTitle(size_t index);
    bool HasName(const CQvb& record) const;

    const std::vector<TitleEntry>& Titles() const { return titles_; }
    const std::string& StorePath() const { return store_; }
    const std::string& BackupPath() const { return backup_; }
    const std::string& ReleasePath() const { return release_; }
    const std::string& DataBankPath() const { return dataBank_; }

private:
    // ImportFile of the whole path `file`, named `path` in messages.
    bool Import(const std::string& file, const std::string& path);

    std::string store_;
    std::string backup_;
    std::string release_;
    std::string dataBank_;
    std::vector<TitleEntry> titles_;
};

} // namespace desktop
