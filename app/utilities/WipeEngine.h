#pragma once

#include "app/utilities/ToolProgress.h"
#include "platform/system/DirectoryHandle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::utilities {

// One pass of the wipe: random bytes, or a 32-bit value repeated little-endian.
struct WipePass {
    bool random = true;
    std::uint32_t value = 0;
};

inline constexpr unsigned kWipePassCount = 35;
inline constexpr std::size_t kWipeChunkSize = 1048576;

// The pass table; no value for pass 35 and later, which ends the overwriting.
[[nodiscard]] std::optional<WipePass> wipePass(unsigned pass);

// One path of the wipe list. `root` is the folder it was found in when a whole folder was
// added (empty for a path added by itself): paths below a root are reached from it one
// component at a time without following links, so nothing outside the folder is touched
// even if the tree changes after it was listed. `kind` is what the path was when listed.
struct WipeEntry {
    std::string path;
    std::string root;
    platform::PathKind kind = platform::PathKind::Missing;
    std::uint64_t size = 0;
};

// The size column of the wipe list: "" for 0, "%ld bytes" up to 1024 bytes, then
// "%0.2f KB", "MB" or "GB".
[[nodiscard]] std::string formatWipeSize(std::uint64_t size);

// A path as it is now, as one entry. A path that does not exist gives no entry.
[[nodiscard]] std::optional<WipeEntry> makeWipeEntry(const std::string& path);

// Adds the given paths to `entries` the way the list imports them: a folder contributes
// every file of its tree (symbolic links and other non-folders included, never followed),
// then itself; anything else is added as it is. Reports each file's name as progress text
// on a 0..1000 counter that wraps; stops when the user cancels (what was found so far
// stays). Answers false when cancelled.
bool importWipePaths(const std::vector<std::string>& paths, std::vector<WipeEntry>& entries,
                     IToolProgress& progress);

// What a wipe reports to its window: the task runner's bars, overall (percent) and for the
// current file (percent), shown or hidden.
class IWipeProgress : public IToolProgress {
public:
    virtual void showProgress(bool shown) = 0;
    virtual void showSubProgress(bool shown) = 0;
    virtual void setSubPos(unsigned percent) = 0;
};

struct WipeResult {
    enum class Status { Completed, Failed, Cancelled };
    Status status = Status::Completed;
    // The paths that were overwritten but could not be deleted, folders that could not be
    // deleted, and paths skipped because they changed kind since they were listed.
    std::vector<std::string> failed;
    // When the run failed: the file it stopped at and why.
    std::string failedPath;
    std::string reason;
};

// Wipes the listed entries: every file is overwritten in 35 passes of 1 MiB chunks from a
// fast cryptographic stream, flushed after every pass and deleted; a symbolic link is
// deleted without touching its target; then every listed folder still present is deleted
// with whatever is left in it. A file that cannot be opened ends the run there (the
// remaining files and the folders stay).
[[nodiscard]] WipeResult wipeEntries(const std::vector<WipeEntry>& entries, IWipeProgress& progress);

// The texts the wipe shows.
inline constexpr const char* kMsgWipeConfirm = "Are you sure?";
inline constexpr const char* kMsgWipeCancelQuestion = "Are you sure you want to cancel operation ?";
inline constexpr const char* kMsgSomeFilesNotWiped = "Some files could not be wiped";
inline constexpr const char* kCaptionWiping = "Wiping...";
inline constexpr const char* kCaptionImporting = "Importing files...";
inline constexpr const char* kStepWipingFiles = "Wiping files";
inline constexpr const char* kStepCleanup = "Cleanup...";

} // namespace vx::utilities
