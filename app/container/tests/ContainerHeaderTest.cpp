/*
 * Checks ContainerHeader against real files in a temporary folder, with a fake drive engine that
 * records mounts and counts prepared keys. The fixture's addSlot builds containers through
 * createOrExtend, and the tests then open, mount, save or replace them through a separate header
 * object, or compare the file's bytes directly. Since slots are appended one after another, the
 * order of addSlot calls decides each slot's data offset. Switches on the fake engine stand for a
 * wrong driver version and a failing mount.
 */
#include "app/container/ContainerHeader.h"

#include "app/container/PasswordKey.h"
#include "common/ByteOrder.h"
#include "common/SystemConfig.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace vx::gui {
namespace {

using engine::testing::FakeDriveControl;
using vx::testing::readFile;
using vx::testing::writeFile;

// Gives each seed its own recognisable pattern, so key material read from the wrong slot shows up.
// Seed 2 yields 2, 5, 8 and so on.
std::array<std::uint8_t, kKeyMaterialSize> keyMaterial(std::uint8_t seed) {
    std::array<std::uint8_t, kKeyMaterialSize> key{};
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>(seed + i * 3);
    }
    return key;
}

class ContainerHeaderTest : public ::testing::Test {
protected:
    // The path is only named here and nothing is created, so a test that starts with addSlot(0,
    // ...) finds it free, as creation without replace requires.
    void SetUp() override { m_path = (m_dir / "box.vxc").string(); }

    // Writes `slot` of the container with its own password, size and letter.
    bool addSlot(int slot, const std::string& password, std::uint64_t size, char letter = 0,
                 std::uint32_t cipher = CIPHER_AES256) {
        // The order matters: reset() goes back to slot 0, so the slot is chosen after it, and the
        // setters write into the current slot, so they come last. The data offset is not set here
        // because createOrExtend allocates the area. Slot 0 makes the file, and a higher slot
        // needs that file to exist already.
        ContainerHeader header(m_engine);
        header.reset();
        header.setCurrentSlot(slot);
        header.setDataSize(size);
        header.setDefaultLetter(letter);
        header.setCipherId(cipher);
        header.setKey(keyMaterial(static_cast<std::uint8_t>(slot)));
        return header.createOrExtend(m_path, password);
    }

    FakeDriveControl m_engine;
    vx::testing::TempFolder m_folder{"vx-header"};
    // Members are initialised in the order they are declared, so m_folder has to stay above m_dir,
    // which reads its path.
    std::filesystem::path m_dir = m_folder.path();
    std::string m_path;
};

TEST_F(ContainerHeaderTest, CreatesTheFileLayoutAndOpensEachSlotWithItsOwnPassword) {
    ASSERT_TRUE(addSlot(0, "outer password", 8192, 'K'));
    ASSERT_TRUE(addSlot(2, "hidden password", 4096));
    // 512 + 8192 + 4096 = 12800: one header block, then the two data areas with no gap. Slot 1
    // being unused takes no space.
    EXPECT_EQ(std::filesystem::file_size(m_path), 512u + 8192u + 4096u);

    ContainerHeader header(m_engine);
    ASSERT_TRUE(header.openAnySlot(m_path, "outer password"));
    EXPECT_EQ(header.currentSlot(), 0);
    EXPECT_EQ(header.dataOffset(), 512u);
    EXPECT_EQ(header.dataSize(), 8192u);
    EXPECT_EQ(header.defaultLetter(), 'K');

    ASSERT_TRUE(header.openAnySlot(m_path, "hidden password"));
    EXPECT_EQ(header.currentSlot(), 2);
    // The hidden area begins where the outer one ends, at 8704.
    EXPECT_EQ(header.dataOffset(), 512u + 8192u);
    EXPECT_EQ(header.dataSize(), 4096u);
    const auto key = keyMaterial(2);
    EXPECT_TRUE(std::equal(key.begin(), key.end(), header.key().begin()));

    // Unused slots stay zero, the tail of the block too.
    const auto bytes = readFile(m_path);
    // Bytes 88..175 are the unused slot 1. The next check runs from 264, where slot 3 starts,
    // through slot 4 to the end of the zero tail at 511.
    EXPECT_TRUE(std::all_of(bytes.begin() + 88, bytes.begin() + 176, [](auto b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(bytes.begin() + 264, bytes.begin() + 512, [](auto b) { return b == 0; }));
}

TEST_F(ContainerHeaderTest, SlotTwoMountsOnlyAfterSlotsZeroAndOneFailAndTheSearchStretchesOnce) {
    ASSERT_TRUE(addSlot(0, "zero", 8192, 'K'));
    ASSERT_TRUE(addSlot(1, "one", 4096, 'L'));
    // Size, letter and cipher differ from those of the other slots, so a mount that took a value
    // from the wrong slot would fail one of the checks below.
    ASSERT_TRUE(addSlot(2, "two", 2048, 'M', CIPHER_TWOFISH256));

    ContainerHeader header(m_engine);
    // Creating the three slots prepared keys too, so the counter restarts here and covers the
    // search alone.
    m_engine.preparedKeys = 0;
    ASSERT_TRUE(header.mountAnySlot(m_path, "two", true, 0));
    // Slots 0 and 1 are tried and refused before slot 2 opens, yet the password is stretched once
    // because the header keeps the key of its last password.
    EXPECT_EQ(m_engine.preparedKeys, 1);
    EXPECT_EQ(header.currentSlot(), 2);
    ASSERT_EQ(m_engine.mounts.size(), 1u);
    const auto& mount = m_engine.mounts[0];
    EXPECT_EQ(mount.letter, 'M'); // letter 0: the slot's default
    // Slot 2 was appended third, so its area starts at 512 + 8192 + 4096 = 12800.
    EXPECT_EQ(mount.dataOffset, 512u + 8192u + 4096u);
    EXPECT_EQ(mount.dataSize, 2048u);
    EXPECT_EQ(mount.cipherId, CIPHER_TWOFISH256);
    EXPECT_EQ(mount.password, "two");
    EXPECT_TRUE(mount.isFile);
    EXPECT_TRUE(mount.readOnly);
    EXPECT_EQ(mount.path, m_path);
    const auto key = keyMaterial(2);
    EXPECT_EQ(mount.key, std::vector<std::uint8_t>(key.begin(), key.end()));

    // An explicit letter wins over the slot's own default, which is 'K' here.
    ASSERT_TRUE(header.mountAnySlot(m_path, "zero", false, 'Q'));
    EXPECT_EQ(m_engine.mounts.back().letter, 'Q');
}

TEST_F(ContainerHeaderTest, SavingSlotThreeLeavesTheOtherSlotsByteForByte) {
    ASSERT_TRUE(addSlot(0, "zero", 4096));
    // Fill the other slots and the tail with noise that a rewrite would disturb.
    auto bytes = readFile(m_path);
    // Covers slots 1..4 and the tail but not slot 0. Byte 88, for example, becomes 88 * 13 + 5 =
    // 1149, which is 125 after the cut to 8 bits.
    for (std::size_t i = 88; i < 512; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 13 + 5);
    }
    writeFile(m_path, bytes);

    ContainerHeader header(m_engine);
    header.reset();
    header.setCurrentSlot(3);
    header.setDataSize(1024);
    // Only the header is written here; no data area is allocated, which is why the file size must
    // stay the same.
    ASSERT_TRUE(header.saveSlotToFile(m_path, "three"));

    const auto after = readFile(m_path);
    ASSERT_EQ(after.size(), bytes.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Slot 3 occupies bytes 264..351, as 3 * 88 = 264. Every other byte, the data area
        // included, must match.
        if (i >= 264 && i < 352) {
            continue;
        }
        ASSERT_EQ(after[i], bytes[i]) << "byte " << i;
    }
    // Without this check, a save that wrote nothing would pass the comparison above.
    EXPECT_FALSE(std::equal(after.begin() + 264, after.begin() + 352, bytes.begin() + 264));
    // The search has to get past slot 0 under another password and the noise in slots 1 and 2,
    // which must fail their checks, before it reaches slot 3.
    ASSERT_TRUE(header.openAnySlot(m_path, "three"));
    EXPECT_EQ(header.currentSlot(), 3);
}

TEST_F(ContainerHeaderTest, EmptyPasswordMeansTheDefaultHeaderPassword) {
    ASSERT_TRUE(addSlot(0, "", 4096));
    ContainerHeader header(m_engine);
    ASSERT_TRUE(header.openAnySlot(m_path, ""));
    // The slot really is under the configured default, not under an empty password.
    const std::string fallback(SystemConfig::instance().defaultHeaderPassword().view());
    ASSERT_TRUE(header.openAnySlot(m_path, fallback));
    auto bytes = readFile(m_path);
    auto emptyKey =
        engine::PasswordKey::derive("", engine::KeyPurpose::HeaderSlot, FakeDriveControl::kTestIterations);
    // decrypt reports only whether the length is valid, and 88 is a multiple of 8, so it succeeds
    // under a wrong key as well. The checksum over bytes 4..87, compared with the stored one at
    // 0..3, is what tells whether the key fits.
    ASSERT_TRUE(emptyKey->decrypt(bytes.data(), 88));
    EXPECT_NE(engine::checksum32(bytes.data() + 4, 84), loadLe32(bytes.data()));
    // The mount gets the password as given: the driver applies its own default to an empty one.
    ASSERT_TRUE(header.mountAnySlot(m_path, "", false, 'E'));
    EXPECT_EQ(m_engine.mounts.back().password, "");
}

TEST_F(ContainerHeaderTest, FailuresChangeNothingAndSayWhy) {
    ASSERT_TRUE(addSlot(0, "right", 4096));
    const auto original = readFile(m_path);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> content; // empty: the file does not exist
        const char* password;
        ContainerHeader::Failure failure;
    };
    auto damaged = original;
    // Byte 40 lies in slot 0's key material, which the checksum covers. One flipped bit must make
    // the slot fail just as a wrong password does.
    damaged.at(40) ^= 0x01;
    const Case cases[] = {
        {"wrong password", original, "wrong", ContainerHeader::Failure::NoSlotOpens},
        {"damaged slot", damaged, "right", ContainerHeader::Failure::NoSlotOpens},
        {"short file", std::vector<std::uint8_t>(original.begin(), original.begin() + 511), "right",
         ContainerHeader::Failure::FileTooShort},
        {"missing file", {}, "right", ContainerHeader::Failure::FileUnreadable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without a file; remove() does not mind when there is none, as after the
        // missing-file case.
        std::filesystem::remove(m_path);
        if (!c.content.empty()) {
            writeFile(m_path, c.content);
        }
        ContainerHeader header(m_engine);
        EXPECT_FALSE(header.openAnySlot(m_path, c.password));
        EXPECT_EQ(header.lastFailure(), c.failure);
        // After a failed search slot 0 must be current again, although slots up to 4 were tried.
        EXPECT_EQ(header.currentSlot(), 0);
        if (c.content.size() >= 512) {
            // The block holds the file's bytes again after every failed slot.
            EXPECT_TRUE(std::equal(header.block().begin(), header.block().end(), c.content.begin()));
        }
        EXPECT_FALSE(header.mountAnySlot(m_path, c.password, false, 'E'));
        EXPECT_EQ(header.lastFailure(), c.failure);
        // Saving is tried only where it must fail. On a full header it needs no matching password,
        // so it would succeed and change the file.
        if (c.content.size() < 512) {
            EXPECT_FALSE(header.saveSlotToFile(m_path, c.password));
        }
        if (!c.content.empty()) {
            EXPECT_EQ(readFile(m_path), c.content);
        }
    }
    // No case may get as far as the engine, not even with the right password on a short or damaged
    // file.
    EXPECT_TRUE(m_engine.mounts.empty());
}

TEST_F(ContainerHeaderTest, MountFailuresAreReportedAsSuch) {
    ASSERT_TRUE(addSlot(0, "pw", 4096, 'K'));
    ContainerHeader header(m_engine);
    // The password is right in both halves, so the slot opens and the failure can only come from
    // the step after it.
    m_engine.driverVersionValid = false;
    EXPECT_FALSE(header.mountAnySlot(m_path, "pw", false, 0));
    EXPECT_EQ(header.lastFailure(), ContainerHeader::Failure::DriverVersion);
    // The version has to be valid again, or the check before the mount would fail first and hide
    // the mount failure.
    m_engine.driverVersionValid = true;
    m_engine.mountSucceeds = false;
    EXPECT_FALSE(header.mountAnySlot(m_path, "pw", false, 0));
    EXPECT_EQ(header.lastFailure(), ContainerHeader::Failure::MountFailed);
}

TEST_F(ContainerHeaderTest, FindFreeSlotLooksAtTheBlockAsItLiesInTheFile) {
    ASSERT_TRUE(addSlot(0, "a", 1024));
    ASSERT_TRUE(addSlot(3, "d", 1024));
    ContainerHeader header(m_engine);
    // The failed search is deliberate: it leaves the file's bytes in the block as they are stored,
    // which is the form findFreeSlot reads. Slots 0 and 3 are taken, so the first free one is 1.
    EXPECT_FALSE(header.openAnySlot(m_path, "new"));
    EXPECT_EQ(header.findFreeSlot(), 1);
    ASSERT_TRUE(addSlot(1, "b", 1024));
    ASSERT_TRUE(addSlot(2, "c", 1024));
    ASSERT_TRUE(addSlot(4, "e", 1024));
    EXPECT_FALSE(header.openAnySlot(m_path, "new"));
    EXPECT_EQ(header.findFreeSlot(), -1);
}

TEST_F(ContainerHeaderTest, GrowingWithProgressReportsEveryPercentAndACancelDeletesTheNewFile) {
    ContainerHeader header(m_engine);
    header.reset();
    // Not a multiple of 100, so the steps cannot all be equal: the first adds 1000 bytes and the
    // last must also bring in the odd 37.
    header.setDataSize(100 * 1000 + 37);
    std::vector<int> seen;
    std::vector<std::uint64_t> sizes;
    ASSERT_TRUE(header.createOrExtend(m_path, "pw", [&](int percent) {
        seen.push_back(percent);
        // Reads the size inside the callback, which shows that the file has already grown to the
        // reported percent when the callback runs.
        sizes.push_back(std::filesystem::file_size(m_path));
        return true;
    }));
    ASSERT_EQ(seen.size(), 100u);
    EXPECT_EQ(seen.front(), 1);
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(sizes[0], 512u + 1000u);
    EXPECT_EQ(sizes.back(), 512u + 100037u);
    EXPECT_TRUE(header.openAnySlot(m_path, "pw"));

    // Replacing: a cancel deletes the new file and leaves the old container as it was.
    const auto before = readFile(m_path);
    // The search above loaded the old slot into the block, so it is cleared before a new container
    // is described.
    header.reset();
    header.setDataSize(4096);
    EXPECT_FALSE(header.createOrExtend(
        m_path, "pw", [](int percent) { return percent < 37; }, true));
    EXPECT_EQ(header.lastFailure(), ContainerHeader::Failure::Cancelled);
    EXPECT_EQ(readFile(m_path), before);
    // Exactly one entry, the old container, may remain in the folder; a leftover partial file
    // beside it would make two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_dir), {}), 1);

    std::filesystem::remove(m_path);
    EXPECT_FALSE(header.createOrExtend(m_path, "pw", [](int percent) { return percent < 37; }));
    EXPECT_EQ(header.lastFailure(), ContainerHeader::Failure::Cancelled);
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

// A new container never reuses what lies at its path: without replacing, an existing file or
// a link (to another file of the user) fails and stays as it was; replacing puts the new
// container in place of the link itself, and the file the link named is untouched.
TEST_F(ContainerHeaderTest, CreationNeverWritesThroughWhatLiesAtThePath) {
    const std::string other = (m_dir / "thesis.txt").string();
    writeFile(other, std::vector<std::uint8_t>(3000, 'T'));
    for (const bool link : {false, true}) {
        // Removes the link itself, not the file it names. In the second round this clears away the
        // container made in the first.
        std::filesystem::remove(m_path);
        if (link) {
            std::filesystem::create_symlink(other, m_path);
        } else {
            writeFile(m_path, std::vector<std::uint8_t>(100, 7));
        }
        ContainerHeader header(m_engine);
        header.reset();
        header.setDataSize(4096);
        EXPECT_FALSE(header.createOrExtend(m_path, "pw")) << link;
        EXPECT_EQ(header.lastFailure(), ContainerHeader::Failure::FileWriteFailed);
        EXPECT_EQ(std::filesystem::is_symlink(m_path), link);
        // Reading follows a link, so the link case sees the 3000 bytes of the other file and the
        // plain case its own 100.
        EXPECT_EQ(readFile(m_path).size(), link ? 3000u : 100u);

        // The same header object is used again after the failure, so the size set above must have
        // survived the first attempt.
        ASSERT_TRUE(header.createOrExtend(m_path, "pw", {}, true)) << link;
        EXPECT_FALSE(std::filesystem::is_symlink(m_path));
        EXPECT_EQ(std::filesystem::file_size(m_path), 512u + 4096u);
        // The permissions must be exactly read and write for the owner, with nothing for group or
        // others.
        EXPECT_EQ(std::filesystem::status(m_path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        EXPECT_TRUE(header.openAnySlot(m_path, "pw"));
        EXPECT_EQ(readFile(other), std::vector<std::uint8_t>(3000, 'T'));
    }
}

TEST_F(ContainerHeaderTest, AHiddenSubcontainerNeedsAContainerToHoldIt) {
    // 100 bytes cannot hold the 512-byte header, so there is no slot 1 to write and the file must
    // stay as it is.
    writeFile(m_path, std::vector<std::uint8_t>(100, 7));
    EXPECT_FALSE(addSlot(1, "hidden", 4096));
    EXPECT_EQ(readFile(m_path), std::vector<std::uint8_t>(100, 7));
    std::filesystem::remove(m_path);
    // Only slot 0 may create a file; a hidden slot without a container must not leave one behind.
    EXPECT_FALSE(addSlot(1, "hidden", 4096));
    EXPECT_FALSE(std::filesystem::exists(m_path));
}

TEST_F(ContainerHeaderTest, MountedHookSeesEverySuccessfulMount) {
    ASSERT_TRUE(addSlot(0, "pw", 4096, 'K'));
    std::vector<std::string> seen;
    // The hook is static, so all headers share it, and it refers to the local vector. It must be
    // cleared before the test returns, which is why the checks in between are EXPECT, not ASSERT:
    // a failing ASSERT would return early with the hook still set.
    ContainerHeader::setMountedHook([&](const std::string& path) { seen.push_back(path); });
    ContainerHeader header(m_engine);
    EXPECT_TRUE(header.mountAnySlot(m_path, "pw", false, 0));
    EXPECT_FALSE(header.mountAnySlot(m_path, "nope", false, 0));
    ContainerHeader::setMountedHook({});
    // One entry: the refused password must not have called the hook.
    EXPECT_EQ(seen, std::vector<std::string>{m_path});
}

} // namespace
} // namespace vx::gui
