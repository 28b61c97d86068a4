/*
 * Checks how settings are loaded from a text file: built-in values when the file is missing,
 * entries that override them, and invalid entries that are reported while the built-in value
 * stays. Each test works in its own temporary folder and looks at both the resulting values and
 * the list of problems.
 */
#include "common/SystemConfig.h"

#include "platform/testing/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace vx {
namespace {

class SystemConfigFile : public ::testing::Test {
protected:
    SystemConfig loadText(const std::string& text) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before load() opens it.
        std::ofstream(m_path) << text;
        return SystemConfig::load(m_path);
    }
    // Must stay declared before m_path, which is built from it: members are initialised in
    // declaration order.
    vx::testing::TempFolder m_folder{"vx-config"};
    std::string m_path = m_folder / "vaultex.conf";
};

TEST_F(SystemConfigFile, MissingFileGivesTheBuiltInValues) {
    const SystemConfig config = SystemConfig::load(m_path + ".absent");
    EXPECT_EQ(config.defaultKeyPassPhrase().view(), SystemConfig::kBuiltInKeyPassPhrase);
    EXPECT_EQ(config.defaultHeaderPassword().view(), SystemConfig::kBuiltInHeaderPassword);
    EXPECT_EQ(config.headerBackupPassPhrase().view(), SystemConfig::kBuiltInHeaderBackupPassPhrase);
    EXPECT_EQ(config.fileToolPassPhrase().view(), SystemConfig::kBuiltInFileToolPassPhrase);
    EXPECT_EQ(config.textPassword().view(), SystemConfig::kBuiltInTextPassword);
    ASSERT_EQ(config.fileToolKeyMaterial().size(), kKeyMaterialSize);
    EXPECT_EQ(config.fileToolKeyMaterial()[0], 0x65);
    EXPECT_EQ(config.fileToolKeyMaterial()[55], 0x20);
    // A missing file does not count as a problem.
    EXPECT_TRUE(config.problems().empty());
}

TEST_F(SystemConfigFile, EntriesOverrideAndCommentsAreIgnored) {
    const SystemConfig config = loadText("# site values\n"
                                         "[Defaults]\n"
                                         "  DefaultKeyPassPhrase =  Ab3$Ab3$  \n"
                                         "; another comment\n"
                                         "\n"
                                         "FileToolKeyMaterial = " +
                                         std::string(112, 'f') + "\n");
    // The spaces around the name and the value are trimmed, and the section line in brackets is
    // passed over without a report.
    EXPECT_EQ(config.defaultKeyPassPhrase().view(), "Ab3$Ab3$");
    // 112 hex digits make 56 bytes of 0xFF, so any index would do here.
    EXPECT_EQ(config.fileToolKeyMaterial().span()[17], 0xFF);
    EXPECT_EQ(config.defaultHeaderPassword().view(), SystemConfig::kBuiltInHeaderPassword);
    EXPECT_TRUE(config.problems().empty());
}

TEST_F(SystemConfigFile, InvalidEntriesKeepTheDefaultAndAreReported) {
    // A bad line does not stop the reading: the five lines give five problems, in file order.
    const SystemConfig config = loadText("DefaultKeyPassPhrase = short\n"
                                         "TextEncrypterPassword = has$ymbol1\n"
                                         "FileToolKeyMaterial = 00zz\n"
                                         "NoSuchSetting = 1\n"
                                         "just words\n");
    EXPECT_EQ(config.defaultKeyPassPhrase().view(), SystemConfig::kBuiltInKeyPassPhrase);
    EXPECT_EQ(config.textPassword().view(), SystemConfig::kBuiltInTextPassword);
    // The rejected hex text leaves the key material at its full size, not cut down to the part
    // that could be read.
    EXPECT_EQ(config.fileToolKeyMaterial().size(), kKeyMaterialSize);
    ASSERT_EQ(config.problems().size(), 5u);
    // A report names the line, counted from 1, and then the setting.
    EXPECT_NE(config.problems()[0].find(":1: DefaultKeyPassPhrase"), std::string::npos);
    EXPECT_NE(config.problems()[3].find("NoSuchSetting"), std::string::npos);
}

} // namespace
} // namespace vx
