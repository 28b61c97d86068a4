#pragma once

#include "cli/vaultex/CommandTable.h"
#include "common/SecureBuffer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What vaultex-cli's commands share: messages, passwords, progress bars, letters and ciphers.
namespace vx::cli {

// "vaultex-cli <command>: <message>" on standard error.
void printError(const std::string& command, const std::string& message);

// The options every command that asks for a password offers.
[[nodiscard]] std::vector<OptionSpec> passwordOptions();

// Reads a password as the options say: --password-file FILE (its first line),
// --password-stdin (the first line of standard input), else a prompt on the terminal without
// echo (asked twice when `confirm`). Lines lose their trailing "\n" and "\r". nullopt (after
// a message) when it cannot be read or the two entries differ.
[[nodiscard]] std::optional<SecureBuffer> readPassword(const std::string& command, const ParsedArgs& args,
                                                       const std::string& prompt, bool confirm);

// A drive letter from "E", "e" or "E:"; nullopt for anything else.
[[nodiscard]] std::optional<char> parseLetter(const std::string& text);

// A cipher id from its name ("aes", "blowfish256", "blowfish448", "twofish", "cast", "none")
// or its number.
[[nodiscard]] std::optional<std::uint32_t> parseCipher(const std::string& text);
[[nodiscard]] std::string cipherChoices();

// "650 MB", "1.5 GB", ...
[[nodiscard]] std::string formatSize(std::uint64_t bytes);

// The exit code that fits an engine error.
[[nodiscard]] int exitCodeFor(std::uint32_t engineError);

// A progress bar on standard error; on a pipe or file only the end is written.
class ProgressBar {
public:
    explicit ProgressBar(std::string label);
    ~ProgressBar();
    void update(int percent);
    // Animates while nothing measurable happens (a spinner after the percentage).
    void tick();
    // Ends the line (done or not).
    void finish();

private:
    void draw();

    std::string m_label;
    int m_percent = 0;
    int m_ticks = 0;
    bool m_terminal;
    bool m_finished = false;
};

} // namespace vx::cli
