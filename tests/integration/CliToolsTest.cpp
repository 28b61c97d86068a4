// vaultex-cli's security tool commands as a user runs them: real processes, real files.
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using vx::testing::readText;
using vx::testing::writeText;

// Each test gets its own folder, and commands run with it as their working directory, so they can
// use bare file names.
class CliToolsTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return m_dir + "/" + name; }

    // Runs vaultex-cli with a shell command line tail (redirections allowed); its exit code.
    int cli(const std::string& arguments) const {
        // Standard error is appended to one log, which gathers the messages of all commands in a
        // test and also counts as a file in the folder. The single quotes keep spaces in paths
        // intact.
        const std::string line = std::string("cd '") + m_dir + "' && '" VX_CLI_PATH "' " + arguments +
                                 " 2>>'" + m_dir + "/stderr.log'";
        const int status = std::system(line.c_str());
        // -1 matches no expected exit code, so a shell that ended abnormally fails the comparison.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    vx::testing::TempFolder m_folder{"vx-cli-tools"};
    // Initialised from m_folder, so it must stay declared after it.
    std::string m_dir = m_folder.path();
};

TEST_F(CliToolsTest, FileEncryptionRoundTripAndRefusals) {
    std::string data;
    // Grows to at least 1,052,576 bytes, a little over 1 MiB, so the data does not end on a MiB
    // boundary; the changing numbers make misplaced blocks show up in the comparison.
    for (int i = 0; data.size() < 1048576 + 4000; ++i) {
        data += "line " + std::to_string(i * 7919) + " of the document\n";
    }
    writeText(path("doc"), data);
    writeText(path("pw"), "correct horse\n");
    writeText(path("bad"), "wrong horse\n");

    ASSERT_EQ(cli("encrypt-file doc doc.vxe --password-file pw"), 0);
    EXPECT_NE(readText(path("doc.vxe")), data);
    ASSERT_EQ(cli("decrypt-file doc.vxe doc.out --password-file pw"), 0);
    EXPECT_EQ(readText(path("doc.out")), data);

    // A wrong password has its own exit code, 3, and must not leave even a partial output file.
    EXPECT_EQ(cli("decrypt-file doc.vxe other --password-file bad"), 3);
    EXPECT_FALSE(fs::exists(path("other")));
    EXPECT_EQ(cli("decrypt-file doc.vxe doc.out --password-file pw"), 2) << "existing output needs --force";
    EXPECT_EQ(cli("decrypt-file doc.vxe doc.out --password-file pw --force"), 0);
    EXPECT_EQ(cli("encrypt-file missing x --password-file pw"), 1);
    EXPECT_NE(readText(path("stderr.log")).find("Can not read file"), std::string::npos);
    // Nothing but the files named above: no unfinished outputs left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 6);
}

TEST_F(CliToolsTest, TextMessagesRoundTripThroughPipes) {
    writeText(path("message.txt"), "Meet at nine.\nBring the key.");
    writeText(path("pw"), "sesame\n");
    ASSERT_EQ(cli("text-encrypt --password-file pw < message.txt > sealed"), 0);
    const std::string sealed = readText(path("sealed"));
    // rfind with position 0 can match only at the very start, so this checks that nothing precedes
    // the marker.
    EXPECT_EQ(sealed.rfind("-----BEGIN MESSAGE-----\r\n", 0), 0u);
    EXPECT_NE(sealed.find("\r\n----- END MESSAGE -----\r\n"), std::string::npos);

    // The sealed block is wrapped in ordinary mail text, which decryption must skip on both sides.
    writeText(path("mail"), "From: a friend\n\n" + sealed + "\n-- \nsignature\n");
    ASSERT_EQ(cli("text-decrypt --password-file pw < mail > opened"), 0);
    // The message went in without a final newline and comes out with one, whereas "hello\n" below
    // does not gain a second.
    EXPECT_EQ(readText(path("opened")), "Meet at nine.\nBring the key.\n");

    // --password-stdin: the first line is the password (here empty: the default), the text follows.
    writeText(path("input"), "\nhello\n");
    ASSERT_EQ(cli("text-encrypt --password-stdin < input > sealed2"), 0);
    writeText(path("empty"), "\n");
    ASSERT_EQ(cli("text-decrypt --password-file empty < sealed2 > opened2"), 0);
    EXPECT_EQ(readText(path("opened2")), "hello\n");
}

TEST_F(CliToolsTest, PasswordGenerator) {
    ASSERT_EQ(cli("passgen --groups numbers --length 12 --count 3 > out"), 0);
    const std::string out = readText(path("out"));
    // Three lines of 12 digits plus a newline make 39 characters, with newlines at indices 12, 25
    // and 38.
    ASSERT_EQ(out.size(), 3u * 13u);
    for (std::size_t i = 0; i < out.size(); ++i) {
        EXPECT_TRUE(i % 13 == 12 ? out[i] == '\n' : (out[i] >= '0' && out[i] <= '9')) << out;
    }
    EXPECT_EQ(cli("passgen --length 0"), 2);
    EXPECT_EQ(cli("passgen --groups emoji"), 2);
}

TEST_F(CliToolsTest, WipeAsksFirstAndNeverFollowsLinksOut) {
    fs::create_directories(path("tree/sub"));
    fs::create_directories(path("outside"));
    writeText(path("tree/sub/secret"), std::string(300000, 's'));
    writeText(path("outside/keep"), "precious");
    // One link leads to a file and one to a folder, both outside the tree, so following either
    // kind would damage outside/keep.
    fs::create_symlink(path("outside/keep"), path("tree/sub/link"));
    fs::create_symlink(path("outside"), path("tree/dirlink"));

    EXPECT_EQ(cli("wipe tree < /dev/null"), 2) << "no terminal and no --yes: refuse";
    EXPECT_TRUE(fs::exists(path("tree/sub/secret")));
    EXPECT_EQ(cli("wipe tree/nothing-here --yes"), 2);

    ASSERT_EQ(cli("wipe tree --yes < /dev/null"), 0);
    EXPECT_FALSE(fs::exists(path("tree")));
    EXPECT_EQ(readText(path("outside/keep")), "precious");
}

TEST_F(CliToolsTest, HeaderBackupAndRestore) {
    std::string container(1048576, '\0');
    for (std::size_t i = 0; i < container.size(); ++i) {
        // Neighbouring bytes differ (7, 38, 69, ...), so a header restored at a shifted offset
        // would not compare equal.
        container[i] = static_cast<char>(i * 31 + 7);
    }
    writeText(path("box.vxc"), container);
    ASSERT_EQ(cli("header-backup box.vxc box.hdr"), 0);
    EXPECT_EQ(fs::file_size(path("box.hdr")), 512u);
    EXPECT_EQ(cli("header-backup box.vxc box.hdr"), 2) << "existing backup needs --force";

    std::string damaged = container;
    // Damage is done on both sides of the 512-byte boundary: the restore must repair the header
    // and leave the changed byte at 700000 as it is.
    damaged.replace(0, 512, std::string(512, 'x'));
    damaged[700000] = 'y';
    writeText(path("box.vxc"), damaged);

    { // Mounted: the driver's lock makes the restore refuse.
        const int fd = ::open(path("box.vxc").c_str(), O_RDWR);
        // Zero-initialising matters: a length of 0 locks through to the end of the file, and open
        // file description locks require l_pid to be 0.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        EXPECT_EQ(cli("header-restore box.vxc box.hdr --yes"), 5);
        ::close(fd);
    }
    // Runs after the descriptor is closed and the lock gone, so exit code 2 comes from the missing
    // confirmation and not from the lock's 5.
    EXPECT_EQ(cli("header-restore box.vxc box.hdr < /dev/null"), 2) << "no terminal and no --yes: refuse";
    ASSERT_EQ(cli("header-restore box.vxc box.hdr --yes"), 0);
    const std::string restored = readText(path("box.vxc"));
    EXPECT_EQ(restored.substr(0, 512), container.substr(0, 512));
    EXPECT_EQ(restored.substr(512), damaged.substr(512));
}

} // namespace
