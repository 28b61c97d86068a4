/*
 * Describes mounted volumes by joining several sources: the mount table for place and file system,
 * sysfs for the removable flag, udev for label and UUID, and statvfs for sizes. Both public
 * queries walk the mount table backwards, build the facts for a match and then add the sizes; a
 * volume whose sizes cannot be read is not returned. A missing label or UUID does not reject a
 * volume, but leaves that field empty. Nothing is cached between calls.
 */
#include "platform/desktop/Drives.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <libudev.h>
#include <memory>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>

namespace vx::platform {
namespace {

bool isNetworkFileSystem(const QString& type) {
    static const QStringList kNetwork = {
        QStringLiteral("nfs"),  QStringLiteral("nfs4"),       QStringLiteral("cifs"),
        QStringLiteral("smb3"), QStringLiteral("smbfs"),      QStringLiteral("ncpfs"),
        QStringLiteral("afs"),  QStringLiteral("ceph"),       QStringLiteral("glusterfs"),
        QStringLiteral("9p"),   QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.glusterfs"),
    };
    // The whole type name has to match, so a FUSE file system outside this list is not counted as
    // a network one.
    return kNetwork.contains(type);
}

// The sysfs folder of the block device of a mount, or empty.
QString sysfsBlockFolder(const MountInfoEntry& entry) {
    // Major 0 marks numbers the kernel hands out to mounts without a block device of their own, as
    // btrfs does, so those are looked up by source path instead.
    if (entry.major != 0) {
        QString folder = QStringLiteral("/sys/dev/block/%1:%2").arg(entry.major).arg(entry.minor);
        if (QFileInfo::exists(folder)) {
            // The link is resolved because isRemovable() steps up to the parent folder: 8:1 may
            // resolve to a path ending in sda/sda1, whose parent is the disk.
            return QFileInfo(folder).canonicalFilePath();
        }
    }
    if (entry.source.startsWith(QLatin1String("/dev/"))) {
        // Resolving the source turns a link such as /dev/mapper/data into its kernel name, perhaps
        // dm-0. A source that does not exist gives an empty name, which must be refused below,
        // since the bare class folder itself exists.
        QString name = QFileInfo(QFileInfo(entry.source).canonicalFilePath()).fileName();
        QString folder = QStringLiteral("/sys/class/block/") + name;
        if (!name.isEmpty() && QFileInfo::exists(folder)) {
            return QFileInfo(folder).canonicalFilePath();
        }
    }
    return {};
}

bool isRemovable(const QString& blockFolder) {
    // A partition's flag sits on its disk, one folder up.
    QString disk = QFileInfo::exists(blockFolder + QStringLiteral("/partition"))
                       ? QFileInfo(blockFolder).absolutePath()
                       : blockFolder;
    QFile flag(disk + QStringLiteral("/removable"));
    // A flag that cannot be read counts as not removable, which makes driveTypeOf() answer Fixed.
    return flag.open(QIODevice::ReadOnly) && flag.readAll().trimmed() == "1";
}

// One deleter with two overloads serves both smart pointers in readUdevFacts(). The device is
// declared after the context there and so is released before it.
struct UdevDeleter {
    void operator()(udev* context) const { udev_unref(context); }
    void operator()(udev_device* device) const { udev_device_unref(device); }
};

// Label and UUID from udev's database (filled by udevd's blkid rules; empty without udevd).
void readUdevFacts(const QString& blockFolder, VolumeFacts& facts) {
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context || blockFolder.isEmpty()) {
        return;
    }
    QByteArray path = QFile::encodeName(blockFolder);
    std::unique_ptr<udev_device, UdevDeleter> device(
        udev_device_new_from_syspath(context.get(), path.constData()));
    if (!device) {
        return;
    }
    if (const char* label = udev_device_get_property_value(device.get(), "ID_FS_LABEL_ENC")) {
        // udev escapes unsafe bytes as \xNN.
        QByteArray raw(label);
        QByteArray out;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            // The bound makes sure both hex digits are present. In My\x20Disk the escape starts at
            // index 2; it yields byte 32, i moves to 5, and the loop's own step goes on to the D
            // at 6. Anything that does not parse is copied unchanged.
            if (raw[i] == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x') {
                bool ok = false;
                int value = raw.mid(i + 2, 2).toInt(&ok, 16);
                if (ok) {
                    out.push_back(static_cast<char>(value));
                    i += 3;
                    continue;
                }
            }
            out.push_back(raw[i]);
        }
        // Decoded only once all bytes are gathered, because one UTF-8 character may span several
        // escapes, as é does with \xc3\xa9.
        facts.label = QString::fromUtf8(out);
    } else if (const char* plain = udev_device_get_property_value(device.get(), "ID_FS_LABEL")) {
        facts.label = QString::fromUtf8(plain);
    }
    if (const char* uuid = udev_device_get_property_value(device.get(), "ID_FS_UUID")) {
        facts.serial = QString::fromUtf8(uuid).toUpper();
    }
}

// Without udev's database, the links udev left in /dev/disk/by-label may still name it.
QString labelFromLinks(const QString& device) {
    const QString target = QFileInfo(device).canonicalFilePath();
    // Without this check an empty target would equal the empty canonical path of a dangling link
    // and return a label that belongs to another device.
    if (target.isEmpty()) {
        return {};
    }
    QDir folder(QStringLiteral("/dev/disk/by-label"));
    // The links lead to block devices, which Qt lists only with QDir::System.
    const QFileInfoList links = folder.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    for (const QFileInfo& link : links) {
        if (link.canonicalFilePath() == target) {
            // Link names escape blanks and unsafe bytes as \x20 and the like.
            QByteArray name = QFile::encodeName(link.fileName());
            // Rewrites the escapes as percent encoding so that Qt can decode them: My\x20Disk
            // becomes My%20Disk and then My Disk.
            return QString::fromUtf8(QByteArray::fromPercentEncoding(name.replace("\\x", "%"), '%'));
        }
    }
    return {};
}

// Gathers everything but the sizes, which callers add with readSizes().
VolumeFacts factsOf(const MountInfoEntry& entry) {
    VolumeFacts facts;
    facts.mountPoint = entry.mountPoint;
    facts.device = entry.source;
    facts.fileSystem = entry.fileSystem;
    facts.type = driveTypeOf(entry);
    QString folder = sysfsBlockFolder(entry);
    readUdevFacts(folder, facts);
    if (facts.label.isEmpty()) {
        facts.label = labelFromLinks(entry.source);
    }
    return facts;
}

bool readSizes(VolumeFacts& facts) {
    struct statvfs info {};
    QByteArray path = QFile::encodeName(facts.mountPoint);
    if (::statvfs(path.constData(), &info) != 0) {
        return false;
    }
    // Block counts are in units of f_frsize, and widening first keeps the product in 64 bits:
    // 2,000,000 blocks of 4096 bytes are 8,192,000,000, beyond 32 bits. f_bavail leaves out blocks
    // reserved for privileged users, so free space may be less than total minus used.
    facts.totalBytes = static_cast<std::uint64_t>(info.f_blocks) * info.f_frsize;
    facts.freeBytes = static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    facts.maxComponentLength = static_cast<std::uint32_t>(info.f_namemax);
    return true;
}

} // namespace

DriveType driveTypeOf(const MountInfoEntry& entry) {
    // Tested first, so a listed network type is Remote whatever its source looks like.
    if (isNetworkFileSystem(entry.fileSystem)) {
        return DriveType::Remote;
    }
    if (!isBlockDeviceMount(entry)) {
        return DriveType::Unknown;
    }
    QString folder = sysfsBlockFolder(entry);
    // A block device without a sysfs folder counts as Fixed.
    return !folder.isEmpty() && isRemovable(folder) ? DriveType::Removable : DriveType::Fixed;
}

std::optional<VolumeFacts> queryVolume(const QString& mountPoint) {
    const auto entries = readMountInfo();
    // The last mount at a point is the one that shows.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        // Compares the exact text, so a folder inside a volume finds nothing.
        if (it->mountPoint == mountPoint) {
            VolumeFacts facts = factsOf(*it);
            if (!readSizes(facts)) {
                // Gives up here instead of trying an older mount at the same point, which is
                // hidden beneath this one.
                return std::nullopt;
            }
            return facts;
        }
    }
    return std::nullopt;
}

QList<VolumeFacts> listDrives(DriveType type) {
    QList<VolumeFacts> drives;
    QStringList seen;
    const auto entries = readMountInfo();
    // Walk from the top so that a mount hidden under a later one at the same point is skipped.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        if (seen.contains(it->mountPoint)) {
            continue;
        }
        // Noted before the type is tested, so a mount of another type still hides what lies below:
        // with a tmpfs over /media/usb, the stick beneath is not listed.
        seen.push_back(it->mountPoint);
        bool isDrive =
            type == DriveType::Remote ? isNetworkFileSystem(it->fileSystem) : isWholeFileSystem(*it);
        if (!isDrive || driveTypeOf(*it) != type) {
            continue;
        }
        VolumeFacts facts = factsOf(*it);
        if (readSizes(facts)) { // a drive whose size cannot be read is left out
            // The walk runs backwards, so adding at the front restores the order of the mount
            // table.
            drives.push_front(facts);
        }
    }
    return drives;
}

} // namespace vx::platform
