// vaultex-cli encrypt-file, decrypt-file, text-encrypt, text-decrypt and passgen: the
// security tools that work on files and texts outside containers.
#include "app/utilities/EncryptedFile.h"
#include "app/utilities/PasswordGenerator.h"
#include "app/utilities/TextArmour.h"
#include "cli/vaultex/Console.h"
#include "cli/vaultex/ToolConsole.h"

#include <filesystem>
#include <iostream>
#include <string>

namespace vx::cli {
namespace {

namespace fs = std::filesystem;
using utilities::ToolResult;

// Puts the entries of passwordOptions() behind the command's own options, so encrypt-file and
// decrypt-file show --force first and the password options after it. The list is taken by value
// and returned, which lets the registrars below build it inline.
std::vector<OptionSpec> withPasswordOptions(std::vector<OptionSpec> options) {
    for (OptionSpec& option : passwordOptions()) {
        options.push_back(std::move(option));
    }
    return options;
}

// The output must not be replaced by accident: an existing file needs --force.
bool outputAllowed(const std::string& command, const std::string& output, const ParsedArgs& args) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone still counts as an
    // existing output and needs --force. The error_code overload does not throw: a failed lookup
    // gives a status that exists() treats as absent, and the tool then meets the path itself when
    // it creates the output.
    if (fs::exists(fs::symlink_status(output, ec)) && !args.has("force")) {
        printError(command, "\"" + output + "\" exists. Use --force to replace it.");
        return false;
    }
    return true;
}

// Turns a tool's result into an exit code and, unless it succeeded, one error line. Cancellation
// is tested before the message is looked at, so an interrupted run ends with kExitInterrupted
// whatever text it carries.
int report(const std::string& command, const ToolResult& result, const std::string& input,
           const std::string& output) {
    if (result.ok()) {
        return kExitOk;
    }
    if (result.cancelled()) {
        printError(command, "cancelled; no output was written.");
        return kExitInterrupted;
    }
    std::string detail;
    // Only the read, create and write messages get a path added: the input for reading, the output
    // for the other two. Any other message is printed with no path.
    if (result.message == utilities::kMsgCanNotReadFile) {
        detail = " (\"" + input + "\")";
    } else if (result.message == utilities::kMsgCanNotCreateFile ||
               result.message == utilities::kMsgCanNotWriteFile) {
        detail = " (\"" + output + "\")";
    }
    printError(command, result.message + detail + ". No output was written.");
    // A decryption error has its own exit code, so a script can tell it from an I/O failure. The
    // choice hangs on comparing the message with kMsgDecryptionError, so the tools and this test
    // must keep using the same constant.
    return result.message == utilities::kMsgDecryptionError ? kExitWrongPassword : kExitFailed;
}

// Shared body of encrypt-file and decrypt-file. The order matters: the output check comes before
// the password prompt, so nobody types a password for a run that is then refused, and both come
// before the tool starts. Positionals 0 and 1 are indexed without a count check here, which relies
// on the limits of 2 and 2 in the registrars.
int runFileTool(const ParsedArgs& args, bool encrypt) {
    const std::string command = encrypt ? "encrypt-file" : "decrypt-file";
    const std::string input = args.positionals()[0];
    const std::string output = args.positionals()[1];
    if (!outputAllowed(command, output, args)) {
        return kExitUsage;
    }
    // Encryption asks twice (an empty password is allowed and means the built-in default).
    const auto password = readPassword(command, args, "Password", encrypt);
    if (!password) {
        return kExitUsage;
    }
    // Created only after the password has been read, so this object does not turn a Ctrl-C at the
    // prompt into a cancel flag. It must live until the tool returns, because the progress bar
    // passed below answers isCancelled() from that flag.
    CancelOnInterrupt interrupt;
    ToolProgressBar progress;
    const ToolResult result = encrypt ? utilities::encryptFile(input, output, *password, progress)
                                      : utilities::decryptFile(input, output, *password, progress);
    // Ends the bar before report() prints, since both write to standard error.
    progress.finish();
    return report(command, result, input, output);
}

std::string readAll(std::istream& in) {
    std::string all;
    char piece[65536];
    // The last read usually comes up short and marks the stream as failed although it delivered
    // bytes, so gcount() has to be tested too. With 70000 bytes the loop appends 65536, then 4464
    // from the failed read, and stops when the third read delivers 0.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        all.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    return all;
}

int runText(const ParsedArgs& args, bool encrypt) {
    const std::string command = encrypt ? "text-encrypt" : "text-decrypt";
    // With --password-stdin the first line is the password and the text follows it.
    const auto password = readPassword(command, args, "Password (empty: the default text password)", false);
    if (!password) {
        return kExitUsage;
    }
    const std::string text = readAll(std::cin);
    const auto key = utilities::textMessageKey(*password);
    if (!key) {
        printError(command, "the password could not be prepared.");
        return kExitFailed;
    }
    const auto result = encrypt ? utilities::encryptText(text, *key) : utilities::decryptText(text, *key);
    if (!result) {
        printError(command, encrypt ? "the text could not be encrypted."
                                    : "this is not an encrypted message (its length does not fit).");
        return kExitFailed;
    }
    std::cout << *result;
    // Ends decrypted text with a newline for the terminal when it has none: "abc" gains one,
    // "abc\n" stays as it is and an empty text prints nothing. Encrypted output is written exactly
    // as encryptText() returned it.
    if (!encrypt && !result->empty() && result->back() != '\n') {
        std::cout << "\n";
    }
    // Buffered output may fail only when it is flushed, for example on a full disk, so the flush
    // has to come before the stream state is turned into the exit code.
    std::cout.flush();
    return std::cout ? kExitOk : kExitFailed;
}

// Builds a bit mask from the group names, checks the numbers, and only then prints, so a bad
// argument never leaves a partial list on standard output.
int runPassgen(const ParsedArgs& args) {
    std::uint32_t groups = 0;
    const std::string list = args.valueOr("groups", "upper,lower,numbers");
    std::size_t start = 0;
    // Walks the comma-separated list; a missing comma is replaced by the list size, so the last
    // name needs no special case. For "upper,,digits" (13 characters) start goes 0, 6, 7, 14 and
    // the names are "upper", "" and "digits". Names are combined with OR, so repeats change
    // nothing.
    while (start <= list.size()) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string name = list.substr(start, comma - start);
        start = comma + 1;
        if (name == "upper" || name == "uppercase") {
            groups |= utilities::kGroupUppercase;
        } else if (name == "lower" || name == "lowercase") {
            groups |= utilities::kGroupLowercase;
        } else if (name == "numbers" || name == "digits") {
            groups |= utilities::kGroupNumbers;
        } else if (name == "symbols" || name == "other") {
            groups |= utilities::kGroupSymbols;
        } else if (name == "all") {
            groups |= utilities::kGroupUppercase | utilities::kGroupLowercase | utilities::kGroupNumbers |
                      utilities::kGroupSymbols;
        } else if (!name.empty()) {
            printError("passgen",
                       "unknown character group \"" + name + "\" (upper, lower, numbers, symbols, all).");
            return kExitUsage;
        }
    }
    // Reached with no bits set when the list is empty or holds nothing but commas.
    if (groups == 0) {
        printError("passgen", "choose at least one character group.");
        return kExitUsage;
    }
    long long length = 0;
    long long count = 0;
    // stoll throws both when there are no digits and when the value does not fit; either way the
    // same message is shown. The signed type lets "-1" arrive as -1 at the range checks below
    // instead of wrapping to a huge number.
    try {
        length = std::stoll(args.valueOr("length", "8"));
        count = std::stoll(args.valueOr("count", "1"));
    } catch (const std::exception&) {
        printError("passgen", "--length and --count take numbers.");
        return kExitUsage;
    }
    if (length < 1 || length > utilities::kMaxPasswordLength) {
        printError("passgen",
                   "the length must be 1 to " + std::to_string(utilities::kMaxPasswordLength) + ".");
        return kExitUsage;
    }
    if (count < 1 || count > 100000) {
        printError("passgen", "the count must be 1 to 100000.");
        return kExitUsage;
    }
    for (long long i = 0; i < count; ++i) {
        // The dereference relies on the checks above: at least one group bit is set and the length
        // lies between 1 and kMaxPasswordLength.
        std::cout << *utilities::generatePassword(groups, length) << "\n";
    }
    return kExitOk;
}

// A namespace-scope object, built before main() looks a command up by name. The lambda fixes the
// direction, as encrypt-file and decrypt-file share runFileTool.
const CommandRegistrar encryptFileCommand({
    "encrypt-file",
    "Security tools",
    "Compress and encrypt a file with a password.",
    "encrypt-file <input> <output> [options]",
    "Cuts the input into 1 MB chunks, compresses each with zlib and encrypts it with Blowfish "
    "under a key made from the password. An empty password uses the built-in default pass phrase "
    "(anyone with Vaultex can open such a file). The input is only read; the output appears only "
    "when the whole file is done (Ctrl-C cancels and leaves no output).",
    withPasswordOptions({{"force", "", "Replace the output if it exists."}}),
    2,
    2,
    [](const ParsedArgs& args) { return runFileTool(args, true); },
});

const CommandRegistrar decryptFileCommand({
    "decrypt-file",
    "Security tools",
    "Decrypt a file made by encrypt-file.",
    "decrypt-file <input> <output> [options]",
    "Restores a file made by encrypt-file (or the desktop program's \"Encrypt file...\"). A wrong "
    "password or a damaged file ends with an error and leaves no output.",
    withPasswordOptions({{"force", "", "Replace the output if it exists."}}),
    2,
    2,
    [](const ParsedArgs& args) { return runFileTool(args, false); },
});

// Takes no positionals: the message travels through standard input and output, so unlike the file
// commands there is no --force to offer.
const CommandRegistrar textEncryptCommand({
    "text-encrypt",
    "Security tools",
    "Encrypt standard input into an armoured text message.",
    "text-encrypt [options] < text > message",
    "Encrypts the text on standard input and writes it as a block of hexadecimal lines between "
    "\"-----BEGIN MESSAGE-----\" and \"----- END MESSAGE -----\", for mail or chat. An empty "
    "password uses the built-in default text password. With --password-stdin the first line of "
    "standard input is the password and the text follows it.",
    passwordOptions(),
    0,
    0,
    [](const ParsedArgs& args) { return runText(args, true); },
});

const CommandRegistrar textDecryptCommand({
    "text-decrypt",
    "Security tools",
    "Decrypt an armoured text message from standard input.",
    "text-decrypt [options] < message > text",
    "Reads an armoured message on standard input (text around the markers is ignored) and writes "
    "the text. A wrong password gives unreadable text rather than an error.",
    passwordOptions(),
    0,
    0,
    [](const ParsedArgs& args) { return runText(args, false); },
});

// The defaults quoted in these option texts are set separately by the valueOr() calls in
// runPassgen, and the upper length by kMaxPasswordLength; change them together.
const CommandRegistrar passgenCommand({
    "passgen",
    "Security tools",
    "Generate random passwords.",
    "passgen [--groups upper,lower,numbers,symbols] [--length N] [--count N]",
    "Prints random passwords, one a line, drawn uniformly from the chosen character groups: "
    "upper (A-Z), lower (a-z), numbers (0-9) and symbols (~!@#$%^&*(),.;'\"), or all.",
    {{"groups", "LIST", "Character groups, comma-separated (default upper,lower,numbers)."},
     {"length", "N", "Characters per password, 1 to 4096 (default 8)."},
     {"count", "N", "How many passwords (default 1)."}},
    0,
    0,
    runPassgen,
});

} // namespace
} // namespace vx::cli
