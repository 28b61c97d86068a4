// Vaultex end to end: vaultex-cli against a private driver daemon and helper service.
// Containers are created, mounted, written, unmounted and read back through real loop
// devices and file systems.
#include "app/container/ContainerHeader.h"
#include "app/external/MountEngine.h"
#include "common/CipherId.h"
#include "platform/system/VolumeTools.h"
#include "tests/integration/EngineFixture.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vx::testing {
namespace {

// Runs the command-line tool as a user would and judges it by its exit code, its text and the
// files under a letter's mount point. The fixture starts private daemons for each test and owns
// the directory with the containers; small helpers build the command lines and pass the password
// through standard input. Many tests write through a mounted file system, unmount, and mount
// again, so that what they read back has passed through the container file. Two tests also call
// the engine inside this process, after applyEnvironment.
const std::string kPassword = "correct horse battery";

// The tests pin these exit codes of the tool: 0 done, 1 a file too short or a disk without a
// mountable file system, 2 an unreadable keyfile or a hidden password already taken, 3 a password
// that does not open the container, 4 a daemon that is not running, 5 a container, letter or disk
// in use.
class EngineCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_fx.start()) << m_fx.log(); }
    void TearDown() override {
        if (HasFailure()) {
            std::fprintf(stderr, "%s\n", m_fx.log().c_str());
        }
    }

    // Creates a container file with the CLI (password from standard input).
    void create(const std::string& name, const std::string& options,
                const std::string& password = kPassword) {
        auto r = m_fx.cli("create " + m_fx.path(name) + " --password-stdin " + options, password + "\n");
        // A failed ASSERT returns from this helper only; the calling test goes on to its next
        // step.
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Hands the result back unchecked, unlike create and unmount, because many tests expect the
    // mount to be refused.
    CliResult mount(const std::string& name, const std::string& options,
                    const std::string& password = kPassword) {
        return m_fx.cli("mount " + m_fx.path(name) + " --password-stdin " + options, password + "\n");
    }
    void unmount(char letter) {
        auto r = m_fx.cli("unmount " + std::string(1, letter));
        ASSERT_EQ(r.exitCode, 0) << r.output;
    }
    // Only builds the path. After an unmount the same path must no longer exist, which the tests
    // use to see that the disk is gone.
    std::string fileOn(char letter, const std::string& name) const {
        return m_fx.mountPoint(letter) + "/" + name;
    }

    EngineFixture m_fx;
};

TEST_F(EngineCli, AesContainerKeepsItsFilesAcrossUnmountAndMount) {
    auto made = m_fx.cli("create " + m_fx.path("box.vxc") + " --password-stdin --size 32 --label DATA",
                         kPassword + "\n");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // The service's format progress reaches the end of the bar.
    EXPECT_NE(made.output.find("Formatting"), std::string::npos) << made.output;
    EXPECT_NE(made.output.find("100%"), std::string::npos) << made.output;
    // The size option counts the data area alone: 512 bytes of header and 32 MiB give 33554944
    // bytes.
    EXPECT_EQ(std::filesystem::file_size(m_fx.path("box.vxc")), 512u + 32u * 1048576u);

    auto r = mount("box.vxc", "--letter K");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_EQ(m_fx.shell("dd if=/dev/urandom of=" + fileOn('K', "random") +
                         " bs=1M count=4 status=none && "
                         "mkdir " +
                         fileOn('K', "dir") + " && echo hello > " + fileOn('K', "dir/hello") + " && sync")
                  .exitCode,
              0);
    // The cd makes sha256sum print relative names. The second mount is at another letter, where
    // full paths would make the texts differ although the files are equal.
    const std::string before =
        m_fx.shell("cd " + m_fx.mountPoint('K') + " && sha256sum random dir/hello").output;
    auto list = m_fx.cli("list");
    EXPECT_NE(list.output.find("K:"), std::string::npos) << list.output;
    // No cipher was named at creation, so this also pins the default.
    EXPECT_NE(list.output.find("AES (Rijndael)"), std::string::npos) << list.output;
    unmount('K');
    EXPECT_FALSE(std::filesystem::exists(fileOn('K', "random")));

    // The plaintext never reaches the container file.
    EXPECT_NE(m_fx.shell("grep -c hello " + m_fx.path("box.vxc")).exitCode, 0);

    // Another letter than before: the container is not bound to the one it was first mounted at.
    r = mount("box.vxc", "--letter M");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(m_fx.shell("cd " + m_fx.mountPoint('M') + " && sha256sum random dir/hello").output, before);
    // findmnt names the device behind the mount point, and blkid reads the label from that device.
    EXPECT_NE(m_fx.shell("blkid -o value -s LABEL $(findmnt -n -o SOURCE " + m_fx.mountPoint('M') + ")")
                  .output.find("DATA"),
              std::string::npos);
    unmount('M');
}

TEST_F(EngineCli, HiddenSubcontainerHasItsOwnPasswordAndData) {
    create("outer.vxc", "--size 24");
    create("outer.vxc", "--hidden --size 16 --no-fill", "hidden secret words");
    // The file grows by the hidden data area alone, 24 + 16 = 40 MiB, and still has a single block
    // of 512 bytes in front, so both slots share it: 41943552 bytes.
    EXPECT_EQ(std::filesystem::file_size(m_fx.path("outer.vxc")), 512u + 40u * 1048576u);
    auto info = m_fx.cli("info " + m_fx.path("outer.vxc") + " --password-stdin", "hidden secret words\n");
    // No option names the slot; the password alone selects it.
    EXPECT_NE(info.output.find("Slot:           1"), std::string::npos) << info.output;

    // Each opens with its own password and holds its own files.
    ASSERT_EQ(mount("outer.vxc", "--letter O").exitCode, 0);
    m_fx.writeText(fileOn('O', "who"), "outer");
    unmount('O');
    auto r = mount("outer.vxc", "--letter H", "hidden secret words");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("hidden subcontainer"), std::string::npos) << r.output;
    // Only the outer file system has this file so far. The hidden one then gets the same name with
    // another text, so a mix-up of the two areas would show in the reads below.
    EXPECT_FALSE(std::filesystem::exists(fileOn('H', "who")));
    m_fx.writeText(fileOn('H', "who"), "hidden");
    unmount('H');

    // Both at once and both read-write: each has its own data area, and writing to one
    // leaves the other's files as they were.
    ASSERT_EQ(mount("outer.vxc", "--letter O").exitCode, 0);
    r = mount("outer.vxc", "--letter H", "hidden secret words");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(m_fx.readText(fileOn('O', "who")), "outer");
    EXPECT_EQ(m_fx.readText(fileOn('H', "who")), "hidden");
    const std::string outerBulk = fileOn('O', "bulk");
    const std::string hiddenBulk = fileOn('H', "bulk");
    ASSERT_EQ(m_fx.shell("head -c 3000000 /dev/urandom > " + outerBulk +
                         " && head -c 3000000 /dev/urandom > " + hiddenBulk + " && sync")
                  .exitCode,
              0);
    // Taken while both are mounted and compared after both were unmounted and mounted again, so
    // the later reads come from the container and not from cached pages.
    const std::string outerDigest = m_fx.digest(outerBulk);
    const std::string hiddenDigest = m_fx.digest(hiddenBulk);
    // The same slot is not mounted read-write twice.
    r = mount("outer.vxc", "--letter Q", "hidden secret words");
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("already used"), std::string::npos) << r.output;
    r = m_fx.cli("unmount --all");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(m_fx.cli("list").output.find("No Vaultex disks"), std::string::npos);
    ASSERT_EQ(mount("outer.vxc", "--letter O").exitCode, 0);
    ASSERT_EQ(mount("outer.vxc", "--letter H --read-only", "hidden secret words").exitCode, 0);
    EXPECT_EQ(m_fx.digest(outerBulk), outerDigest);
    EXPECT_EQ(m_fx.digest(hiddenBulk), hiddenDigest);
    EXPECT_EQ(m_fx.readText(fileOn('O', "who")), "outer");
    EXPECT_EQ(m_fx.readText(fileOn('H', "who")), "hidden");
    ASSERT_EQ(m_fx.cli("unmount --all").exitCode, 0);

    // The hidden password is refused for a second subcontainer.
    r = m_fx.cli("create " + m_fx.path("outer.vxc") + " --hidden --size 4 --password-stdin",
                 "hidden secret words\n");
    // Code 2 here and 5 above, though both texts say "already used": here the password is taken,
    // there the slot. Since a password selects its slot, two slots cannot share one.
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("already used"), std::string::npos) << r.output;
}

TEST_F(EngineCli, EveryCipherMountsAndRoundTrips) {
    // Each round uses the same letter, so the disk must be unmounted before the next cipher has
    // its turn.
    for (const char* cipher : {"aes", "blowfish256", "blowfish448", "twofish", "cast", "none"}) {
        SCOPED_TRACE(cipher);
        const std::string name = std::string(cipher) + ".vxc";
        // Without a cipher there is no password: the container opens with an empty one.
        const std::string password = std::string(cipher) == "none" ? "" : kPassword;
        create(name, std::string("--size 16 --no-fill --cipher ") + cipher, password);
        auto r = mount(name, "--letter C", password);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        m_fx.writeText(fileOn('C', "text"), std::string("written under ") + cipher);
        unmount('C');
        // The second mount makes the read come from the container; within the first one the page
        // cache could answer it.
        r = mount(name, "--letter C", password);
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(m_fx.readText(fileOn('C', "text")), std::string("written under ") + cipher);
        // Given a letter, info describes the mounted disk; the hidden subcontainer test gives it a
        // container path and a password instead.
        auto info = m_fx.cli("info C");
        EXPECT_EQ(info.exitCode, 0) << info.output;
        unmount('C');
    }
}

TEST_F(EngineCli, KeyfileIsRequiredToMount) {
    m_fx.writeText(m_fx.path("key.bin"), std::string(100, 'k') + "the key file");
    create("keyed.vxc", "--size 16 --no-fill --keyfile " + m_fx.path("key.bin"));
    // The password is right, but without the keyfile the answer is the same code as for a wrong
    // password. A keyfile that does not exist is told apart by code 2.
    auto r = mount("keyed.vxc", "--letter Q");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    r = mount("keyed.vxc", "--letter Q --keyfile " + m_fx.path("missing.bin"));
    EXPECT_EQ(r.exitCode, 2) << r.output;
    r = mount("keyed.vxc", "--letter Q --keyfile " + m_fx.path("key.bin"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
    unmount('Q');
}

TEST_F(EngineCli, ReadOnlyMountRefusesWrites) {
    create("ro.vxc", "--size 16 --no-fill");
    ASSERT_EQ(mount("ro.vxc", "--letter R").exitCode, 0);
    m_fx.writeText(fileOn('R', "kept"), "kept");
    unmount('R');
    // The digest covers the whole container, header included. Mounting a file system read-write
    // usually updates its metadata, so equal digests show more than that the user's files were
    // left alone.
    const std::string digest = m_fx.digest(m_fx.path("ro.vxc"));
    auto r = mount("ro.vxc", "--letter R --read-only");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(m_fx.readText(fileOn('R', "kept")), "kept");
    EXPECT_NE(m_fx.shell("echo x > " + fileOn('R', "new")).exitCode, 0);
    EXPECT_NE(m_fx.cli("list").output.find("ro"), std::string::npos);
    unmount('R');
    EXPECT_EQ(m_fx.digest(m_fx.path("ro.vxc")), digest);
}

TEST_F(EngineCli, RamDiskHoldsFilesUntilUnmounted) {
    // A RAM disk takes no container path and no password, and its files end with the unmount.
    auto r = m_fx.cli("ram --size 32 --letter Z");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    m_fx.writeText(fileOn('Z', "scratch"), "in memory");
    EXPECT_EQ(m_fx.readText(fileOn('Z', "scratch")), "in memory");
    auto list = m_fx.cli("list");
    EXPECT_NE(list.output.find("RAM"), std::string::npos) << list.output;
    unmount('Z');
    EXPECT_FALSE(std::filesystem::exists(fileOn('Z', "scratch")));
}

TEST_F(EngineCli, ReencryptionMovesTheDataAreaToAnotherCipher) {
    create("re.vxc", "--size 16 --no-fill");
    ASSERT_EQ(mount("re.vxc", "--letter C").exitCode, 0);
    m_fx.writeText(fileOn('C', "text"), "survives a change of cipher");
    unmount('C');

    // What the properties dialog does: the data area chunk by chunk through the driver's
    // re-encryption requests, then the slot with the new cipher.
    m_fx.applyEnvironment();
    // Fetched after applyEnvironment, so that the engine in this process uses the fixture's
    // settings.
    engine::IDriveControl& control = *engine::getToralDriveControl();
    const std::string path = m_fx.path("re.vxc");
    gui::ContainerHeader header(control);
    ASSERT_TRUE(header.openAnySlot(path, kPassword));
    std::array<std::uint8_t, kKeyMaterialSize> key{};
    std::copy(header.key().begin(), header.key().end(), key.begin());
    // Old and new password and key are the same, so the cipher is the one thing that changes.
    ASSERT_TRUE(control.beginReencryption(CIPHER_AES256, CIPHER_TWOFISH256, kPassword, kPassword, key, key))
        << engine::getErrorDescription(engine::getLastError());
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<std::uint8_t> chunk(1048576);
    // at counts from the start of the data area, and the file position adds dataOffset to it. The
    // second round passes 1048576 to reencryptBuffer but seeks to dataOffset + 1048576. 16 MiB
    // make 16 full chunks; the loop has no handling for a shorter last one.
    for (std::uint64_t at = 0; at < header.dataSize(); at += chunk.size()) {
        file.seekg(static_cast<std::streamoff>(header.dataOffset() + at));
        file.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        ASSERT_TRUE(control.reencryptBuffer(chunk.data(), chunk.size(), at));
        // Reading moved the position past the chunk, so it must be set back to overwrite the same
        // bytes. A file stream also needs a seek between reading and writing.
        file.seekp(static_cast<std::streamoff>(header.dataOffset() + at));
        file.write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    }
    // Closing flushes what the stream still buffers, before the header is saved and the container
    // is mounted by other means.
    file.close();
    control.endReencryption();
    header.setCipherId(CIPHER_TWOFISH256);
    // Saved last, once the whole data area is converted. With Twofish named in the slot and AES
    // data behind it, a mount would decrypt to garbage.
    ASSERT_TRUE(header.saveSlotToFile(path, kPassword));

    ASSERT_EQ(mount("re.vxc", "--letter C").exitCode, 0);
    EXPECT_EQ(m_fx.readText(fileOn('C', "text")), "survives a change of cipher");
    EXPECT_NE(m_fx.cli("list").output.find("Twofish 256"), std::string::npos);
    unmount('C');
}

TEST_F(EngineCli, DiskStateAndSharesThroughTheEngine) {
    create("shared.vxc", "--size 16 --no-fill");
    ASSERT_EQ(mount("shared.vxc", "--letter S --read-only").exitCode, 0);
    m_fx.applyEnvironment();
    engine::IDriveControl& control = *engine::getToralDriveControl();

    engine::IVirtualDisk* disk = control.getDisk('S');
    ASSERT_NE(disk, nullptr) << engine::getErrorDescription(engine::getLastError());
    EXPECT_EQ(disk->getName(), "S:");
    EXPECT_EQ(disk->getKind(), engine::kDiskKindFile);
    EXPECT_EQ(disk->getSize(), 16u * 1048576u);
    EXPECT_EQ(disk->getAlgorithm(), CIPHER_AES256);
    EXPECT_TRUE(disk->isReadOnly());
    EXPECT_TRUE(disk->isMediaPresent());
    // The engine reports the resolved path, so links in the test directory's path must be resolved
    // before comparing.
    EXPECT_EQ(disk->getContainerPath(), std::filesystem::canonical(m_fx.path("shared.vxc")).string());
    EXPECT_EQ(disk->getMountPoint(), m_fx.mountPoint('S'));
    EXPECT_EQ(control.getDisk('T'), nullptr);
    // Read directly after the failed lookup, before another engine call can replace the error.
    EXPECT_EQ(engine::getLastError(), engine::kErrorDiskNotFound);

    ASSERT_TRUE(control.shareDisk('S', "VX_SHARED", "Vaultex test share", true))
        << engine::getErrorDescription(engine::getLastError());
    // Looked up with the platform's share tools and the fixture's own smb.conf, not through the
    // engine, so the check does not depend on what the engine believes.
    auto share = platform::userShareInfo("VX_SHARED", m_fx.path("smb.conf"));
    ASSERT_TRUE(share);
    EXPECT_EQ(share->path, m_fx.mountPoint('S'));
    // In Samba's user share notation R is the right to read only.
    EXPECT_NE(share->acl.find("R"), std::string::npos) << share->acl;
    EXPECT_TRUE(control.unshareDisk("VX_SHARED"));
    EXPECT_FALSE(platform::userShareInfo("VX_SHARED", m_fx.path("smb.conf")));
    unmount('S');
}

// A disk whose file system cannot be mounted is no success: the container is unmounted again
// and the answer says why, unless the user asks for the raw disk.
TEST_F(EngineCli, ADiskWithoutAFileSystemMountsOnlyWhenAskedForRaw) {
    create("blank.vxc", "--size 16 --no-fill --letter H");
    // Starting at block 1 spares the 512-byte header, so the password still opens the container.
    // The next 4096 blocks, 2 MiB of the encrypted area, become zero and decrypt to bytes without
    // a file system. Without notrunc, dd would cut the file off behind them.
    ASSERT_EQ(m_fx.shell("dd if=/dev/zero of=" + m_fx.path("blank.vxc") +
                         " bs=512 seek=1 count=4096 conv=notrunc status=none")
                  .exitCode,
              0);
    // No letter is given, so the one stored at creation, H, applies.
    auto r = mount("blank.vxc", "");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("file system could not be mounted"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("No file system was found"), std::string::npos) << r.output;
    // The failed mount must leave nothing behind, neither the mount point nor an entry in the
    // list.
    EXPECT_FALSE(std::filesystem::exists(m_fx.mountPoint('H')));
    EXPECT_EQ(m_fx.cli("list").output.find("H:"), std::string::npos);

    r = mount("blank.vxc", "--raw");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(m_fx.cli("list").output.find("H:"), std::string::npos);
    unmount('H');

    // A format that the making tool refuses says why, in the tool's words.
    r = m_fx.cli(
        "create " + m_fx.path("fat.vxc") +
            " --password-stdin --size 40 --no-fill --filesystem FAT32 --label 'A LABEL TOO LONG FOR FAT'",
        kPassword + "\n");
    // The label has 24 characters where FAT takes 11, so the tool that makes the file system
    // refuses it.
    EXPECT_NE(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("Label can be no longer than 11 characters"), std::string::npos) << r.output;
}

// A container without a cipher has no password: creation says so, and a mount with a
// password is told so rather than "wrong password".
TEST_F(EngineCli, AContainerWithoutACipherSaysItHasNoPassword) {
    auto r =
        m_fx.cli("create " + m_fx.path("plain.vxc") + " --password-stdin --size 16 --no-fill --cipher none",
                 kPassword + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("has no password"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("the password given is not used"), std::string::npos) << r.output;
    r = mount("plain.vxc", "");
    // The code is the same as for a wrong password, so only the text tells the two cases apart.
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("has no cipher and therefore no password"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("wrong password"), std::string::npos) << r.output;
    r = mount("plain.vxc", "--letter J", "");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    unmount('J');
}

TEST_F(EngineCli, BadInputGetsAClearMessageAndChangesNothing) {
    create("good.vxc", "--size 16 --no-fill --letter G");
    const std::string good = m_fx.path("good.vxc");
    const std::string digest = m_fx.digest(good);

    auto r = mount("good.vxc", "", "wrong password!");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    EXPECT_NE(r.output.find("wrong password"), std::string::npos) << r.output;

    // Overwrites four bytes at offset 20, inside the 512-byte header of a copy. The file keeps its
    // length, so the damage must be noticed from the content.
    ASSERT_EQ(m_fx.shell("cp " + good + " " + m_fx.path("damaged.vxc") + " && printf 'XXXX' | dd of=" +
                         m_fx.path("damaged.vxc") + " bs=1 seek=20 conv=notrunc status=none")
                  .exitCode,
              0);
    const std::string damaged = m_fx.digest(m_fx.path("damaged.vxc"));
    r = mount("damaged.vxc", "");
    EXPECT_EQ(r.exitCode, 3) << r.output;
    // A failed mount must not write to the container, not even to repair it.
    EXPECT_EQ(m_fx.digest(m_fx.path("damaged.vxc")), damaged);

    // 300 bytes cannot hold the header of 512, so the answer is about the file, code 1, and not
    // about the password.
    ASSERT_EQ(m_fx.shell("head -c 300 " + good + " > " + m_fx.path("short.vxc")).exitCode, 0);
    r = mount("short.vxc", "");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("shorter than 512 bytes"), std::string::npos) << r.output;

    r = mount("good.vxc", "--keyfile " + m_fx.path("nowhere.key"));
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("keyfile"), std::string::npos) << r.output;

    // Compared before the read-write mount that follows, since from then on the file may change
    // legitimately.
    EXPECT_EQ(m_fx.digest(good), digest);

    // In use: mounted read-write, it cannot be mounted read-write again.
    ASSERT_EQ(mount("good.vxc", "").exitCode, 0); // at its default letter G
    r = mount("good.vxc", "--letter P");
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("already used"), std::string::npos) << r.output;
    // Letter taken: another container asks for G.
    create("other.vxc", "--size 16 --no-fill");
    r = mount("other.vxc", "--letter G");
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_NE(r.output.find("letter"), std::string::npos) << r.output;
    // A disk in use is not unmounted without --force.
    const std::string busy = m_fx.mountPoint('G');
    // The working directory of the background process keeps the disk busy. exec makes the printed
    // pid that of sleep itself, and the redirection keeps it from holding the output open. The
    // half second gives the cd time to happen.
    auto holder = m_fx.shell("(cd " + busy + " && exec sleep 30) >/dev/null 2>&1 & echo $!; sleep 0.5");
    r = m_fx.cli("unmount G");
    EXPECT_EQ(r.exitCode, 5) << r.output;
    EXPECT_TRUE(std::filesystem::exists(m_fx.mountPoint('G')));
    // Forcibly, it goes while the file is still open.
    r = m_fx.cli("unmount G --force");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(std::filesystem::exists(m_fx.mountPoint('G')));
    // The output is the pid printed by the shell; the sleeping process outlives the forced unmount
    // and must be ended here.
    m_fx.shell("kill " + holder.output);

    // Daemons not running: a clear message, and no new file.
    const std::string afterUse = m_fx.digest(good);
    // The service is stopped first and the driver later, so that each failure can be seen by
    // itself: with the service gone the text names the service, and with both gone a mount names
    // the driver.
    m_fx.stopService();
    r = m_fx.cli("create " + m_fx.path("never.vxc") + " --size 16 --password-stdin", kPassword + "\n");
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_NE(r.output.find("service"), std::string::npos) << r.output;
    // The refusal must come before the container file is made, or an unusable file would stay
    // behind.
    EXPECT_FALSE(std::filesystem::exists(m_fx.path("never.vxc")));
    r = mount("good.vxc", "--letter G");
    EXPECT_EQ(r.exitCode, 4) << r.output;
    m_fx.stopDriver();
    r = mount("good.vxc", "--letter G");
    EXPECT_EQ(r.exitCode, 4) << r.output;
    EXPECT_NE(r.output.find("driver"), std::string::npos) << r.output;
    EXPECT_EQ(m_fx.digest(good), afterUse);
}

} // namespace
} // namespace vx::testing
