// The drive list: the machine's own mounts with "/" among them, the types
// by file system, "error" and type 1 out of range, and every question
// reading the mounts again.
#include <gtest/gtest.h>

#include "workspace/files/drivelist.h"

using namespace tessarin;

namespace {

// A machine whose mounts the test sets.
class ScriptedDrives : public TDriveList {
public:
    // The base constructor has already read the machine's real mounts, as the override is not
    // active then; these drives count from the first question on.
    QList<TDrive> drives;

protected:
    QList<TDrive> ReadDrives() override { return drives; }
};

}  // namespace

TEST(WsPlatDriveList, TheMachinesMountsWithTheRootAmongThem) {
    TDriveList list;
    // The number is taken once while the calls in the loop read again, so the test relies on the
    // mounts staying the same while it runs.
    const int n = list.Count();
    ASSERT_GE(n, 1);
    bool root = false;
    for (int i = 0; i < n; ++i) {
        root = root || list.Drive(i) == QLatin1String("/");
        EXPECT_GE(list.DriveType(i), dtUnknown);
        EXPECT_LE(list.DriveType(i), dtRamDisk);
    }
    EXPECT_TRUE(root);
    EXPECT_EQ(list.Drive(n), QStringLiteral("error"));
    EXPECT_EQ(list.Drive(-1), QStringLiteral("error"));
    EXPECT_EQ(list.DriveType(n), dtNoRoot);
}

TEST(WsPlatDriveList, EachQuestionReadsTheDrivesAgain) {
    ScriptedDrives list;
    list.drives = {{QStringLiteral("/"), "ext4", "/dev/sda1"}};
    EXPECT_EQ(list.Count(), 1);
    // "nfs4" is in no list of names; DriveTypeOf finds it by the prefix "nfs" and answers
    // dtRemote.
    list.drives.append({QStringLiteral("/mnt/net"), "nfs4", "server:/x"});
    list.drives.append({QStringLiteral("/run/shm"), "tmpfs", "tmpfs"});
    EXPECT_EQ(list.Count(), 3);
    // DriveString does not read the mounts itself; it shows three roots because the Count above
    // has just refilled them.
    EXPECT_EQ(list.DriveString(), QStringLiteral("/,/mnt/net,/run/shm"));
    EXPECT_EQ(list.Drive(1), QStringLiteral("/mnt/net"));
    EXPECT_EQ(list.DriveType(0), dtFixed);
    EXPECT_EQ(list.DriveType(1), dtRemote);
    EXPECT_EQ(list.DriveType(2), dtRamDisk);
}

TEST(WsPlatDriveList, TypesByFileSystem) {
    const struct {
        const char* fs;
        int type;
    } cases[] = {{"ext4", dtFixed}, {"btrfs", dtFixed},   {"overlay", dtFixed}, {"xfs", dtFixed},
                 {"nfs", dtRemote}, {"cifs", dtRemote},   {"fuse.sshfs", dtRemote}, {"iso9660", dtCdRom},
                 {"udf", dtCdRom},  {"tmpfs", dtRamDisk}, {"ramfs", dtRamDisk}, {"", dtUnknown}};
    // The device matters only for vfat and exfat, which are not among the cases, so "/dev/none" is
    // never looked up and the results do not depend on the machine.
    for (const auto& c : cases) EXPECT_EQ(DriveTypeOf(c.fs, "/dev/none"), c.type) << c.fs;
}
