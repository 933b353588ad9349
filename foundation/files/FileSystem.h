// Operations on files and folders by name: create, delete (also by pattern),
// size, read-only test, move into a folder, the absolute-path test and the
// volume a path lies on. Every call answers a plain result.
#pragma once

#include "foundation/text/String.h"

#include <cstdint>

namespace foundation {

bool createDirectory(const char* path);
bool createDirectory(const String& path);
bool deleteFile(const char* path);
bool deleteFile(const String& path);

// False when the file is missing, and for files of 4 GiB or more (size then
// still receives the low 32 bits).
bool getFileSize(const char* path, uint32_t& size);
bool getFileSize(const String& path, uint32_t& size);
// True for a plain file: not a folder, pipe, socket or device.
bool isRegularFile(const String& path);
// True when the file exists and is read-only.
bool isFileReadOnly(const char* path);
bool isFileReadOnly(const String& path);

// Deletes every file (not folder) matching folder + separator + pattern.
// A folder longer than 518 characters deletes nothing, and a match whose
// full path would pass 519 characters is left alone.
void deleteMatchingFiles(const char* folder, const char* pattern);
void deleteMatchingFilesIn(const String& folder, const String& pattern);

// True for "\\server...", any character followed by ":\" (also ":/"), and
// the native root "/..."; false for "\x" (rooted on the current drive only).
bool isAbsolutePath(const char* text, uint32_t length);

// Kinds of volume as the callers number them.
enum : uint32_t {
    VOLUME_CDROM = 1,
    VOLUME_REMOVABLE = 2,
    VOLUME_FIXED = 3,
    VOLUME_RAMDISK = 4,
    VOLUME_REMOTE = 5,
};
// The kind for the system's drive type; 0 for unknown and missing roots.
uint32_t volumeKindOf(uint32_t systemDriveType);

// An identifier of the volume of an absolute path (from its serial number,
// "XXXX-XXXX") into text, which must hold at least 12 bytes, and its kind.
// False for a relative path, a short buffer or a volume of no known kind.
bool getVolumeId(const String& path, char* text, int32_t size, uint32_t& driveType);

// Moves the file into the folder under its own name; false for an empty
// folder or when the move fails (also when the folder has such a file).
bool moveFileToFolder(const String& path, const String& folder);

// Deletes the folder with its files; subfolders too when recurse, else a
// subfolder fails the call. Links met are removed, never followed.
bool deleteDirectoryTree(const char* path, bool recurse);
bool deleteDirectoryTree(const String& path, bool recurse);

} // namespace foundation
