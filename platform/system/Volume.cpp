/*
 * Turns a path into the kind and serial number of the volume it lies on. describeVolume does the
 * work for driveType and volumeInfo: it resolves the path, finds the mount entry that holds it,
 * and classifies that entry together with the kernel's removable flag. The mount table is read
 * again on each call and no state is kept between calls. Parsing, lookup and classification work
 * only on their arguments, so they can be run on made-up tables.
 */
#include "platform/system/Volume.h"

#include "platform/system/ErrnoError.h"
#include "platform/system/LastError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace platform {

namespace {

// A backslash counts as an escape only with three octal digits after it, the first at most 3 so
// that the value fits a byte: "\040" gives 0*64 + 4*8 + 0 = 32, a blank. Any other backslash is
// copied as it stands.
std::string unescapeMountField(std::string_view f)
{
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] == '\\' && i + 3 < f.size() && f[i + 1] >= '0' && f[i + 1] <= '3' && f[i + 2] >= '0' && f[i + 2] <= '7' && f[i + 3] >= '0' &&
            f[i + 3] <= '7') {
            out += char((f[i + 1] - '0') * 64 + (f[i + 2] - '0') * 8 + (f[i + 3] - '0'));
            i += 3;
        } else {
            out += f[i];
        }
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

std::string readAll(const char* path)
{
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The block device's own "removable" flag; for a partition, its disk's.
bool deviceIsRemovable(dev_t dev)
{
    // Sysfs links each block device number to its device directory. A file system without a block
    // device, such as tmpfs, has no entry there and counts as not removable.
    std::string base = "/sys/dev/block/" + std::to_string(major(dev)) + ":" + std::to_string(minor(dev));
    char* real = realpath(base.c_str(), nullptr);
    if (!real)
        return false;
    std::string dir = real;
    free(real);
    // A partition's directory lies inside its disk's and has no flag file of its own, so the
    // second round looks one level up.
    for (int up = 0; up < 2; ++up) {
        std::ifstream in(dir + "/removable");
        int flag = 0;
        if (in >> flag)
            return flag == 1;
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash == 0)
            break;
        dir.resize(slash);
    }
    return false;
}

} // namespace

std::vector<MountEntry> parseMountTable(std::string_view text)
{
    std::vector<MountEntry> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        std::string_view fields[3];
        size_t n = 0, at = 0;
        while (n < 3 && at < line.size()) {
            while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
                ++at;
            size_t start = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t')
                ++at;
            // Trailing blanks leave an empty run at the end of the line, which must not count as a
            // field.
            if (at > start)
                fields[n++] = line.substr(start, at - start);
        }
        if (n < 3 || fields[1].empty() || fields[1][0] != '/')
            continue;
        out.push_back({unescapeMountField(fields[0]), unescapeMountField(fields[1]), unescapeMountField(fields[2])});
    }
    return out;
}

const MountEntry* mountOf(const std::vector<MountEntry>& table, const std::string& path)
{
    const MountEntry* best = nullptr;
    for (const MountEntry& e : table) {
        const std::string& m = e.mountPoint;
        // The root needs its own case because the character after it is a name, not a slash. For
        // other points the slash test keeps "/mnt/a" from holding "/mnt/ab".
        bool holds = m == "/" ? !path.empty() && path[0] == '/'
                              : startsWith(path, m) && (path.size() == m.size() || path[m.size()] == '/');
        if (holds && (!best || m.size() >= best->mountPoint.size()))
            best = &e;
    }
    return best;
}

uint32_t classifyMount(const MountEntry& e, bool removableDevice)
{
    const std::string& t = e.fsType;
    static const char* const remote[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p",
                                         "ceph", "glusterfs", "fuse.sshfs", "fuse.glusterfs", "davfs", "fuse.davfs2"};
    // The order of the tests decides: an optical drive may also report itself removable, so the CD
    // test has to come before that one.
    for (const char* r : remote)
        if (t == r)
            return DRIVE_REMOTE;
    if (t == "tmpfs" || t == "ramfs")
        return DRIVE_RAMDISK;
    if (t == "iso9660" || t == "udf" || startsWith(e.source, "/dev/sr") || startsWith(e.source, "/dev/cdrom"))
        return DRIVE_CDROM;
    if (removableDevice || startsWith(e.source, "/dev/mmcblk"))
        return DRIVE_REMOVABLE;
    return DRIVE_FIXED;
}

namespace {

bool describeVolume(const PathArg& path, uint32_t* serial, uint32_t& type)
{
    // Set before any failure can return, because driveType ignores the result and hands back this
    // value.
    type = DRIVE_NO_ROOT_DIR;
    if (!path.valid())
        return failWith(ERROR_PATH_NOT_FOUND);
    char* real = realpath(path.c_str(), nullptr);
    if (!real)
        return failWithErrno(errno);
    std::string resolved = real;
    free(real);
    struct stat st {};
    if (stat(resolved.c_str(), &st) != 0)
        return failWithErrno(errno);
    auto table = parseMountTable(readAll("/proc/self/mounts"));
    // The entry points into table, which must stay alive until the classification is done.
    const MountEntry* m = mountOf(table, resolved);
    type = m ? classifyMount(*m, deviceIsRemovable(st.st_dev)) : DRIVE_FIXED;
    if (serial) {
        // The file system's id where it has one, else the device number:
        // both are the same for every path on the volume.
        struct statvfs vs {};
        uint64_t id = statvfs(resolved.c_str(), &vs) == 0 ? uint64_t(vs.f_fsid) : 0;
        if (id == 0)
            id = uint64_t(st.st_dev);
        *serial = uint32_t(id ^ (id >> 32));
    }
    return true;
}

} // namespace

uint32_t driveType(const PathArg& path)
{
    uint32_t type = DRIVE_NO_ROOT_DIR;
    describeVolume(path, nullptr, type);
    return type;
}

bool volumeInfo(const PathArg& path, uint32_t& serial, uint32_t& type)
{
    return describeVolume(path, &serial, type);
}

} // namespace platform
