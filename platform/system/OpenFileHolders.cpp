/*
 * Finds the processes that keep a mount busy by walking the numeric folders of /proc. For each
 * process the cheap links are checked first, then the open descriptors, then the memory maps, and
 * the first hit ends the search. Paths are compared as text against the mount point, so the
 * mounted file system itself is not asked for anything.
 */
#include "platform/system/OpenFileHolders.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <unistd.h>

namespace vx::platform {
namespace {

// A completely filled buffer may be a cut-off path and counts as unreadable. The empty result
// matches no root in isBelow, so unreadable links are simply passed over.
std::string linkTarget(const std::string& link) {
    std::string buffer(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), buffer.data(), buffer.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(length));
    return buffer;
}

// The character after the prefix decides: with root "/mnt/a", "/mnt/a/x" matches and "/mnt/ab"
// does not. The root "/" needs its own case because its slash is already part of the prefix.
bool isBelow(const std::string& path, const std::string& root) {
    if (path.compare(0, root.size(), root) != 0) {
        return false;
    }
    return path.size() == root.size() || path[root.size()] == '/' || root == "/";
}

bool holdsBelow(const std::string& processDir, const std::string& root) {
    for (const char* link : {"/cwd", "/root", "/exe"}) {
        if (isBelow(linkTarget(processDir + link), root)) {
            return true;
        }
    }
    if (DIR* fds = ::opendir((processDir + "/fd").c_str())) {
        bool found = false;
        while (const dirent* entry = ::readdir(fds)) {
            if (entry->d_name[0] != '.' && isBelow(linkTarget(processDir + "/fd/" + entry->d_name), root)) {
                found = true;
                break;
            }
        }
        ::closedir(fds);
        if (found) {
            return true;
        }
    }
    // Mapped files (a program run from the disk, a library, an mmap'ed file).
    std::ifstream maps(processDir + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // The columns before the file name (addresses, permissions, offset, device, inode) contain
        // no slash, so the first one starts the path. Anonymous mappings and entries like [heap]
        // have none.
        const auto slash = line.find('/');
        if (slash != std::string::npos) {
            std::string file = line.substr(slash);
            if (const auto deleted = file.rfind(" (deleted)"); deleted != std::string::npos) {
                file.erase(deleted);
            }
            if (isBelow(file, root)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::vector<FileHolder> processesHoldingFilesBelow(const std::string& mountPoint) {
    std::vector<FileHolder> holders;
    std::string root = mountPoint;
    // isBelow expects a root without trailing slashes: "/mnt/usb/" becomes "/mnt/usb", while "/"
    // stays as it is.
    while (root.size() > 1 && root.back() == '/') {
        root.pop_back();
    }
    if (root.empty() || root.front() != '/') {
        return holders;
    }
    const pid_t self = ::getpid();
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return holders;
    }
    while (const dirent* entry = ::readdir(proc)) {
        const std::string name = entry->d_name;
        // Process folders have purely numeric names; this also skips "self", "sys" and the dot
        // entries.
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
            continue;
        }
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        const std::string dir = "/proc/" + name;
        if (pid == self || !holdsBelow(dir, root)) {
            continue;
        }
        FileHolder holder;
        holder.pid = pid;
        std::ifstream comm(dir + "/comm");
        std::getline(comm, holder.name);
        holders.push_back(std::move(holder));
    }
    ::closedir(proc);
    std::sort(holders.begin(), holders.end(),
              [](const FileHolder& a, const FileHolder& b) { return a.pid < b.pid; });
    return holders;
}

} // namespace vx::platform
