/*
 * Turns the kernel's mount table text into entries and picks the mount points that count as
 * volumes. readMountInfo hands the file's text to parseMountInfo, which splits lines into fields
 * and unescapes them; volumeMountPoints then filters the entries. The functions share no state,
 * but the block device test asks the running system, so the same entries can give another result
 * after a disk is removed.
 */
#include "platform/desktop/MountTable.h"

#include <QFile>
#include <algorithm>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace vx::platform {
namespace {

// mountinfo escapes blank, tab, newline and backslash as three octal digits.
QString unescapeField(std::string_view field) {
    // Collects raw bytes and decodes at the end, since one UTF-8 character may span several
    // escapes.
    std::string out;
    out.reserve(field.size());
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it is.
        if (field[i] == '\\' && i + 3 < field.size() && octal(field[i + 1]) && octal(field[i + 2]) &&
            octal(field[i + 3])) {
            // For "\040" this is (0 << 6) | (4 << 3) | 0 = 32, a blank.
            out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                            (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return QString::fromUtf8(out.data(), static_cast<qsizetype>(out.size()));
}

// The views point into the caller's text, which must outlive them. Runs of blanks yield no empty
// fields.
std::vector<std::string_view> splitBlank(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && line[pos] == ' ') {
            ++pos;
        }
        std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) {
            end = line.size();
        }
        if (end > pos) {
            fields.push_back(line.substr(pos, end - pos));
        }
        pos = end;
    }
    return fields;
}

bool parseNumber(std::string_view text, std::uint32_t& value) {
    // Nine digits give at most 999999999, which fits 32 bits, so the sum below cannot overflow.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    return true;
}

} // namespace

std::vector<MountInfoEntry> parseMountInfo(std::string_view text) {
    std::vector<MountInfoEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        // May step one past the end after a last line without a newline; the loop condition then
        // stops.
        pos = end + 1;
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        auto fields = splitBlank(line);
        // The number of optional fields varies, so the fields after them can only be found from
        // the lone "-".
        auto separator = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // Six fixed fields must come before the separator, and type and source after it. In "25 1
        // 8:2 / / rw shared:1 - ext4 /dev/sda2 rw" it is at index 7 with 4 fields left counting
        // itself, so the line is accepted.
        if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6 ||
            fields.end() - separator < 3) {
            continue;
        }
        std::string_view device = fields[2];
        std::size_t colon = device.find(':');
        MountInfoEntry entry;
        if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
            !parseNumber(device.substr(colon + 1), entry.minor)) {
            continue;
        }
        // Unescaping comes after splitting; otherwise a blank in a folder name would cut the field
        // in two.
        entry.root = unescapeField(fields[3]);
        entry.mountPoint = unescapeField(fields[4]);
        entry.fileSystem = unescapeField(*(separator + 1));
        entry.source = unescapeField(*(separator + 2));
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<MountInfoEntry> readMountInfo(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // A proc file reports size 0: read until the end.
    QByteArray text = file.readAll();
    return parseMountInfo(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
}

bool isBlockDeviceMount(const MountInfoEntry& entry) {
    // Major 0 marks a device number without a real device behind it, so only the source can tell.
    // A non-zero number that sysfs does not know also falls through to the source.
    if (entry.major != 0) {
        std::string sysfs =
            "/sys/dev/block/" + std::to_string(entry.major) + ":" + std::to_string(entry.minor);
        struct stat info {};
        if (::stat(sysfs.c_str(), &info) == 0) {
            return true;
        }
    }
    if (entry.source.startsWith(QLatin1String("/dev/"))) {
        struct stat info {};
        QByteArray source = entry.source.toLocal8Bit();
        // stat follows links, so a /dev/mapper name works; a character device such as /dev/fuse is
        // turned down.
        return ::stat(source.constData(), &info) == 0 && S_ISBLK(info.st_mode);
    }
    return false;
}

bool isWholeFileSystem(const MountInfoEntry& entry) {
    return entry.root == QLatin1String("/") || entry.fileSystem == QLatin1String("btrfs");
}

QStringList volumeMountPoints(const std::vector<MountInfoEntry>& entries) {
    QStringList points;
    for (const auto& entry : entries) {
        // The string comparison comes first and spares the stat calls for bind mounts.
        if (isWholeFileSystem(entry) && isBlockDeviceMount(entry)) {
            points.push_back(entry.mountPoint);
        }
    }
    points.sort();
    // Mounts stacked on one folder repeat its mount point.
    points.removeDuplicates();
    return points;
}

} // namespace vx::platform
