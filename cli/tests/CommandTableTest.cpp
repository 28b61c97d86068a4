/*
 * Checks how command lines become ParsedArgs, how drive letters and cipher names are read, and
 * that the registered commands carry usable help. The parser cases run against a small hand-built
 * spec, while the last test walks the process-wide table and so depends on at least one command
 * being linked into the test binary.
 */
#include "cli/vaultex/CommandTable.h"

#include "cli/vaultex/Console.h"

#include <gtest/gtest.h>

namespace vx::cli {
namespace {

// Covers both kinds of option: size has a value name and so takes a value, mount has none and is a
// flag. The help entry is written out because this spec does not pass through CommandTable::add,
// which would append it.
CommandSpec sample() {
    CommandSpec spec;
    spec.name = "sample";
    spec.usage = "sample <path> [options]";
    spec.options = {{"size", "MB", ""}, {"mount", "", ""}, {"help", "", ""}};
    spec.minPositionals = 1;
    spec.maxPositionals = 1;
    return spec;
}

TEST(CommandTableTest, ParsesOptionsInBothFormsAndRefusesWhatItDoesNotKnow) {
    const CommandSpec spec = sample();
    auto parsed = parseArguments(spec, {"box.vxc", "--size", "5", "--mount"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value("size"), "5");
    EXPECT_TRUE(parsed->has("mount"));
    EXPECT_EQ(parsed->positionals(), std::vector<std::string>{"box.vxc"});

    // The "--" itself is dropped, and what follows it is positional even when it looks like an
    // option.
    parsed = parseArguments(spec, {"--size=7", "--", "--odd-name"});
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value("size"), "7");
    EXPECT_EQ(parsed->positionals(), std::vector<std::string>{"--odd-name"});

    parsed = parseArguments(spec, {"-h"});
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->has("help")); // help needs no positional

    const std::vector<std::vector<std::string>> refused = {
        {"box.vxc", "--sizes", "5"}, // unknown option
        {"box.vxc", "--size"},       // value missing
        {"box.vxc", "--mount=yes"},  // flag with a value
        {"box.vxc", "-x"},           // unknown short option
        {},                          // positional missing
        {"a.vxc", "b.vxc"},          // one positional too many
    };
    for (const auto& args : refused) {
        EXPECT_FALSE(parseArguments(spec, args)) << ::testing::PrintToString(args);
    }
}

TEST(CommandTableTest, LettersAndCiphersAsUsersWriteThem) {
    EXPECT_EQ(parseLetter("e"), 'E');
    EXPECT_EQ(parseLetter("E:"), 'E');
    EXPECT_EQ(parseLetter("Z"), 'Z');
    for (const char* bad : {"", "EE", "1", "E:/", ":"}) {
        EXPECT_EQ(parseLetter(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(parseCipher("AES"), 1u);
    EXPECT_EQ(parseCipher("blowfish448"), 6u);
    EXPECT_EQ(parseCipher("7"), 7u);
    EXPECT_EQ(parseCipher("none"), 0u);
    EXPECT_EQ(parseCipher("2"), std::nullopt); // ids 2..4 are not assigned
    EXPECT_EQ(parseCipher("rot13"), std::nullopt);
}

TEST(CommandTableTest, EveryCommandHasHelpAndAUsage) {
    const auto all = CommandTable::instance().all();
    ASSERT_FALSE(all.empty());
    for (const CommandSpec* spec : all) {
        EXPECT_FALSE(spec->summary.empty()) << spec->name;
        EXPECT_EQ(spec->usage.rfind(spec->name, 0), 0u) << spec->name;
        // Asking for help skips the count of positionals, so this must hold even for commands that
        // require a container path.
        EXPECT_TRUE(parseArguments(*spec, {"--help"})) << spec->name;
    }
}

} // namespace
} // namespace vx::cli
