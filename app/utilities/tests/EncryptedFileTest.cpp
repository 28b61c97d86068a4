/*
 * Runs the file encryption tool against real files in a temporary folder and checks contents,
 * messages and what is left on disk. A fixture holds the configuration and the folder, and wraps
 * encryption and decryption with a progress that does not cancel. A separate decoder takes sealed
 * files apart by the layout, so a mistake made alike by the tool's writer and reader still shows
 * up. The last part drops files altogether and drives the stream function with a synthetic source
 * and sink, to pass the 4 GiB mark.
 */
#include "app/utilities/EncryptedFile.h"

#include "common/ByteOrder.h"
#include "common/crypto/BlockCipher.h"
#include "common/crypto/VolumeCrypto.h"
#include "platform/testing/BytePatterns.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <span>
#include <zlib.h>

namespace vx::utilities {
namespace {

using vx::testing::readFile;
using vx::testing::TempFolder;
using vx::testing::textLikeBytes;
using vx::testing::writeFile;

// Cancels when asked at the given chunk (counting from 0), and counts the chunks seen.
class CancelAt : public NullProgress {
public:
    explicit CancelAt(std::uint64_t chunk) : m_chunk(chunk) {}
    // The comparison uses the count before the increment, so CancelAt(1) answers false, true, then
    // false again. The tool has to stop at the first true, because the request is not repeated.
    bool isCancelled() override { return m_seen++ == m_chunk; }

private:
    std::uint64_t m_chunk;
    std::uint64_t m_seen = 0;
};

class EncryptedFileTest : public ::testing::Test {
protected:
    // The options carry a pointer to m_config, so they must not outlive the fixture.
    FileToolOptions options() const { return FileToolOptions{{}, &m_config}; }

    ToolResult encrypt(const std::string& in, const std::string& out, std::string_view password) {
        NullProgress progress;
        return encryptFile(in, out, SecureBuffer::fromText(password), progress, options());
    }
    ToolResult decrypt(const std::string& in, const std::string& out, std::string_view password) {
        NullProgress progress;
        return decryptFile(in, out, SecureBuffer::fromText(password), progress, options());
    }

    // Only the files the test made itself: no temporary output left behind.
    std::size_t fileCount() const {
        // The iterator does not descend and skips the dot entries, so this counts direct entries
        // of the folder, whatever their kind.
        std::size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
            ++count;
        }
        return count;
    }

    SystemConfig m_config = SystemConfig::builtIn();
    TempFolder m_dir;
};

// Reads the records back by the format's own rules, independently of the reader under test:
// Blowfish-256 (id 5) keyed by DeriveVolumeKey over the file tool's key material, then zlib.
std::vector<std::uint8_t> readByFormat(const std::vector<std::uint8_t>& file, std::string_view password,
                                       const SystemConfig& config, std::vector<std::uint32_t>& plainLengths) {
    auto cipher = crypto::createCipher(CIPHER_BLOWFISH256);
    const SecureBuffer pass = SecureBuffer::fromText(password);
    // The fixed-extent span takes a pointer and a count that must equal the extent, so the
    // configured key material has to hold at least kKeyMaterialSize bytes.
    crypto::DeriveVolumeKey(*cipher, &pass,
                            std::span<const std::uint8_t, kKeyMaterialSize>(
                                config.fileToolKeyMaterial().data(), kKeyMaterialSize),
                            &config.fileToolPassPhrase());
    std::vector<std::uint8_t> plain;
    // The chunk count fills the first four bytes, so the first record starts at offset 4.
    std::size_t at = 4;
    for (std::uint32_t i = 0, count = loadLe32(file.data()); i < count; ++i) {
        // A record head is three little-endian 32-bit lengths: plain, packed and stored. The data
        // follow at offset 12 of the record.
        const std::uint32_t plainLength = loadLe32(&file[at]);
        const std::uint32_t packedLength = loadLe32(&file[at + 4]);
        const std::uint32_t storedLength = loadLe32(&file[at + 8]);
        // The packed data are padded up to whole 8-byte cipher blocks: 13 packed bytes give 20 / 8
        // * 8 = 16 stored, while 16 stay 16.
        EXPECT_EQ(storedLength, (packedLength + 7) / 8 * 8);
        std::vector<std::uint8_t> stored(file.begin() + static_cast<long>(at + 12),
                                         file.begin() + static_cast<long>(at + 12 + storedLength));
        // Decryption works in place on the copy. The one cipher object serves the records in file
        // order and is not keyed again between them.
        EXPECT_TRUE(cipher->decrypt(stored.data(), stored.data(), stored.size()));
        std::vector<std::uint8_t> chunk(plainLength);
        // For uncompress this is the buffer's capacity on the way in and the number of bytes
        // produced on the way out, so the later comparison catches a chunk that is shorter than
        // its head says.
        uLongf size = plainLength;
        // The packed length is passed, not the stored one, which keeps the block padding out of
        // the zlib input.
        EXPECT_EQ(uncompress(chunk.data(), &size, stored.data(), packedLength), Z_OK);
        EXPECT_EQ(size, plainLength);
        plain.insert(plain.end(), chunk.begin(), chunk.end());
        plainLengths.push_back(plainLength);
        at += 12 + storedLength;
    }
    // The records must use up the file exactly. Trailing bytes, or a count that is too small, fail
    // here.
    EXPECT_EQ(at, file.size());
    return plain;
}

TEST_F(EncryptedFileTest, ChunkBoundariesRoundTripInTheDocumentedLayout) {
    struct Case {
        std::size_t size;
        std::vector<std::uint32_t> chunks;
    };
    // The sizes sit on both sides of the 1 MiB chunk limit: 1048576 bytes still fit one chunk and
    // one more byte opens a second. Empty input has no records, so its sealed file is just the
    // four count bytes.
    const Case cases[] = {
        {0, {}},
        {1, {1}},
        {1048576, {1048576}},
        {1048577, {1048576, 1}},
        {3 * 1048576 + 5, {1048576, 1048576, 1048576, 5}},
    };
    // The same three names are reused, so from the second case on the tool also has to replace
    // outputs that already exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Seeding with the size gives the cases different contents, so an output left over from
        // the previous case cannot pass for the current one.
        const auto plain = textLikeBytes(c.size, static_cast<std::uint32_t>(c.size));
        writeFile(m_dir.path("plain"), plain);
        ASSERT_TRUE(encrypt(m_dir.path("plain"), m_dir.path("sealed"), "secret").ok());

        const auto sealed = readFile(m_dir.path("sealed"));
        // Stops the test before the count is read from fewer than four bytes.
        ASSERT_GE(sealed.size(), 4u);
        EXPECT_EQ(loadLe32(sealed.data()), c.chunks.size());
        std::vector<std::uint32_t> lengths;
        EXPECT_EQ(readByFormat(sealed, "secret", m_config, lengths), plain);
        EXPECT_EQ(lengths, c.chunks);

        ASSERT_TRUE(decrypt(m_dir.path("sealed"), m_dir.path("opened"), "secret").ok());
        EXPECT_EQ(readFile(m_dir.path("opened")), plain);
    }
}

// Seals with an empty password, then opens the result once with an empty password and once with
// the configured pass phrase spelled out. Both must work, which ties the empty password to that
// exact phrase and not merely to itself.
TEST_F(EncryptedFileTest, EmptyPasswordMeansTheFileToolDefault) {
    const auto plain = textLikeBytes(5000);
    writeFile(m_dir.path("plain"), plain);
    ASSERT_TRUE(encrypt(m_dir.path("plain"), m_dir.path("sealed"), "").ok());

    ASSERT_TRUE(decrypt(m_dir.path("sealed"), m_dir.path("opened"), "").ok());
    EXPECT_EQ(readFile(m_dir.path("opened")), plain);
    ASSERT_TRUE(
        decrypt(m_dir.path("sealed"), m_dir.path("opened2"), m_config.fileToolPassPhrase().view()).ok());
    EXPECT_EQ(readFile(m_dir.path("opened2")), plain);
}

TEST_F(EncryptedFileTest, WrongPasswordFailsAndKeepsAnEarlierFile) {
    writeFile(m_dir.path("plain"), textLikeBytes(3 * 1048576));
    ASSERT_TRUE(encrypt(m_dir.path("plain"), m_dir.path("sealed"), "right").ok());
    // Stands for a file the user already has under the output name. Its three bytes must survive
    // both failed attempts.
    writeFile(m_dir.path("opened"), {1, 2, 3});

    // The empty password is wrong here too: it selects the configured pass phrase, not the one
    // used for sealing.
    for (std::string_view wrong : {"wrong", ""}) {
        const ToolResult result = decrypt(m_dir.path("sealed"), m_dir.path("opened"), wrong);
        EXPECT_EQ(result.status, ToolResult::Status::Failed);
        EXPECT_EQ(result.message, kMsgDecryptionError);
        EXPECT_EQ(result.owner, MessageOwner::ProgressWindow);
    }
    EXPECT_EQ(readFile(m_dir.path("opened")), (std::vector<std::uint8_t>{1, 2, 3}));
    // These are plain, sealed and opened. A fourth entry would be a temporary file that a failed
    // run did not remove.
    EXPECT_EQ(fileCount(), 3u);
}

// The password check reads the first of several chunks only and writes nothing.
TEST_F(EncryptedFileTest, PasswordCheckReadsTheFirstChunk) {
    writeFile(m_dir.path("plain"), textLikeBytes(3 * 1048576));
    ASSERT_TRUE(encrypt(m_dir.path("plain"), m_dir.path("sealed"), "right").ok());
    writeFile(m_dir.path("short"), {2, 0, 0, 0}); // two chunks promised, none there
    struct Case {
        const char* file;
        std::string_view password;
        const char* message; // null: accepted
    };
    const Case cases[] = {
        {"sealed", "right", nullptr},
        {"sealed", "wrong", kMsgDecryptionError},
        {"sealed", "", kMsgDecryptionError},
        {"short", "right", kMsgFileIsCorrupted},
        {"missing", "right", kMsgCanNotReadFile},
    };
    for (const auto& c : cases) {
        const ToolResult result =
            checkFilePassword(m_dir.path(c.file), SecureBuffer::fromText(c.password), options());
        EXPECT_EQ(result.ok(), c.message == nullptr) << c.file << " " << c.password;
        if (c.message != nullptr) {
            EXPECT_EQ(result.message, c.message) << c.file << " " << c.password;
            // The check on its own reports to the active window, whereas a failed decryption
            // reports to the progress window.
            EXPECT_EQ(result.owner, MessageOwner::ActiveWindow);
        }
    }
    EXPECT_EQ(fileCount(), 3u);
}

TEST_F(EncryptedFileTest, DamagedFilesAreRefusedWithoutOutput) {
    // One byte over 1 MiB gives two records, so the damage cases can alter the first one and also
    // promise a third that does not exist.
    writeFile(m_dir.path("plain"), textLikeBytes(1048577));
    ASSERT_TRUE(encrypt(m_dir.path("plain"), m_dir.path("sealed"), "pw").ok());
    const auto good = readFile(m_dir.path("sealed"));

    struct Case {
        const char* what;
        std::size_t offset; // of a 32-bit field to overwrite; SIZE_MAX truncates instead
        std::uint32_t value;
        const char* message;
    };
    // Offset 12 is the stored length of the first record: four count bytes, then the plain and
    // packed lengths. Its data begin at offset 16.
    const std::uint32_t firstStored = loadLe32(&good[12]);
    // Each case breaks one rule. 2097160 is 2 MiB + 8, still whole blocks, so the size limit has
    // to refuse it rather than the block rule. Since stored lengths are multiples of 8,
    // firstStored - 1 cannot be one. Cutting at 100 leaves 84 data bytes of the first record, and
    // cutting at 2 splits the count. Offset 40 is 24 bytes into the first record's data.
    const Case cases[] = {
        {"plain length 1048577", 4, 1048577, kMsgFileIsCorrupted},
        {"packed length above 2 MiB", 8, 2097153, kMsgFileIsCorrupted},
        {"stored length above 2 MiB", 12, 2097160, kMsgFileIsCorrupted},
        {"packed length beyond stored", 8, firstStored + 1, kMsgFileIsCorrupted},
        {"stored length not whole blocks", 12, firstStored - 1, kMsgCanNotDecrypt},
        {"more chunks than present", 0, 3, kMsgFileIsCorrupted},
        {"truncated in the data", SIZE_MAX, 100, kMsgFileIsCorrupted},
        {"truncated in the count", SIZE_MAX, 2, kMsgFileIsCorrupted},
        {"flipped data byte", 40, 0xDEADBEEF, kMsgDecryptionError},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from the intact bytes keeps the damage of one case out of the next.
        auto bad = good;
        if (c.offset == SIZE_MAX) {
            bad.resize(c.value);
        } else {
            storeLe32(&bad[c.offset], c.value);
        }
        writeFile(m_dir.path("bad"), bad);
        const ToolResult result = decrypt(m_dir.path("bad"), m_dir.path("opened"), "pw");
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(std::filesystem::exists(m_dir.path("opened")));
        // These are plain, sealed and bad. The refused output must not remain under a temporary
        // name either.
        EXPECT_EQ(fileCount(), 3u);
    }
}

TEST_F(EncryptedFileTest, CancelLeavesNoOutput) {
    writeFile(m_dir.path("plain"), textLikeBytes(3 * 1048576));
    ASSERT_TRUE(encrypt(m_dir.path("plain"), m_dir.path("sealed"), "pw").ok());

    // Encryption is cancelled at the second query, after one chunk could go through, and
    // decryption at the very first. Neither may leave an output, so only plain and sealed remain.
    CancelAt cancelEncrypt(1);
    EXPECT_TRUE(encryptFile(m_dir.path("plain"), m_dir.path("out1"), SecureBuffer::fromText("pw"),
                            cancelEncrypt, options())
                    .cancelled());
    CancelAt cancelDecrypt(0);
    EXPECT_TRUE(decryptFile(m_dir.path("sealed"), m_dir.path("out2"), SecureBuffer::fromText("pw"),
                            cancelDecrypt, options())
                    .cancelled());
    EXPECT_EQ(fileCount(), 2u);
}

TEST_F(EncryptedFileTest, UnreadableInputAndUncreatableOutput) {
    writeFile(m_dir.path("plain"), textLikeBytes(10));
    EXPECT_EQ(encrypt(m_dir.path("missing"), m_dir.path("out"), "pw").message, kMsgCanNotReadFile);
    // Without a name, path() gives the folder itself, which exists but can be neither read as a
    // file nor, further down, replaced by one.
    EXPECT_EQ(encrypt(m_dir.path(), m_dir.path("out"), "pw").message, kMsgCanNotReadFile);
    EXPECT_EQ(decrypt(m_dir.path("missing"), m_dir.path("out"), "pw").message, kMsgCanNotReadFile);
    EXPECT_EQ(encrypt(m_dir.path("plain"), m_dir.path("no/such/dir/out"), "pw").message,
              kMsgCanNotCreateFile);
    EXPECT_EQ(encrypt(m_dir.path("plain"), m_dir.path(), "pw").message, kMsgCanNotCreateFile);
}

TEST_F(EncryptedFileTest, EncryptingOverTheInputItselfKeepsItWholeUntilDone) {
    // Two full chunks and three bytes make three records, so input is still being read after the
    // first output is written. Truncating the shared path at the start would destroy the unread
    // rest.
    const auto plain = textLikeBytes(2 * 1048576 + 3);
    writeFile(m_dir.path("doc"), plain);
    ASSERT_TRUE(encrypt(m_dir.path("doc"), m_dir.path("doc"), "pw").ok());
    ASSERT_TRUE(decrypt(m_dir.path("doc"), m_dir.path("doc"), "pw").ok());
    EXPECT_EQ(readFile(m_dir.path("doc")), plain);
}

} // namespace
} // namespace vx::utilities

namespace vx::utilities {
namespace {

// Endless zeros, and a sink that keeps only the record heads: enough to follow a run over
// more than 4 GiB without the disk space.
class Zeros : public IByteSource {
public:
    // A full buffer is returned each time and the end is not signalled, so the length given to
    // encryptStream is what ends the run.
    std::size_t read(std::uint8_t* buffer, std::size_t length) override {
        std::memset(buffer, 0, length);
        return length;
    }
};

class HeadCollector : public IByteSink {
public:
    bool write(const std::uint8_t* data, std::size_t length) override {
        // Expects the count as one 4-byte write, then a head and its data in turn, each in a
        // single write. An encryptor that splits the data over several writes would fail here.
        if (!m_countSeen) {
            EXPECT_EQ(length, 4u);
            chunkCount = loadLe32(data);
            m_countSeen = true;
        } else if (length == kChunkHeadSize && m_dataLeft == 0) {
            // Getting here takes the head's length and no data outstanding, so a data block that
            // happens to be as long as a head is not mistaken for one.
            plainLengths.push_back(loadLe32(data));
            m_dataLeft = loadLe32(data + 8);
        } else {
            EXPECT_EQ(length, m_dataLeft);
            m_dataLeft = 0;
        }
        return true;
    }
    std::uint32_t chunkCount = 0;
    std::vector<std::uint32_t> plainLengths;

private:
    bool m_countSeen = false;
    // Stored bytes announced by the last head and not yet received. Zero means that a head comes
    // next.
    std::uint64_t m_dataLeft = 0;
};

TEST(EncryptedFileLargeTest, InputsOf4GiBAndMoreAreEncryptedWhole) {
    const SystemConfig config = SystemConfig::builtIn();
    // The operand is widened before the shift because 4 << 30 does not fit a 32-bit int. The
    // length is 4096 chunks of 1 MiB plus one byte, hence 4097 records. Cut to 32 bits it would be
    // 1 and give a single record.
    const std::uint64_t length = (std::uint64_t{4} << 30) + 1;
    Zeros zeros;
    HeadCollector heads;
    NullProgress progress;
    ASSERT_TRUE(
        encryptStream(zeros, length, heads, SecureBuffer::fromText("pw"), progress, {{}, &config}).ok());
    EXPECT_EQ(heads.chunkCount, 4097u);
    ASSERT_EQ(heads.plainLengths.size(), 4097u);
    // Index 4095 is the last full chunk and 4096 holds the one remaining byte.
    EXPECT_EQ(heads.plainLengths[4095], kFileChunkSize);
    EXPECT_EQ(heads.plainLengths[4096], 1u);
}

} // namespace
} // namespace vx::utilities
