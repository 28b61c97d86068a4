/*
 * Gives the commands their shared terminal dialogue: error lines, password entry, parsing of
 * letters and ciphers, size texts, exit codes and a progress bar. Passwords leave here as
 * SecureBuffer objects, and the plain string a line was read into is wiped before it goes out of
 * use. The parsers and readPassword answer nullopt on bad input; readPassword has then printed the
 * reason, while the parsers leave the message to their caller. The progress bar keeps its state in
 * one object: update and tick change it and redraw, and finish, which the destructor also calls,
 * ends the line once.
 */
#include "cli/vaultex/Console.h"

#include "app/external/MountEngine.h"
#include "platform/system/Terminal.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace vx::cli {
namespace {

void stripLineEnd(std::string& line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
}

// Copies before wiping: the buffer must hold the password by the time the string's characters are
// overwritten. The string keeps its length, so the caller should not use it again.
SecureBuffer takeLine(std::string& line) {
    stripLineEnd(line);
    SecureBuffer out(line.data(), line.size());
    secureWipe(line.data(), line.size());
    return out;
}

} // namespace

void printError(const std::string& command, const std::string& message) {
    std::cerr << "vaultex-cli " << command << ": " << message << "\n";
}

std::vector<OptionSpec> passwordOptions() {
    return {
        {"password-stdin", "", "Read the password from the first line of standard input."},
        {"password-file", "FILE", "Read the password from the first line of FILE."},
    };
}

std::optional<SecureBuffer> readPassword(const std::string& command, const ParsedArgs& args,
                                         const std::string& prompt, bool confirm) {
    // The file wins when both options are given, and standard input is then left unread.
    if (const auto file = args.value("password-file")) {
        std::ifstream in(*file, std::ios::binary);
        if (!in) {
            printError(command, "cannot read the password file \"" + *file + "\".");
            return std::nullopt;
        }
        std::string line;
        std::getline(in, line);
        return takeLine(line);
    }
    if (args.has("password-stdin")) {
        std::string line;
        // getline fails here when the input ends before a single character. A last line without a
        // line end still counts, and an empty first line gives an empty password, which the caller
        // has to judge.
        if (!std::getline(std::cin, line) && line.empty()) {
            printError(command, "no password on standard input.");
            return std::nullopt;
        }
        return takeLine(line);
    }
    SecureBuffer first;
    // A true result means failure, here and in the confirmation below.
    if (platform::readSecretFromTerminal(prompt + ": ", first)) {
        printError(command, "no terminal to ask for the password: use --password-stdin or --password-file.");
        return std::nullopt;
    }
    if (confirm) {
        SecureBuffer second;
        if (platform::readSecretFromTerminal("Confirm " + prompt + ": ", second) ||
            first.view() != second.view()) {
            printError(command, "the passwords do not match. Nothing was changed.");
            return std::nullopt;
        }
    }
    return first;
}

std::optional<char> parseLetter(const std::string& text) {
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':')) {
        return std::nullopt;
    }
    char c = text[0];
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    if (c < 'A' || c > 'Z') {
        return std::nullopt;
    }
    return c;
}

std::optional<std::uint32_t> parseCipher(const std::string& text) {
    std::string lower;
    for (char c : text) {
        lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    struct Name {
        const char* name;
        std::uint32_t id;
    };
    // Names and numbers share one table, so "AES", "aes256" and "1" all give id 1. The comparison
    // is with the whole lowercased text; "aes-256" matches nothing.
    static const Name names[] = {
        {"none", 0},     {"0", 0},    {"aes", 1},         {"aes256", 1}, {"1", 1},       {"blowfish256", 5},
        {"blowfish", 5}, {"5", 5},    {"blowfish448", 6}, {"6", 6},      {"twofish", 7}, {"twofish256", 7},
        {"7", 7},        {"cast", 8}, {"cast256", 8},     {"8", 8},
    };
    for (const Name& n : names) {
        if (lower == n.name) {
            return n.id;
        }
    }
    return std::nullopt;
}

std::string cipherChoices() {
    return "aes (default), blowfish256, blowfish448, twofish, cast, none";
}

std::string formatSize(std::uint64_t bytes) {
    const char* units[] = {"bytes", "KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes);
    int unit = 0;
    // Stops at TB, so larger sizes stay in TB with a bigger number. 1610612736 bytes are divided
    // three times and give 1.5 with unit 3, "1.5 GB".
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    // Whole values are printed without a decimal: 681574400 bytes become "650 MB", not "650.0 MB".
    if (unit == 0 || value == static_cast<double>(static_cast<std::uint64_t>(value))) {
        std::snprintf(text, sizeof text, "%llu %s", static_cast<unsigned long long>(value), units[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
    }
    return text;
}

// Errors without a case of their own count as a failed operation, so a new engine error gives
// kExitFailed until it is listed here.
int exitCodeFor(std::uint32_t engineError) {
    using namespace vx::engine;
    switch (engineError) {
    case kErrorDriverNotRunning:
    case kErrorDriverVersion:
    case kErrorServiceNotRunning:
    case kErrorServiceTimeout:
    case kErrorServiceChannel:
        return kExitNotRunning;
    case kErrorDriverBusy:
    case kErrorNoFreeVolume:
    case kErrorVolumeLimit:
    case kErrorRamDiskLimit:
    case kErrorServiceBusy:
    case kErrorLetterInUse:
    case kErrorContainerInUse:
    case kErrorDiskBusy:
        return kExitInUse;
    case kErrorPermissionDenied:
    case kErrorContainerAccess:
    case kErrorNotOwner:
    case kErrorDriverNotTrusted:
        return kExitDenied;
    case kErrorInvalidLetter:
    case kErrorInvalidArgument:
    case kErrorPasswordTooLong:
    case kErrorUnknownFileSystem:
    case kErrorContainerNotFound:
        return kExitUsage;
    default:
        return kExitFailed;
    }
}

ProgressBar::ProgressBar(std::string label) : m_label(std::move(label)), m_terminal(platform::isTerminal(2)) {
    draw();
}

ProgressBar::~ProgressBar() {
    finish();
}

void ProgressBar::update(int percent) {
    percent = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
    if (percent != m_percent) {
        m_percent = percent;
        draw();
    }
}

void ProgressBar::tick() {
    ++m_ticks;
    draw();
}

void ProgressBar::draw() {
    if (!m_terminal || m_finished) {
        return;
    }
    // Leaves 16 columns for the brackets, percentage and spinner. With 80 columns and a label of
    // 30 characters the bar is 34 wide, and 50 percent fills 17; a narrow terminal still gets 10.
    const int width =
        std::max(10, std::min(40, platform::terminalWidth() - static_cast<int>(m_label.size()) - 16));
    const int filled = m_percent * width / 100;
    static const char spinner[] = {'|', '/', '-', '\\'};
    std::cerr << "\r" << m_label << " [" << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << m_percent << "% "
              << (m_percent < 100 ? spinner[m_ticks % 4] : ' ') << std::flush;
}

void ProgressBar::finish() {
    if (m_finished) {
        return;
    }
    // Draws the last state before m_finished is set, because draw does nothing afterwards.
    draw();
    m_finished = true;
    if (m_terminal) {
        std::cerr << "\n";
    } else {
        std::cerr << m_label << ": " << m_percent << "%\n";
    }
}

} // namespace vx::cli
