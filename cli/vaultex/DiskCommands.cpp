// vaultex-cli unmount, list, ram and version: mounted disks.
#include "app/container/CipherNames.h"
#include "app/external/MountEngine.h"
#include "cli/vaultex/Console.h"
#include "cli/vaultex/EngineSession.h"
#include "common/crypto/Random.h"
#include "libs/MountEngine/LostDisks.h"

#include <array>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

namespace vx::cli {
namespace {

constexpr std::uint64_t kMegabyte = 1048576;

// Reads the engine's last error, so call it straight after the failed engine call, before another
// one can replace that error.
int engineFailure(const std::string& command, const std::string& what) {
    const std::uint32_t error = engine::getLastError();
    printError(command, what + " " + engine::getErrorDescription(error));
    return exitCodeFor(error);
}

// The letter and --all exclude each other, which the registered argument count of 0 to 1 cannot
// express, so both branches check it here. checkDaemons is not called; an engine that cannot be
// reached shows up as a failed unmount.
int runUnmount(const ParsedArgs& args) {
    const std::string command = "unmount";
    const bool force = args.has("force");
    EngineSession session(command);
    engine::IDriveControl& control = session.control();
    if (args.has("all")) {
        if (!args.positionals().empty()) {
            printError(command, "give either a letter or --all.");
            return kExitUsage;
        }
        if (!control.unmountAll(force)) {
            return engineFailure(command, "some disks stayed mounted.");
        }
        std::cout << "All Vaultex disks are unmounted.\n";
        return kExitOk;
    }
    if (args.positionals().size() != 1) {
        printError(command, "give the drive letter of the disk to unmount, or --all.");
        return kExitUsage;
    }
    const auto letter = parseLetter(args.positionals()[0]);
    if (!letter) {
        printError(command, "\"" + args.positionals()[0] + "\" is not a drive letter (A to Z).");
        return kExitUsage;
    }
    if (!control.unmountDisk(*letter, force)) {
        // A busy disk gets its own advice about --force and kExitInUse; other errors go through
        // engineFailure, which takes both text and code from the engine.
        if (engine::getLastError() == engine::kErrorDiskBusy) {
            printError(command,
                       "disk " + std::string(1, *letter) +
                           ": is being used. Close the files and programs that use it and try again, or "
                           "unmount it forcibly with --force.");
            return kExitInUse;
        }
        return engineFailure(command, "can not unmount " + std::string(1, *letter) + ":.");
    }
    std::cout << "Unmounted " << *letter << ":.\n";
    return kExitOk;
}

// Collects the disks as rows of text instead of printing them at once, because runList can set the
// column widths only when it has seen every cell.
class DiskTable final : public engine::IDiskVisitor {
public:
    bool onDisk(engine::IVirtualDisk& disk) override {
        const auto& names = gui::cipherShortNames();
        const std::uint32_t cipher = disk.getAlgorithm();
        // The seven cells must stay in the order of the heading array in runList; nothing but
        // position ties them together.
        rows.push_back({disk.getName(), formatSize(disk.getSize()),
                        names.count(cipher) != 0 ? names.at(cipher) : "unknown",
                        disk.getKind() == engine::kDiskKindRam ? "RAM" : "file",
                        std::string(disk.isReadOnly() ? "ro" : "rw") + (disk.isMediaPresent() ? "" : ",lost"),
                        disk.getMountPoint().empty() ? "-" : disk.getMountPoint(),
                        disk.getContainerPath().empty() ? "-" : disk.getContainerPath()});
        return true;
    }
    std::vector<std::array<std::string, 7>> rows;
};

int runList(const ParsedArgs&) {
    const std::string command = "list";
    EngineSession session(command);
    DiskTable table;
    // A failure returns before takeLostDisks is called, so a listing that did not work does not
    // use up the one-time notice.
    if (!session.control().enumDisks(table)) {
        return engineFailure(command, "can not list the disks.");
    }
    // Disks of this user lost with a driver that stopped under them: told once.
    for (char letter : engine::takeLostDisks()) {
        std::cout
            << "Disk " << letter
            << ": was lost: the Vaultex driver stopped while it was mounted. Mount its container again; "
               "changes not yet saved to it may be missing.\n";
    }
    // Comes after the lost-disk notices, which are therefore printed even when nothing is mounted
    // now.
    if (table.rows.empty()) {
        std::cout << "No Vaultex disks are mounted.\n";
        return kExitOk;
    }
    std::array<std::string, 7> heading{"Disk", "Size", "Cipher", "Kind", "Mode", "Mount point", "Container"};
    // Each width is that of the longest cell, the heading included. "Mount point" has 11
    // characters, so with only shorter mount points the column is 11 wide and is padded to 13 when
    // printed.
    std::array<std::size_t, 7> width{};
    for (std::size_t i = 0; i < width.size(); ++i) {
        width[i] = heading[i].size();
        for (const auto& row : table.rows) {
            width[i] = std::max(width[i], row[i].size());
        }
    }
    auto print = [&width](const std::array<std::string, 7>& row) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            // The last column gets width 0, which means no padding, so lines do not end in
            // trailing blanks.
            std::cout << std::left << std::setw(static_cast<int>(i + 1 < row.size() ? width[i] + 2 : 0))
                      << row[i];
        }
        std::cout << "\n";
    };
    print(heading);
    for (const auto& row : table.rows) {
        print(row);
    }
    return kExitOk;
}

// Size and cipher are checked before the engine is contacted, and the daemons and the letter
// before a password is asked for. Mounting comes before formatting because the file system is made
// on the mounted letter; if that fails, the disk is unmounted again.
int runRam(const ParsedArgs& args) {
    const std::string command = "ram";
    std::uint64_t sizeMb = 0;
    try {
        const std::string text = args.valueOr("size", "");
        std::size_t used = 0;
        // stoull throws on empty text, on text that does not start with a number and on overflow.
        // It accepts trailing characters, which the comparison with used catches: "100MB" gives
        // used 3 against a length of 5 and is refused. "-5" wraps to a huge value and fails the
        // range check.
        sizeMb = std::stoull(text, &used);
        if (used != text.size()) {
            sizeMb = 0;
        }
    } catch (const std::exception&) {
        sizeMb = 0;
    }
    // 0 also stands for text that could not be parsed. The upper bound keeps the later conversion
    // to bytes far from overflow: 9999999 * 1048576 is about 1.05e13.
    if (sizeMb < 1 || sizeMb > 9999999) {
        printError(command, "give the size in MB with --size, from 1 to 9999999.");
        return kExitUsage;
    }
    // Without --cipher this parses "none", so the error below is about a value the user gave.
    const auto cipher = parseCipher(args.valueOr("cipher", "none"));
    if (!cipher) {
        printError(command, "unknown cipher \"" + args.valueOr("cipher", "") +
                                "\". Choose one of: " + cipherChoices() + ".");
        return kExitUsage;
    }
    EngineSession session(command);
    // checkDaemons has already printed the reason, so only its exit code is passed on.
    if (!session.checkDaemons()) {
        return session.exitCode();
    }
    engine::IDriveControl& control = session.control();
    char letter = 0;
    if (const auto text = args.value("letter")) {
        const auto parsed = parseLetter(*text);
        if (!parsed) {
            printError(command, "\"" + *text + "\" is not a drive letter (A to Z).");
            return kExitUsage;
        }
        letter = *parsed;
    } else {
        letter = control.getFirstFreeLetter();
        // 0 is never a drive letter here; it means that none is free.
        if (letter == 0) {
            printError(command, "every drive letter is in use. Unmount a disk first.");
            return kExitInUse;
        }
    }
    // Stays empty for CIPHER_NONE, in which case the user is not asked and mountDisk gets an empty
    // password.
    SecureBuffer password;
    if (*cipher != CIPHER_NONE) {
        auto entered = readPassword(command, args, "Password for the RAM disk", true);
        if (!entered) {
            return kExitUsage;
        }
        password = std::move(*entered);
    }
    // The key material of a RAM disk lives only as long as the disk.
    std::array<std::uint8_t, kKeyMaterialSize> key{};
    crypto::randomBytes(key);
    const bool mounted =
        control.mountDisk(letter, sizeMb * kMegabyte, *cipher, password.view(), key, false, 0, false, "");
    // Wiped before the result is looked at, so the local copy of the key is cleared whether or not
    // the mount succeeded. No engine call may come between mountDisk and engineFailure, or the
    // reported error could be a different one.
    secureWipe(key.data(), key.size());
    if (!mounted) {
        return engineFailure(command, "can not create the RAM disk.");
    }
    ProgressBar bar("Formatting " + std::string(1, letter) + ":");
    // Passes the format's callbacks on to the progress bar. It holds the bar by reference, so the
    // bar has to be declared first and outlive it.
    struct Sink final : engine::IFormatProgress {
        explicit Sink(ProgressBar& b) : bar(b) {}
        bool onPercent(int percent) override {
            bar.update(percent);
            return true;
        }
        void onTick() override { bar.tick(); }
        ProgressBar& bar;
    } sink(bar);
    const std::string fileSystem = args.valueOr("filesystem", "ext4");
    const bool formatted = control.formatDisk(letter, fileSystem, args.valueOr("label", "RAM DISK"), &sink);
    // Ended on both paths before anything else is printed, so that messages do not run into the
    // bar.
    bar.finish();
    if (!formatted) {
        // The error is printed and its code kept before the forced unmount, which could replace
        // the engine's last error. The unmount's own result does not change the exit code.
        const int code = engineFailure(command, "can not format the RAM disk.");
        (void)control.unmountDisk(letter, true);
        return code;
    }
    std::cout << "RAM disk " << letter << ": (" << formatSize(sizeMb * kMegabyte) << ") at "
              << EngineSession::mountPointOf(letter) << ". Its contents are lost when it is unmounted.\n";
    return kExitOk;
}

// A driver or service that is not running is an answer, not a failure, so the command still
// returns kExitOk. Only a denied permission makes it fail.
int runVersion(const ParsedArgs&) {
    EngineSession session("version");
    engine::IDriveControl& control = session.control();
    std::cout << "vaultex-cli " << VAULTEX_VERSION << "\n";
    std::uint16_t major = 0;
    std::uint16_t minor = 0;
    // The branches below read the last error left by this call, so no other engine call may be put
    // between them. The version check runs only when a version was obtained.
    if (control.getDriverVersion(major, minor)) {
        std::cout << "driver:  VaultexKrnl " << major << "." << minor
                  << (control.isDriverVersionValid() ? "" : " (not the version this program needs)") << "\n";
    } else if (engine::getLastError() == engine::kErrorDriverBusy) {
        std::cout << "driver:  running (busy)\n";
    } else if (engine::getLastError() == engine::kErrorPermissionDenied) {
        // Outside the group vaultex nobody may reach the daemons, so whether they run is unknown.
        std::cout << "driver:  not allowed\n";
        std::cout << "service: not allowed\n";
        printError("version", engine::getErrorDescription(engine::kErrorPermissionDenied));
        return kExitDenied;
    } else {
        std::cout << "driver:  not running\n";
    }
    // Also reached when the driver is busy or not running, so the service's state is shown
    // independently of the driver's.
    std::cout << "service: " << (control.isServiceRunning() ? "running" : "not running") << "\n";
    return kExitOk;
}

// The 0 and 1 are the least and most positional arguments: none with --all, one letter otherwise.
const CommandRegistrar unmountCommand({
    "unmount",
    "Disks",
    "Unmount a disk, or all of them.",
    "unmount <letter> [--force] | unmount --all [--force]",
    "Unmounts the disk's file system and releases the disk. A disk whose files are in use stays\n"
    "mounted (exit code 5) unless --force is given; forcing may lose unsaved changes of the programs\n"
    "that use it.",
    {
        {"all", "", "Unmount every Vaultex disk."},
        {"force", "", "Unmount even when files on the disk are in use."},
    },
    0,
    1,
    runUnmount,
});

const CommandRegistrar listCommand({
    "list",
    "Disks",
    "List the mounted Vaultex disks.",
    "list",
    "",
    {},
    0,
    0,
    runList,
});

const CommandRegistrar ramCommand({
    "ram",
    "Disks",
    "Create a RAM disk that exists only while it is mounted.",
    "ram --size MB [options]",
    "Mounts a disk kept in memory and makes its file system. Everything on it is gone when it is\n"
    "unmounted or the computer stops.",
    [] {
        // The defaults named in these texts are only descriptions. The ones that apply are in
        // runRam, mostly as valueOr arguments, so change both together; the size limits are
        // repeated there too.
        std::vector<OptionSpec> options{
            {"size", "MB", "Size in MB, 1 to 9999999 (at most half of the free memory)."},
            {"letter", "X", "Drive letter (default: the first free letter)."},
            {"cipher", "NAME", "Cipher: none (default), aes, blowfish256, blowfish448, twofish, cast."},
            {"filesystem", "NAME", "File system: ext4 (default), NTFS, FAT32 or FAT."},
            {"label", "TEXT", "Volume label (default \"RAM DISK\")."},
        };
        // Adds the shared password options after the command's own; runRam hands them to
        // readPassword within args.
        for (OptionSpec& option : passwordOptions()) {
            options.push_back(std::move(option));
        }
        return options;
    }(),
    0,
    0,
    runRam,
});

const CommandRegistrar versionCommand({
    "version",
    "Disks",
    "Show the versions of vaultex-cli and the driver, and whether the service runs.",
    "version",
    "",
    {},
    0,
    0,
    runVersion,
});

} // namespace
} // namespace vx::cli
