// vaultex-cli wipe: overwrite files 35 times and delete them, then delete the folders.
#include "app/utilities/WipeEngine.h"
#include "cli/vaultex/Console.h"
#include "cli/vaultex/ToolConsole.h"
#include "platform/system/DirectoryHandle.h"

#include <iostream>
#include <string>
#include <vector>

namespace vx::cli {
namespace {

using utilities::WipeEntry;
using utilities::WipeResult;

// Checks the paths, lists everything below them, shows the totals, asks, and only then wipes.
// Nothing is overwritten before the confirmation.
int runWipe(const ParsedArgs& args) {
    const std::string command = "wipe";
    // All paths are checked before any is listed, so one mistyped name stops the whole command.
    for (const std::string& path : args.positionals()) {
        platform::PathStatus status;
        if (platform::statPath(path, status) || status.kind == platform::PathKind::Missing) {
            printError(command, "\"" + path + "\" does not exist. Nothing was wiped.");
            return kExitUsage;
        }
    }

    // Spans the listing, the question and the wipe. A signal during any of them leaves the flag
    // set, and the progress object handed to wipeEntries() reports it through isCancelled().
    CancelOnInterrupt interrupt;
    std::vector<WipeEntry> entries;
    {
        ToolProgressBar listing;
        const bool listed = utilities::importWipePaths(args.positionals(), entries, listing);
        listing.finish();
        if (!listed) {
            printError(command, "cancelled; nothing was wiped.");
            return kExitInterrupted;
        }
    }
    std::size_t files = 0;
    std::uint64_t bytes = 0;
    for (const WipeEntry& entry : entries) {
        // Whatever is not a directory counts as a file, and the folder count is the remainder: 6
        // entries of which 2 are directories print as 4 files and 2 folders.
        if (entry.kind != platform::PathKind::Directory) {
            ++files;
            bytes += entry.size;
        }
    }
    std::cerr << "To wipe: " << files << " file(s), " << formatSize(bytes) << ", and "
              << entries.size() - files << " folder(s). This cannot be undone.\n";
    // With --yes the question is not asked at all. Without it, askYesNo() returns false when
    // standard input is no terminal, so an unattended run ends here.
    if (!args.has("yes") && !askYesNo(utilities::kMsgWipeConfirm)) {
        printError(command, "not confirmed (use --yes when there is no terminal). Nothing was wiped.");
        return kExitUsage;
    }

    ToolProgressBar progress;
    // Has to be set before the wipe starts; otherwise the bar would be labelled by the caption and
    // ignore the file names.
    progress.labelWithText(true);
    const WipeResult result = utilities::wipeEntries(entries, progress);
    progress.finish();
    switch (result.status) {
    case WipeResult::Status::Cancelled:
        printError(command, "cancelled; the file being wiped and those after it are still there.");
        return kExitInterrupted;
    case WipeResult::Status::Failed:
        printError(command, "can not wipe \"" + result.failedPath + "\"" +
                                (result.reason.empty() ? std::string() : ": " + result.reason) +
                                ". It and the paths after it were left as they were.");
        return kExitFailed;
    case WipeResult::Status::Completed:
        break;
    }
    // A completed run can still carry paths that were not wiped, so Completed alone does not mean
    // success: the list must be empty for kExitOk.
    if (!result.failed.empty()) {
        printError(command, utilities::kMsgSomeFilesNotWiped);
        for (const std::string& path : result.failed) {
            std::cerr << "  " << path << "\n";
        }
        return kExitFailed;
    }
    return kExitOk;
}

// The limits of 1 and SIZE_MAX ask for at least one path and set no practical upper bound.
const CommandRegistrar wipeCommand({
    "wipe",
    "Security tools",
    "Destroy files and folders beyond recovery.",
    "wipe <path>... [--yes]",
    "Overwrites every file (of every folder given, recursively) in 35 passes of random data, "
    "flushing each pass to the disk, and deletes it; then deletes the folders. Symbolic links are "
    "deleted, never followed: nothing outside the given folders is touched. Paths that could not "
    "be deleted, or that changed kind since they were listed, are reported. Asks \"Are you "
    "sure?\" first unless --yes is given. On solid-state disks and journaling or copy-on-write "
    "file systems an overwrite may not reach every old copy of the data.",
    {{"yes", "", "Do not ask for confirmation."}},
    1,
    SIZE_MAX,
    runWipe,
});

} // namespace
} // namespace vx::cli
