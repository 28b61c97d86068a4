/*
 * Frees a mount whose FUSE server no longer answers, and sets the kernel's default time limit for
 * FUSE requests. forceReleaseFuseMount() looks up the connection number in the mount table, aborts
 * the connection through the fusectl file system and then detaches the mount.
 * FuseRequestTimeoutScope changes the limit while it lives, using a lock file to take turns with
 * other processes, and puts the old value back at its end.
 */
#include "platform/system/FuseConnection.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform {
namespace {

constexpr const char* kDefaultRequestTimeout = "/proc/sys/fs/fuse/default_request_timeout";

std::error_code lastError() {
    return {errno, std::generic_category()};
}

// mountinfo escapes blanks, tabs, newlines and backslashes as octal.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A blank arrives as "\040": 0 * 64 + 4 * 8 + 0 = 32. A backslash with fewer than three
        // characters after it is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            out.push_back(static_cast<char>(value));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

} // namespace

std::error_code findFuseConnection(const std::string& mountPoint, std::uint32_t& connection) {
    // Lexically only: resolving the path would ask the stuck file system.
    std::filesystem::path path(mountPoint);
    std::error_code error;
    if (path.is_relative()) {
        path = std::filesystem::current_path(error) / path;
    }
    std::string wanted = path.lexically_normal().string();
    // lexically_normal() keeps a trailing slash, which the mount table does not have: "/mnt/x/"
    // must become "/mnt/x" to match. The root "/" stays.
    while (wanted.size() > 1 && wanted.back() == '/') {
        wanted.pop_back();
    }
    std::ifstream mountInfo("/proc/self/mountinfo");
    std::string line;
    bool found = false;
    while (std::getline(mountInfo, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, point;
        fields >> id >> parent >> device >> root >> point;
        // A varying number of optional fields stands before " - ", so the type can only be found
        // by looking behind that mark.
        auto separator = line.find(" - ");
        if (separator == std::string::npos || unescapeMountField(point) != wanted) {
            continue;
        }
        std::istringstream tail(line.substr(separator + 3));
        std::string type;
        tail >> type;
        // Accepts "fuse" and subtypes such as "fuse.fusefat", but not "fuseblk".
        if (type != "fuse" && type.rfind("fuse.", 0) != 0) {
            continue;
        }
        unsigned major = 0;
        unsigned minor = 0;
        // A FUSE mount without a block device has major 0, so "0:52" gives connection 52.
        if (std::sscanf(device.c_str(), "%u:%u", &major, &minor) != 2) {
            continue;
        }
        // fusectl names a connection after the super block's device number as the kernel
        // keeps it (major in the bits above 20); later mounts on the same point win.
        connection = (major << 20) | minor;
        found = true;
    }
    return found ? std::error_code{} : std::make_error_code(std::errc::no_such_device);
}

std::error_code ensureFuseControlMounted() {
    std::ifstream mounts("/proc/self/mounts");
    std::string line;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string source, point, type;
        fields >> source >> point >> type;
        if (type == "fusectl" && point == kFuseConnectionsDir) {
            return {};
        }
    }
    // EBUSY counts as success: fusectl may have been mounted there since the table was read.
    if (::mount("fusectl", kFuseConnectionsDir, "fusectl", 0, nullptr) != 0 && errno != EBUSY) {
        return lastError();
    }
    return {};
}

std::error_code abortFuseConnection(std::uint32_t connection) {
    if (auto error = ensureFuseControlMounted()) {
        return error;
    }
    std::string path = std::string(kFuseConnectionsDir) + "/" + std::to_string(connection) + "/abort";
    std::ofstream abort(path);
    // No such file means that no connection has this number, for example because it has ended
    // already.
    if (!abort) {
        return std::make_error_code(std::errc::no_such_device);
    }
    abort << "1";
    // The stream buffers the "1"; only the flush hands it to the kernel, so a refusal shows in the
    // stream state after it.
    abort.flush();
    return abort ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

// The order matters: the number must be read while the mount is still in the table, and the abort
// makes waiting requests fail before the mount goes. An error in one step leaves the later ones
// undone.
std::error_code forceReleaseFuseMount(const std::string& mountPoint) {
    std::uint32_t connection = 0;
    if (auto error = findFuseConnection(mountPoint, connection)) {
        return error;
    }
    if (auto error = abortFuseConnection(connection)) {
        return error;
    }
    return detachMount(mountPoint);
}

std::error_code detachMount(const std::string& mountPoint) {
    // MNT_DETACH takes the mount out of the tree at once, even with files open on it; the kernel
    // finishes when the last use ends.
    if (::umount2(mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW) != 0) {
        return lastError();
    }
    return {};
}

std::error_code readFuseDefaultRequestTimeout(std::uint32_t& seconds) {
    std::ifstream file(kDefaultRequestTimeout);
    if (!file) {
        return std::make_error_code(std::errc::not_supported);
    }
    if (!(file >> seconds)) {
        return std::make_error_code(std::errc::io_error);
    }
    return {};
}

std::error_code writeFuseDefaultRequestTimeout(std::uint32_t seconds) {
    std::ofstream file(kDefaultRequestTimeout);
    if (!file) {
        return std::make_error_code(std::errc::not_supported);
    }
    file << seconds << '\n';
    file.flush();
    return file ? std::error_code{} : std::make_error_code(std::errc::io_error);
}

FuseRequestTimeoutScope::FuseRequestTimeoutScope(std::uint32_t seconds) {
    if (readFuseDefaultRequestTimeout(m_previous)) {
        return; // no such setting on this kernel
    }
    m_effective = m_previous;
    // Zero asks for no change, so neither the lock nor the setting is touched.
    if (seconds == 0 || seconds == m_previous) {
        return;
    }
    // O_CLOEXEC matters for the lock too: a started program that inherited the descriptor would
    // keep the lock held after it is closed here.
    m_lockFd = ::open("/run/lock/vaultex-fuse-request-timeout.lock",
                      O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd >= 0 && ::flock(m_lockFd, LOCK_EX) != 0) {
        ::close(m_lockFd);
        m_lockFd = -1;
    }
    // Read again under the lock: the value seen before may have been another daemon's.
    if (readFuseDefaultRequestTimeout(m_previous) || writeFuseDefaultRequestTimeout(seconds)) {
        // m_changed stays false, so the destructor writes nothing back.
        m_effective = m_previous;
        return;
    }
    m_changed = true;
    m_effective = seconds;
}

FuseRequestTimeoutScope::~FuseRequestTimeoutScope() {
    // The old value goes back before the lock is released. Otherwise the next holder could read
    // the temporary value as its own m_previous and restore that later.
    if (m_changed) {
        (void)writeFuseDefaultRequestTimeout(m_previous);
    }
    if (m_lockFd >= 0) {
        ::close(m_lockFd); // releases the lock
    }
}

} // namespace vx::platform
