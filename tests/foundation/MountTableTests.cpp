/*
 * Tests ParseMountInfo and ReadMountTable. ParseMountInfo turns mountinfo text into MountEntry
 * records: the device number, the mount point with its backslash-octal escapes decoded, and the
 * file system type. ReadMountTable reads this machine's own table. kTable pairs each line with the
 * fields it must yield, or marks it unlisted when the parser must drop it. The lines are fed in
 * one at a time, then all together, and then the result is checked against the real root's stat.
 */
#include "platform/MountTable.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

using platform::MountEntry;
using platform::ParseMountInfo;

namespace {

// One row of kTable. The device, mount point and type are checked only when Listed is true.
struct TableLine
{
    const char* Line;
    bool Listed;
    unsigned Major, Minor;
    std::string MountPoint, Type;
};

// What the kernel writes, and what it never writes but a damaged or hand-made table may hold.
const TableLine kTable[] = {
    {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", true, 98, 0, "/mnt2", "ext3"},
    {"25 1 8:1 / / rw,relatime shared:1 master:2 - ext4 /dev/sda1 rw", true, 8, 1, "/", "ext4"},
    {"26 25 0:6 / /dev rw,nosuid - devtmpfs udev rw,size=8k", true, 0, 6, "/dev", "devtmpfs"},
    {"27 25 259:3 / /media/My\\040Disk rw - vfat /dev/nvme0n1p3 rw", true, 259, 3, "/media/My Disk", "vfat"},
    {"28 25 0:50 / /mnt/two\\012lines rw - tmpfs none rw", true, 0, 50, "/mnt/two\nlines", "tmpfs"},
    {"29 25 0:51 / /mnt/a\\011b\\134c rw - tmpfs none rw", true, 0, 51, "/mnt/a\tb\\c", "tmpfs"},
    {"30 25 0:52 / /mnt/end\\040 rw - tmpfs none rw", true, 0, 52, "/mnt/end ", "tmpfs"},
    {"31 25 0:53 / /mnt/\\08\\400\\1\\ rw - tmpfs none rw", true, 0, 53, "/mnt/\\08\\400\\1\\", "tmpfs"},
    {"32 25 0:54 / /mnt/\xe9t\xe9 rw - fuse.my\\040fs src rw", true, 0, 54, "/mnt/\xe9t\xe9", "fuse.my fs"},
    {"33 25 0:55 / - rw - tmpfs none rw", true, 0, 55, "-", "tmpfs"},
    {"34 25 4095:1048575 / /big rw - xfs /dev/x rw", true, 4095, 1048575, "/big", "xfs"},
    {"40 25 0:60 / /no-separator rw tmpfs none rw", false, 0, 0, "", ""},
    {"41 25 x:1 / /bad-device rw - tmpfs none rw", false, 0, 0, "", ""},
    {"42 25 0:61: / /bad-device rw - tmpfs none rw", false, 0, 0, "", ""},
    {"43 25 0:62 / /no-type rw -", false, 0, 0, "", ""},
    {"44 25 0:63 /", false, 0, 0, "", ""},
    {"", false, 0, 0, "", ""},
};

} // namespace

TEST(MountTable, FieldsAndEscapesOfEachLine)
{
    // Each line is parsed alone with a line end added. The malformed rows must give zero entries,
    // never a partial one. These include a bad escape that stays as written, a mount point that is
    // just "-", and rows with a missing separator, a bad major:minor or a missing type.
    for (const TableLine& c : kTable) {
        SCOPED_TRACE(c.Line);
        const std::vector<MountEntry> got = ParseMountInfo(std::string(c.Line) + "\n");
        ASSERT_EQ(got.size(), c.Listed ? 1u : 0u);
        if (!c.Listed)
            continue;
        // The major:minor field must combine exactly as makedev does. The 4095:1048575 row checks
        // that large numbers reach the right places.
        EXPECT_EQ(got[0].Device, makedev(c.Major, c.Minor));
        EXPECT_EQ(got[0].MountPoint, c.MountPoint);
        EXPECT_EQ(got[0].Type, c.Type);
    }
}

TEST(MountTable, WholeTableKeepsOrderAndSkipsBadLines)
{
    std::string text;
    std::vector<std::string> expected;
    for (const TableLine& c : kTable) {
        text += c.Line;
        text += '\n';
        if (c.Listed)
            expected.push_back(c.MountPoint);
    }
    // The first line is repeated at the end. This checks that duplicates are kept in order rather
    // than merged, and that a final line with no newline still counts.
    text += kTable[0].Line; // the last line needs no line end
    expected.push_back(kTable[0].MountPoint);
    std::vector<std::string> got;
    for (const MountEntry& e : ParseMountInfo(text))
        got.push_back(e.MountPoint);
    EXPECT_EQ(got, expected);
    // Empty text and blank lines give no entries.
    EXPECT_TRUE(ParseMountInfo("").empty());
    EXPECT_TRUE(ParseMountInfo("\n\n").empty());
}

TEST(MountTable, ThisMachineListsTheRootWithItsDevice)
{
    struct stat root;
    // The root's st_dev from stat must equal the device that the parser built for "/". This ties
    // the parsed major:minor to real device values.
    ASSERT_EQ(stat("/", &root), 0);
    bool found = false;
    for (const MountEntry& e : platform::ReadMountTable()) {
        EXPECT_FALSE(e.Type.empty()) << e.MountPoint;
        found = found || (e.MountPoint == "/" && e.Device == root.st_dev);
    }
    EXPECT_TRUE(found);
}
