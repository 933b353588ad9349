// Files and folders: the open handle (FileHandle.h), mapping (MappedFile.h),
// listing (FileFind.h), volumes (Volume.h) and the replace-by-rename writer
// (ReplaceWriter.h), plus the operations on names below. Every call answers
// a result and sets the last error; none follows a symbolic link to delete.
#pragma once

#include "platform/system/FileFind.h"
#include "platform/system/FileHandle.h"
#include "platform/system/MappedFile.h"
#include "platform/system/Paths.h"
#include "platform/system/ReplaceWriter.h"
#include "platform/system/Volume.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One folder; 183 when it exists already, 3 when its parent is missing.
bool createDirectory(const PathArg& path);
// An empty folder; 145 when not empty.
bool removeDirectory(const PathArg& path);
// A file (not a folder); a read-only file is refused with 5, as on Windows.
bool deleteFile(const PathArg& path);
// A file, or a folder with everything below it. Symbolic links met on the
// way are removed, never followed, so nothing outside the tree is touched.
bool deleteTree(const PathArg& path);

// Copies a file's bytes and mode; an existing target is replaced (through
// a temporary file beside it) unless failIfExists (then 80).
bool copyFile(const PathArg& from, const PathArg& to, bool failIfExists);
// Renames a file or folder; the target must not exist (183). A file is
// also moved to another file system (copied, then the source deleted).
bool moveFile(const PathArg& from, const PathArg& to);

std::optional<uint64_t> fileSize(const PathArg& path);
bool fileExists(const PathArg& path);
// A plain file (links followed): false for folders, pipes, sockets and
// devices (ERROR_ACCESS_DENIED) and for missing names.
bool isRegularFile(const PathArg& path);
bool isFileReadOnly(const PathArg& path);

// A new, empty, uniquely named file prefix + 6 characters + ".tmp" in the
// per-user temporary folder (mkstemp: made by this call, mode 0600). The
// answer is its system path.
std::optional<std::string> makeTempFile(std::string_view prefix);

// A 1252 name for a folder (system form), for callers that take only 1252
// paths: the folder's own name when 1252 spells it, else a symbolic link
// named linkName (1252 spells it) in the application data folder, or in the
// temporary folder when 1252 cannot spell the former, made or renewed to
// lead to the folder. nullopt (ERROR_NO_UNICODE_TRANSLATION) when neither
// can hold one: something else of that name is there, or it cannot be made.
std::optional<std::string> ansiNameOfFolder(const std::string& osFolder, std::string_view linkName);

// The process's current folder, from which every relative name is taken.
// Setting it fails with 3 for a missing folder, 267 for a file.
bool setCurrentDirectory(const PathArg& path);
// As 1252 text; nullopt with 1113 when 1252 cannot spell it.
std::optional<std::string> currentDirectory();

} // namespace platform
