/*
 * Checks how combinePasswordWithKeyfile mixes a password with a keyfile's content, against results
 * the tests work out themselves. The keyfile is cut into 32-byte chunks, each zero-padded and
 * hashed with SHA-256, and the digests are XORed together. The password, repeated over the 32
 * bytes, is XORed in, and a byte that comes out zero becomes 'A'. The fixture writes real files
 * into a temporary folder; the last test covers the cases without a usable file.
 */
#include "app/container/KeyfilePassword.h"

#include "common/crypto/Sha256.h"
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

class KeyfilePasswordTest : public ::testing::Test {
protected:
    // Each call overwrites the same "key" file, so a test has one keyfile at a time. The stream is
    // a temporary that closes at the end of its statement, so the bytes are written out before the
    // path is returned.
    std::string keyfile(const std::vector<std::uint8_t>& content) {
        const auto path = (m_dir / "key").string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()),
                   static_cast<std::streamsize>(content.size()));
        return path;
    }

    // Must stay declared before m_dir, whose initialiser reads it: members are initialised in
    // declaration order.
    vx::testing::TempFolder m_folder{"vx-keyfile"};
    std::filesystem::path m_dir = m_folder.path();
};

// The chunk may hold at most 32 bytes; a longer one would be copied past the end of the array.
std::array<std::uint8_t, 32> digestOfPadded(const std::vector<std::uint8_t>& chunk) {
    std::array<std::uint8_t, 32> padded{};
    std::copy(chunk.begin(), chunk.end(), padded.begin());
    return crypto::sha256(padded);
}

TEST_F(KeyfilePasswordTest, EmptyKeyfileLeavesOnlyThePassword) {
    SecureBuffer result;
    ASSERT_EQ(combinePasswordWithKeyfile("", keyfile({}), result), KeyfileStatus::Applied);
    EXPECT_EQ(result.view(), std::string(32, 'A'));

    // No chunks means nothing but zeros to XOR with, so the password shows through, repeated 16
    // times. The buffer still holds the previous result, which this call has to replace.
    ASSERT_EQ(combinePasswordWithKeyfile("ab", keyfile({}), result), KeyfileStatus::Applied);
    std::string expected;
    for (int i = 0; i < 16; ++i) {
        expected += "ab";
    }
    EXPECT_EQ(result.view(), expected);
}

TEST_F(KeyfilePasswordTest, ThirtyThreeBytesGiveTwoDigests) {
    std::vector<std::uint8_t> content(33);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    const auto first = digestOfPadded({content.begin(), content.begin() + 32});
    // The 33rd byte, 0xC0, is a chunk of its own and is hashed with 31 zero bytes after it.
    const auto second = digestOfPadded({content.back()});
    const std::string password = "pw1";
    std::string expected(32, '\0');
    for (std::size_t i = 0; i < 32; ++i) {
        auto b = static_cast<std::uint8_t>(first[i] ^ second[i] ^ static_cast<std::uint8_t>(password[i % 3]));
        expected[i] = b == 0 ? 'A' : static_cast<char>(b);
    }
    SecureBuffer result;
    ASSERT_EQ(combinePasswordWithKeyfile(password, keyfile(content), result), KeyfileStatus::Applied);
    EXPECT_EQ(result.view(), expected);
}

TEST_F(KeyfilePasswordTest, ZeroBytesBecomeA) {
    // The password equals the keyfile's digest, so every byte XORs to zero.
    const auto digest = digestOfPadded({'k'});
    const std::string password(digest.begin(), digest.end());
    SecureBuffer result;
    ASSERT_EQ(combinePasswordWithKeyfile(password, keyfile({'k'}), result), KeyfileStatus::Applied);
    EXPECT_EQ(result.view(), std::string(32, 'A'));
}

TEST_F(KeyfilePasswordTest, LargeFileIsFoldedChunkByChunk) {
    // 5000 bytes: the reader's buffer boundaries must not change the chunking.
    std::vector<std::uint8_t> content(5000);
    for (std::size_t i = 0; i < content.size(); ++i) {
        content[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    std::array<std::uint8_t, 32> acc{};
    for (std::size_t at = 0; at < content.size(); at += 32) {
        // 5000 is 156 * 32 + 8, so the last pass starts at 4992 and takes only 8 bytes.
        const std::size_t n = std::min<std::size_t>(32, content.size() - at);
        const auto d = digestOfPadded({content.begin() + static_cast<std::ptrdiff_t>(at),
                                       content.begin() + static_cast<std::ptrdiff_t>(at + n)});
        for (std::size_t i = 0; i < 32; ++i) {
            acc[i] ^= d[i];
        }
    }
    std::string expected(32, '\0');
    for (std::size_t i = 0; i < 32; ++i) {
        expected[i] = acc[i] == 0 ? 'A' : static_cast<char>(acc[i]);
    }
    SecureBuffer result;
    ASSERT_EQ(combinePasswordWithKeyfile("", keyfile(content), result), KeyfileStatus::Applied);
    EXPECT_EQ(result.view(), expected);
}

TEST_F(KeyfilePasswordTest, WithoutAUsableKeyfileThePasswordStaysAsEnteredAndTheStatusSaysWhy) {
    SecureBuffer result;
    EXPECT_EQ(combinePasswordWithKeyfile("secret", "", result), KeyfileStatus::NotGiven);
    EXPECT_EQ(result.view(), "secret");
    EXPECT_EQ(combinePasswordWithKeyfile("secret", (m_dir / "absent").string(), result),
              KeyfileStatus::Missing);
    EXPECT_EQ(result.view(), "secret");
    // A folder exists but cannot be read as a file, so it must be told apart from a missing path.
    EXPECT_EQ(combinePasswordWithKeyfile("secret", m_dir.string(), result), KeyfileStatus::Unreadable);
    EXPECT_EQ(result.view(), "secret");
}

} // namespace
} // namespace vx::gui
