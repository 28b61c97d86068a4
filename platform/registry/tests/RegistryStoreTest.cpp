/*
 * Exercises the registry store through real files in a temporary folder: values go in through one
 * store object and come back through the same object, a second one or the raw file text. An error
 * code converts to true on failure, so ASSERT_FALSE around a store call means that it succeeded.
 * Two tests fork writer processes, to check that a kill during writing or two writers at once cost
 * no stored value. The path test touches only environment variables and puts them back at the end.
 */
#include "platform/registry/RegistryStore.h"

#include "platform/system/SystemFile.h"
#include "platform/testing/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::platform {
namespace {

namespace fs = std::filesystem;

class RegistryStoreTest : public ::testing::Test {
protected:
    // The Norvane folder is not created here, so the first createKey of a test also has to make
    // the folder.
    void SetUp() override { m_path = m_dir + "/Norvane/registry.ini"; }

    [[nodiscard]] std::string fileText() const {
        std::ifstream in(m_path, std::ios::binary);
        // Sized from the file and read in binary mode, so comparisons see the exact bytes;
        // file_size throws when the file is missing.
        std::string text(static_cast<std::size_t>(fs::file_size(m_path)), '\0');
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        return text;
    }

    // Must stay above m_dir, whose initialiser calls m_folder.path(); members are initialised in
    // the order they are declared.
    vx::testing::TempFolder m_folder{"vx-registry"};
    std::string m_dir = m_folder.path();
    std::string m_path;
};

constexpr const char* kKey = "Software\\Norvane\\Vaultex\\General";

TEST_F(RegistryStoreTest, AwkwardNamesAndDataSurviveTheTextFile) {
    const RegistryStore store(m_path);
    // The name holds the characters that have a meaning in the file (brackets, percent, equals
    // sign) plus a control byte and a non-ASCII byte, so it only survives if they are escaped.
    ASSERT_FALSE(store.createKey("Software\\Odd [key] %20=;#\x01\xe9"));
    std::vector<RegistryValue> values = {
        RegistryValue::string("Language", "English"),
        RegistryValue::string("", "default value"),
        RegistryValue::string("quote\"back\\slash", "line\nfeed\r\ttab \"q\" \\ \x7f\xff"),
        RegistryValue::string("=[%];#name", ""),
        RegistryValue::number("Period", 4294967295U),
        RegistryValue::binary("Empty", {}),
        RegistryValue::binary("Bytes", {0x00, 0x0a, 0xff}),
        RegistryValue::binary("  spaced  ", {1}),
    };
    // String data that is not one NUL-terminated text is kept byte for byte.
    RegistryValue raw;
    // The type stays String by default. text() would stop at the NUL and give "a", which is why
    // the check further down compares data.
    raw.name = "raw";
    raw.data = {'a', 0, 'b'};
    values.push_back(raw);
    // Zero bytes of data is a different value from an empty string, which setString-style values
    // store as one NUL byte.
    raw.name = "no data";
    raw.data.clear();
    values.push_back(raw);
    ASSERT_FALSE(store.setValues("Software\\Odd [key] %20=;#\x01\xe9", values));

    std::vector<RegistryValue> back;
    // A new store object has to get everything from the file, and the changed letter case shows
    // that key lookup ignores it.
    ASSERT_FALSE(RegistryStore(m_path).values("software\\odd [KEY] %20=;#\x01\xe9", back));
    ASSERT_EQ(back.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(back[i].name, values[i].name) << i;
        EXPECT_EQ(back[i].type, values[i].type) << i;
        EXPECT_EQ(back[i].data, values[i].data) << i;
    }
    const std::string text = fileText();
    EXPECT_NE(text.find("Language=string:\"English\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Period=number:4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Bytes=binary:000aff\n"), std::string::npos) << text;
    for (const char c : text) {
        // Bytes from 0x80 up fail this whether char is signed (they are negative) or unsigned
        // (they exceed 0x7e), so the file must be plain printable ASCII with newlines.
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c <= 0x7e)) << "byte " << int(c);
    }
    EXPECT_EQ(fs::status(m_path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(RegistryStoreTest, KeysValuesAndEnumeration) {
    const RegistryStore store(m_path);
    EXPECT_EQ(store.setValue(kKey, RegistryValue::number("x", 1)), std::errc::no_such_file_or_directory);
    ASSERT_FALSE(store.createKey(kKey));
    ASSERT_FALSE(store.createKey("Software\\Norvane\\Vaultex\\HotKeys"));
    EXPECT_TRUE(store.keyExists("SOFTWARE\\norvane")); // parents exist through their subkeys
    std::vector<std::string> subKeys;
    ASSERT_FALSE(store.subKeys("Software\\Norvane\\Vaultex", subKeys));
    EXPECT_EQ(subKeys, (std::vector<std::string>{"General", "HotKeys"}));

    ASSERT_FALSE(store.setValue(kKey, RegistryValue::string("Language", "English")));
    ASSERT_FALSE(store.setValue(kKey, RegistryValue::number("AutoMount", 1)));
    // Replaces the data in place: the value keeps index 0 and its first spelling, "Language", so
    // the key still has two values and index 2 is out of range.
    ASSERT_FALSE(store.setValue(kKey, RegistryValue::string("LANGUAGE", "Deutsch"))); // same value
    RegistryValue value;
    ASSERT_FALSE(store.enumValue(kKey, 0, value));
    EXPECT_EQ(value.name, "Language");
    EXPECT_EQ(value.type, RegistryType::String);
    EXPECT_EQ(value.text(), "Deutsch");
    ASSERT_FALSE(store.enumValue(kKey, 1, value));
    EXPECT_EQ(value.type, RegistryType::Number);
    EXPECT_EQ(value.numberValue(), 1U);
    EXPECT_EQ(store.enumValue(kKey, 2, value), std::errc::result_out_of_range);

    ASSERT_FALSE(store.deleteValue(kKey, "language"));
    EXPECT_EQ(store.getValue(kKey, "Language", value), std::errc::no_such_file_or_directory);
    // Removes the whole subtree, so kKey goes too and has to be created again below.
    ASSERT_FALSE(store.deleteKey("Software\\Norvane"));
    EXPECT_FALSE(store.keyExists(kKey));

    RegistryValue badNumber;
    badNumber.type = RegistryType::Number;
    badNumber.data = {1, 2};
    ASSERT_FALSE(store.createKey(kKey));
    // Starts at a number the call cannot produce, so an untouched count would show. Value "a" is
    // stored, the two-byte number stops the run, and "c" is not tried: one written.
    std::size_t written = 9;
    EXPECT_EQ(store.setValues(kKey, {RegistryValue::number("a", 1), badNumber, RegistryValue::number("c", 3)},
                              &written),
              std::errc::invalid_argument);
    EXPECT_EQ(written, 1U);
    EXPECT_FALSE(store.getValue(kKey, "a", value));
    EXPECT_TRUE(store.getValue(kKey, "c", value));
    // The path is a, two backslashes, b, which has an empty component in the middle. The next
    // check is one byte over the 255-byte component limit.
    EXPECT_EQ(store.createKey("a\\\\b"), std::errc::invalid_argument);
    EXPECT_EQ(store.createKey(std::string(256, 'k')), std::errc::invalid_argument);
}

TEST_F(RegistryStoreTest, DamagedFileIsReportedAndNeverOverwritten) {
    fs::create_directories(fs::path(m_path).parent_path());
    // In order: a value before any key, an open quote, a stray character in a number, an odd count
    // of hex digits, an unknown type, a duplicate name, an unclosed heading, and an escaped
    // backslash inside a key name.
    for (const char* damaged :
         {"Name=string:\"before any key\"\n", "[Key]\nName=string:\"unterminated\n",
          "[Key]\nName=number:12x\n", "[Key]\nName=binary:abc\n", "[Key]\nName=colour:1\n",
          "[Key]\nA=number:1\nA=number:2\n", "[Key\n", "[A%5CB]\n"}) {
        { std::ofstream(m_path, std::ios::trunc) << damaged; }
        const RegistryStore store(m_path);
        RegistryTree tree;
        EXPECT_EQ(store.snapshot(tree), std::errc::illegal_byte_sequence) << damaged;
        // An update parses the file before changing it, so a parse error ends the transaction with
        // the damaged text still in place for someone to repair.
        EXPECT_EQ(store.createKey("Other"), std::errc::illegal_byte_sequence) << damaged;
        EXPECT_EQ(fileText(), damaged);
        std::string problem;
        EXPECT_TRUE(RegistryTree::parse(damaged, tree, &problem));
        // rfind with position 0 can only match at the start, so this tests for a prefix.
        EXPECT_EQ(problem.rfind("line ", 0), 0U) << problem;
    }
}

TEST_F(RegistryStoreTest, StrayTemporaryFromACrashIsIgnoredAndRemoved) {
    const RegistryStore store(m_path);
    ASSERT_FALSE(store.createKey(kKey));
    ASSERT_FALSE(store.setValue(kKey, RegistryValue::string("Keep", "me")));
    // A writer that died after writing its temporary file but before the rename.
    const std::string stray = fs::path(m_path).parent_path() / (temporaryPrefixFor(m_path) + "Ab12Cd");
    { std::ofstream(stray) << "[half written"; }

    RegistryValue value;
    ASSERT_FALSE(store.getValue(kKey, "Keep", value));
    EXPECT_EQ(value.text(), "me");
    // The read above left the stray file alone; this write is what clears it.
    ASSERT_FALSE(store.setValue(kKey, RegistryValue::number("Next", 2)));
    EXPECT_FALSE(fs::exists(stray));
    ASSERT_FALSE(store.getValue(kKey, "Keep", value));
}

TEST_F(RegistryStoreTest, WriterKilledMidWriteLeavesAReadableFile) {
    const RegistryStore store(m_path);
    ASSERT_FALSE(store.createKey(kKey));
    ASSERT_FALSE(store.setValue(kKey, RegistryValue::string("Keep", "me")));
    const std::vector<std::uint8_t> bulk(200000, 0x5a); // makes each rewrite long enough to interrupt
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (std::uint32_t i = 0;; ++i) {
            // Cycling through four names keeps the file from growing without end. An error exits
            // with _exit, which skips the parent's copied destructors and exit handlers, and the
            // WIFSIGNALED check then fails.
            if (store.setValue(kKey, RegistryValue::binary("Bulk" + std::to_string(i % 4), bulk))) {
                ::_exit(1);
            }
        }
    }
    // Let the child get some rewrites done, then kill it wherever it is.
    for (int i = 0; i < 2000; ++i) {
        RegistryValue value;
        // Bulk3 is the fourth write, so once it is readable Bulk0 to Bulk2 are there as well.
        // Reads take no lock, so polling does not hold up the child.
        if (!store.getValue(kKey, "Bulk3", value)) {
            break;
        }
        ::usleep(1000);
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));

    RegistryValue value;
    ASSERT_FALSE(store.getValue(kKey, "Keep", value));
    EXPECT_EQ(value.text(), "me");
    ASSERT_FALSE(store.getValue(kKey, "Bulk0", value));
    // Each rewrite of Bulk0 stores the same bytes, so this holds whether the kill left the old
    // file or the new one.
    EXPECT_EQ(value.data, bulk);
    ASSERT_FALSE(store.setValue(kKey, RegistryValue::number("After", 1))); // the lock died with the child
    ASSERT_FALSE(store.getValue(kKey, "After", value));
}

TEST_F(RegistryStoreTest, ConcurrentWritersFromTwoProcessesLoseNothing) {
    // Created before the forks, since setValue needs an existing key.
    ASSERT_FALSE(RegistryStore(m_path).createKey(kKey));
    constexpr int kEach = 60;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        // Both children are started before either is waited for, so that their transactions can
        // overlap.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const RegistryStore store(m_path);
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "w" + std::to_string(writer) + "-" + std::to_string(i);
                if (store.setValue(kKey, RegistryValue::number(name, static_cast<std::uint32_t>(i)))) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::vector<RegistryValue> all;
    ASSERT_FALSE(RegistryStore(m_path).values(kKey, all));
    // The names w0-0 to w1-59 are all different, so nothing is replaced and 2 * 60 = 120 values
    // must remain; a lost update would leave fewer.
    EXPECT_EQ(all.size(), 2U * kEach);
}

TEST(RegistryStorePaths, FollowTheEnvironment) {
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        // Copies the text, because a later setenv may invalidate the pointer from getenv, and
        // keeps unset apart from set but empty.
        return v == nullptr ? std::optional<std::string>{} : std::optional<std::string>(v);
    };
    const auto xdg = keep("XDG_CONFIG_HOME");
    const auto home = keep("HOME");
    const auto machine = keep(RegistryStore::kMachinePathVariable);

    ::setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(RegistryStore::pathFor(RegistryStore::Root::CurrentUser), "/x/config/Norvane/registry.ini");
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/u", 1);
    EXPECT_EQ(RegistryStore::pathFor(RegistryStore::Root::CurrentUser),
              "/home/u/.config/Norvane/registry.ini");
    ::unsetenv(RegistryStore::kMachinePathVariable);
    EXPECT_EQ(RegistryStore::pathFor(RegistryStore::Root::LocalMachine), "/etc/vaultex/registry.ini");
    ::setenv(RegistryStore::kMachinePathVariable, "/tmp/m.ini", 1);
    EXPECT_EQ(RegistryStore::pathFor(RegistryStore::Root::LocalMachine), "/tmp/m.ini");

    const auto restore = [](const char* name, const std::optional<std::string>& v) {
        v ? ::setenv(name, v->c_str(), 1) : ::unsetenv(name);
    };
    // The checks above are EXPECT, which carry on after a failure, so the variables are restored
    // for later tests even then.
    restore("XDG_CONFIG_HOME", xdg);
    restore("HOME", home);
    restore(RegistryStore::kMachinePathVariable, machine);
}

} // namespace
} // namespace vx::platform
