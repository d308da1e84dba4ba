/*
 * Feeds hand-written mount tables to drivesFromMountTable through a string stream and checks which
 * mount points come back, in what order and with which labels, so the machine's real mounts play
 * no part.
 */
#include "forms/os/posix/MountTable.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace forms::os;

TEST(MountTable, TheDrivesAreThePlacesAPersonOpens) {
    std::istringstream table(
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw,nosuid - proc proc rw\n"
        "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
        "25 24 0:7 / /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"
        "26 22 0:8 / /run rw - tmpfs tmpfs rw\n"
        "27 26 0:9 / /run/user/1000 rw - tmpfs tmpfs rw\n"
        "28 22 8:2 / /home rw - ext4 /dev/sda2 rw\n"
        "29 22 8:17 / /media/ann/HOLIDAY\\040PICS rw - vfat /dev/sdb1 rw\n"
        "30 22 0:40 / /mnt/nas rw - nfs4 nas:/pictures rw\n"
        "31 22 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
        "32 22 0:41 / /dev/shm rw - tmpfs tmpfs rw\n"
        "33 22 0:42 / /tmp rw - tmpfs tmpfs rw\n"
        "34 26 8:33 / /run/media/ann/USB rw - exfat /dev/sdc1 rw\n"
        "35 22 0:43 / /boot/efi rw - vfat /dev/sda3 rw\n");
    // Labels are looked up by device name, and the table's \040 must come back as a space in the
    // path.
    const auto drives = drivesFromMountTable(table, {{"/dev/sdb1", "HOLIDAY PICS"}, {"/dev/sda1", "ORVELL"}}, "/home/ann");
    std::vector<std::string> paths;
    for (const auto& d : drives) paths.push_back(d.path);
    // Kept places stay in table order and the home folder comes last.
    EXPECT_EQ(paths, (std::vector<std::string>{"/", "/home", "/media/ann/HOLIDAY PICS", "/mnt/nas", "/run/media/ann/USB",
                                               "/home/ann"}));
    EXPECT_EQ(drives[0].label, "ORVELL");
    EXPECT_EQ(drives[2].label, "HOLIDAY PICS");
    // The label map has no entry for nas:/pictures.
    EXPECT_EQ(drives[3].label, "");
}

TEST(MountTable, AnEmptyTableStillHasTheRoot) {
    std::istringstream table("");
    // With an empty home path nothing is appended after the root.
    const auto drives = drivesFromMountTable(table, {}, "");
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].path, "/");
}
