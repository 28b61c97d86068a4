// vaultex-cli: Vaultex's container engine and tools from a terminal.
#include "cli/vaultex/CommandTable.h"

#include <exception>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace vx::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    // "help <command>" prints that command's help; an unknown name falls through to the general
    // overview. The overview returns kExitOk when asked for, but kExitUsage when no argument was
    // given.
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        if (args.size() >= 2) {
            if (const CommandSpec* spec = CommandTable::instance().find(args[1])) {
                printCommandHelp(*spec);
                return kExitOk;
            }
        }
        printOverview();
        return args.empty() ? kExitUsage : kExitOk;
    }
    if (args[0] == "--version") {
        // Rewritten to the plain command name so that it takes the same lookup and run path as the
        // other commands.
        args[0] = "version";
    }
    const CommandSpec* spec = CommandTable::instance().find(args[0]);
    if (spec == nullptr) {
        std::cerr << "vaultex-cli: unknown command \"" << args[0]
                  << "\". Run \"vaultex-cli --help\" for the list.\n";
        return kExitUsage;
    }
    const auto parsed = parseArguments(*spec, {args.begin() + 1, args.end()});
    if (!parsed) {
        return kExitUsage;
    }
    // Handled before run(), so asking for help never starts the command.
    if (parsed->has("help")) {
        printCommandHelp(*spec);
        return kExitOk;
    }
    // Last stop for exceptions derived from std::exception: they become an error line and
    // kExitFailed.
    try {
        return spec->run(*parsed);
    } catch (const std::exception& error) {
        std::cerr << "vaultex-cli " << spec->name << ": " << error.what() << "\n";
        return kExitFailed;
    }
}
