// vaultex-cli change-password and change-cipher: the properties of a container's key slot.
#include "app/container/CipherNames.h"
#include "app/container/ContainerHeader.h"
#include "app/container/KeyfilePassword.h"
#include "app/tools/CipherChange.h"
#include "app/tools/ContainerProperties.h"
#include "app/tools/HeaderBackup.h"
#include "cli/vaultex/ChangeConsole.h"
#include "cli/vaultex/Console.h"
#include "cli/vaultex/EngineSession.h"
#include "cli/vaultex/ToolConsole.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

namespace vx::cli {
namespace {

namespace fs = std::filesystem;
using tools::CipherChangeResult;

// Combines a password with the keyfile at the given path. Callers pass an empty path when the
// option is absent, and NotGiven yields a buffer just as Applied does. On nullopt for a bad
// keyfile the message has already been printed, so callers only choose the exit code. The promise
// that nothing was changed requires calling this before the password or cipher is applied.
std::optional<SecureBuffer> withKeyfile(const std::string& command, const SecureBuffer& password,
                                        const std::string& keyfile) {
    SecureBuffer combined;
    switch (gui::combinePasswordWithKeyfile(password.view(), keyfile, combined)) {
    case gui::KeyfileStatus::NotGiven:
    case gui::KeyfileStatus::Applied:
        return combined;
    case gui::KeyfileStatus::Missing:
    case gui::KeyfileStatus::Unreadable:
        printError(command, "invalid secret keyfile path: \"" + keyfile +
                                "\" (it must be a readable regular file). "
                                "Nothing was changed.");
        return std::nullopt;
    }
    return std::nullopt;
}

// A bar for the data area; Ctrl-C asks the change to stop at the next safe point.
tools::CipherChangeProgress barFor(ProgressBar& bar) {
    // The callback holds the bar by reference, so the bar must outlive the operation that calls
    // it. An empty data area counts as 100 percent, which avoids a division by zero. Multiplying
    // first keeps the fraction: 3 of 8 gives 300 / 8 = 37, whereas 3 / 8 would already be 0.
    // Returning false is the request to stop.
    return [&bar](std::uint64_t done, std::uint64_t total) {
        bar.update(total == 0 ? 100 : static_cast<int>(done * 100 / total));
        return !CancelOnInterrupt::requested();
    };
}

// Without --chunk-pause the defaults of CipherChangeOptions stand. offerToFinishChange relies on
// this when it passes an empty ParsedArgs.
tools::CipherChangeOptions optionsFrom(const ParsedArgs& args) {
    tools::CipherChangeOptions options;
    if (const auto pause = args.value("chunk-pause")) {
        options.chunkPause = std::chrono::milliseconds(std::stoul(*pause));
    }
    return options;
}

// Expects a failed result and turns it into a message and an exit code. A stop by the user is
// reported in the result's own words. For other failures dataTouched decides the advice: once data
// has been rewritten the user has to finish the change, otherwise the container is as before.
int reportChange(const std::string& command, const CipherChangeResult& result) {
    if (result.status == CipherChangeResult::Status::Stopped) {
        printError(command, result.message);
        return kExitInterrupted;
    }
    std::string message = result.message;
    if (result.dataTouched) {
        message += "\nThe change is recorded beside the container; it can be finished with "
                   "\"vaultex-cli change-cipher --finish\" once the cause is removed.";
    } else {
        message += "\nNothing was changed.";
    }
    printError(command, message);
    // Compares result.message and not the local message, which has had the advice appended and
    // would never match the constant.
    return result.message == tools::kMsgContainerInUse ? kExitInUse : kExitFailed;
}

// ContainerProperties::open reports failure as text and success as an empty string. The exit code
// is chosen by comparing that text with the shared constants, so a message reworded in only one
// place would fall through to kExitUsage.
int openProperties(const std::string& command, tools::ContainerProperties& properties,
                   const std::string& path, std::string_view password) {
    const std::string message = properties.open(path, password);
    if (message.empty()) {
        return kExitOk;
    }
    printError(command, message);
    if (message == tools::kMsgContainerInUse) {
        return kExitInUse;
    }
    return message == tools::kMsgPasswordIncorrect ? kExitWrongPassword : kExitUsage;
}

// The opening password of a container (asked, keyfile folded in).
std::optional<SecureBuffer> openingPassword(const std::string& command, const ParsedArgs& args) {
    // On failure the function returns at once, so no keyfile is looked at without a password.
    auto password = readPassword(command, args, "Password", false);
    if (!password) {
        return std::nullopt;
    }
    return withKeyfile(command, *password, args.valueOr("keyfile", ""));
}

// Works in stages that each end the command on failure: open the slot with the current password,
// deal with an interrupted cipher change, obtain the new password, and only then hand it to
// ContainerProperties and apply it. The new password is asked for last, so a wrong current
// password is reported before the user has to think of a new one.
int runChangePassword(const ParsedArgs& args) {
    const std::string command = "change-password";
    const std::string path = args.positionals()[0];
    EngineSession session(command);
    auto opening = openingPassword(command, args);
    if (!opening) {
        return kExitUsage;
    }
    tools::ContainerProperties properties(session.control());
    if (int code = openProperties(command, properties, path, opening->view()); code != kExitOk) {
        return code;
    }
    if (int code = offerToFinishChange(command, session.control(), path, opening->view(), args.has("yes"));
        code != kExitOk) {
        return code;
    }
    // The sources are tried in a fixed order: --new-password-file wins over --password-stdin, and
    // the terminal is used when neither is given.
    std::optional<SecureBuffer> fresh;
    if (const auto file = args.value("new-password-file")) {
        // readPassword is given the new file under the name password-file. A separate ParsedArgs
        // holding just that entry keeps the options meant for the current password, such as
        // --password-stdin, from being applied to the new one.
        ParsedArgs fromFile;
        fromFile.set("password-file", *file);
        fresh = readPassword(command, fromFile, "New password", false);
    } else if (args.has("password-stdin")) {
        fresh = readPassword(command, args, "New password", false); // the second line
    } else {
        // The empty ParsedArgs has the same purpose: when --password-file supplied the current
        // password, that file must not supply the new one as well.
        fresh = readPassword(command, ParsedArgs{}, "New password", true);
    }
    if (!fresh) {
        return kExitUsage;
    }
    // The present keyfile is not carried over. Without --new-keyfile the path is empty, and the
    // slot will afterwards open with the new password alone.
    auto combined = withKeyfile(command, *fresh, args.valueOr("new-keyfile", ""));
    if (!combined) {
        return kExitUsage;
    }
    // A refusal, such as a password that already opens a slot, comes back as text before apply is
    // called.
    if (const std::string message = properties.setNewPassword(combined->view()); !message.empty()) {
        printError(command, message + ". Nothing was changed.");
        return kExitUsage;
    }
    const auto result = properties.apply();
    if (!result.ok) {
        printError(command, result.message);
        return kExitFailed;
    }
    // A successful result with an empty message means that there was nothing to change.
    std::cerr << (result.message.empty() ? std::string("Nothing to change.") : result.message) << "\n";
    return kExitOk;
}

// Checks the cipher name before it contacts the engine or asks for a password, so a typing error
// costs the user nothing. After that an interrupted change is finished first, and only then is a
// new one started. With --finish the command returns before the new cipher is used.
int runChangeCipher(const ParsedArgs& args) {
    const std::string command = "change-cipher";
    const std::string path = args.positionals()[0];
    const bool finishOnly = args.has("finish");
    std::optional<std::uint32_t> cipher;
    if (!finishOnly) {
        const auto text = args.value("cipher");
        cipher = text ? parseCipher(*text) : std::nullopt;
        // Tests whether a value is present, not whether it is nonzero: "none" parses to 0 and is
        // accepted, while "rot13" gives nullopt and is refused.
        if (!cipher) {
            printError(command, "give the new cipher with --cipher (" + cipherChoices() + "), or --finish.");
            return kExitUsage;
        }
    }
    EngineSession session(command);
    if (!session.checkDaemons()) {
        return session.exitCode();
    }
    auto opening = openingPassword(command, args);
    if (!opening) {
        return kExitUsage;
    }
    tools::ContainerProperties properties(session.control());
    if (int code = openProperties(command, properties, path, opening->view()); code != kExitOk) {
        return code;
    }
    // The argument finishOnly || yes suppresses the question, since --finish already states the
    // user's consent.
    if (properties.changePending()) {
        if (int code = offerToFinishChange(command, session.control(), path, opening->view(),
                                           finishOnly || args.has("yes"));
            code != kExitOk) {
            return code;
        }
        if (finishOnly) {
            return kExitOk;
        }
        // The slot now names the cipher the interrupted change was heading for.
        (void)properties.open(path, opening->view());
    } else if (finishOnly) {
        std::cerr << "No interrupted change of this container.\n";
        return kExitOk;
    }
    // The dereference is valid here because each path with --finish has returned above, and
    // without --finish a missing cipher was refused at the start.
    properties.chooseCipher(*cipher);
    // Also reached after an interrupted change was finished. If that change was heading for
    // twofish and the user asked for twofish, the work is already done and the data is not
    // encrypted again.
    if (!properties.cipherChanged()) {
        std::cerr << "The container already uses " << gui::cipherLongNames().at(*cipher) << ".\n";
        return kExitOk;
    }
    if (!args.has("yes")) {
        std::cerr << tools::kMsgCipherChangeWarning << "\n";
        if (!askYesNo("Change the algorithm?")) {
            printError(command, "not confirmed (use --yes when there is no terminal). Nothing was changed.");
            return kExitUsage;
        }
    }
    // Must stay alive while apply runs, because the callback from barFor polls its request flag.
    // It is created after the questions, so its scope covers the re-encryption and not the
    // prompts.
    const CancelOnInterrupt interrupt;
    ProgressBar bar(tools::kMsgChangingCipher);
    const auto result = properties.apply(barFor(bar), optionsFrom(args));
    // Ends the bar before any message is printed, on failure as well as on success.
    bar.finish();
    if (!result.ok) {
        // A failed result whose change part is ok means the trouble lay outside the re-encryption,
        // so its own message is enough. Otherwise reportChange adds whether data was touched. The
        // comma expression prints first and then yields kExitFailed.
        return result.change.ok() ? (printError(command, result.message), kExitFailed)
                                  : reportChange(command, result.change);
    }
    std::cerr << result.message << "\n";
    return kExitOk;
}

// Constructed at namespace scope, so the command is registered before main starts. The two 1s are
// the fewest and most positionals; parseArguments enforces them unless help is asked for, and
// runChangePassword relies on that when it reads positionals()[0] unchecked.
const CommandRegistrar changePasswordCommand({
    "change-password",
    "Containers",
    "Change the password (and keyfile) of a container's key slot.",
    "change-password <container> [options]",
    "Opens the key slot the password opens and saves it under a new password: the key material\n"
    "is re-wrapped so that the data keeps its key and is not touched. The new password must not\n"
    "open any slot of the container yet. With --password-stdin the first line is the current\n"
    "password and the second the new one. The container must not be mounted.",
    {
        {"password-stdin", "",
         "Read the current password (first line) and the new one (second line) from standard input."},
        {"password-file", "FILE", "Read the current password from the first line of FILE."},
        {"new-password-file", "FILE", "Read the new password from the first line of FILE."},
        {"keyfile", "FILE", "The container's present keyfile."},
        {"new-keyfile", "FILE", "The keyfile the slot will need from now on."},
        {"yes", "", "Finish an interrupted cipher change without asking."},
    },
    1,
    1,
    runChangePassword,
});

// Each name passed to has or value in the handler has to appear in this list, because
// parseArguments refuses unlisted options. That includes chunk-pause, which is read in
// optionsFrom.
const CommandRegistrar changeCipherCommand({
    "change-cipher",
    "Containers",
    "Re-encrypt a container's data area under another cipher.",
    "change-cipher <container> --cipher NAME [options] | change-cipher <container> --finish",
    "Decrypts and re-encrypts the data area of the key slot the password opens, in place, and then\n"
    "saves the slot with the new cipher. A journal beside the container (<container>.vxj) records\n"
    "the progress: after a crash, a kill, Ctrl-C or a full disk the container cannot be mounted\n"
    "until the change is finished, which --finish (or the next mount, properties or change) does.\n"
    "The container must not be mounted.",
    {
        {"cipher", "NAME", "The new cipher: aes, blowfish256, blowfish448, twofish, cast, none."},
        {"finish", "", "Only finish an interrupted change."},
        {"keyfile", "FILE", "The container's keyfile."},
        {"yes", "", "Do not ask for confirmation."},
        {"password-stdin", "", "Read the password from the first line of standard input."},
        {"password-file", "FILE", "Read the password from the first line of FILE."},
        {"chunk-pause", "MS", "Pause after every 1 MiB re-encrypted (for tests of interruptions)."},
    },
    1,
    1,
    runChangeCipher,
});

} // namespace

int offerToFinishChange(const std::string& command, engine::IDriveControl& control, const std::string& path,
                        std::string_view password, bool yes) {
    gui::ContainerHeader header(control);
    // A slot that does not open counts as nothing to finish and is not reported here. Callers that
    // need to tell the user about a wrong password have to open the container themselves first, as
    // both commands above do.
    if (!header.openAnySlot(path, password) || !tools::hasPendingCipherChange(path, header)) {
        return kExitOk;
    }
    std::cerr << tools::kMsgChangePending << "\n";
    if (!yes && !askYesNo("Finish the change?")) {
        printError(command,
                   "the interrupted change was not finished (use --yes, or change-cipher --finish).");
        // Declining does not let the caller go on: any code other than kExitOk makes the commands
        // above stop.
        return kExitInUse;
    }
    const CancelOnInterrupt interrupt;
    ProgressBar bar(tools::kMsgChangingCipher);
    // The empty ParsedArgs selects the default options, so a --chunk-pause given to change-cipher
    // slows the new change but not the finishing of an old one.
    const CipherChangeResult result =
        tools::finishCipherChange(control, path, header, password, barFor(bar), optionsFrom(ParsedArgs{}));
    bar.finish();
    if (!result.ok()) {
        return reportChange(command, result);
    }
    std::cerr << "The change to " << gui::cipherLongNames().at(header.cipherId()) << " is finished.\n";
    return kExitOk;
}

} // namespace vx::cli
