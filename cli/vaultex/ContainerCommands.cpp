// vaultex-cli create, mount and info: containers and hidden subcontainers.
#include "app/container/CipherNames.h"
#include "app/container/ContainerHeader.h"
#include "app/container/KeyfilePassword.h"
#include "app/external/MountEngine.h"
#include "app/tools/CipherChange.h"
#include "app/tools/CreationSequence.h"
#include "cli/vaultex/ChangeConsole.h"
#include "cli/vaultex/Console.h"
#include "cli/vaultex/CreationConsole.h"
#include "cli/vaultex/EngineSession.h"
#include "common/crypto/Random.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/system/VolumeTools.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

namespace vx::cli {
namespace {

namespace fs = std::filesystem;
using gui::ContainerHeader;

using tools::kMegabyte;
// The upper limit for --size, taken from the creation tools so that both agree on it.
constexpr std::uint64_t kMaxSizeMb = tools::kMaxContainerSizeMb;

// The password with the keyfile folded in. A keyfile that was named but cannot be used is
// an error: going on without it would protect (or try to open) the container with less than
// the user asked for.
std::optional<SecureBuffer> combineKeyfile(const std::string& command, const SecureBuffer& password,
                                           const ParsedArgs& args) {
    // The result replaces the typed password wherever a slot is opened or mounted. Without a
    // keyfile the call still fills the buffer, so callers need no separate path for that case. On
    // nullopt the message has been printed and the caller just returns its exit code.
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
    // Reached only by a status outside the cases above; it is treated as a failure, not as a
    // password without its keyfile.
    return std::nullopt;
}

// Why a header search or mount failed, in words, with the exit code that fits.
int reportHeaderFailure(const std::string& command, const ContainerHeader& header, const std::string& path) {
    // Must be called with the header object that failed, before that object is used again, since
    // the reason is read from its last failure.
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
        // For these two failures the engine knows more than the header does, so both the text and
        // the exit code come from its last error. A container in use thus gives 5 and a missing
        // driver 4, instead of a general 1.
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
    // Read once, so that the message and the exit code describe the same error.
    const std::uint32_t error = engine::getLastError();
    printError(command, what + " " + engine::getErrorDescription(error));
    return exitCodeFor(error);
}

// Works from cheap checks to costly ones: the command line, the paths and free space, the driver
// and letters, the password, and for a hidden subcontainer its slots. Each failure up to there
// returns before the container file is touched. The settings are then filled in and
// createOnConsole does the work and gives the exit code.
int runCreate(const ParsedArgs& args) {
    const std::string command = "create";
    const std::string path = args.positionals()[0];
    const bool hidden = args.has("hidden");

    // Everything the command line says is checked before anything is written.
    const std::string sizeText = args.valueOr("size", "");
    // 0 stands for "not a valid size", and the range check below turns it into the one usage
    // message. A missing --size gives an empty text, for which stoull throws.
    std::uint64_t sizeMb = 0;
    try {
        std::size_t used = 0;
        sizeMb = std::stoull(sizeText, &used);
        // stoull stops at the first character that is no digit: "12x" gives 12 with used = 1 + 1 =
        // 2 of 3 characters, so the size is refused instead of being taken as 12. A text such as
        // "-5" wraps to a huge number and fails the upper limit.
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
    // The default has to be a name parseCipher knows, or create without --cipher would fail.
    const auto cipher = parseCipher(args.valueOr("cipher", "aes"));
    if (!cipher) {
        printError(command, "unknown cipher \"" + args.valueOr("cipher", "") +
                                "\". Choose one of: " + cipherChoices() + ".");
        return kExitUsage;
    }
    const std::string fileSystem = args.valueOr("filesystem", "ext4");
    // Two cases end in the same message: an unknown name, and a known file system this computer
    // cannot make. Only the second can name a package to install.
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
    // 0 means that no letter was asked for; it is passed on like that in the settings.
    char defaultLetter = 0;
    if (const auto letterText = args.value("letter")) {
        const auto letter = parseLetter(*letterText);
        if (!letter) {
            printError(command, "\"" + *letterText + "\" is not a drive letter (A to Z).");
            return kExitUsage;
        }
        defaultLetter = *letter;
    }
    // Checked this early so that a mistyped path is reported before the password is asked. Whether
    // the file can be read shows later, in combineKeyfile.
    if (args.has("keyfile") && !fs::is_regular_file(args.valueOr("keyfile", ""))) {
        printError(command, "the keyfile \"" + args.valueOr("keyfile", "") +
                                "\" does not exist. Nothing was changed.");
        return kExitUsage;
    }
    std::chrono::milliseconds fillPause{0};
    // Without the option the pause stays 0. used serves as the error mark: an exception sets it to
    // 0, and "250ms" leaves it at 3 of 5 characters, so both are refused.
    if (const auto pause = args.value("chunk-pause")) {
        std::size_t used = 0;
        try {
            fillPause = std::chrono::milliseconds(std::stoul(*pause, &used));
        } catch (const std::exception&) {
            used = 0;
        }
        if (used == 0 || used != pause->size()) {
            printError(command, "give the pause in milliseconds with --chunk-pause.");
            return kExitUsage;
        }
    }

    std::error_code error;
    const std::uint64_t dataSize = sizeMb * kMegabyte;
    // The two kinds need opposite things of the path: a hidden subcontainer needs an existing
    // container, a new container needs a free name or --force.
    if (hidden) {
        if (!fs::is_regular_file(path, error)) {
            printError(command,
                       "subcontainer path is invalid: \"" + path + "\" is not an existing container.");
            return kExitUsage;
        }
    } else {
        // symlink_status looks at the link itself, so a link whose target is gone also counts as
        // existing and needs --force.
        if (fs::exists(fs::symlink_status(path, error)) && !args.has("force")) {
            printError(command,
                       "\"" + path + "\" already exists. Use --force to replace it, or choose another path.");
            return kExitUsage;
        }
        // This test follows links and holds even with --force: a folder or a device is not
        // replaced.
        if (fs::exists(path, error) && !fs::is_regular_file(path, error)) {
            printError(command, "\"" + path + "\" exists and is not a regular file.");
            return kExitUsage;
        }
        // absolute comes first because a bare file name has no parent of its own; it then gets the
        // current folder.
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
        // A true result of isFileLocked means the state could not be found out. That alone does
        // not stop the command here, since the creation sequence takes the container's lock
        // itself.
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
            // With --force the old file makes way for the new one, so its size counts as room. A
            // hidden subcontainer is appended to the container, which stays, so nothing is added
            // for it.
            room += static_cast<std::uint64_t>(fs::file_size(path, error));
        }
        // The container needs 512 bytes besides its data area: --size 100 asks for 104857600 + 512
        // = 104858112 bytes.
        if (!error && dataSize + 512 > room) {
            printError(command, "container size is too large for the free space (" + formatSize(room) +
                                    "). Set another size or change the container's location.");
            return kExitUsage;
        }
    }

    EngineSession session(command);
    // Done before the password is asked, so that nobody types one twice only to learn that the
    // driver or service is missing. The session holds the fitting exit code.
    if (!session.checkDaemons()) {
        return session.exitCode();
    }
    engine::IDriveControl& control = session.control();
    // The letters are checked now because formatting needs the disk mounted; a taken letter would
    // otherwise show up only after the data area had been filled.
    if (defaultLetter != 0 && control.isLetterInUse(defaultLetter)) {
        printError(command,
                   std::string("drive letter ") + defaultLetter + ": is already in use. Choose another one.");
        return kExitInUse;
    }
    // Without a chosen letter one free letter is enough. It is not reserved here, and
    // getFirstFreeLetter answers 0 when there is none.
    if (defaultLetter == 0 && control.getFirstFreeLetter() == 0) {
        printError(command, "no free drive letter to format the new container. Unmount a disk first. "
                            "Nothing was changed.");
        return kExitInUse;
    }

    SecureBuffer password;
    // No password is read in this case and the buffer stays empty. A keyfile is still folded in
    // below, so mounting such a container needs the same empty password and keyfile.
    if (*cipher == CIPHER_NONE) {
        std::cerr
            << "vaultex-cli create: a container without a cipher has no password: its data is stored as "
               "it is, and anyone who has the file can mount it"
            << (args.has("password-stdin") || args.has("password-file") ? " (the password given is not used)"
                                                                        : "")
            << ".\n";
    } else {
        // Asked twice on a terminal because a typing error could not be noticed later: the
        // container would open only with the mistyped password.
        auto entered = readPassword(command, args, "Password for the new container", true);
        if (!entered) {
            return kExitUsage;
        }
        // Comes before the length test so that --allow-weak-password does not let an empty
        // password through.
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
    // Has two uses: it shows now that the keyfile can be used, and it gives the password for the
    // slot search of a hidden subcontainer. The settings below take the typed password and the
    // keyfile's path instead; handing over this combined one would fold the keyfile in twice.
    auto runPassword = combineKeyfile(command, password, args);
    if (!runPassword) {
        return kExitUsage;
    }

    if (hidden) {
        // As the wizard's security page: the password must open no slot yet, and a slot must
        // be free. The creation sequence checks both again under the container's lock.
        ContainerHeader probe(control);
        // Success is the bad case here. If two slots opened with the same password, a mount could
        // not tell which of them was meant.
        if (probe.openAnySlot(path, runPassword->view())) {
            printError(command,
                       "password you entered is already used in this container. Nothing was changed.");
            return kExitUsage;
        }
        // NoSlotOpens is the answer hoped for. Any other failure means the header could not be
        // searched, and then it is unknown whether the password is taken.
        if (probe.lastFailure() != ContainerHeader::Failure::NoSlotOpens) {
            return reportHeaderFailure(command, probe, path);
        }
        // A negative index means that no slot is free.
        if (probe.findFreeSlot() < 0) {
            printError(command, "there are too many subcontainers in this container. Nothing was changed.");
            return kExitFailed;
        }
    }

    // The wizard's creation sequence: allocate, fill, mount, format, unmount, under the
    // container's lock and rolled back when it fails or Ctrl-C stops it.
    tools::CreationSettings settings;
    settings.kind = hidden ? tools::ContainerKind::Hidden : tools::ContainerKind::File;
    settings.path = path;
    // The range check on sizeMb above comes first, so the cast gets a number from 1 to kMaxSizeMb.
    settings.sizeMb = static_cast<std::int32_t>(sizeMb);
    settings.cipherId = *cipher;
    // Moved, so password is empty from here on. It must come after combineKeyfile, which reads it.
    settings.password = std::move(password);
    settings.keyfile = args.valueOr("keyfile", "");
    // Each run draws new key material; the password is not its source.
    tools::autogenerateKey(settings.key, crypto::systemRandom());
    settings.letter = defaultLetter;
    // The option is negative and the setting positive: filling is on unless --no-fill is given.
    settings.fillRandom = !args.has("no-fill");
    settings.mountAfter = args.has("mount");
    settings.fileSystem = fileSystem;
    settings.label = label;
    settings.replace = args.has("force");
    settings.fillPause = fillPause;
    return createOnConsole(command, control, settings, engine::mountEngineFunctions());
}

// Checks the command line, settles the letter, reads the password and then tries to mount. Two
// failures get a second attempt: an interrupted cipher change, once it has been finished, and a
// default letter that cannot be used. What still fails is sorted by cause, so that the message and
// exit code fit.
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
    // Remembers whether the user chose the letter, by --letter or --first-free. A chosen letter is
    // not silently replaced by another one further down.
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
    // Tested before the letter search below, which would overwrite the letter given with --letter.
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
        // Searched before the password prompt, so that a full set of letters is reported without
        // asking for anything.
        letter = control.getFirstFreeLetter();
        explicitLetter = true;
        if (letter == 0) {
            printError(command, "every drive letter is in use. Unmount a disk first.");
            return kExitInUse;
        }
    }
    // Asked once: a wrong password opens no slot and changes nothing, so no confirmation is
    // needed.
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
    // Set in both directions on each run and before the first attempt, because the further
    // attempts below rely on it too.
    control.setRawMountAllowed(args.has("raw"));
    bool mounted = header.mountAnySlot(path, runPassword->view(), readOnly, letter);
    if (!mounted && header.lastFailure() == ContainerHeader::Failure::ChangePending) {
        // Any code but kExitOk ends the command with it. After kExitOk the change is done, and the
        // same password and letter are tried again.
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
        // Example: the slot's default letter is E and another disk has E. The first attempt fails
        // with kErrorLetterInUse, and the second uses the first free letter, say F. Other engine
        // errors would not go away with another letter, so they are not tried again.
        if (firstError == engine::kErrorLetterInUse || firstError == engine::kErrorInvalidLetter) {
            letter = control.getFirstFreeLetter();
            // With no free letter, 0 must not reach mountAnySlot: there it means the slot's own
            // letter, which has just failed.
            mounted = letter != 0 && header.mountAnySlot(path, runPassword->view(), readOnly, letter);
        }
    }
    if (!mounted) {
        // A user who types a password for a container without a cipher would only read "wrong
        // password". This looks whether the empty password opens it, and says so. It is skipped
        // when the password tried was itself empty.
        if (header.lastFailure() == ContainerHeader::Failure::NoSlotOpens && !runPassword->empty()) {
            // A container without a cipher has the empty password (and the keyfile, if any).
            auto empty = combineKeyfile(command, SecureBuffer(), args);
            ContainerHeader probe(control);
            // Uses a second header object, so the failure kept in the first one is still there for
            // the reports below. The cipher must be none as well, since only then is the advice
            // right.
            if (empty && probe.openAnySlot(path, empty->view()) && probe.cipherId() == CIPHER_NONE) {
                printError(command, "container \"" + path +
                                        "\" has no cipher and therefore no password: mount it "
                                        "with an empty password.");
                return kExitWrongPassword;
            }
        }
        // Handled apart from reportHeaderFailure to add the advice about --read-only; the exit
        // code is the one exitCodeFor gives for this error.
        if (header.lastFailure() == ContainerHeader::Failure::MountFailed &&
            engine::getLastError() == engine::kErrorContainerInUse) {
            printError(command, "container \"" + path +
                                    "\" is already used. Mount it with --read-only, or unmount it first.");
            return kExitInUse;
        }
        return reportHeaderFailure(command, header, path);
    }
    // The mount has succeeded, so this is a note and does not change the exit code. It goes to
    // standard error, which leaves the result line alone on standard output.
    if (tools::hasUntrustedChangeJournal(path, header)) {
        std::cerr << "Note: " << tools::kMsgChangeJournalUntrusted << "\n";
    }
    // Asked from the engine because letter may still be 0 here, when the slot's own default letter
    // was used.
    const char used = control.getLastMountedLetter();
    std::cout << "Mounted " << path << (header.currentSlot() != 0 ? " (hidden subcontainer)" : "") << " as "
              << used << ":" << (readOnly ? " read-only" : "") << " at " << session.mountPointOf(used)
              << "\n";
    return kExitOk;
}

// One argument has two meanings. A letter shows a mounted disk and needs no password; a path opens
// a key slot and shows what its header says, without mounting anything.
int runInfo(const ParsedArgs& args) {
    const std::string command = "info";
    const std::string target = args.positionals()[0];
    EngineSession session(command);
    engine::IDriveControl& control = session.control();
    std::error_code error;
    // An existing file wins over the letter: with a file named "E" in the current folder, "E"
    // means that file, while "E:" still means the disk.
    if (const auto letter = parseLetter(target); letter && !fs::exists(target, error)) {
        engine::IVirtualDisk* disk = control.getDisk(*letter);
        if (disk == nullptr) {
            return reportEngineFailure(command, "no information about " + std::string(1, *letter) + ":.");
        }
        const auto& names = gui::cipherShortNames();
        // The count comes first because at() throws for an id the map lacks; such a disk is shown
        // with the cipher "unknown".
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
    // Texts that are no letter and letters with a null disk part ways here: this message is for a
    // longer text that names no file, such as a mistyped path.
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
    // Opens the header only, so no drive letter is needed and the container may be in use by a
    // mount at the same time.
    if (!header.openAnySlot(target, runPassword->view())) {
        return reportHeaderFailure(command, header, target);
    }
    bool locked = false;
    // Three answers are possible: a failed query must be shown as "unknown", because locked keeps
    // its false then and would read as "no".
    const bool lockKnown = !platform::isFileLocked(target, locked);
    const auto& names = gui::cipherLongNames();
    // Slot 0 is the container itself and every other number a hidden subcontainer, the same rule
    // the mount message follows. A default letter of 0 means that the slot has none.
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

// Adds the shared password options behind the command's own, so that --help lists them last. The
// list passwordOptions returns lives until the loop ends, which is why its entries can be moved
// out.
std::vector<OptionSpec> withPassword(std::vector<OptionSpec> options) {
    for (OptionSpec& option : passwordOptions()) {
        options.push_back(std::move(option));
    }
    return options;
}

// Nothing refers to this object: its constructor adds the command to the table when the program
// starts. The values follow the field order of CommandSpec. The two 1s ask for exactly one
// positional, on which positionals()[0] in runCreate relies.
const CommandRegistrar createCommand({
    "create",
    "Containers",
    "Create a container file, or a hidden subcontainer in one.",
    "create <path> --size MB [options]",
    "Allocates the container (or, with --hidden, appends a hidden subcontainer with its own password\n"
    "to an existing container), fills it with random data, mounts it, makes its file system and\n"
    "unmounts it again unless --mount is given: the creation wizard's steps, with the container\n"
    "locked against other Vaultex programs until it is mounted. A step that fails, or Ctrl-C,\n"
    "undoes them: the new container is removed, and a container that was to receive a hidden\n"
    "subcontainer is put back exactly as it was. The key material comes from the system's random\n"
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
        {"chunk-pause", "MS", "Pause after every 1 MB filled (for tests of interruptions)."},
    }),
    1,
    1,
    runCreate,
});

// Each option name here must match the text runMount looks up with has or value; a name changed in
// one place alone would leave the option without effect.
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

// Listed under "Disks" although it also reads container files. The password options matter for a
// path; with a letter runInfo returns before it looks at them.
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
