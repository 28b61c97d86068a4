// The engine without its daemons: what it checks before it asks them, and how it reports
// that they are missing. (With the daemons: tests/integration/EngineCliTest.cpp.)
#include "app/container/PasswordKey.h"
#include "app/external/MountEngine.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/testing/TempFolder.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <set>
#include <string>
#include <thread>

namespace vx::engine {
namespace {

// Gives each test an engine that finds no daemons, and a container file just large enough for a
// valid mount. The engine is one shared object, and m_engine is bound before SetUp sets the
// environment, so the tests depend on the engine reading those variables later than that. Each
// test gets new paths; the variables stay set afterwards and the next SetUp overwrites them.
class DriveControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_dir / "run");
        // Private, empty places: no driver socket, no service channel, no letters in use.
        ::setenv("VAULTEX_RUNTIME_DIR", (m_dir / "run").c_str(), 1);
        ::setenv("VAULTEX_MOUNT_ROOT", (m_dir / "media").c_str(), 1);
        ::setenv("VAULTEX_CHANNEL_PREFIX",
                 ("vxunit" + std::to_string(std::random_device{}() % 100000) + "_").c_str(), 1);
        ::setenv("VAULTEX_KRNL_CONFIG", (m_dir / "none.conf").c_str(), 1);
        // The file is 1049088 bytes long: a data area of 1048576 bytes at offset 512 ends exactly
        // at its end, so any larger size or offset is too much.
        m_container = (m_dir / "box.vxc").string();
        std::ofstream(m_container).close();
        std::filesystem::resize_file(m_container, 512 + 1048576);
    }

    // Expects the mount to fail and returns its error. The error is read at once and on the same
    // thread, because it is kept per thread and a later engine call may replace it.
    std::uint32_t mountError(char letter, std::uint64_t size, std::string_view password, bool isFile,
                             std::uint64_t offset, bool readOnly, const std::string& path) {
        EXPECT_FALSE(
            m_engine.mountDisk(letter, size, CIPHER_AES256, password, m_key, isFile, offset, readOnly, path));
        return getLastError();
    }

    IDriveControl& m_engine = *getToralDriveControl();
    std::array<std::uint8_t, kKeyMaterialSize> m_key{};
    // Must stay declared before m_dir, which is initialised from it.
    vx::testing::TempFolder m_folder{"vx-engine"};
    std::filesystem::path m_dir = m_folder.path();
    std::string m_container;
};

TEST_F(DriveControlTest, MountChecksItsArgumentsBeforeAskingTheDriver) {
    const std::string tooLong(255, 'p');
    // The explicit length keeps the NUL and what follows it; without it the string would end after
    // "pass".
    const std::string withNul("pass\0word", 9);
    const std::string missing = (m_dir / "missing.vxc").string();
    struct Case {
        const char* name;
        char letter;
        std::uint64_t size;
        std::string password;
        bool isFile;
        std::uint64_t offset;
        bool readOnly;
        std::string path;
        std::uint32_t error;
    };
    // Each row except the last two breaks a single rule, so its error can only come from that
    // check. The offset of 4 * 1048576, for example, lies past the end of a file of 1049088 bytes.
    const Case cases[] = {
        {"letter out of range", '1', 1048576, "pw", true, 512, false, m_container, kErrorInvalidLetter},
        {"lower-case letter", 'e', 1048576, "pw", true, 512, false, m_container, kErrorInvalidLetter},
        {"password longer than its field", 'E', 1048576, tooLong, true, 512, false, m_container,
         kErrorPasswordTooLong},
        {"password with NUL", 'E', 1048576, withNul, true, 512, false, m_container, kErrorPasswordTooLong},
        {"empty data area", 'E', 0, "pw", true, 512, false, m_container, kErrorInvalidArgument},
        {"size not in sectors", 'E', 1000, "pw", true, 512, false, m_container, kErrorInvalidArgument},
        {"missing container", 'E', 1048576, "pw", true, 512, false, missing, kErrorContainerNotFound},
        {"data area beyond the file", 'E', 2 * 1048576, "pw", true, 512, false, m_container,
         kErrorContainerTooSmall},
        {"offset beyond the file", 'E', 1048576, "pw", true, 4 * 1048576, false, m_container,
         kErrorContainerTooSmall},
        {"RAM disk with an offset", 'E', 1048576, "pw", false, 512, false, "", kErrorInvalidArgument},
        {"read-only RAM disk", 'E', 1048576, "pw", false, 0, true, "", kErrorInvalidArgument},
        {"RAM disk with a path", 'E', 1048576, "pw", false, 0, false, m_container, kErrorInvalidArgument},
        // Everything right: only now is the (absent) driver asked.
        {"valid container", 'E', 1048576, "pw", true, 512, false, m_container, kErrorDriverNotRunning},
        {"valid RAM disk", 'E', 1048576, "", false, 0, false, "", kErrorDriverNotRunning},
    };
    for (const Case& c : cases) {
        // Names the row in a failure message, which would otherwise look alike for every row that
        // fails inside mountError.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mountError(c.letter, c.size, c.password, c.isFile, c.offset, c.readOnly, c.path), c.error);
    }
}

TEST_F(DriveControlTest, AContainerInUseMountsOnlyReadOnly) {
    // Keeps the container open until the test ends. A false result from open means success here.
    platform::ExclusiveFile holder;
    ASSERT_FALSE(platform::ExclusiveFile::open(m_container, holder));
    EXPECT_EQ(mountError('E', 1048576, "pw", true, 512, false, m_container), kErrorContainerInUse);
    // A read-only mount may share the file; it gets as far as the driver.
    EXPECT_EQ(mountError('E', 1048576, "pw", true, 512, true, m_container), kErrorDriverNotRunning);
}

TEST_F(DriveControlTest, ALetterWithAMountPointIsInUse) {
    // A plain directory under the mount root is enough to take the letter; nothing is mounted on
    // it. The mount below fails with kErrorLetterInUse although no driver runs, which shows that
    // the letter is checked first.
    std::filesystem::create_directories(m_dir / "media" / "F");
    EXPECT_TRUE(m_engine.isLetterInUse('F'));
    EXPECT_FALSE(m_engine.isLetterInUse('G'));
    EXPECT_EQ(m_engine.getFirstFreeLetter(), 'A');
    EXPECT_EQ(mountError('F', 1048576, "pw", true, 512, false, m_container), kErrorLetterInUse);
}

// With both daemons absent, the error code tells which one a call needed first: unmounting and
// looking up a disk report the driver, sharing reports the service.
TEST_F(DriveControlTest, MissingDaemonsAreReportedAsSuch) {
    EXPECT_FALSE(m_engine.isDriverRunning());
    EXPECT_FALSE(m_engine.isServiceRunning());
    EXPECT_FALSE(m_engine.isDriverVersionValid());
    EXPECT_EQ(getLastError(), kErrorDriverNotRunning);
    EXPECT_FALSE(m_engine.unmountDisk('E', false));
    EXPECT_EQ(getLastError(), kErrorDriverNotRunning);
    EXPECT_EQ(m_engine.getDisk('E'), nullptr);
    EXPECT_EQ(getLastError(), kErrorDriverNotRunning);
    EXPECT_FALSE(m_engine.shareDisk('E', "VX_BOX", "", true));
    EXPECT_EQ(getLastError(), kErrorServiceNotRunning);
}

TEST_F(DriveControlTest, ErrorsArePerThreadAndEveryCodeHasItsOwnText) {
    // The letter is refused before the driver is asked, or the error would be
    // kErrorDriverNotRunning. This leaves an error on the main thread for the next step to compare
    // with.
    EXPECT_FALSE(m_engine.unmountDisk('1', false));
    EXPECT_EQ(getLastError(), kErrorInvalidLetter);
    // Starts at a value that is not expected, so the check passes only if the new thread really
    // stored its own clean state.
    std::uint32_t other = 99;
    std::thread([&other] { other = getLastError(); }).join();
    EXPECT_EQ(other, kErrorNone);

    std::set<std::string> texts;
    for (std::uint32_t code = 0; code < kErrorCount; ++code) {
        const std::string text = getErrorDescription(code);
        EXPECT_FALSE(text.empty()) << code;
        EXPECT_TRUE(texts.insert(text).second) << "duplicate text for " << code;
    }
    // kErrorCount is one past the last valid code; an unknown code must still give some text.
    EXPECT_FALSE(std::string(getErrorDescription(kErrorCount)).empty());
    // Repeated calls must return the same table, and its control object must be the one the
    // fixture uses.
    EXPECT_EQ(&mountEngineFunctions(), &mountEngineFunctions());
    EXPECT_EQ(mountEngineFunctions().getToralDriveControl(), &m_engine);
}

TEST_F(DriveControlTest, CryptoOperationsAreTheEnginesOwn) {
    std::uint8_t digest[32];
    m_engine.hashPassword("abc", 3, digest);
    EXPECT_EQ(digest[0], 0xba); // FIPS 180-2: SHA-256("abc") = ba7816bf...
    EXPECT_EQ(digest[31], 0xad);
    const char* text = "123456789";
    // The standard check value of CRC-32 for these nine digits.
    EXPECT_EQ(m_engine.checksum(reinterpret_cast<const std::uint8_t*>(text), 9), 0xCBF43926u);

    std::array<std::uint8_t, 88> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i);
    }
    auto sealed = data;
    // Source and destination are the same buffer, so this also covers encryption in place.
    ASSERT_TRUE(m_engine.encryptBuffer(sealed.data(), sealed.data(), sealed.size(), "secret"));
    // Opens the buffer by the other route: a key prepared for HeaderSlot must match the one
    // encryptBuffer derives from the same password. It works on a copy, since sealed is still
    // needed for decryptBuffer below.
    auto key = m_engine.preparePassword("secret", KeyPurpose::HeaderSlot);
    auto opened = sealed;
    ASSERT_TRUE(key->decrypt(opened.data(), opened.size()));
    EXPECT_EQ(opened, data);
    ASSERT_TRUE(m_engine.decryptBuffer(sealed.data(), sealed.data(), sealed.size(), "secret"));
    EXPECT_EQ(sealed, data);
    // One byte less than the 88 accepted above is refused, not padded or cut.
    EXPECT_FALSE(m_engine.encryptBuffer(sealed.data(), sealed.data(), 87, "secret"));
}

} // namespace
} // namespace vx::engine
