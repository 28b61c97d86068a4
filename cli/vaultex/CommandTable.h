#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// vaultex-cli's commands. Each command group lives in its own .cpp in this folder and adds
// its commands to the table with a static CommandRegistrar, so that a new group needs no
// edit anywhere else (the folder's sources are globbed into the program).
namespace vx::cli {

// Exit codes of vaultex-cli (docs/engine.md).
enum ExitCode : int {
    kExitOk = 0,
    kExitFailed = 1,        // the operation failed (the message says why)
    kExitUsage = 2,         // wrong command line or input: nothing was done
    kExitWrongPassword = 3, // no key slot opens with this password and keyfile
    kExitNotRunning = 4,    // the driver or the service is not running (or of another version)
    kExitInUse = 5,         // the container, letter or disk is in use
    kExitDenied = 6,        // not allowed (group vaultex, file permissions)
};

struct OptionSpec {
    std::string name;      // long name without the dashes: "size"
    std::string valueName; // empty for a flag; else shown in help: "MB"
    std::string help;
};

class ParsedArgs {
public:
    [[nodiscard]] bool has(const std::string& name) const { return m_values.count(name) != 0; }
    [[nodiscard]] std::optional<std::string> value(const std::string& name) const;
    [[nodiscard]] std::string valueOr(const std::string& name, const std::string& fallback) const;
    [[nodiscard]] const std::vector<std::string>& positionals() const { return m_positionals; }

    void set(const std::string& name, std::string value) { m_values[name] = std::move(value); }
    void addPositional(std::string value) { m_positionals.push_back(std::move(value)); }

private:
    std::map<std::string, std::string> m_values;
    std::vector<std::string> m_positionals;
};

struct CommandSpec {
    std::string name;
    std::string group;       // heading in the command list
    std::string summary;     // one line for the command list
    std::string usage;       // "create <path> --size MB [options]"
    std::string description; // paragraphs for --help
    std::vector<OptionSpec> options;
    std::size_t minPositionals = 0;
    std::size_t maxPositionals = 0;
    std::function<int(const ParsedArgs&)> run;
};

class CommandTable {
public:
    static CommandTable& instance();
    void add(CommandSpec spec);
    [[nodiscard]] const CommandSpec* find(const std::string& name) const;
    // In group order of first registration, then by name.
    [[nodiscard]] std::vector<const CommandSpec*> all() const;

private:
    std::vector<CommandSpec> m_commands;
};

struct CommandRegistrar {
    explicit CommandRegistrar(CommandSpec spec) { CommandTable::instance().add(std::move(spec)); }
};

// Parses a command's arguments against its options ("--name value", "--name=value", "--"
// ends the options). On a usage error, prints it with a hint and answers nullopt.
[[nodiscard]] std::optional<ParsedArgs> parseArguments(const CommandSpec& spec,
                                                       const std::vector<std::string>& args);

// Prints a command's --help text to standard output.
void printCommandHelp(const CommandSpec& spec);
// Prints the program's overview of every command.
void printOverview();

} // namespace vx::cli
