/*
 * Cuts, joins and normalises path strings, and asks the disk about existence, size and attributes.
 * directoryOf builds on fullPath, and baseNameOf and extensionOf on fileNameOf, so a change in
 * those two reaches the others. The platform calls give a true value on failure, hence the negated
 * statPath tests that mean success.
 */
#include "support/PathUtils.h"

#include "platform/system/SystemFile.h"

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace ToralUtilities {

namespace fs = std::filesystem;
using vx::platform::FileStatus;
using vx::platform::statPath;

bool fileExists(const std::string& path) {
    FileStatus status;
    return !path.empty() && !statPath(path, status, true);
}

std::uint64_t fileLength(const std::string& path) {
    vx::platform::FileHandle file;
    std::uint64_t size = 0;
    if (vx::platform::FileHandle::openRead(path, file) || file.size(size)) {
        return 0;
    }
    return size;
}

std::string fullPath(const std::string& path) {
    if (path.empty()) {
        return {};
    }
    std::error_code error;
    // Purely textual, without looking at links: "/a/b/../c/" becomes "/a/c/", and the loop below
    // cuts it to "/a/c".
    std::string result = fs::absolute(fs::path(path), error).lexically_normal().string();
    if (error) {
        return {};
    }
    while (result.size() > 1 && result.back() == '/') {
        result.pop_back();
    }
    return result;
}

std::string directoryOf(const std::string& path) {
    std::string full = fullPath(path);
    const auto slash = full.find_last_of('/');
    if (slash == std::string::npos) {
        return full;
    }
    return slash == 0 ? "/" : full.substr(0, slash);
}

std::string removeTrailingSlash(const std::string& path) {
    if (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        return path.substr(0, path.size() - 1);
    }
    return path;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // The root loses its slash first, so "/" and "etc" give "/etc"; an empty folder also gives a
    // path at the root.
    return removeTrailingSlash(folder) + "/" + name;
}

std::string moduleDirectory(ModuleHandle module) {
    return directoryOf(vx::platform::modulePath(module));
}

std::string toBackslashes(const std::string& path) {
    std::string result = path;
    for (auto& c : result) {
        if (c == '/') {
            c = '\\';
        }
    }
    return result;
}

std::string fileNameOf(const std::string& path) {
    const std::string converted = toBackslashes(path);
    const auto last = converted.find_last_of('\\');
    // Slashes were replaced one for one, so a position in the converted copy fits the original.
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string baseNameOf(const std::string& path) {
    const std::string name = fileNameOf(path);
    // Searching the file name alone keeps a dot in a folder name out of it. "a.tar.gz" gives
    // "a.tar", and ".profile" gives an empty string.
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string extensionOf(const std::string& path) {
    const std::string name = fileNameOf(path);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool createDirectoryTree(const std::string& path) {
    std::string folder = path;
    if (!folder.empty() && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder.empty()) {
        errno = ENOENT;
        return false;
    }
    FileStatus status;
    if (!statPath(folder, status, true)) {
        if (status.isDirectory) {
            return true;
        }
        errno = EEXIST;
        return false;
    }
    const auto slash = folder.find_last_of('/');
    // Parents come first, as create_directory makes one level only. For "/tmp" the slash is at 0
    // and the recursion stops, because the root would be cut to an empty name.
    if (slash != std::string::npos && slash > 0 && !createDirectoryTree(folder.substr(0, slash))) {
        return false;
    }
    std::error_code error;
    if (!fs::create_directory(folder, error)) {
        // create_directory also returns false, without an error, when the folder is already there.
        if (!error && !statPath(folder, status, true) && status.isDirectory) {
            return true; // made by someone else meanwhile
        }
        errno = error ? error.value() : EEXIST;
        return false;
    }
    return true;
}

std::uint32_t fileAttributesOf(const std::string& path) {
    FileStatus status;
    if (statPath(path, status, true)) {
        return 0;
    }
    std::uint32_t attributes = 0;
    if (status.isDirectory) {
        attributes |= kAttributeDirectory;
    } else {
        attributes |= kAttributeArchive;
    }
    if (!status.writable) {
        attributes |= kAttributeReadOnly;
    }
    // Without the cut, "/home/.cache/" would give an empty name and not count as hidden. A
    // read-only file ".profile" gets 0x20 | 0x01 | 0x02 = 0x23.
    const std::string name = fileNameOf(removeTrailingSlash(path));
    if (name.size() > 1 && name[0] == '.' && name != "..") {
        attributes |= kAttributeHidden;
    }
    return attributes == 0 ? kAttributeNormal : attributes;
}

} // namespace ToralUtilities
