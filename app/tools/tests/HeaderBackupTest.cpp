/*
 * Exercises backing up and restoring a container header on real files in a temporary folder, with
 * a fake engine in place of the real driver. Each test creates a container, backs up its header,
 * then changes the password or supplies unusable paths and checks both the returned message and
 * the bytes left on disk. The fixture supplies the paths and the backup key, and its helpers build
 * a new header object per call, so their answers come from the file and not from earlier state.
 */
#include "app/tools/HeaderBackup.h"

#include "app/container/ContainerHeader.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace vx::tools {
namespace {

using engine::testing::FakeDriveControl;
using vx::testing::readFile;
using vx::testing::writeFile;

class HeaderBackupTest : public ::testing::Test {
protected:
    // A null key ends the test here, because the tests dereference m_key without checking it
    // again.
    void SetUp() override {
        m_container = m_dir + "/box.vxc";
        m_backup = m_dir + "/backup.hdr";
        m_key = headerBackupKey(&m_config, FakeDriveControl::kTestIterations);
        ASSERT_NE(m_key, nullptr);
    }

    // The fixed key and small data size keep the setup simple; the file must still reach past
    // offset 4096, where one test flips a byte.
    bool createContainer(const std::string& password) {
        gui::ContainerHeader header(m_engine);
        header.reset();
        header.setDataSize(64 * 1024);
        header.setCipherId(CIPHER_AES256);
        std::array<std::uint8_t, kKeyMaterialSize> key{};
        key.fill(0x5A);
        header.setKey(key);
        return header.createOrExtend(m_container, password);
    }
    bool opens(const std::string& password) {
        gui::ContainerHeader header(m_engine);
        return header.openAnySlot(m_container, password);
    }
    // The save runs only if the old password opened a slot, and on the same header object, which
    // holds what was just opened.
    bool changePassword(const std::string& from, const std::string& to) {
        gui::ContainerHeader header(m_engine);
        return header.openAnySlot(m_container, from) && header.saveSlotToFile(m_container, to);
    }

    SystemConfig m_config = SystemConfig::builtIn();
    FakeDriveControl m_engine;
    std::unique_ptr<engine::IPasswordKey> m_key;
    // Declared before m_dir, whose initializer calls path() on it; members are initialized in
    // declaration order.
    vx::testing::TempFolder m_folder{"vx-hdr"};
    std::string m_dir = m_folder.path();
    std::string m_container;
    std::string m_backup;
};

TEST_F(HeaderBackupTest, RestoringABackupBringsBackTheOldPassword) {
    ASSERT_TRUE(createContainer("old password"));
    ASSERT_TRUE(backupHeader(m_container, m_backup, *m_key).ok());
    const auto before = readFile(m_container);
    const auto backup = readFile(m_backup);
    ASSERT_EQ(backup.size(), kHeaderBackupSize);
    // The size assertion above bounds this comparison, which reads backup.size() bytes from the
    // container's start.
    EXPECT_FALSE(std::equal(backup.begin(), backup.end(), before.begin())) << "the backup is encrypted";

    ASSERT_TRUE(changePassword("old password", "new password"));
    ASSERT_TRUE(opens("new password"));
    ASSERT_FALSE(opens("old password"));
    // Data written into the data area after the backup must survive the restore.
    auto changed = readFile(m_container);
    // XOR with 0xFF changes the byte whatever its value, and offset 4096 lies well outside the 512
    // header bytes.
    changed[4096] ^= 0xFF;
    writeFile(m_container, changed);

    EXPECT_TRUE(checkContainerPath(m_container, true).ok());
    ASSERT_TRUE(restoreHeader(m_container, m_backup, *m_key).ok());
    EXPECT_TRUE(opens("old password"));
    EXPECT_FALSE(opens("new password"));
    const auto after = readFile(m_container);
    ASSERT_EQ(after.size(), changed.size());
    // The first 512 bytes must match the state before the password change, the rest the state
    // after the flip. Comparing the rest with `before` would demand that the data be rolled back
    // too.
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 512, before.begin()));
    EXPECT_TRUE(std::equal(after.begin() + 512, after.end(), changed.begin() + 512));
}

TEST_F(HeaderBackupTest, ContainerInUseIsNotTouched) {
    ASSERT_TRUE(createContainer("pw"));
    ASSERT_TRUE(backupHeader(m_container, m_backup, *m_key).ok());
    // Makes the header differ from the backup, so a restore that wrote despite the lock would show
    // up in the final comparison.
    ASSERT_TRUE(changePassword("pw", "other"));
    const auto before = readFile(m_container);

    { // Mounted read-write: the driver holds the write lock.
        platform::ExclusiveFile mounted;
        // The returned value is false on success, hence ASSERT_FALSE.
        ASSERT_FALSE(platform::ExclusiveFile::open(m_container, mounted));
        EXPECT_EQ(checkContainerPath(m_container, true).message, kMsgContainerInUse);
        EXPECT_TRUE(checkContainerPath(m_container, false).ok()); // a backup only reads
        EXPECT_EQ(restoreHeader(m_container, m_backup, *m_key).message, kMsgContainerInUse);
    }
    { // Mounted read-only: a read lock.
        const int fd = ::open(m_container.c_str(), O_RDONLY);
        // Zeroed, so l_start and l_len are 0, which locks from the start to the end of the file
        // however long it grows.
        struct flock lock {};
        lock.l_type = F_RDLCK;
        lock.l_whence = SEEK_SET;
        // An open file description lock conflicts with other descriptors even inside one process;
        // a classic F_SETLK lock would not be seen by this same test process.
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        bool locked = false;
        EXPECT_FALSE(platform::isFileLocked(m_container, locked));
        EXPECT_TRUE(locked);
        EXPECT_EQ(restoreHeader(m_container, m_backup, *m_key).message, kMsgContainerInUse);
        ::close(fd);
    }
    EXPECT_EQ(readFile(m_container), before);
    // With both locks released the identical call succeeds, so the lock alone caused the refusals.
    EXPECT_TRUE(restoreHeader(m_container, m_backup, *m_key).ok());
}

TEST_F(HeaderBackupTest, ShortOrMissingFilesAreRefusedClearly) {
    ASSERT_TRUE(createContainer("pw"));
    ASSERT_TRUE(backupHeader(m_container, m_backup, *m_key).ok());
    const std::string tiny = m_dir + "/tiny.vxc";
    // One byte short of a 512-byte header.
    writeFile(tiny, std::vector<std::uint8_t>(511, 7));

    EXPECT_EQ(backupHeader(tiny, m_dir + "/t.hdr", *m_key).message, kMsgContainerTooShort);
    EXPECT_FALSE(std::filesystem::exists(m_dir + "/t.hdr"));
    EXPECT_EQ(restoreHeader(tiny, m_backup, *m_key).message, kMsgContainerTooShort);
    EXPECT_EQ(readFile(tiny).size(), 511u);

    auto backup = readFile(m_backup);
    // Resizing to 0 first drops the real content, so the 511 and 513 byte versions hold only
    // zeros; the size message is expected regardless.
    for (std::size_t size : {std::size_t{0}, std::size_t{511}, std::size_t{513}}) {
        backup.resize(size);
        writeFile(m_dir + "/bad.hdr", backup);
        EXPECT_EQ(restoreHeader(m_container, m_dir + "/bad.hdr", *m_key).message, kMsgHeaderWrongSize);
    }
    EXPECT_EQ(restoreHeader(m_container, m_dir + "/none.hdr", *m_key).message, kMsgCanNotReadHeader);
    EXPECT_EQ(restoreHeader(m_dir + "/none.vxc", m_backup, *m_key).message, kMsgCanNotOpenContainer);
    EXPECT_EQ(backupHeader(m_dir + "/none.vxc", m_backup, *m_key).message, kMsgCanNotOpenContainer);
    EXPECT_EQ(backupHeader(m_container, m_dir + "/no/dir/x.hdr", *m_key).message, kMsgCanNotCreateHeader);

    EXPECT_EQ(checkContainerPath(m_dir + "/none.vxc", false).message, kMsgInvalidContainerPath);
    EXPECT_EQ(checkContainerPath(m_dir, false).message, kMsgInvalidContainerPath);
    EXPECT_EQ(checkHeaderPath("", false).message, kMsgInvalidHeaderPath);
    // The same absent path passes with false and is refused with true.
    EXPECT_TRUE(checkHeaderPath(m_dir + "/new.hdr", false).ok());
    EXPECT_EQ(checkHeaderPath(m_dir + "/new.hdr", true).message, kMsgInvalidHeaderPath);
}

} // namespace
} // namespace vx::tools
