/*
 * Holds the process-wide list of commands and checks raw arguments against the spec of one of
 * them. Commands enter through add, and the lookups hand out pointers to the table's own entries,
 * not copies. parseArguments explains mistakes on standard error and returns nullopt, whereas help
 * that was asked for goes to standard output.
 */
#include "cli/vaultex/CommandTable.h"

#include <algorithm>
#include <iostream>

namespace vx::cli {

// Keeps an absent option apart from one with an empty value: a flag that was given yields "", one
// that was not yields nullopt.
std::optional<std::string> ParsedArgs::value(const std::string& name) const {
    const auto it = m_values.find(name);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

// The fallback applies only to an absent option. Given as "--keyfile=", the option yields its own
// empty string.
std::string ParsedArgs::valueOr(const std::string& name, const std::string& fallback) const {
    return value(name).value_or(fallback);
}

// Built on the first call, so a registrar in any source file can use it during static
// initialization, whatever order the files are initialized in.
CommandTable& CommandTable::instance() {
    static CommandTable table;
    return table;
}

// Appended last, so help closes each option list and the parser accepts --help for every
// registered command.
void CommandTable::add(CommandSpec spec) {
    spec.options.push_back({"help", "", "Show this help and exit."});
    m_commands.push_back(std::move(spec));
}

const CommandSpec* CommandTable::find(const std::string& name) const {
    for (const CommandSpec& spec : m_commands) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

// Groups come in the order in which they first appear in the table, and names are sorted within
// each group. Entries b (Containers), x (Tools), a (Containers) come out as a, b, x.
std::vector<const CommandSpec*> CommandTable::all() const {
    std::vector<std::string> groups;
    for (const CommandSpec& spec : m_commands) {
        if (std::find(groups.begin(), groups.end(), spec.group) == groups.end()) {
            groups.push_back(spec.group);
        }
    }
    std::vector<const CommandSpec*> out;
    for (const std::string& group : groups) {
        std::vector<const CommandSpec*> members;
        for (const CommandSpec& spec : m_commands) {
            if (spec.group == group) {
                members.push_back(&spec);
            }
        }
        std::sort(members.begin(), members.end(),
                  [](const CommandSpec* a, const CommandSpec* b) { return a->name < b->name; });
        out.insert(out.end(), members.begin(), members.end());
    }
    return out;
}

std::optional<ParsedArgs> parseArguments(const CommandSpec& spec, const std::vector<std::string>& args) {
    ParsedArgs parsed;
    // Returns std::nullopt so that each error below can be printed and returned in a single
    // statement.
    auto usageError = [&spec](const std::string& message) {
        std::cerr << "vaultex-cli " << spec.name << ": " << message << "\n"
                  << "Usage: vaultex-cli " << spec.usage << "\n"
                  << "Run \"vaultex-cli " << spec.name << " --help\" for the options.\n";
        return std::nullopt;
    };
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // The length test makes a lone "-" and an empty argument positional. A positional does not
        // end the options, so "box.vxc --mount" still sets the flag.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            parsed.addPositional(arg);
            continue;
        }
        // Has to come before the lookup, where "--" would be taken for an option with an empty
        // name.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (arg == "-h") {
            parsed.set("help", "");
            continue;
        }
        if (arg.rfind("--", 0) != 0) {
            return usageError("unknown option \"" + arg + "\"");
        }
        std::string name = arg.substr(2);
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only: "--password-file=a=b" gives the name password-file
        // and the value "a=b". With "--size=" the value is present but empty, which counts as
        // given.
        if (const auto equals = name.find('='); equals != std::string::npos) {
            inlineValue = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        const auto option = std::find_if(spec.options.begin(), spec.options.end(),
                                         [&name](const OptionSpec& o) { return o.name == name; });
        if (option == spec.options.end()) {
            return usageError("unknown option \"--" + name + "\"");
        }
        if (option->valueName.empty()) {
            if (inlineValue) {
                return usageError("option \"--" + name + "\" takes no value");
            }
            parsed.set(name, "");
            continue;
        }
        if (inlineValue) {
            parsed.set(name, *inlineValue);
        } else if (i + 1 < args.size()) {
            // Takes the next argument whatever it looks like, so a value may begin with a dash.
            // Advancing i keeps it from being parsed again as an argument of its own.
            parsed.set(name, args[++i]);
        } else {
            return usageError("option \"--" + name + "\" needs a value (" + option->valueName + ")");
        }
    }
    // Checked after the loop, so an unknown option is still an error beside --help, but the
    // positional counts below no longer matter.
    if (parsed.has("help")) {
        return parsed;
    }
    if (parsed.positionals().size() < spec.minPositionals) {
        return usageError("missing argument");
    }
    if (parsed.positionals().size() > spec.maxPositionals) {
        // The index maxPositionals is that of the first surplus argument, and it is in range
        // because the size is larger. With a limit of 1, "a.vxc b.vxc" names b.vxc.
        return usageError("unexpected argument \"" + parsed.positionals()[spec.maxPositionals] + "\"");
    }
    return parsed;
}

void printCommandHelp(const CommandSpec& spec) {
    std::cout << "Usage: vaultex-cli " << spec.usage << "\n\n" << spec.summary << "\n";
    if (!spec.description.empty()) {
        std::cout << "\n" << spec.description << "\n";
    }
    std::cout << "\nOptions:\n";
    std::size_t width = 0;
    for (const OptionSpec& option : spec.options) {
        // The 3 stands for the two dashes and the space before the value name. "--size MB" gives 4
        // + 2 + 3 = 9, its exact length, and the flag "--mount" gives 8 for 7 characters. The
        // width is thus never below the left column, and the unsigned subtraction in the next loop
        // cannot wrap.
        width = std::max(width, option.name.size() + option.valueName.size() + 3);
    }
    for (const OptionSpec& option : spec.options) {
        std::string left = "--" + option.name + (option.valueName.empty() ? "" : " " + option.valueName);
        std::cout << "  " << left << std::string(width - left.size() + 2, ' ') << option.help << "\n";
    }
}

void printOverview() {
    std::cout << "Usage: vaultex-cli <command> [arguments] [options]\n\n"
                 "Vaultex keeps files in encrypted containers that mount as drives.\n";
    std::string group;
    for (const CommandSpec* spec : CommandTable::instance().all()) {
        // A heading is printed whenever the group changes, which works only because all() returns
        // the members of a group next to each other.
        if (spec->group != group) {
            group = spec->group;
            std::cout << "\n" << group << ":\n";
        }
        // Pads names to 16 columns: "change-cipher" has 13 characters and gets 3 spaces. The
        // comparison guards the unsigned subtraction, and a name of 16 or more still gets one
        // space.
        std::cout << "  " << spec->name
                  << std::string(spec->name.size() < 16 ? 16 - spec->name.size() : 1, ' ') << spec->summary
                  << "\n";
    }
    std::cout << "\nRun \"vaultex-cli <command> --help\" for a command's options.\n"
                 "Exit codes: 0 success, 1 failed, 2 wrong usage or input, 3 wrong password or keyfile,\n"
                 "4 driver or service not running, 5 in use, 6 not allowed.\n";
}

} // namespace vx::cli
