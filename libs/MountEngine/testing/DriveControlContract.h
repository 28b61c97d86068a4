#pragma once

// What every IDriveControl does, as the desktop program and vaultex-cli rely on it: the same
// calls give the same answers, disks and error codes on the real engine (over private daemons,
// tests/integration) and on the fake that the window tests use (libs/MountEngine/tests), so
// that the fake cannot drift from the engine it stands in for.
//
// An engine type for the suite provides:
//   bool start();                         ready to mount (false: see log())
//   std::string log() const;
//   engine::IDriveControl& control();
//   std::uint32_t lastError() const;      the error of the last failed call
//   std::string path(const std::string& name) const;   a place for container files
//   std::string mountPoint(char letter) const;         where a disk's file system goes
//   void holdFileOpen(char letter);       keeps a file open on the disk (until released)
//   void releaseFiles();
// and is instantiated with INSTANTIATE_TYPED_TEST_SUITE_P(<Name>, DriveControlContract, <Engine>).

#include "app/container/ContainerHeader.h"
#include "app/external/IDriveControl.h"
#include "app/external/MountEngine.h"
#include "common/CipherId.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx::engine::testing {

inline constexpr const char* kContractPassword = "contract password";
inline constexpr std::uint64_t kContractDataSize = 16ULL << 20;

// The names of the disks a visit reaches, in its order.
class DiskNames : public IDiskVisitor {
public:
    bool onDisk(IVirtualDisk& disk) override {
        names.push_back(disk.getName());
        return true;
    }
    std::vector<std::string> names;
};

template <class Engine> class DriveControlContract : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_engine.start()) << m_engine.log(); }
    void TearDown() override {
        m_engine.releaseFiles();
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n", m_engine.log().c_str());
        }
    }

    IDriveControl& control() { return m_engine.control(); }

    // A new AES container of kContractDataSize with slot 0 under kContractPassword, its data
    // area without a file system.
    std::string createContainer(const std::string& name) {
        const std::string file = m_engine.path(name);
        gui::ContainerHeader header(control());
        header.reset();
        header.setDataSize(kContractDataSize);
        header.setCipherId(CIPHER_AES256);
        std::array<std::uint8_t, kKeyMaterialSize> key{};
        for (std::size_t i = 0; i < key.size(); ++i) {
            key[i] = static_cast<std::uint8_t>(i * 7 + 3);
        }
        header.setKey(key);
        EXPECT_TRUE(header.createOrExtend(file, kContractPassword)) << file;
        return file;
    }
    // Mounts the container as the desktop program does: the header's slots tried with the
    // password, the data area of the one that opens mounted at `letter`.
    bool mount(const std::string& file, const std::string& password, bool readOnly, char letter) {
        gui::ContainerHeader header(control());
        const bool mounted = header.mountAnySlot(file, password, readOnly, letter);
        m_lastFailure = header.lastFailure();
        return mounted;
    }
    std::vector<std::string> disks() {
        DiskNames visit;
        EXPECT_TRUE(control().enumDisks(visit));
        return visit.names;
    }

    Engine m_engine;
    gui::ContainerHeader::Failure m_lastFailure = gui::ContainerHeader::Failure::None;
};

TYPED_TEST_SUITE_P(DriveControlContract);

// The right password mounts the container and the disk shows as the engine mounted it; a
// wrong one mounts nothing. One container may be mounted read-write once, read-only beside it.
TYPED_TEST_P(DriveControlContract, MountsWithTheRightPasswordAndShowsTheDisk) {
    using Failure = gui::ContainerHeader::Failure;
    const std::string box = this->createContainer("box.vxc");
    this->control().setRawMountAllowed(true);

    EXPECT_FALSE(this->mount(box, "wrong password", false, 'A'));
    EXPECT_EQ(this->m_lastFailure, Failure::NoSlotOpens);
    EXPECT_FALSE(this->control().isLetterInUse('A'));
    EXPECT_TRUE(this->disks().empty());

    ASSERT_TRUE(this->mount(box, kContractPassword, false, 'A')) << this->m_engine.lastError();
    EXPECT_EQ(this->control().getLastMountedLetter(), 'A');
    EXPECT_TRUE(this->control().isLetterInUse('A'));
    EXPECT_EQ(this->control().getFirstFreeLetter(), 'B');
    EXPECT_EQ(this->disks(), std::vector<std::string>{"A:"});
    IVirtualDisk* disk = this->control().getDisk('A');
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getName(), "A:");
    EXPECT_EQ(disk->getKind(), kDiskKindFile);
    EXPECT_EQ(disk->getSize(), kContractDataSize);
    EXPECT_EQ(disk->getAlgorithm(), CIPHER_AES256);
    EXPECT_FALSE(disk->isReadOnly());
    EXPECT_TRUE(disk->isMediaPresent());
    EXPECT_EQ(disk->getContainerPath(), std::filesystem::canonical(box).string());
    EXPECT_EQ(disk->getMountPoint(), ""); // raw: no file system to show

    // The letter is taken; the data area is in use for writing, not for reading.
    EXPECT_FALSE(this->mount(box, kContractPassword, true, 'A'));
    EXPECT_EQ(this->m_lastFailure, Failure::MountFailed);
    EXPECT_EQ(this->m_engine.lastError(), kErrorLetterInUse);
    EXPECT_FALSE(this->mount(box, kContractPassword, false, 'B'));
    EXPECT_EQ(this->m_engine.lastError(), kErrorContainerInUse);
    ASSERT_TRUE(this->mount(box, kContractPassword, true, 'B')) << this->m_engine.lastError();
    disk = this->control().getDisk('B');
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->isReadOnly());
    EXPECT_EQ(this->disks(), (std::vector<std::string>{"A:", "B:"}));

    EXPECT_TRUE(this->control().unmountDisk('A', false)) << this->m_engine.lastError();
    EXPECT_TRUE(this->control().unmountDisk('B', false)) << this->m_engine.lastError();
    EXPECT_TRUE(this->disks().empty());
    EXPECT_EQ(this->control().getDisk('A'), nullptr);
    EXPECT_EQ(this->m_engine.lastError(), kErrorDiskNotFound);
    EXPECT_EQ(this->control().getLastMountedLetter(), 'B'); // the last mount, though it is gone
    EXPECT_FALSE(this->control().unmountDisk('A', false));
    EXPECT_EQ(this->m_engine.lastError(), kErrorDiskNotFound);
}

// A disk with a file open on it stays mounted unless the unmount is forced.
TYPED_TEST_P(DriveControlContract, ABusyDiskUnmountsOnlyForcibly) {
    const std::string box = this->createContainer("busy.vxc");
    this->control().setRawMountAllowed(true);
    ASSERT_TRUE(this->mount(box, kContractPassword, false, 'C')) << this->m_engine.lastError();
    ASSERT_TRUE(this->control().formatDisk('C', "ext4", "CONTRACT", nullptr)) << this->m_engine.lastError();
    IVirtualDisk* disk = this->control().getDisk('C');
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getMountPoint(), this->m_engine.mountPoint('C'));
    this->m_engine.holdFileOpen('C');

    EXPECT_FALSE(this->control().unmountDisk('C', false));
    EXPECT_EQ(this->m_engine.lastError(), kErrorDiskBusy);
    EXPECT_FALSE(this->control().unmountAll(false));
    EXPECT_EQ(this->m_engine.lastError(), kErrorDiskBusy);
    EXPECT_EQ(this->disks(), std::vector<std::string>{"C:"});

    EXPECT_TRUE(this->control().unmountDisk('C', true)) << this->m_engine.lastError();
    EXPECT_TRUE(this->disks().empty());
    this->m_engine.releaseFiles();
    EXPECT_TRUE(this->control().unmountAll(false)) << this->m_engine.lastError(); // nothing left

    // Formatted, the container mounts without asking for a raw disk, its file system shown.
    this->control().setRawMountAllowed(false);
    ASSERT_TRUE(this->mount(box, kContractPassword, false, 'C')) << this->m_engine.lastError();
    disk = this->control().getDisk('C');
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getMountPoint(), this->m_engine.mountPoint('C'));
    EXPECT_TRUE(this->control().unmountAll(false)) << this->m_engine.lastError();
    EXPECT_TRUE(this->disks().empty());
}

// Requests the engine refuses before it mounts anything, each with its own error.
TYPED_TEST_P(DriveControlContract, RefusesBadRequestsWithTheEnginesErrors) {
    const std::string box = this->createContainer("bad.vxc");
    const std::array<std::uint8_t, kKeyMaterialSize> key{};
    const std::string longPassword(255, 'p');
    struct Case {
        const char* what;
        char letter;
        std::uint64_t size;
        const std::string& password;
        bool isFile;
        std::uint64_t offset;
        bool readOnly;
        std::string path;
        std::uint32_t error;
    };
    const std::string password = kContractPassword;
    const Case cases[] = {
        {"letter", '1', 4096, password, true, 512, false, box, kErrorInvalidLetter},
        {"password", 'D', 4096, longPassword, true, 512, false, box, kErrorPasswordTooLong},
        {"no size", 'D', 0, password, true, 512, false, box, kErrorInvalidArgument},
        {"part of a sector", 'D', 1000, password, true, 512, false, box, kErrorInvalidArgument},
        {"no file", 'D', 4096, password, true, 512, false, this->m_engine.path("none.vxc"),
         kErrorContainerNotFound},
        {"past the file", 'D', kContractDataSize + 512, password, true, 512, false, box,
         kErrorContainerTooSmall},
        {"RAM with an offset", 'D', 4096, password, false, 512, false, "", kErrorInvalidArgument},
        {"RAM read-only", 'D', 4096, password, false, 0, true, "", kErrorInvalidArgument},
        {"RAM with a path", 'D', 4096, password, false, 0, false, box, kErrorInvalidArgument},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(this->control().mountDisk(c.letter, c.size, CIPHER_AES256, c.password, key, c.isFile,
                                               c.offset, c.readOnly, c.path));
        EXPECT_EQ(this->m_engine.lastError(), c.error);
    }
    EXPECT_TRUE(this->disks().empty());

    EXPECT_FALSE(this->control().formatDisk('Q', "ext4", "", nullptr));
    EXPECT_EQ(this->m_engine.lastError(), kErrorDiskNotFound);
    EXPECT_FALSE(this->control().formatDisk('?', "ext4", "", nullptr));
    EXPECT_EQ(this->m_engine.lastError(), kErrorInvalidLetter);
    EXPECT_FALSE(this->control().unmountDisk('Q', true));
    EXPECT_EQ(this->m_engine.lastError(), kErrorDiskNotFound);
    EXPECT_EQ(this->control().getDisk('?'), nullptr);
    EXPECT_EQ(this->m_engine.lastError(), kErrorInvalidLetter);
}

// The checksum, digest and password cipher that protect every header slot.
TYPED_TEST_P(DriveControlContract, TheHeaderCipherAndDigestsAreTheEngines) {
    IDriveControl& control = this->control();
    const std::string text = "123456789";
    EXPECT_EQ(control.checksum(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0xCBF43926u);
    std::uint8_t digest[32] = {};
    control.hashPassword("abc", 3, digest);
    EXPECT_EQ(digest[0], 0xBA); // SHA-256("abc") = ba7816bf ... f20015ad
    EXPECT_EQ(digest[31], 0xAD);

    std::vector<std::uint8_t> plain(88);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        plain[i] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> sealed(plain.size());
    ASSERT_TRUE(control.encryptBuffer(sealed.data(), plain.data(), plain.size(), kContractPassword));
    EXPECT_NE(sealed, plain);
    std::vector<std::uint8_t> opened(plain.size());
    ASSERT_TRUE(control.decryptBuffer(opened.data(), sealed.data(), sealed.size(), kContractPassword));
    EXPECT_EQ(opened, plain);
    ASSERT_TRUE(control.decryptBuffer(opened.data(), sealed.data(), sealed.size(), "wrong password"));
    EXPECT_NE(opened, plain);
}

REGISTER_TYPED_TEST_SUITE_P(DriveControlContract, MountsWithTheRightPasswordAndShowsTheDisk,
                            ABusyDiskUnmountsOnlyForcibly, RefusesBadRequestsWithTheEnginesErrors,
                            TheHeaderCipherAndDigestsAreTheEngines);

} // namespace vx::engine::testing
