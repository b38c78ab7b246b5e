/*
 * Turns the mounted file systems into a numbered list of drives and sorts each into a drive type.
 * Count, Drive and DriveType first call read(), which takes a new list from the virtual ReadDrives
 * and refills the shared fields, so an index may mean another drive from one call to the next.
 * DriveString does not read; it joins the roots of the last read.
 */
#include "workspace/files/drivelist.h"

#include <QFile>
#include <QStorageInfo>

namespace tessarin {

namespace {

bool isPseudo(const QByteArray& fs) {
    static const char* const names[] = {"proc",       "sysfs",      "cgroup",    "cgroup2", "devpts",   "devtmpfs",
                                        "securityfs", "pstore",     "debugfs",   "tracefs", "configfs", "fusectl",
                                        "mqueue",     "hugetlbfs",  "bpf",       "autofs",  "binfmt_misc",
                                        "efivarfs",   "rpc_pipefs", "nsfs",      "selinuxfs", "rootfs"};
    for (const char* n : names) {
        if (fs == n) return true;
    }
    return false;
}

}  // namespace

int DriveTypeOf(const QByteArray& fs, const QByteArray& device) {
    if (fs == "tmpfs" || fs == "ramfs") return dtRamDisk;
    if (fs == "iso9660" || fs == "udf") return dtCdRom;
    if (fs.startsWith("nfs") || fs == "cifs" || fs == "smb3" || fs == "smbfs" || fs == "fuse.sshfs" || fs == "9p" ||
        fs == "afs" || fs == "ceph" || fs == "glusterfs")
        return dtRemote;
    if (fs == "vfat" || fs == "exfat") {
        // A FAT file system on a device the kernel marks removable is a
        // stick or a card.
        if (device.startsWith("/dev/")) {
            // The removable flag belongs to the whole disk, so the partition suffix has to go:
            // "sdb1" loses its digits and becomes "sdb". Names with "mmcblk" skip the loop because
            // their disk number is part of the name; "mmcblk0p1" is cut at its last "p" to
            // "mmcblk0".
            QByteArray dev = device.mid(5);
            while (!dev.isEmpty() && (dev.back() >= '0' && dev.back() <= '9') && !dev.startsWith("mmcblk")) dev.chop(1);
            if (dev.startsWith("mmcblk") && dev.contains('p')) dev = dev.left(dev.lastIndexOf('p'));
            QFile f(QStringLiteral("/sys/block/%1/removable").arg(QString::fromLatin1(dev)));
            // A flag file that cannot be opened, or holds anything but "1", leaves the drive to
            // count as fixed below.
            if (f.open(QIODevice::ReadOnly) && f.read(1) == "1") return dtRemovable;
        }
    }
    if (fs.isEmpty()) return dtUnknown;
    return dtFixed;
}

// During construction the virtual call in read() reaches TDriveList's own ReadDrives, so an
// override takes effect only from the first question on.
TDriveList::TDriveList(QObject*) { read(); }

QList<TDrive> TDriveList::ReadDrives() {
    QList<TDrive> out;
    for (const QStorageInfo& s : QStorageInfo::mountedVolumes()) {
        if (!s.isValid() || isPseudo(s.fileSystemType())) continue;
        out.append({s.rootPath(), s.fileSystemType(), s.device()});
    }
    return out;
}

// The three fields are refilled together, so an index checked against count_ is valid for both
// roots_ and drives_.
void TDriveList::read() {
    drives_ = ReadDrives();
    roots_.clear();
    for (const TDrive& d : drives_) roots_.append(d.root);
    count_ = static_cast<std::int32_t>(drives_.size());
}

int TDriveList::Count() {
    read();
    return count_;
}

QString TDriveList::Drive(int index) {
    read();
    // Checked after the new read, because the list may have shrunk since the caller asked for
    // Count.
    if (index < 0 || index >= count_) return QStringLiteral("error");
    return roots_[index];
}

int TDriveList::DriveType(int index) {
    read();
    if (index < 0 || index >= count_) return dtNoRoot;  // the type of the root "error"
    return DriveTypeOf(drives_[index].fileSystem, drives_[index].device);
}

}  // namespace tessarin
