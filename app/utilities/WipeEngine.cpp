/*
 * Collects paths into a wipe list and then destroys what they name. Importing walks folders and
 * records each file with its root and kind; wiping looks at each path again, overwrites and
 * deletes the files first, and removes the folders afterwards. Entries are reached through open
 * directory handles, and a changed kind is reported instead of followed. Progress and cancelling
 * run through the caller's progress object, which is asked between chunks, files and folders.
 * Helpers return error codes that test true on failure, so a negated call means success.
 */
#include "app/utilities/WipeEngine.h"

#include "common/ByteOrder.h"
#include "common/SecureBuffer.h"
#include "common/crypto/KeyStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <span>

namespace vx::utilities {
namespace {

using platform::DirectoryHandle;
using platform::OverwriteFile;
using platform::PathKind;
using platform::PathStatus;

// Indexed by pass number minus 4, so its 27 values serve passes 4 to 30; its length must match the
// limits in wipePass.
constexpr std::array<std::uint32_t, 27> kPatternPasses{
    0x55555555, 0xAAAAAAAA, 0x92492492, 0x49249249, 0x24924924, 0x00000000, 0x11111111,
    0x22222222, 0x33333333, 0x44444444, 0x55555555, 0x66666666, 0x77777777, 0x88888888,
    0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC, 0xDDDDDDDD, 0xEEEEEEEE, 0xFFFFFFFF,
    0x92492492, 0x49249249, 0x24924924, 0x6DB6DB6D, 0xB6DB6DB6, 0xDB6DB6DB,
};

std::string trimSlashes(std::string path) {
    // Stopping at one character keeps the root folder "/" from becoming an empty path, while
    // "/data//" becomes "/data".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    // The folder must not be empty, as back() needs a character. Root "/" and "a" give "/a",
    // without a doubled slash.
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// An error that means the tree changed under us: a folder became a link or a file.
bool isChangedKind(std::error_code ec) {
    // These errors make the wiper skip an entry and go on, where other open errors end the run.
    // ESTALE is compared by number because std::errc has no name for it.
    return ec == std::errc::too_many_symbolic_link_levels || ec == std::errc::not_a_directory ||
           ec == std::errc::is_a_directory || ec == std::errc::invalid_argument || ec.value() == ESTALE;
}

// Opens the folder holding the entry and names the entry in it. Below a listed root the
// walk goes one component at a time and refuses links.
std::error_code openEntryParent(const WipeEntry& entry, DirectoryHandle& dir, std::string& name) {
    const std::string root = entry.root.empty() ? std::string() : trimSlashes(entry.root);
    const std::string path = trimSlashes(entry.path);
    // Without a root, or with a path not below it, only the direct parent is opened. The slash
    // test keeps "/data2/x" from counting as below "/data".
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0 ||
        (root.back() != '/' && path[root.size()] != '/')) {
        return DirectoryHandle::openParent(path, dir, name);
    }
    std::string relative = path.substr(root.size());
    while (!relative.empty() && relative.front() == '/') {
        relative.erase(0, 1);
    }
    DirectoryHandle current;
    if (std::error_code ec = DirectoryHandle::open(root, current)) {
        return ec;
    }
    std::size_t start = 0;
    // With root "/data" and path "/data/a/b.txt", the walk opens "/data", then "a" from that
    // handle, and leaves "b.txt" as the name. The last component is not opened here; the caller
    // decides what to do with it.
    for (;;) {
        const auto slash = relative.find('/', start);
        if (slash == std::string::npos) {
            name = relative.substr(start);
            break;
        }
        // An empty component, from a doubled slash, is stepped over.
        if (slash > start) {
            DirectoryHandle next;
            if (std::error_code ec = current.openChild(relative.substr(start, slash - start), next)) {
                return ec;
            }
            current = std::move(next);
        }
        start = slash + 1;
    }
    dir = std::move(current);
    return {};
}

// Deletes a folder with everything in it, links removed and never followed.
bool removeTree(const DirectoryHandle& parent, const std::string& name, bool fixRights) {
    DirectoryHandle dir;
    // Opening through the parent's handle ties the contents listed below to the folder itself, not
    // to a path that could be redirected meanwhile.
    if (parent.openChild(name, dir)) {
        return false;
    }
    // Entries can be removed only from a writable folder; the rights are changed before the
    // contents are touched.
    if (fixRights) {
        (void)dir.makeWritable();
    }
    std::vector<std::string> names;
    (void)dir.list(names);
    // Failures on single children are not returned: whatever remains keeps the folder from being
    // removed, and that last step gives the result.
    for (const std::string& child : names) {
        PathStatus status;
        if (dir.stat(child, status)) {
            continue;
        }
        if (status.kind == PathKind::Directory) {
            (void)removeTree(dir, child, fixRights);
        } else if (status.kind != PathKind::Missing) {
            (void)dir.removeFile(child);
        }
    }
    return !parent.removeDirectory(name);
}

// NotDeleted and Skipped put the path on the failed list and the run goes on; OpenFailed,
// WriteFailed and Cancelled end the run.
enum class FileOutcome { Done, NotDeleted, Skipped, OpenFailed, WriteFailed, Cancelled };

// One object serves all files of a run, so the key stream and chunk buffer are set up once, at the
// first file that has content. It keeps references to the progress and the result, which must
// outlive it.
class Wiper {
public:
    Wiper(IWipeProgress& progress, WipeResult& result) : m_progress(progress), m_result(result) {}

    FileOutcome wipeFile(const WipeEntry& entry) {
        DirectoryHandle dir;
        std::string name;
        if (std::error_code ec = openEntryParent(entry, dir, name)) {
            return fail(entry, ec);
        }
        PathStatus now;
        // The same directory handle serves the check, the opening and the deletion, so all three
        // act in one folder even if its path is renamed in between.
        if (std::error_code ec = dir.stat(name, now)) {
            return fail(entry, ec);
        }
        if (now.kind == PathKind::Missing) {
            // A file that vanished since the list was sorted is not a changed kind, so this ends
            // the run as OpenFailed.
            return fail(entry, std::make_error_code(std::errc::no_such_file_or_directory));
        }
        if (now.kind != entry.kind || now.kind == PathKind::Directory) {
            return FileOutcome::Skipped;
        }
        // A device node, pipe or socket holds no data of its own: inside a listed folder it
        // is removed like a link; named by itself it is left alone and reported.
        if (now.kind == PathKind::Other && entry.root.empty()) {
            return FileOutcome::Skipped;
        }
        // Only regular files are written to; links and other admitted kinds go straight to the
        // removal below.
        if (now.kind == PathKind::Regular) {
            OverwriteFile file;
            if (std::error_code ec = dir.openForOverwrite(name, file)) {
                return fail(entry, ec);
            }
            const FileOutcome written = overwrite(entry, file);
            file.close();
            // A file whose overwriting failed or was cancelled is kept, not deleted.
            if (written != FileOutcome::Done) {
                return written;
            }
        }
        return dir.removeFile(name) ? FileOutcome::NotDeleted : FileOutcome::Done;
    }

private:
    FileOutcome fail(const WipeEntry& entry, std::error_code ec) {
        // A skip leaves failedPath and reason untouched, since they describe only the file that
        // stopped the run.
        if (isChangedKind(ec)) {
            return FileOutcome::Skipped;
        }
        m_result.failedPath = entry.path;
        m_result.reason = ec.message();
        return FileOutcome::OpenFailed;
    }

    FileOutcome overwrite(const WipeEntry& entry, OverwriteFile& file) {
        // The size is taken once, so each pass covers the same range; an empty file has nothing to
        // overwrite and is just deleted.
        const std::uint64_t length = file.size();
        if (length == 0) {
            return FileOutcome::Done;
        }
        if (!m_stream) {
            m_stream = std::make_unique<crypto::KeyStream>();
            m_buffer.resize(kWipeChunkSize);
        }
        // The percentage spans all passes: for a 2 MiB file, after the first chunk of the second
        // pass, 3 of 70 MiB are done, which shows as 4.
        const double total = static_cast<double>(length) * kWipePassCount;
        // The loop ends when wipePass gives no value, at pass 35.
        for (unsigned pass = 0; wipePass(pass); ++pass) {
            std::uint64_t position = 0;
            std::uint64_t remaining = length;
            while (remaining > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kWipeChunkSize));
                m_stream->fill(std::span<std::uint8_t>(m_buffer.data(), n));
                m_progress.pumpMessages();
                // Asked before each write, so cancelling takes effect within one chunk; the file
                // then stays, perhaps partly overwritten.
                if (m_progress.isCancelled()) {
                    return FileOutcome::Cancelled;
                }
                if (std::error_code ec = file.writeAt(position, m_buffer.data(), n)) {
                    return writeFailed(entry, ec);
                }
                position += n;
                remaining -= n;
                const double done =
                    static_cast<double>(position) + static_cast<double>(pass) * static_cast<double>(length);
                m_progress.setSubPos(static_cast<unsigned>(done * 100.0 / total));
                m_progress.pumpMessages();
            }
            m_progress.pumpMessages();
            // Without a flush after each pass the system could merge passes in its cache and write
            // only the last one to the disk.
            if (std::error_code ec = file.flush()) {
                return writeFailed(entry, ec);
            }
        }
        return FileOutcome::Done;
    }

    // Unlike fail, this treats no error as a changed kind: once writing has begun, an error ends
    // the run.
    FileOutcome writeFailed(const WipeEntry& entry, std::error_code ec) {
        m_result.failedPath = entry.path;
        m_result.reason = ec.message();
        return FileOutcome::WriteFailed;
    }

    IWipeProgress& m_progress;
    WipeResult& m_result;
    std::unique_ptr<crypto::KeyStream> m_stream;
    SecureBuffer m_buffer;
};

// "Deleting" one listed folder; false when it had to be reported.
bool deleteFolder(const WipeEntry& entry) {
    DirectoryHandle parent;
    std::string name;
    if (openEntryParent(entry, parent, name)) {
        return false;
    }
    PathStatus now;
    if (parent.stat(name, now)) {
        return false;
    }
    // A folder that is already gone counts as deleted.
    if (now.kind == PathKind::Missing) {
        return true;
    }
    // Both the listed kind and the present one must be a folder, so a link put in its place is
    // reported and left alone.
    if (now.kind != PathKind::Directory || entry.kind != PathKind::Directory) {
        return false;
    }
    // The second attempt runs only if the first fails, and works on what that one left behind, now
    // making each folder writable first.
    return removeTree(parent, name, false) || removeTree(parent, name, true);
}

// Appends the non-folders below one folder, depth first. The counter and the cancelled flag are
// shared by all levels of the recursion, so a cancel deep in the tree stops every loop above it.
void walkFolder(const DirectoryHandle& dir, const std::string& folder, const std::string& root,
                std::vector<WipeEntry>& entries, IToolProgress& progress, unsigned& counter,
                bool& cancelled) {
    std::vector<std::string> names;
    // A folder that cannot be listed adds nothing and raises no error; the same holds for a
    // subfolder that cannot be opened.
    if (dir.list(names)) {
        return;
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (cancelled) {
            return;
        }
        PathStatus status;
        if (dir.stat(name, status) || status.kind == PathKind::Missing) {
            continue;
        }
        const std::string path = joinPath(folder, name);
        // Subfolders get no entry of their own; they go later, when the added top folder is
        // removed with its contents.
        if (status.kind == PathKind::Directory) {
            DirectoryHandle child;
            if (!dir.openChild(name, child)) {
                walkFolder(child, path, root, entries, progress, counter, cancelled);
            }
            continue;
        }
        progress.setText(name);
        progress.pumpMessages();
        if (progress.isCancelled()) {
            cancelled = true;
            return;
        }
        entries.push_back(WipeEntry{path, root, status.kind, status.size});
        // Runs from 0 to 1000 and starts over, matching the range set by importWipePaths, because
        // the number of files is not known beforehand.
        counter = counter >= 1000 ? 0 : counter + 1;
        progress.setPos(counter);
    }
}

} // namespace

std::optional<WipePass> wipePass(unsigned pass) {
    if (pass >= kWipePassCount) {
        return std::nullopt;
    }
    // Passes 0 to 3 and 31 to 34 are random, eight in all; pass 6, for example, takes table index
    // 2, 0x92492492.
    if (pass < 4 || pass > 30) {
        return WipePass{true, 0};
    }
    return WipePass{false, kPatternPasses[pass - 4]};
}

std::string formatWipeSize(std::uint64_t size) {
    char text[64];
    if (size == 0) {
        return {};
    }
    // Each limit belongs to the smaller unit: 1024 gives "1024 bytes", 1536 gives "1.50 KB" and
    // 1048576 gives "1024.00 KB".
    if (size <= 1024) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(size), "bytes");
    } else if (size <= 1048576) {
        std::snprintf(text, sizeof text, "%0.2f %s", static_cast<double>(size) / 1024.0, "KB");
    } else if (size <= 1073741824) {
        std::snprintf(text, sizeof text, "%0.2f %s", static_cast<double>(size) / 1048576.0, "MB");
    } else {
        std::snprintf(text, sizeof text, "%0.2f %s", static_cast<double>(size) / 1073741824.0, "GB");
    }
    return text;
}

std::optional<WipeEntry> makeWipeEntry(const std::string& path) {
    const std::string trimmed = trimSlashes(path);
    PathStatus status;
    if (trimmed.empty() || platform::statPath(trimmed, status) || status.kind == PathKind::Missing) {
        return std::nullopt;
    }
    // The root stays empty because the path was named by itself. A folder gets size 0, which
    // formatWipeSize shows as an empty text.
    return WipeEntry{trimmed, {}, status.kind, status.kind == PathKind::Directory ? 0 : status.size};
}

bool importWipePaths(const std::vector<std::string>& paths, std::vector<WipeEntry>& entries,
                     IToolProgress& progress) {
    progress.setRange(1000);
    progress.setCaption(kCaptionImporting);
    progress.setText("");
    unsigned counter = 0;
    bool cancelled = false;
    for (const std::string& path : paths) {
        std::optional<WipeEntry> entry = makeWipeEntry(path);
        if (entry && entry->kind == PathKind::Directory) {
            DirectoryHandle dir;
            // A folder that cannot be opened contributes no files but is still added itself below.
            if (!DirectoryHandle::open(entry->path, dir)) {
                walkFolder(dir, entry->path, entry->path, entries, progress, counter, cancelled);
            }
            // Leaving here keeps the files found so far but not their folder, so a partly listed
            // folder is not deleted whole.
            if (cancelled) {
                return false;
            }
        }
        if (entry) {
            entries.push_back(std::move(*entry));
        }
        progress.pumpMessages();
        if (progress.isCancelled()) {
            return false;
        }
    }
    return true;
}

WipeResult wipeEntries(const std::vector<WipeEntry>& entries, IWipeProgress& progress) {
    WipeResult result;
    // The pointers refer into the caller's list, which must stay unchanged during the run.
    std::vector<const WipeEntry*> files;
    std::vector<const WipeEntry*> folders;
    for (const WipeEntry& entry : entries) {
        PathStatus now;
        const bool known = !platform::statPath(entry.path, now);
        // Sorted by what the path is now, not when listed. Paths that are missing or cannot be
        // examined join the folders, where the cleanup passes over them.
        if (known && now.kind != PathKind::Directory && now.kind != PathKind::Missing) {
            files.push_back(&entry);
        } else {
            folders.push_back(&entry);
        }
    }

    try {
        progress.setCaption(kStepWipingFiles);
        progress.showProgress(true);
        progress.showSubProgress(true);
        progress.setRange(100);
        Wiper wiper(progress, result);
        for (std::size_t i = 0; i < files.size(); ++i) {
            const WipeEntry& entry = *files[i];
            progress.setText(std::string("Wiping \"") + lastComponent(entry.path) + "\"...");
            switch (wiper.wipeFile(entry)) {
            case FileOutcome::Done:
                break;
            case FileOutcome::NotDeleted:
            case FileOutcome::Skipped:
                result.failed.push_back(entry.path);
                break;
            case FileOutcome::OpenFailed:
            case FileOutcome::WriteFailed:
                result.status = WipeResult::Status::Failed;
                return result;
            case FileOutcome::Cancelled:
                result.status = WipeResult::Status::Cancelled;
                return result;
            }
            // Links and empty files report no progress of their own, so the file bar is filled
            // here.
            progress.setSubPos(100);
            progress.pumpMessages();
            // Three files give 33, 66 and 100; the division is never by zero, as the loop runs
            // only when there are files.
            progress.setPos((i + 1) * 100 / files.size());
            if (progress.isCancelled()) {
                result.status = WipeResult::Status::Cancelled;
                return result;
            }
        }
    } catch (const std::exception& error) {
        result.status = WipeResult::Status::Failed;
        result.reason = error.what();
        return result;
    }

    progress.setCaption(kStepCleanup);
    progress.showProgress(true);
    progress.showSubProgress(false);
    progress.setPos(0);
    for (std::size_t i = 0; i < folders.size(); ++i) {
        const WipeEntry& entry = *folders[i];
        PathStatus now;
        // A folder may already have gone with a listed parent, which is no failure.
        if (platform::statPath(entry.path, now) || now.kind == PathKind::Missing) {
            continue;
        }
        progress.setText(std::string("Deleting \"") + lastComponent(entry.path) + "\"...");
        if (!deleteFolder(entry)) {
            result.failed.push_back(entry.path);
        }
        progress.pumpMessages();
        progress.setPos((i + 1) * 100 / folders.size());
        if (progress.isCancelled()) {
            result.status = WipeResult::Status::Cancelled;
            return result;
        }
    }
    // The status is still Completed when some paths could not be deleted, so callers must also
    // look at the failed list.
    return result;
}

} // namespace vx::utilities
