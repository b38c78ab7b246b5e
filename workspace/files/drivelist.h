// TDriveList: the machine's drives for the recovery wizard's search. On
// Linux a drive is a mounted file system, in mount order, with its mount
// point as the root; pseudo file systems (proc, sysfs, cgroups and the
// like) are not drives. Each question reads the mounts again, so a file
// system mounted since creation shows up.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

class QObject;

namespace tessarin {

// The drive types, with the original's numbers.
enum TDriveType : int {
    dtUnknown = 0,
    dtNoRoot = 1,
    dtRemovable = 2,
    dtFixed = 3,
    dtRemote = 4,
    dtCdRom = 5,
    dtRamDisk = 6,
};

// One mounted file system as the list sees it.
struct TDrive {
    QString root;
    QByteArray fileSystem;
    QByteArray device;
};

// The type of a file system by its name and device.
int DriveTypeOf(const QByteArray& fileSystem, const QByteArray& device);

class TDriveList {
public:
    explicit TDriveList(QObject* owner = nullptr);
    virtual ~TDriveList() = default;
    // Reads the drives again and returns their number.
    int Count();
    // The index-th root ("/", "/home"), "error" for an index out of range.
    QString Drive(int index);
    // The index-th drive's type; dtNoRoot out of range.
    int DriveType(int index);
    // The roots joined by commas, as the drive string.
    QString DriveString() const { return roots_.join(QLatin1Char(',')); }

protected:
    // The mounted file systems in mount order (tests give their own).
    virtual QList<TDrive> ReadDrives();

private:
    void read();
    std::int32_t count_ = 0;
    QStringList roots_;
    QList<TDrive> drives_;
};

}  // namespace tessarin
