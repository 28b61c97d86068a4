// vaultex-cli create, mount and info: containers and hidden subcontainers.
#include "app/container/CipherNames.h"
#include "app/container/ContainerHeader.h"
#include "app/container/KeyfilePassword.h"
#include "app/external/MountEngine.h"
#include "app/tools/CipherChange.h"
#include "cli/vaultex/ChangeConsole.h"
#include "cli/vaultex/Console.h"
#include "cli/vaultex/EngineSession.h"
#include "common/crypto/Random.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/system/Terminal.h"
#include "platform/system/VolumeTools.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace vx::cli {
namespace {

namespace fs = std::filesystem;
using gui::ContainerHeader;

constexpr std::uint64_t kMegabyte = 1048576;
constexpr std::uint64_t kMaxSizeMb = 9999999;

// The password with the keyfile folded in. A keyfile that was named but cannot be used is
// an error: going on without it would protect (or try to open) the container with less than
// the user asked for.
std::optional<SecureBuffer> combineKeyfile(const std::string& command, const SecureBuffer& password,
                                           const ParsedArgs& args) {
    SecureBuffer combined;
    const std::string keyfile = args.valueOr("keyfile", "");
    switch (gui::combinePasswordWithKeyfile(password.view(), keyfile, combined)) {
    case gui::KeyfileStatus::NotGiven:
    case gui::KeyfileStatus::Applied:
        return combined;
    case gui::KeyfileStatus::Missing:
        printError(command, "the keyfile \"" + keyfile + "\" does not exist. Nothing was changed.");
        return std::nullopt;
    case gui::KeyfileStatus::Unreadable:
        printError(command, "the keyfile \"" + keyfile +
                                "\" cannot be read (it must be a readable regular file). "
                                "Nothing was changed.");
        return std::nullopt;
    }
    return std::nullopt;
}

// Why a header search or mount failed, in words, with the exit code that fits.
int reportHeaderFailure(const std::string& command, const ContainerHeader& header, const std::string& path) {
    switch (header.lastFailure()) {
    case ContainerHeader::Failure::FileUnreadable:
        printError(command, "cannot read \"" + path + "\". Check the path and that you may read the file.");
        return kExitFailed;
    case ContainerHeader::Failure::FileTooShort:
        printError(command, "\"" + path + "\" is not a Vaultex container: it is shorter than 512 bytes.");
        return kExitFailed;
    case ContainerHeader::Failure::NoSlotOpens:
        printError(command, "wrong password or keyfile, or the container's header is damaged.");
        return kExitWrongPassword;
    case ContainerHeader::Failure::DriverVersion:
    case ContainerHeader::Failure::MountFailed: {
        const std::uint32_t error = engine::getLastError();
        printError(command,
                   std::string("can not mount the container. ") + engine::getErrorDescription(error));
        return exitCodeFor(error);
    }
    case ContainerHeader::Failure::KeyFailed:
        printError(command, "the password could not be prepared.");
        return kExitFailed;
    case ContainerHeader::Failure::ChangePending:
        printError(command, "a change of this container's cipher was interrupted; it must be finished first "
                            "(vaultex-cli change-cipher --finish).");
        return kExitInUse;
    default:
        printError(command, "the operation failed.");
        return kExitFailed;
    }
}

// The engine's error after a failed engine call, with the matching exit code.
int reportEngineFailure(const std::string& command, const std::string& what) {
    const std::uint32_t error = engine::getLastError();
    printError(command, what + " " + engine::getErrorDescription(error));
    return exitCodeFor(error);
}

class FormatProgress final : public engine::IFormatProgress {
public:
    explicit FormatProgress(ProgressBar& bar) : m_bar(bar) {}
    bool onPercent(int percent) override {
        m_bar.update(percent);
        return true;
    }
    void onTick() override { m_bar.tick(); }

private:
    ProgressBar& m_bar;
};

// Fills a data area with random bytes, 1 MB at a time.
bool fillRandom(const std::string& path, std::uint64_t offset, std::uint64_t size) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) {
        return false;
    }
    file.seekp(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> chunk(kMegabyte);
    ProgressBar bar("Filling with random data");
    std::uint64_t done = 0;
    while (done < size) {
        const std::uint64_t n = std::min<std::uint64_t>(kMegabyte, size - done);
        crypto::randomBytes({chunk.data(), static_cast<std::size_t>(n)});
        file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(n));
        if (!file) {
            return false;
        }
        done += n;
        bar.update(static_cast<int>(done * 100 / size));
    }
    file.flush();
    bar.finish();
    return static_cast<bool>(file);
}

// Makes the file system on a freshly mounted disk, with a progress bar.
bool formatNew(engine::IDriveControl& control, char letter, const std::string& fileSystem,
               const std::string& label) {
    ProgressBar bar("Formatting " + std::string(1, letter) + ": as " + fileSystem);
    FormatProgress progress(bar);
    const bool ok = control.formatDisk(letter, fileSystem, label, &progress);
    if (ok) {
        bar.update(100);
    }
    bar.finish();
    return ok;
}

int runCreate(const ParsedArgs& args) {
    const std::string command = "create";
    const std::string path = args.positionals()[0];
    const bool hidden = args.has("hidden");

    // Everything the command line says is checked before anything is written.
    const std::string sizeText = args.valueOr("size", "");
    std::uint64_t sizeMb = 0;
    try {
        std::size_t used = 0;
        sizeMb = std::stoull(sizeText, &used);
        if (used != sizeText.size()) {
            sizeMb = 0;
        }
    } catch (const std::exception&) {
        sizeMb = 0;
    }
    if (sizeMb < 1 || sizeMb > kMaxSizeMb) {
        printError(command, "give the size in MB with --size, from 1 to 9999999.");
        return kExitUsage;
    }
    const auto cipher = parseCipher(args.valueOr("cipher", "aes"));
    if (!cipher) {
        printError(command, "unknown cipher \"" + args.valueOr("cipher", "") +
                                "\". Choose one of: " + cipherChoices() + ".");
        return kExitUsage;
    }
    const std::string fileSystem = args.valueOr("filesystem", "ext4");
    const auto kind = platform::parseFileSystemKind(fileSystem);
    if (!kind || !platform::canMakeFileSystem(*kind)) {
        const std::string package =
            kind ? platform::fileSystemSupport(*kind, platform::thisMachine()).missingPackage : std::string();
        printError(command,
                   "cannot make and mount the file system \"" + fileSystem + "\" here" +
                       (package.empty() ? std::string() : " (install the package \"" + package + "\")") +
                       ". Available: " +
                       platform::offeredNames(platform::offeredFileSystems(platform::thisMachine())) + ".");
        return kExitUsage;
    }
    const std::string label = args.valueOr("label", "NEW DISK");
    char defaultLetter = 0;
    if (const auto letterText = args.value("letter")) {
        const auto letter = parseLetter(*letterText);
        if (!letter) {
            printError(command, "\"" + *letterText + "\" is not a drive letter (A to Z).");
            return kExitUsage;
        }
        defaultLetter = *letter;
    }
    if (args.has("keyfile") && !fs::is_regular_file(args.valueOr("keyfile", ""))) {
        printError(command, "the keyfile \"" + args.valueOr("keyfile", "") +
                                "\" does not exist. Nothing was changed.");
        return kExitUsage;
    }

    std::error_code error;
    const std::uint64_t dataSize = sizeMb * kMegabyte;
    if (hidden) {
        if (!fs::is_regular_file(path, error)) {
            printError(command,
                       "subcontainer path is invalid: \"" + path + "\" is not an existing container.");
            return kExitUsage;
        }
    } else {
        if (fs::exists(fs::symlink_status(path, error)) && !args.has("force")) {
            printError(command,
                       "\"" + path + "\" already exists. Use --force to replace it, or choose another path.");
            return kExitUsage;
        }
        if (fs::exists(path, error) && !fs::is_regular_file(path, error)) {
            printError(command, "\"" + path + "\" exists and is not a regular file.");
            return kExitUsage;
        }
        const fs::path parent = fs::absolute(path, error).parent_path();
        if (!fs::is_directory(parent, error)) {
            printError(command,
                       "container path is invalid: the folder \"" + parent.string() + "\" does not exist.");
            return kExitUsage;
        }
    }
    if (fs::exists(path, error)) {
        // Only a container nobody uses may be replaced or extended.
        bool locked = false;
        if (!platform::isFileLocked(path, locked) && locked) {
            printError(command, hidden ? "the container is in use. Please unmount it and try again."
                                       : "\"" + path + "\" is in use. Unmount it first.");
            return kExitInUse;
        }
    }
    {
        const auto space = fs::space(fs::absolute(path, error).parent_path(), error);
        std::uint64_t room = error ? 0 : static_cast<std::uint64_t>(space.available);
        if (!hidden && fs::exists(path, error)) {
            room += static_cast<std::uint64_t>(fs::file_size(path, error));
        }
        if (!error && dataSize + 512 > room) {
            printError(command, "container size is too large for the free space (" + formatSize(room) +
                                    "). Set another size or change the container's location.");
            return kExitUsage;
        }
    }

    EngineSession session(command);
    if (!session.checkDaemons()) {
        return session.exitCode();
    }
    engine::IDriveControl& control = session.control();
    if (defaultLetter != 0 && control.isLetterInUse(defaultLetter)) {
        printError(command,
                   std::string("drive letter ") + defaultLetter + ": is already in use. Choose another one.");
        return kExitInUse;
    }

    SecureBuffer password;
    if (*cipher == CIPHER_NONE) {
        std::cerr
            << "vaultex-cli create: a container without a cipher has no password: its data is stored as "
               "it is, and anyone who has the file can mount it"
            << (args.has("password-stdin") || args.has("password-file") ? " (the password given is not used)"
                                                                        : "")
            << ".\n";
    } else {
        auto entered = readPassword(command, args, "Password for the new container", true);
        if (!entered) {
            return kExitUsage;
        }
        if (entered->empty()) {
            printError(command, "password can not be empty.");
            return kExitUsage;
        }
        if (entered->size() < 8 && !args.has("allow-weak-password")) {
            printError(command,
                       "password must be at least 8 characters long (or pass --allow-weak-password).");
            return kExitUsage;
        }
        password = std::move(*entered);
    }
    auto runPassword = combineKeyfile(command, password, args);
    if (!runPassword) {
        return kExitUsage;
    }

    std::array<std::uint8_t, kKeyMaterialSize> key{};
    crypto::randomBytes(key);
    ContainerHeader header(control);
    header.reset();
    if (hidden) {
        if (header.openAnySlot(path, runPassword->view())) {
            printError(command,
                       "password you entered is already used in this container. Nothing was changed.");
            return kExitUsage;
        }
        if (header.lastFailure() != ContainerHeader::Failure::NoSlotOpens) {
            return reportHeaderFailure(command, header, path);
        }
        const int slot = header.findFreeSlot();
        if (slot < 0) {
            printError(command, "there are too many subcontainers in this container. Nothing was changed.");
            return kExitFailed;
        }
        header.reset();
        header.setCurrentSlot(slot);
    }
    header.setDataSize(dataSize);
    header.setDefaultLetter(defaultLetter);
    header.setCipherId(*cipher);
    header.setKey(key);
    secureWipe(key.data(), key.size());

    bool allocated = false;
    if (hidden) {
        allocated = header.createOrExtend(path, runPassword->view());
    } else {
        ProgressBar bar("Creating " + formatSize(dataSize) + " container");
        allocated = header.createOrExtend(
            path, runPassword->view(),
            [&bar](int percent) {
                bar.update(percent);
                return true;
            },
            args.has("force"));
        bar.finish();
    }
    if (!allocated) {
        printError(command, hidden ? "can not create subcontainer." : "can not create container.");
        return kExitFailed;
    }
    if (!args.has("no-fill")) {
        if (!fillRandom(path, header.dataOffset(), dataSize)) {
            printError(command, "can not fill the container with random data (is the disk full?).");
            return kExitFailed;
        }
    }
    (void)platform::syncFile(path);
    std::cout << (hidden
                      ? "Created hidden subcontainer in slot " + std::to_string(header.currentSlot()) + " of "
                      : std::string("Created container "))
              << path << " (" << formatSize(dataSize) << ", " << gui::cipherShortNames().at(*cipher)
              << ").\n";

    // Mount, format and, unless asked to stay mounted, unmount again.
    const char letter = defaultLetter != 0 ? defaultLetter : control.getFirstFreeLetter();
    ContainerHeader mounter(control);
    control.setRawMountAllowed(true); // the new disk has no file system until it is formatted
    const bool newMounted = letter != 0 && mounter.mountAnySlot(path, runPassword->view(), false, letter);
    control.setRawMountAllowed(false);
    if (!newMounted) {
        if (letter == 0) {
            printError(command,
                       "no free drive letter to format the new container. Unmount a disk and format it "
                       "with \"vaultex-cli mount\" later.");
            return kExitInUse;
        }
        return reportHeaderFailure(command, mounter, path);
    }
    if (!formatNew(control, letter, fileSystem, label)) {
        const int code = reportEngineFailure(command, "can not format container.");
        (void)control.unmountDisk(letter, true);
        return code;
    }
    if (args.has("mount")) {
        std::cout << "Mounted as " << letter << ": at " << session.mountPointOf(letter) << "\n";
        return kExitOk;
    }
    if (!control.unmountDisk(letter, false)) {
        return reportEngineFailure(command,
                                   "the new container stays mounted as " + std::string(1, letter) + ":.");
    }
    return kExitOk;
}

int runMount(const ParsedArgs& args) {
    const std::string command = "mount";
    const std::string path = args.positionals()[0];
    const bool readOnly = args.has("read-only");
    std::error_code error;
    if (!fs::exists(path, error)) {
        printError(command, "invalid container path: \"" + path + "\" does not exist.");
        return kExitUsage;
    }
    char letter = 0; // the slot's own default letter
    bool explicitLetter = false;
    if (const auto text = args.value("letter")) {
        const auto parsed = parseLetter(*text);
        if (!parsed) {
            printError(command, "\"" + *text + "\" is not a drive letter (A to Z).");
            return kExitUsage;
        }
        letter = *parsed;
        explicitLetter = true;
    }
    if (args.has("letter") && args.has("first-free")) {
        printError(command, "give either --letter or --first-free.");
        return kExitUsage;
    }
    if (args.has("keyfile") && !fs::is_regular_file(args.valueOr("keyfile", ""))) {
        printError(command, "invalid secret keyfile path: \"" + args.valueOr("keyfile", "") + "\".");
        return kExitUsage;
    }
    EngineSession session(command);
    engine::IDriveControl& control = session.control();
    if (args.has("first-free")) {
        letter = control.getFirstFreeLetter();
        explicitLetter = true;
        if (letter == 0) {
            printError(command, "every drive letter is in use. Unmount a disk first.");
            return kExitInUse;
        }
    }
    auto password = readPassword(command, args, "Password", false);
    if (!password) {
        return kExitUsage;
    }
    auto runPassword = combineKeyfile(command, *password, args);
    if (!runPassword) {
        return kExitUsage;
    }
    ContainerHeader header(control);
    header.reset();
    control.setRawMountAllowed(args.has("raw"));
    bool mounted = header.mountAnySlot(path, runPassword->view(), readOnly, letter);
    if (!mounted && header.lastFailure() == ContainerHeader::Failure::ChangePending) {
        if (int code =
                offerToFinishChange(command, control, path, runPassword->view(), args.has("finish-change"));
            code != kExitOk) {
            return code;
        }
        mounted = header.mountAnySlot(path, runPassword->view(), readOnly, letter);
    }
    if (!mounted && !explicitLetter && header.lastFailure() == ContainerHeader::Failure::MountFailed) {
        // The slot's own letter is taken or it has none: once more on the first free letter.
        const std::uint32_t firstError = engine::getLastError();
        if (firstError == engine::kErrorLetterInUse || firstError == engine::kErrorInvalidLetter) {
            letter = control.getFirstFreeLetter();
            mounted = letter != 0 && header.mountAnySlot(path, runPassword->view(), readOnly, letter);
        }
    }
    if (!mounted) {
        if (header.lastFailure() == ContainerHeader::Failure::NoSlotOpens && !runPassword->empty()) {
            // A container without a cipher has the empty password (and the keyfile, if any).
            auto empty = combineKeyfile(command, SecureBuffer(), args);
            ContainerHeader probe(control);
            if (empty && probe.openAnySlot(path, empty->view()) && probe.cipherId() == CIPHER_NONE) {
                printError(command, "container \"" + path +
                                        "\" has no cipher and therefore no password: mount it "
                                        "with an empty password.");
                return kExitWrongPassword;
            }
        }
        if (header.lastFailure() == ContainerHeader::Failure::MountFailed &&
            engine::getLastError() == engine::kErrorContainerInUse) {
            printError(command, "container \"" + path +
                                    "\" is already used. Mount it with --read-only, or unmount it first.");
            return kExitInUse;
        }
        return reportHeaderFailure(command, header, path);
    }
    if (tools::hasUntrustedChangeJournal(path, header)) {
        std::cerr << "Note: " << tools::kMsgChangeJournalUntrusted << "\n";
    }
    const char used = control.getLastMountedLetter();
    std::cout << "Mounted " << path << (header.currentSlot() != 0 ? " (hidden subcontainer)" : "") << " as "
              << used << ":" << (readOnly ? " read-only" : "") << " at " << session.mountPointOf(used)
              << "\n";
    return kExitOk;
}

int runInfo(const ParsedArgs& args) {
    const std::string command = "info";
    const std::string target = args.positionals()[0];
    EngineSession session(command);
    engine::IDriveControl& control = session.control();
    std::error_code error;
    if (const auto letter = parseLetter(target); letter && !fs::exists(target, error)) {
        engine::IVirtualDisk* disk = control.getDisk(*letter);
        if (disk == nullptr) {
            return reportEngineFailure(command, "no information about " + std::string(1, *letter) + ":.");
        }
        const auto& names = gui::cipherShortNames();
        const auto cipherName =
            names.count(disk->getAlgorithm()) != 0 ? names.at(disk->getAlgorithm()) : "unknown";
        std::cout << "Disk:        " << disk->getName() << "\n"
                  << "Kind:        "
                  << (disk->getKind() == engine::kDiskKindRam ? "RAM disk" : "container file") << "\n"
                  << "Container:   " << (disk->getContainerPath().empty() ? "-" : disk->getContainerPath())
                  << "\n"
                  << "Size:        " << formatSize(disk->getSize()) << " (" << disk->getSize() << " bytes)\n"
                  << "Cipher:      " << cipherName << "\n"
                  << "Read-only:   " << (disk->isReadOnly() ? "yes" : "no") << "\n"
                  << "Media:       " << (disk->isMediaPresent() ? "present" : "lost") << "\n"
                  << "Mount point: " << (disk->getMountPoint().empty() ? "-" : disk->getMountPoint()) << "\n"
                  << "Read:        " << formatSize(disk->getBytesRead()) << "\n"
                  << "Written:     " << formatSize(disk->getBytesWritten()) << "\n";
        return kExitOk;
    }
    if (!fs::exists(target, error)) {
        printError(command, "\"" + target + "\" is neither a mounted drive letter nor a container file.");
        return kExitUsage;
    }
    if (args.has("keyfile") && !fs::is_regular_file(args.valueOr("keyfile", ""))) {
        printError(command, "invalid secret keyfile path: \"" + args.valueOr("keyfile", "") + "\".");
        return kExitUsage;
    }
    auto password = readPassword(command, args, "Password", false);
    if (!password) {
        return kExitUsage;
    }
    auto runPassword = combineKeyfile(command, *password, args);
    if (!runPassword) {
        return kExitUsage;
    }
    ContainerHeader header(control);
    if (!header.openAnySlot(target, runPassword->view())) {
        return reportHeaderFailure(command, header, target);
    }
    bool locked = false;
    const bool lockKnown = !platform::isFileLocked(target, locked);
    const auto& names = gui::cipherLongNames();
    std::cout << "Container:      " << target << "\n"
              << "Slot:           " << header.currentSlot()
              << (header.currentSlot() == 0 ? " (the container)" : " (a hidden subcontainer)") << "\n"
              << "Data offset:    " << header.dataOffset() << "\n"
              << "Size:           " << formatSize(header.dataSize()) << " (" << header.dataSize()
              << " bytes)\n"
              << "Cipher:         "
              << (names.count(header.cipherId()) != 0 ? names.at(header.cipherId()) : "unknown") << "\n"
              << "Default letter: "
              << (header.defaultLetter() != 0 ? std::string(1, header.defaultLetter()) + ":" : "none") << "\n"
              << "In use:         " << (lockKnown ? (locked ? "yes" : "no") : "unknown") << "\n";
    return kExitOk;
}

std::vector<OptionSpec> withPassword(std::vector<OptionSpec> options) {
    for (OptionSpec& option : passwordOptions()) {
        options.push_back(std::move(option));
    }
    return options;
}

const CommandRegistrar createCommand({
    "create",
    "Containers",
    "Create a container file, or a hidden subcontainer in one.",
    "create <path> --size MB [options]",
    "Allocates the container (or, with --hidden, appends a hidden subcontainer with its own password\n"
    "to an existing container), fills it with random data, mounts it, makes its file system and\n"
    "unmounts it again unless --mount is given. The key material comes from the system's random\n"
    "source. The password is asked twice on the terminal unless --password-stdin or --password-file\n"
    "gives it; with a keyfile, both are needed to mount.",
    withPassword({
        {"size", "MB", "Size of the data area in MB (1 MB = 1048576 bytes), 1 to 9999999."},
        {"cipher", "NAME", "Cipher: aes (default), blowfish256, blowfish448, twofish, cast, none."},
        {"hidden", "", "Add a hidden subcontainer to the existing container <path>."},
        {"keyfile", "FILE", "Also require this keyfile to mount."},
        {"no-fill", "", "Do not fill the data area with random data (faster, but shows how much is used)."},
        {"filesystem", "NAME",
         "File system: ext4 (default), NTFS, FAT32 or FAT, where this computer has them."},
        {"label", "TEXT", "Volume label (default \"NEW DISK\")."},
        {"letter", "X", "The container's default drive letter (default: the first free letter)."},
        {"mount", "", "Leave the new container mounted."},
        {"force", "", "Replace an existing file at <path>."},
        {"allow-weak-password", "", "Accept a password shorter than 8 characters."},
    }),
    1,
    1,
    runCreate,
});

const CommandRegistrar mountCommand({
    "mount",
    "Containers",
    "Mount a container (or the hidden subcontainer the password opens).",
    "mount <path> [options]",
    "Tries the password on each of the container's five key slots and mounts the data area of the\n"
    "slot it opens at a drive letter: the one given, else the slot's default letter, else the first\n"
    "free one. The disk's files appear at the letter's mount point (/media/vaultex/<letter>).",
    withPassword({
        {"letter", "X", "Mount at this drive letter."},
        {"first-free", "", "Mount at the first free drive letter."},
        {"read-only", "", "Mount read-only (also works while the container is in use elsewhere)."},
        {"raw", "", "Mount even when the disk's file system cannot be mounted (to format it)."},
        {"finish-change", "", "Finish an interrupted cipher change of the container without asking."},
        {"keyfile", "FILE", "The container's keyfile."},
    }),
    1,
    1,
    runMount,
});

const CommandRegistrar infoCommand({
    "info",
    "Disks",
    "Show a mounted disk, or the key slot a password opens in a container.",
    "info <letter | path> [options]",
    "With a drive letter, shows the mounted disk as the driver reports it. With a container path,\n"
    "asks for the password and shows the slot it opens.",
    withPassword({
        {"keyfile", "FILE", "The container's keyfile."},
    }),
    1,
    1,
    runInfo,
});

} // namespace
} // namespace vx::cli
