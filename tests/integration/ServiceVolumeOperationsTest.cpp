#include "platform/system/ProcessRunner.h"
#include "platform/system/SharedObjects.h"
#include "platform/system/VolumeTools.h"
#include "service/ServicePaths.h"
#include "service/tests/TestSupport.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The volume operations for real (loop devices, mkfs, mount, Samba user shares) on a volume
// folder laid out as the driver lays it out: its own mount inside a private runtime dir.
// The driver's answers come from a stand-in that knows letters, link names and owners.
using namespace vx;
using namespace vx::service;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kSlot = 3;
constexpr uid_t kOwnerUid = 4242;

class VolumeOperationsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root (loop devices, mounts)";
        }
        volumes = volumesDirectory();
        fs::create_directories(volumes);
        ASSERT_TRUE(platform::runProgram("/usr/bin/mount",
                                         {"-t", "tmpfs", "-o", "size=256m,mode=0755", "tmpfs", volumes})
                        .succeeded());
        volumeFile = volumes + "/VaultexVolume" + std::to_string(kSlot);
        std::ofstream(volumeFile).close();
        fs::resize_file(volumeFile, 64u << 20);
        driver.slots[kSlot] = {'K', "", VolumeOwner{kOwnerUid, kOwnerUid}};

        samba = environment.root() + "/samba";
        fs::create_directories(samba + "/usershares");
        ::chmod((samba + "/usershares").c_str(), 01770);
        std::ofstream(samba + "/smb.conf") << "[global]\n"
                                           << "usershare path = " << samba << "/usershares\n"
                                           << "usershare max shares = 10\n"
                                           << "usershare owner only = no\n"
                                           << "usershare allow guests = no\n";
        ::setenv("VAULTEX_SAMBA_CONF", (samba + "/smb.conf").c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("VAULTEX_SAMBA_CONF");
        if (volumes.empty()) {
            return;
        }
        // Whatever a failed step left behind: mounts below the mount root, loop devices of
        // the volume file, then the volume folder itself.
        for (const auto& entry : platform::mountTable()) {
            if (entry.mountPoint.rfind(mountRoot() + "/", 0) == 0) {
                (void)platform::unmount(entry.mountPoint, true);
            }
        }
        for (const auto& loop : platform::loopsFor(volumeFile)) {
            (void)platform::detachLoop(loop);
        }
        for (const auto& loop : extraLoops) {
            (void)platform::detachLoop(loop);
        }
        (void)platform::unmount(volumes, true);
    }

    ServiceReply request(const std::optional<ServiceRequest>& request,
                         std::vector<ServiceReply>* progress = nullptr) {
        EXPECT_TRUE(request.has_value());
        EXPECT_TRUE(engine.sendRequest(*request));
        auto records = engine.collect(60000);
        EXPECT_FALSE(records.empty());
        if (records.empty()) {
            return {ServiceResult::UnknownRequest, 0};
        }
        if (progress != nullptr) {
            progress->assign(records.begin(), records.end() - 1);
        }
        return records.back();
    }

    test::PrivateEnvironment environment;
    test::FakeDriver driver;
    test::EngineSide engine;
    std::string volumes;
    std::string volumeFile;
    std::string samba;
    std::vector<std::string> extraLoops;
};

const ServiceReply kDone{ServiceResult::Success, -1};
// The letter is given, but no file system is mounted on it (a volume yet to be formatted).
const ServiceReply kRaw{ServiceResult::FileSystemNotMounted, -1};

// The service's note beside its replies: why this user's last request failed, or a letter's
// file system.
std::string note(const std::string& name) {
    std::ifstream in(notesDirectory() + "/" + name);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        text += line + "\n";
    }
    return text;
}

} // namespace

TEST_F(VolumeOperationsTest, LetterFormatShareAndDismountOfAVaultexVolume) {
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(engine.openCallback());

    // Announce and letter: a loop device on the volume file, reported to the driver. The
    // volume has no file system yet: the letter leads to the raw disk, and the answer says so.
    ASSERT_EQ(request(encodeAssignDriveLetter({volumeFile, "VaultexControl", 'K', true})), kRaw);
    EXPECT_NE(note("reason-0").find("No file system was found"), std::string::npos) << note("reason-0");
    auto loops = platform::loopsFor(volumeFile);
    ASSERT_EQ(loops.size(), 1u);
    EXPECT_EQ(driver.slots[kSlot].linkName, loops[0]);
    EXPECT_EQ(fs::read_symlink(lettersDirectory() + "/K").string(), loops[0]);
    EXPECT_TRUE(fs::is_directory(mountRoot() + "/K"));

    // Format: progress from 0 up to at most 80, then 100, then the final reply; the label
    // reads back and the volume is mounted with its root owned by the user who mounted it.
    std::vector<ServiceReply> progress;
    ASSERT_EQ(request(encodeFormatVolume({'K', "ext4", "VxLabel"}), &progress), kDone);
    ASSERT_GE(progress.size(), 2u);
    EXPECT_EQ(progress.front(), (ServiceReply{ServiceResult::Success, 0}));
    EXPECT_EQ(progress.back(), (ServiceReply{ServiceResult::Success, 100}));
    for (std::size_t i = 1; i + 1 < progress.size(); ++i) {
        EXPECT_LE(progress[i].progress, 80);
        EXPECT_GE(progress[i].progress, progress[i - 1].progress);
    }
    auto blkid = platform::runProgram("/usr/sbin/blkid", {"-p", "-s", "LABEL", "-o", "value", loops[0]});
    EXPECT_EQ(blkid.output, "VxLabel\n");
    EXPECT_EQ(note("fs-K"), "ext4\n");
    EXPECT_FALSE(fs::exists(notesDirectory() + "/reason-0"));
    auto mounted = platform::mountAt(mountRoot() + "/K");
    ASSERT_TRUE(mounted);
    EXPECT_EQ(mounted->source, loops[0]);
    struct stat root {};
    ASSERT_EQ(::stat((mountRoot() + "/K").c_str(), &root), 0);
    EXPECT_EQ(root.st_uid, kOwnerUid);

    // Share the volume read-only, read it back, delete it; a second delete fails.
    std::string share = "vx" + environment.tag();
    ASSERT_EQ(request(encodeManageShare({true, share, mountRoot() + "/K", "Vaultex K", true})), kDone);
    auto info = platform::userShareInfo(share, samba + "/smb.conf");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->path, fs::canonical(mountRoot() + "/K").string());
    EXPECT_EQ(info->comment, "Vaultex K");
    // Everyone (S-1-1-0), shown by name only when smbd runs.
    EXPECT_TRUE(info->acl.find("S-1-1-0:R") != std::string::npos ||
                info->acl.find("Everyone:R") != std::string::npos)
        << info->acl;
    ASSERT_EQ(request(encodeManageShare({false, share, "", "", false})), kDone);
    EXPECT_FALSE(platform::userShareInfo(share, samba + "/smb.conf"));
    EXPECT_EQ(request(encodeManageShare({false, share, "", "", false})).result, ServiceResult::ShareFailed);

    // A file open on the volume: the dismount cannot lock it (3) and the letter stays.
    {
        int fd = ::open((mountRoot() + "/K/open-file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(request(encodeDismountVolume({"\\\\.\\K:", 'K', false})).result,
                  ServiceResult::VolumeNotLocked);
        EXPECT_TRUE(platform::mountAt(mountRoot() + "/K"));
        EXPECT_TRUE(fs::is_symlink(lettersDirectory() + "/K"));
        // Forcibly it goes, open file or not.
        EXPECT_EQ(request(encodeDismountVolume({"\\\\.\\K:", 'K', true})), kDone);
        ::close(fd);
    }
    EXPECT_FALSE(platform::mountAt(mountRoot() + "/K"));
    EXPECT_FALSE(fs::exists(lettersDirectory() + "/K"));
    EXPECT_FALSE(fs::exists(mountRoot() + "/K"));
    for (int i = 0; i < 50 && !platform::loopsFor(volumeFile).empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100)); // lazy detach completes
    }
    EXPECT_TRUE(platform::loopsFor(volumeFile).empty());

    // Lettered again without announcing (the driver already knows the device): the loop
    // device comes back and the file system is mounted. Moving to L frees K.
    ASSERT_EQ(request(encodeAssignDriveLetter({"VaultexVolume3", "VaultexControl", 'K', false})), kDone);
    EXPECT_TRUE(platform::mountAt(mountRoot() + "/K"));
    driver.slots[kSlot].letter = 'L';
    ASSERT_EQ(request(encodeAssignDriveLetter({"\\Device\\VaultexVolume3", "VaultexControl", 'L', false})),
              kDone);
    EXPECT_FALSE(platform::mountAt(mountRoot() + "/K"));
    auto moved = platform::mountAt(mountRoot() + "/L");
    ASSERT_TRUE(moved);
    EXPECT_TRUE(fs::exists(mountRoot() + "/L/open-file")); // the data survived
    EXPECT_EQ(request(encodeDismountVolume({mountRoot() + "/L", 'L', false})), kDone);
}

TEST_F(VolumeOperationsTest, DevicesThatAreNotVaultexVolumesAreRefused) {
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(engine.openCallback());

    // A loop device of some other file looks like a volume but is none of ours.
    std::string other = environment.root() + "/other.img";
    std::ofstream(other).close();
    fs::resize_file(other, 16u << 20);
    std::error_code error;
    auto loop = platform::attachLoop(other, error);
    ASSERT_TRUE(loop) << error.message();
    extraLoops.push_back(*loop);
    EXPECT_EQ(request(encodeDismountVolume({*loop, 'K', true})).result, ServiceResult::VolumeNotOpened);
    EXPECT_EQ(platform::loopBackingFile(*loop), fs::canonical(other).string());

    // A link in the volume folder pointing elsewhere is no volume either.
    fs::remove(volumeFile);
    fs::create_symlink(other, volumeFile);
    EXPECT_EQ(request(encodeAssignDriveLetter({volumeFile, "VaultexControl", 'K', true})).result,
              ServiceResult::LetterNotAssigned);
    EXPECT_TRUE(platform::loopsFor(other) == std::vector<std::string>{*loop});
    // A letter link planted by hand to a foreign device cannot be formatted through.
    fs::create_directories(lettersDirectory());
    fs::create_symlink(*loop, lettersDirectory() + "/K");
    EXPECT_EQ(request(encodeFormatVolume({'K', "ext4", "x"})).result, ServiceResult::FormatFailed);
    EXPECT_TRUE(platform::probeFileSystem(*loop).type.empty());
}

TEST_F(VolumeOperationsTest, AnotherUsersVolumeIsRefusedToAMemberAndAllowedToItsOwner) {
    auto group = platform::vaultexGroupId();
    ASSERT_TRUE(group) << "the group vaultex must exist";
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());

    // The engine of a member of vaultex, running as `uid`, asks to letter the volume.
    auto askAs = [&](uid_t uid) {
        pid_t child = ::fork();
        if (child == 0) {
            gid_t groups[] = {*group};
            if (::setgroups(1, groups) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0) {
                ::_exit(90);
            }
            test::EngineSide member;
            if (!member.openCallback()) {
                ::_exit(91);
            }
            if (!member.sendRequest(*encodeAssignDriveLetter({volumeFile, "VaultexControl", 'K', true}))) {
                ::_exit(92);
            }
            auto records = member.collect(20000);
            ::_exit(records.size() == 1 ? static_cast<int>(records[0].result) : 93);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(askAs(kOwnerUid + 1), static_cast<int>(ServiceResult::LetterNotAssigned));
    EXPECT_TRUE(platform::loopsFor(volumeFile).empty());
    EXPECT_EQ(askAs(kOwnerUid), static_cast<int>(ServiceResult::FileSystemNotMounted));
    EXPECT_EQ(platform::loopsFor(volumeFile).size(), 1u);
}

TEST_F(VolumeOperationsTest, FuseFileSystemsAreMountedForTheUserWhoMountedTheVolume) {
    test::RunningService service(driver);
    ASSERT_TRUE(service.start());
    ASSERT_TRUE(engine.openCallback());
    ASSERT_EQ(request(encodeAssignDriveLetter({volumeFile, "VaultexControl", 'K', true})), kRaw);

    struct Case {
        const char* fileSystem;
        platform::FileSystemKind kind;
        const char* probedType;
    };
    const Case cases[] = {
        {"NTFS", platform::FileSystemKind::Ntfs, "ntfs"},
        {"FAT32", platform::FileSystemKind::Fat32, "vfat"},
    };
    for (const auto& c : cases) {
        if (!platform::canMakeFileSystem(c.kind)) {
            continue;
        }
        std::vector<ServiceReply> progress;
        ASSERT_EQ(request(encodeFormatVolume({'K', c.fileSystem, "VXFUSE"}), &progress), kDone)
            << c.fileSystem;
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), (ServiceReply{ServiceResult::Success, 100})) << c.fileSystem;
        auto loop = platform::loopsFor(volumeFile).at(0);
        auto probe = platform::probeFileSystem(loop);
        EXPECT_EQ(probe.type, c.probedType) << c.fileSystem;
        EXPECT_EQ(probe.label, "VXFUSE") << c.fileSystem;
        EXPECT_EQ(note("fs-K"), std::string(c.fileSystem) + "\n");
        ASSERT_TRUE(platform::mountAt(mountRoot() + "/K")) << c.fileSystem;
        struct stat root {};
        ASSERT_EQ(::stat((mountRoot() + "/K").c_str(), &root), 0);
        EXPECT_EQ(root.st_uid, kOwnerUid) << c.fileSystem;
        std::ofstream(mountRoot() + "/K/written.txt") << "data\n";
        EXPECT_TRUE(fs::exists(mountRoot() + "/K/written.txt")) << c.fileSystem;
    }
    // A format that the making tool refuses (FAT labels hold 11 characters) still reports
    // 100 before its failure, and the tool's own words are noted for the user.
    if (platform::canMakeFileSystem(platform::FileSystemKind::Fat32)) {
        std::vector<ServiceReply> progress;
        EXPECT_EQ(request(encodeFormatVolume({'K', "FAT32", "A LABEL TOO LONG FOR FAT"}), &progress),
                  (ServiceReply{ServiceResult::FormatFailed, -1}));
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), (ServiceReply{ServiceResult::Success, 100}));
        EXPECT_NE(note("reason-0").find("Label can be no longer than 11 characters"), std::string::npos)
            << note("reason-0");
    }
    EXPECT_EQ(request(encodeDismountVolume({"\\\\.\\K:", 'K', false})), kDone);
    EXPECT_FALSE(fs::exists(notesDirectory() + "/fs-K"));
}
