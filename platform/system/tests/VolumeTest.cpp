/*
 * Checks how a mount table's text becomes entries, how a path finds its mount, which drive type a
 * mount gets, and what a real path reports. The first two tests work on fixed text and entries, so
 * they don't depend on the machine. The last asks the running system about a temporary directory
 * and /dev/shm, and so needs a mounted tmpfs there.
 */
#include "platform/system/Files.h"

#include "support/TempRoot.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(Volume, MountTableParsing)
{
    const char* text =
        "/dev/sda1 / ext4 rw,relatime 0 0\n"
        "garbage\n"
        "\n"
        "tmpfs /dev/shm tmpfs rw 0 0\n"
        "/dev/sdb1 /media/u/My\\040Stick vfat rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "/dev/sr0 /media/cd iso9660 ro 0 0\n"
        "/dev/sda2 /home ext4 rw 0 0\n"
        "none relative/point tmpfs rw 0 0\n"
        "/dev/sda3 /home ext4 rw 0 0\n"
        "bad /trail\\04 ext4";
    auto table = parseMountTable(text);
    // Eleven lines give eight entries: the one-word line, the blank line and the relative mount
    // point are dropped. The last line counts with three fields and no newline. The indexes below
    // rely on this size.
    ASSERT_EQ(table.size(), 8u);
    EXPECT_EQ(table[2].mountPoint, "/media/u/My Stick");
    // An escape needs three octal digits, so this short one stays as written.
    EXPECT_EQ(table[7].mountPoint, "/trail\\04");

    struct Case { const char* path; const char* source; };
    // /dev/shmx shows that a mount point matches whole path components, not a bare string prefix.
    const Case cases[] = {
        {"/usr/bin", "/dev/sda1"},
        {"/", "/dev/sda1"},
        {"/dev/shm/x", "tmpfs"},
        {"/dev/shmx", "/dev/sda1"},
        {"/media/u/My Stick/book.prc", "/dev/sdb1"},
        {"/home/u", "/dev/sda3"}, // the later mount on the same point hides the earlier
        {"relative", nullptr},
    };
    for (const Case& c : cases) {
        const MountEntry* m = mountOf(table, c.path);
        if (!c.source) {
            EXPECT_EQ(m, nullptr) << c.path;
        } else {
            ASSERT_NE(m, nullptr) << c.path;
            EXPECT_EQ(m->source, c.source) << c.path;
        }
    }
}

TEST(Volume, KindsOfMounts)
{
    struct Case { MountEntry entry; bool removable; uint32_t type; };
    // The flag alone doesn't decide: the mmcblk card is removable without it, and iso9660 on a
    // loop device is a CD-ROM.
    const Case cases[] = {
        {{"/dev/sda1", "/", "ext4"}, false, DRIVE_FIXED},
        {{"/dev/sdb1", "/media/s", "vfat"}, true, DRIVE_REMOVABLE},
        {{"/dev/mmcblk0p1", "/media/sd", "exfat"}, false, DRIVE_REMOVABLE},
        {{"/dev/sr0", "/media/cd", "udf"}, true, DRIVE_CDROM},
        {{"/dev/loop0", "/mnt/iso", "iso9660"}, false, DRIVE_CDROM},
        {{"tmpfs", "/tmp", "tmpfs"}, false, DRIVE_RAMDISK},
        {{"srv:/x", "/mnt/n", "nfs"}, false, DRIVE_REMOTE},
        {{"//srv/s", "/mnt/s", "cifs"}, false, DRIVE_REMOTE},
        {{"u@h:", "/mnt/h", "fuse.sshfs"}, false, DRIVE_REMOTE},
        {{"overlay", "/", "overlay"}, false, DRIVE_FIXED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(classifyMount(c.entry, c.removable), c.type) << c.entry.source << " " << c.entry.fsType;
}

TEST(Volume, PathsOnOneVolumeShareTheSerial)
{
    platformtest::TempRoot t;
    ASSERT_TRUE(platformtest::writeText(t / "f", "x"));
    uint32_t s1 = 0, s2 = 0, k1 = 0, k2 = 0;
    ASSERT_TRUE(volumeInfo(PathArg::native(t.path()), s1, k1));
    ASSERT_TRUE(volumeInfo(PathArg::native(t / "f"), s2, k2));
    EXPECT_EQ(s1, s2);
    EXPECT_EQ(k1, k2);
    EXPECT_GE(k1, DRIVE_REMOVABLE);
    EXPECT_EQ(driveType(PathArg::native("/dev/shm")), DRIVE_RAMDISK);

    // A failed call still writes the kind, which the next line reads.
    EXPECT_FALSE(volumeInfo(PathArg::native(t / "missing"), s1, k1));
    EXPECT_EQ(k1, DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(driveType("C:\\"), DRIVE_NO_ROOT_DIR);
    EXPECT_EQ(driveType(""), DRIVE_NO_ROOT_DIR);
}

} // namespace
