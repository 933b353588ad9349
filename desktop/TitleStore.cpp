// The title store's folders, listing, import and file moves.
#include "desktop/TitleStore.h"

#include "platform/system/Files.h"
#include "platform/system/Registry.h"
#include "platform/controls/MessageBox.h"

#include <algorithm>
#include <cstdint>
#include <memory>

namespace desktop {

namespace {

constexpr const char* SHELL_FOLDERS_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// The user's documents folder, system form: the "Personal" shell folder
// when one is set (a store kept there stays), else the desktop's documents
// folder whatever script its name is in; "" when there is none.
std::string personalFolder()
{
    platform::RegistryKey key;
    std::string folder;
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(SHELL_FOLDERS_KEY, key) == 0)
        folder = key.queryPath("Personal").value_or("");
    if (folder.empty())
        folder = platform::specialFolderOs(platform::SpecialFolder::Documents).value_or("");
    while (folder.size() > 1 && platform::isPathSeparator(folder.back()))
        folder.pop_back();
    return folder;
}

// Relative names are the caller's, taken from the process's current folder.
std::string absoluteOf(const std::string& path)
{
    if (platform::isAbsolutePath(path))
        return path;
    auto here = platform::currentDirectory();
    return here ? platform::joinPath(platform::ansiToOsText(*here), path) : path;
}

void createFolderIfMissing(const std::string& path)
{
    const uint32_t a = platform::getFileAttributes(platform::PathArg::native(path));
    if (a == platform::INVALID_FILE_ATTRIBUTES || !(a & platform::FILE_ATTRIBUTE_DIRECTORY))
        platform::createDirectory(platform::PathArg::native(path)); // a failure is not reported
}

void showNotSplit(const std::string& path)
{
    const std::string text = "The titles in the file: " + platform::osTextToAnsi(path) +
                             " could not all be saved in your title folder (is the disk full?).  The file was kept; "
                             "free some space and open it again.";
    platform::messageBox(nullptr, text.c_str(), PROGRAM_NAME, platform::MB_OK | platform::MB_ICONERROR);
}

void showCorrupted(const std::string& path)
{
    const std::string text =
        "The file: " + platform::osTextToAnsi(path) + " has been corrupted.  Please download the title from the Web again and retry.";
    platform::messageBox(nullptr, text.c_str(), PROGRAM_NAME, platform::MB_OK);
}

// Where SaveRecord puts a record; empty for a type that is not saved or a
// record without a file name.
std::string targetOf(const CQvbFile& store, const CQvb& record)
{
    const std::string name = record.GetFileName();
    if (!isBareFileName(name))
        return {};
    const uint16_t type = record.GetType();
    if (type >= TITLE_TYPE_APPLICATION && type <= TITLE_TYPE_DATA)
        return platform::joinPath(store.StorePath(), platform::ansiToOsText(name));
    if (type == TITLE_TYPE_RELEASE)
        return platform::joinPath(store.ReleasePath(), platform::ansiToOsText(name));
    return {};
}

// A record being written beside its target; the caller commits.
struct RecordFile {
    std::unique_ptr<platform::ReplaceWriter> writer;
    std::string target;
    size_t entry = SIZE_MAX; // the list entry it serves, if any
};

RecordFile startRecordFile(const CQvbFile& store, CQvb& record)
{
    RecordFile file;
    file.target = targetOf(store, record);
    if (file.target.empty())
        return file;
    file.writer = std::make_unique<platform::ReplaceWriter>();
    if (!file.writer->begin(platform::PathArg::native(file.target), platform::NewFileMode::Private) || record.Write(file.writer.get()) != QVB_OK)
        file.writer.reset();
    return file;
}

} // namespace

std::string TitleStoreFolder()
{
    const std::string documents = personalFolder();
    return documents.empty() ? std::string() : platform::joinPath(documents, "My QUILLOX Files");
}

std::optional<std::string> LibraryPathOf(const std::string& path)
{
    if (std::optional<std::string> ansi = platform::exactAnsiOf(path))
        return ansi;
    const std::string store = TitleStoreFolder();
    if (store.empty() || path.compare(0, store.size(), store) != 0 ||
        (path.size() > store.size() && !platform::isPathSeparator(path[store.size()])))
        return std::nullopt;
    const std::optional<std::string> restAnsi = platform::exactAnsiOf(path.substr(store.size()));
    if (!restAnsi)
        return std::nullopt;
    const std::optional<std::string> link = platform::ansiNameOfFolder(store, STORE_LINK_NAME);
    return link ? std::optional(*link + *restAnsi) : std::nullopt;
}

CQvbFile::CQvbFile()
{
    MakeFolders();
}

void CQvbFile::MakeFolders()
{
    store_ = TitleStoreFolder();
    backup_ = platform::joinPath(store_, "Backup");
    release_ = platform::joinPath(store_, "Release");
    dataBank_ = platform::joinPath(backup_, "DataBank");
    createFolderIfMissing(store_);
    createFolderIfMissing(backup_);
    createFolderIfMissing(release_);
}

void CQvbFile::Refresh()
{
    titles_.clear();
    std::vector<std::string> names;
    platform::FileFinder finder;
    platform::FindData found;
    for (bool more = finder.first(platform::PathArg::native(platform::joinPath(store_, "*.qvb")), found); more;
         more = finder.next(found)) {
        constexpr uint32_t skipped =
            platform::FILE_ATTRIBUTE_DIRECTORY | platform::FILE_ATTRIBUTE_HIDDEN | platform::FILE_ATTRIBUTE_REPARSE_POINT;
        if (!(found.attributes & skipped))
            names.push_back(found.osName);
    }
    finder.close();
    for (const std::string& name : names)
        Import(platform::joinPath(store_, name), name);
    std::stable_sort(titles_.begin(), titles_.end(),
        [](const TitleEntry& a, const TitleEntry& b) { return TitleLess(a.record, b.record); });
}

bool CQvbFile::ImportFile(const std::string& path)
{
    return Import(absoluteOf(path), path);
}

bool CQvbFile::Import(const std::string& file, const std::string& path)
{
    // Pipes and devices are no title files (and a pipe would never end).
    if (!platform::isRegularFile(platform::PathArg::native(file)))
        return true;
    platform::File source;
    if (!source.open(platform::PathArg::native(file), platform::FILE_FLAG_READ | platform::FILE_FLAG_OPEN_EXISTING | platform::FILE_FLAG_SHARE_READ))
        return true;
    // The records of a bundle are written beside their targets and put in
    // place only once the source is closed: one of them may replace it.
    std::vector<RecordFile> pending;
    bool bundle = false, corrupted = false;
    bool allStarted = true; // every record of the bundle has its file under way
    CQvb record;
    for (;;) {
        const int64_t offset = source.position();
        const int result = record.Read(&source);
        if (result == QVB_END_OF_FILE)
            break;
        if (result != QVB_OK) {
            showCorrupted(path);
            bundle = false;
            corrupted = true;
            break;
        }
        const uint16_t type = record.GetType();
        if (type >= TITLE_TYPE_APPLICATION && type <= TITLE_TYPE_DATA) {
            RecordFile saved;
            if (bundle) {
                saved = startRecordFile(*this, record);
                allStarted &= saved.writer != nullptr;
            }
            record.FreeContent();
            if (!HasName(record)) {
                saved.entry = titles_.size();
                titles_.push_back({record, file, offset});
            }
            if (saved.writer)
                pending.push_back(std::move(saved));
        } else if (type == TITLE_TYPE_RELEASE) {
            RecordFile saved = startRecordFile(*this, record);
            allStarted &= saved.writer != nullptr;
            if (saved.writer)
                pending.push_back(std::move(saved));
            bundle = true;
        }
    }
    source.close();
    // A split title is listed from its own file from now on; the bundle
    // goes only once every title in it is safely written.
    bool allWritten = allStarted;
    for (RecordFile& saved : pending) {
        if (!saved.writer->commit()) {
            allWritten = false;
            continue;
        }
        if (saved.entry != SIZE_MAX)
            titles_[saved.entry] = {titles_[saved.entry].record, saved.target, 0};
    }
    if (!bundle)
        return !corrupted;
    if (!allWritten)
        showNotSplit(path);
    else if (platform::fileNameOf(path) != platform::ansiToOsText(record.GetFileName()))
        platform::deleteFile(platform::PathArg::native(file));
    return true;
}

bool CQvbFile::SaveRecord(CQvb& record)
{
    RecordFile saved = startRecordFile(*this, record);
    return saved.writer && saved.writer->commit();
}

void CQvbFile::AddFile(const std::string& path)
{
    const std::string name(platform::fileNameOf(path));
    if (!name.empty())
        platform::moveFile(platform::PathArg::native(path),
            platform::PathArg::native(platform::joinPath(store_, name))); // a failure is not reported
    Refresh();
}

void CQvbFile::DeleteTitle(size_t index)
{
    if (index >= titles_.size())
        return;
    platform::deleteFile(platform::PathArg::native(titles_[index].file));
    titles_.erase(titles_.begin() + static_cast<std::ptrdiff_t>(index));
}

bool CQvbFile::HasName(const CQvb& record) const
{
    const std::string name = record.GetName();
    return std::any_of(
        titles_.begin(), titles_.end(), [&](const TitleEntry& e) { return e.record.GetName() == name; });
}

} // namespace desktop
