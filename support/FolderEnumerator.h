#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace ToralUtilities {

// What the walker knows about an entry. Times are nanoseconds since 1970.
struct FindRecord {
    std::string name;
    std::uint32_t attributes = 0;  // Windows numbering (PathUtils.h)
    std::int64_t creationTime = 0; // the status change time: Linux keeps no birth time everywhere
    std::int64_t lastAccessTime = 0;
    std::int64_t lastWriteTime = 0;
    std::uint64_t size = 0;
};

// Walks a folder and reports its entries to a callback with their full paths. It never
// changes the process's current directory: every callback runs with the directory that was
// current when the walker was constructed, as if the walker had switched back to it for
// the call. Folders reached through symbolic links are reported but never entered, so a
// link loop cannot make the walk endless.
class FolderEnumerator {
public:
    // Returns false to stop the walk for good.
    using Callback = std::function<bool(const FindRecord& record, const std::string& fullPath)>;

    explicit FolderEnumerator(Callback callback);

    bool recurse = false;
    bool reportFolders = false;
    bool reportFiles = true;

    // Walks one folder; a folder that cannot be listed is skipped silently.
    void enumerate(const std::string& folder);

    [[nodiscard]] bool stopped() const { return m_stopped; }
    [[nodiscard]] const std::string& startDirectory() const { return m_startDirectory; }

private:
    bool report(const std::string& name, const std::string& fullPath);

    std::string m_startDirectory;
    Callback m_callback;
    bool m_stopped = false;
};

} // namespace ToralUtilities
