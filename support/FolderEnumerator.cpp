/*
 * Lists a folder, optionally with its subfolders, and hands each chosen entry to the callback
 * through report. enumerate calls itself for subfolders, and all levels share m_stopped: once the
 * callback returns false, each level ends its loop and later calls to enumerate return at once.
 */
#include "support/FolderEnumerator.h"

#include "platform/system/SystemFile.h"
#include "support/PathUtils.h"

#include <filesystem>
#include <system_error>

namespace ToralUtilities {

namespace fs = std::filesystem;

FolderEnumerator::FolderEnumerator(Callback callback) : m_callback(std::move(callback)) {
    std::error_code error;
    m_startDirectory = fs::current_path(error).string();
}

void FolderEnumerator::enumerate(const std::string& folder) {
    if (m_stopped) {
        return;
    }
    // Made absolute once, so a callback that changes the current directory does not bend the paths
    // of later entries.
    const std::string walked = fullPath(folder);
    std::error_code error;
    fs::directory_iterator it(walked, error);
    if (error) {
        return;
    }
    for (const fs::directory_iterator end; !m_stopped && it != end; it.increment(error)) {
        if (error) {
            break;
        }
        const std::string name = it->path().filename().string();
        const std::string full = joinPath(walked, name);
        vx::platform::FileStatus own;
        if (vx::platform::statPath(full, own, false)) {
            continue; // gone since it was listed
        }
        // own describes the entry itself, target what a link leads to. target decides whether it
        // is reported as a folder, own whether it may be entered.
        vx::platform::FileStatus target = own;
        if (own.isSymlink && vx::platform::statPath(full, target, true)) {
            target = own; // a dangling link is reported as a file
        }
        if (target.isDirectory) {
            if (reportFolders && !report(name, full)) {
                return;
            }
            if (recurse && !own.isSymlink) {
                enumerate(full);
            }
        } else if (reportFiles && !report(name, full)) {
            return;
        }
    }
}

bool FolderEnumerator::report(const std::string& name, const std::string& fullPath) {
    vx::platform::FileStatus status;
    FindRecord record;
    record.name = name;
    if (!vx::platform::statPath(fullPath, status, false)) {
        const bool link = status.isSymlink;
        if (link) {
            vx::platform::FileStatus target;
            if (!vx::platform::statPath(fullPath, target, true)) {
                status = target;
            }
        }
        // fileAttributesOf follows the link, so the bit for the link itself is added here: a link
        // to a read-only file, itself without a dot name, gives 0x20 | 0x01 | 0x400 = 0x421.
        record.attributes = fileAttributesOf(fullPath) | (link ? kAttributeReparsePoint : 0);
        if (record.attributes == 0) {
            record.attributes = kAttributeNormal | kAttributeReparsePoint;
        }
        constexpr std::int64_t kNano = 1000000000;
        // Seconds and nanoseconds become one count: 2 s and 5 ns give 2000000005.
        record.creationTime = status.changeTime * kNano + status.changeNanos;
        record.lastAccessTime = status.accessTime * kNano + status.accessNanos;
        record.lastWriteTime = status.modifyTime * kNano + status.modifyNanos;
        record.size = status.isDirectory ? 0 : status.size;
    }
    if (!m_callback(record, fullPath)) {
        m_stopped = true;
    }
    return !m_stopped;
}

} // namespace ToralUtilities
