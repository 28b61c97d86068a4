// vaultex-cli header-backup and header-restore: copies of a container's 512-byte header.
#include "app/tools/HeaderBackup.h"
#include "cli/vaultex/Console.h"
#include "cli/vaultex/ToolConsole.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace vx::cli {
namespace {

using tools::HeaderResult;

// The result is told apart by its message text, so the in-use case must be reported with exactly
// kMsgContainerInUse; a reworded copy would end as kExitFailed.
int fail(const std::string& command, const HeaderResult& result) {
    printError(command, result.message);
    return result.message == tools::kMsgContainerInUse ? kExitInUse : kExitFailed;
}

// Both paths are checked and an existing target is refused before the key is prepared, so these
// refusals leave the header file untouched.
int runBackup(const ParsedArgs& args) {
    const std::string command = "header-backup";
    const std::string container = args.positionals()[0];
    const std::string header = args.positionals()[1];
    if (HeaderResult check = tools::checkContainerPath(container, false); !check.ok()) {
        return fail(command, check);
    }
    if (HeaderResult check = tools::checkHeaderPath(header, false); !check.ok()) {
        return fail(command, check);
    }
    std::error_code ec;
    // With the error_code overload a path that cannot be examined counts as not existing instead
    // of throwing; backupHeader then has to deal with it.
    if (std::filesystem::exists(header, ec) && !args.has("force")) {
        printError(command, "\"" + header + "\" exists. Use --force to replace it.");
        return kExitUsage;
    }
    const auto key = tools::headerBackupKey();
    if (!key) {
        printError(command, "the header backup pass phrase could not be prepared.");
        return kExitFailed;
    }
    if (HeaderResult result = tools::backupHeader(container, header, *key); !result.ok()) {
        return fail(command, result);
    }
    // Success is told on standard error as well, so the command itself writes nothing to standard
    // output.
    std::cerr << tools::kMsgHeaderSuccess << "\n";
    return kExitOk;
}

// Both paths are checked before the question, so the user is not asked to confirm a restore
// already known to be impossible. The container is written only in the last step, after
// confirmation and with the key ready.
int runRestore(const ParsedArgs& args) {
    const std::string command = "header-restore";
    const std::string container = args.positionals()[0];
    const std::string header = args.positionals()[1];
    if (HeaderResult check = tools::checkContainerPath(container, true); !check.ok()) {
        return fail(command, check);
    }
    if (HeaderResult check = tools::checkHeaderPath(header, true); !check.ok()) {
        return fail(command, check);
    }
    // --yes skips the warning along with the question.
    if (!args.has("yes")) {
        std::cerr << tools::kMsgRestoreWarning << "\n";
        // Anything but a yes ends here, before restoreHeader is called, which is why the message
        // can say that nothing was changed.
        if (!askYesNo("Restore the header?")) {
            printError(command, "not confirmed (use --yes when there is no terminal). Nothing was changed.");
            return kExitUsage;
        }
    }
    const auto key = tools::headerBackupKey();
    if (!key) {
        printError(command, "the header backup pass phrase could not be prepared.");
        return kExitFailed;
    }
    if (HeaderResult result = tools::restoreHeader(container, header, *key); !result.ok()) {
        return fail(command, result);
    }
    std::cerr << tools::kMsgHeaderSuccess << "\n";
    return kExitOk;
}

// The two 2s require exactly two positional arguments. runBackup relies on that when it reads
// positionals 0 and 1 without checking the count.
const CommandRegistrar backupCommand({
    "header-backup",
    "Header backup",
    "Save a container's security header to a file.",
    "header-backup <container> <header.hdr> [--force]",
    "Copies the container's first 512 bytes (all five key slots, still protected by their own "
    "passwords) into a header backup file, encrypted under the header backup pass phrase. Keep it "
    "apart from the container: if the header is ever damaged, the data can only be opened again "
    "with it.",
    {{"force", "", "Replace the header file if it exists."}},
    2,
    2,
    runBackup,
});

// Exactly two positionals again, container first and header file second, in the same order as for
// header-backup although the data flows the other way.
const CommandRegistrar restoreCommand({
    "header-restore",
    "Header backup",
    "Write a saved security header back into a container.",
    "header-restore <container> <header.hdr> [--yes]",
    "Writes the header from a backup file over the container's first 512 bytes; nothing else of "
    "the container changes. Every password set since the backup stops working and the passwords "
    "of the backup work again. The container must not be mounted.",
    {{"yes", "", "Do not ask for confirmation."}},
    2,
    2,
    runRestore,
});

} // namespace
} // namespace vx::cli
