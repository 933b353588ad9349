// The volume a path lies on: its kind (from the mount table) and a serial
// number that stays the same for every path on it.
#pragma once

#include "platform/system/Paths.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Drive kinds with the Windows values.
enum : uint32_t {
    DRIVE_UNKNOWN = 0,
    DRIVE_NO_ROOT_DIR = 1,
    DRIVE_REMOVABLE = 2,
    DRIVE_FIXED = 3,
    DRIVE_REMOTE = 4,
    DRIVE_CDROM = 5,
    DRIVE_RAMDISK = 6,
};

struct MountEntry {
    std::string source;     // "/dev/sda1", "server:/export", "tmpfs"
    std::string mountPoint;
    std::string fsType;
};

// Lines of /proc/self/mounts ("source point type options 0 0", with octal
// escapes such as "\040" for a blank); malformed lines are skipped.
std::vector<MountEntry> parseMountTable(std::string_view text);
// The entry whose mount point holds the path (longest match; later entries
// win over earlier ones on the same point), or null.
const MountEntry* mountOf(const std::vector<MountEntry>& table, const std::string& absolutePath);
// The kind of a mounted file system; removableDevice tells whether its
// block device says it can be taken out.
uint32_t classifyMount(const MountEntry& entry, bool removableDevice);

// DRIVE_NO_ROOT_DIR for a path that does not exist here (also "X:\...").
uint32_t driveType(const PathArg& path);
// False when the path does not exist.
bool volumeInfo(const PathArg& path, uint32_t& serial, uint32_t& type);

} // namespace platform
