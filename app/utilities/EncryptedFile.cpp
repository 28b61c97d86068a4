#include "app/utilities/EncryptedFile.h"

#include "app/utilities/ChunkWorker.h"
#include "common/ByteOrder.h"
#include "common/CipherId.h"
#include "common/crypto/BlockCipher.h"
#include "common/crypto/Random.h"
#include "common/crypto/VolumeCrypto.h"
#include "platform/system/SystemFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <zlib.h>

namespace vx::utilities {
namespace {

constexpr std::uint32_t kCipherBlock = 8;

const SystemConfig& configOf(const FileToolOptions& options) {
    return options.config != nullptr ? *options.config : SystemConfig::instance();
}

// Blowfish-256 keyed from the password; an empty password stands for the file tool's
// default pass phrase. Null when the configured key material is unusable.
std::unique_ptr<crypto::BlockCipher> makeFileCipher(const SecureBuffer& password,
                                                    const SystemConfig& config) {
    const SecureBuffer& material = config.fileToolKeyMaterial();
    if (material.size() != kKeyMaterialSize) {
        return nullptr;
    }
    auto cipher = crypto::createCipher(CIPHER_BLOWFISH256);
    if (!cipher) {
        return nullptr;
    }
    crypto::DeriveVolumeKey(
        *cipher, &password,
        std::span<const std::uint8_t, kKeyMaterialSize>(material.data(), kKeyMaterialSize),
        &config.fileToolPassPhrase());
    return cipher;
}

void pauseAfterChunk(const FileToolOptions& options) {
    if (options.chunkPause.count() > 0) {
        std::this_thread::sleep_for(options.chunkPause);
    }
}

ToolResult inLoop(const char* message) {
    return ToolResult::failure(message, MessageOwner::ProgressWindow);
}

// After chunk `index` went to the worker (`failed`: what submitting it reported): shows the
// progress and answers how the run ends when it ends here, by a failure or by the user.
std::optional<ToolResult> afterChunk(const char* failed, ChunkWorker& worker, IToolProgress& progress,
                                     std::uint64_t index, const FileToolOptions& options) {
    if (failed != nullptr) {
        return inLoop(failed);
    }
    progress.setPos(index);
    progress.pumpMessages();
    if (progress.isCancelled()) {
        (void)worker.wait(nullptr);
        return ToolResult::cancel();
    }
    pauseAfterChunk(options);
    return std::nullopt;
}

// The run's end once every chunk went to the worker: its last job's outcome.
ToolResult finish(ChunkWorker& worker) {
    if (const char* failed = worker.wait(nullptr)) {
        return inLoop(failed);
    }
    return ToolResult::success();
}

class StdioSource : public IByteSource {
public:
    explicit StdioSource(std::FILE* file) : m_file(file) {}
    std::size_t read(std::uint8_t* buffer, std::size_t length) override {
        return std::fread(buffer, 1, length, m_file);
    }

private:
    std::FILE* m_file;
};

class StdioSink : public IByteSink {
public:
    explicit StdioSink(std::FILE* file) : m_file(file) {}
    bool write(const std::uint8_t* data, std::size_t length) override {
        return std::fwrite(data, 1, length, m_file) == length;
    }

private:
    std::FILE* m_file;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The output under construction: a temporary file beside the final name, renamed into
// place by commit() and removed otherwise.
class PendingOutput {
public:
    PendingOutput(const PendingOutput&) = delete;
    PendingOutput& operator=(const PendingOutput&) = delete;
    PendingOutput() = default;
    ~PendingOutput() { discard(); }

    [[nodiscard]] bool create(const std::string& outputPath) {
        std::error_code ec;
        const std::filesystem::path target(outputPath);
        if (outputPath.empty() || std::filesystem::is_directory(target, ec)) {
            return false;
        }
        for (int attempt = 0; attempt < 8 && !m_file; ++attempt) {
            std::uint8_t salt[6];
            try {
                crypto::randomBytes(salt);
            } catch (const crypto::RandomSourceError&) {
                return false;
            }
            std::string suffix;
            for (std::uint8_t b : salt) {
                static constexpr char kHex[] = "0123456789abcdef";
                suffix += kHex[b >> 4];
                suffix += kHex[b & 15];
            }
            const std::filesystem::path temp =
                target.parent_path() / ("." + target.filename().string() + "." + suffix + ".part");
            // Never reuse or follow an existing name; the result is its owner's alone.
            m_file.reset(platform::openNewPrivateFile(temp.string()));
            if (m_file) {
                m_tempPath = temp.string();
                m_finalPath = outputPath;
            }
        }
        return static_cast<bool>(m_file);
    }

    [[nodiscard]] std::FILE* file() const { return m_file.get(); }

    [[nodiscard]] ToolResult commit() {
        std::FILE* file = m_file.release();
        // On the disk before the rename: renamed over the input (encrypting a file onto its
        // own name), data still in memory would leave neither file after a crash.
        const bool flushed = std::ferror(file) == 0 && !platform::flushToDisk(file);
        const bool closed = std::fclose(file) == 0;
        if (!flushed || !closed) {
            discard();
            return inLoop(kMsgCanNotWriteFile);
        }
        std::error_code ec;
        std::filesystem::rename(m_tempPath, m_finalPath, ec);
        if (ec) {
            discard();
            return inLoop(kMsgCanNotCreateFile);
        }
        m_tempPath.clear();
        return ToolResult::success();
    }

    void discard() {
        m_file.reset();
        if (!m_tempPath.empty()) {
            std::error_code ec;
            std::filesystem::remove(m_tempPath, ec);
            m_tempPath.clear();
        }
    }

private:
    FilePtr m_file;
    std::string m_tempPath;
    std::string m_finalPath;
};

FilePtr openInput(const std::string& inputPath) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(inputPath, ec)) {
        return nullptr;
    }
    return FilePtr(std::fopen(inputPath.c_str(), "rb"));
}

} // namespace

ToolResult encryptStream(IByteSource& input, std::uint64_t inputLength, IByteSink& output,
                         const SecureBuffer& password, IToolProgress& progress,
                         const FileToolOptions& options) {
    const std::uint64_t chunkCount = (inputLength + kFileChunkSize - 1) / kFileChunkSize;
    if (chunkCount > UINT32_MAX) {
        return ToolResult::failure(kMsgCanNotReadFile);
    }
    progress.setRange(chunkCount);
    progress.setCaption(kCaptionEncrypting);
    progress.setText("");

    // One plain chunk and two packed buffers: while the worker encrypts and writes one
    // packed chunk, this thread reads and compresses the next into the other. Sized for the
    // largest chunk this input has, so a small file needs small buffers.
    const auto firstChunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(inputLength, kFileChunkSize));
    const std::size_t packedCapacity =
        std::min<std::size_t>(compressBound(firstChunk) + kCipherBlock, kFileBufferSize);
    SecureBuffer plain(std::max<std::uint32_t>(firstChunk, 1));
    SecureBuffer packed[2] = {SecureBuffer(packedCapacity), SecureBuffer(packedCapacity)};

    std::uint8_t count[4];
    storeLe32(count, static_cast<std::uint32_t>(chunkCount));
    if (!output.write(count, sizeof count)) {
        return inLoop(kMsgCanNotWriteFile);
    }
    auto cipher = makeFileCipher(password, configOf(options));
    if (!cipher) {
        return inLoop(kMsgEncryptionError);
    }
    ChunkWorker worker; // declared last: it finishes its job before the buffers go

    std::uint64_t remaining = inputLength;
    for (std::uint64_t i = 0; i < chunkCount; ++i) {
        SecureBuffer& slot = packed[i % 2];
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(remaining, kFileChunkSize));
        if (input.read(plain.data(), n) != n) {
            return inLoop(worker.wait(kMsgCanNotReadFile));
        }
        uLongf packedLength = slot.size();
        if (compress(slot.data(), &packedLength, plain.data(), n) != Z_OK) {
            return inLoop(worker.wait(kMsgEncryptionError));
        }
        const auto packedSize = static_cast<std::uint32_t>(packedLength);
        const std::uint32_t storedLength = (packedSize + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
        if (storedLength > slot.size()) {
            return inLoop(worker.wait(kMsgEncryptionError));
        }
        // The filler carries no meaning; zeros keep the output a function of the input.
        std::fill(slot.data() + packedSize, slot.data() + storedLength, std::uint8_t{0});
        const char* failed =
            worker.submit([&output, &cipher, &slot, n, packedSize, storedLength]() -> const char* {
                if (!cipher->encrypt(slot.data(), slot.data(), storedLength)) {
                    return kMsgEncryptionError;
                }
                std::uint8_t head[kChunkHeadSize];
                storeLe32(head, n);
                storeLe32(head + 4, packedSize);
                storeLe32(head + 8, storedLength);
                if (!output.write(head, kChunkHeadSize) || !output.write(slot.data(), storedLength)) {
                    return kMsgCanNotWriteFile;
                }
                return nullptr;
            });
        if (auto ended = afterChunk(failed, worker, progress, i, options)) {
            return *ended;
        }
        remaining -= n;
    }
    return finish(worker);
}

ToolResult decryptStream(IByteSource& input, IByteSink& output, const SecureBuffer& password,
                         IToolProgress& progress, const FileToolOptions& options) {
    std::uint8_t head[kChunkHeadSize];
    if (input.read(head, 4) != 4) {
        return ToolResult::failure(kMsgFileIsCorrupted);
    }
    const std::uint32_t chunkCount = loadLe32(head);
    progress.setRange(chunkCount);
    progress.setCaption(kCaptionDecrypting);
    progress.setText("");

    // Two stored buffers and one plain chunk: while the worker decompresses and writes one
    // chunk, this thread reads and decrypts the next. Grown to the largest record met so far,
    // within the format's bounds.
    SecureBuffer stored[2] = {SecureBuffer(kCipherBlock), SecureBuffer(kCipherBlock)};
    SecureBuffer plain(1);
    auto cipher = makeFileCipher(password, configOf(options));
    if (!cipher) {
        return inLoop(kMsgDecryptionError);
    }
    ChunkWorker worker; // declared last: it finishes its job before the buffers go

    for (std::uint32_t i = 0; i < chunkCount; ++i) {
        SecureBuffer& slot = stored[i % 2];
        if (input.read(head, kChunkHeadSize) != kChunkHeadSize) {
            return inLoop(worker.wait(kMsgFileIsCorrupted));
        }
        const std::uint32_t plainLength = loadLe32(head);
        const std::uint32_t packedLength = loadLe32(head + 4);
        const std::uint32_t storedLength = loadLe32(head + 8);
        // packedLength beyond storedLength would read bytes that were never decrypted.
        if (packedLength > kFileBufferSize || storedLength > kFileBufferSize ||
            plainLength > kFileChunkSize || packedLength > storedLength) {
            return inLoop(worker.wait(kMsgFileIsCorrupted));
        }
        if (slot.size() < storedLength) {
            slot.resize(storedLength);
        }
        if (input.read(slot.data(), storedLength) != storedLength) {
            return inLoop(worker.wait(kMsgFileIsCorrupted));
        }
        if (storedLength % kCipherBlock != 0 || !cipher->decrypt(slot.data(), slot.data(), storedLength)) {
            return inLoop(worker.wait(kMsgCanNotDecrypt));
        }
        const char* failed =
            worker.submit([&output, &plain, &slot, plainLength, packedLength]() -> const char* {
                if (plain.size() < plainLength) {
                    plain.resize(plainLength);
                }
                uLongf plainSize = plainLength;
                if (uncompress(plain.data(), &plainSize, slot.data(), packedLength) != Z_OK) {
                    return kMsgDecryptionError;
                }
                return output.write(plain.data(), plainSize) ? nullptr : kMsgCanNotWriteFile;
            });
        if (auto ended = afterChunk(failed, worker, progress, i, options)) {
            return *ended;
        }
    }
    return finish(worker);
}

namespace {

// The input as decryptStream reads it, cut after its first chunk: the chunk count it
// reports is at most 1.
class FirstChunkSource : public IByteSource {
public:
    explicit FirstChunkSource(std::FILE* file) : m_file(file) {}
    std::size_t read(std::uint8_t* buffer, std::size_t length) override {
        if (m_countRead) {
            return std::fread(buffer, 1, length, m_file);
        }
        m_countRead = true;
        const std::size_t got = std::fread(buffer, 1, length, m_file);
        if (got >= 4 && loadLe32(buffer) > 1) {
            storeLe32(buffer, 1);
        }
        return got;
    }

private:
    std::FILE* m_file;
    bool m_countRead = false;
};

class DiscardSink : public IByteSink {
public:
    bool write(const std::uint8_t*, std::size_t) override { return true; }
};

} // namespace

ToolResult checkFilePassword(const std::string& inputPath, const SecureBuffer& password,
                             const FileToolOptions& options) {
    FilePtr in = openInput(inputPath);
    if (!in) {
        return ToolResult::failure(kMsgCanNotReadFile);
    }
    FirstChunkSource source(in.get());
    DiscardSink sink;
    NullProgress progress;
    FileToolOptions quick = options;
    quick.chunkPause = {};
    ToolResult result = decryptStream(source, sink, password, progress, quick);
    result.owner = MessageOwner::ActiveWindow; // no progress window is open yet
    return result;
}

ToolResult encryptFile(const std::string& inputPath, const std::string& outputPath,
                       const SecureBuffer& password, IToolProgress& progress,
                       const FileToolOptions& options) {
    FilePtr in = openInput(inputPath);
    if (!in || std::fseek(in.get(), 0, SEEK_END) != 0) {
        return ToolResult::failure(kMsgCanNotReadFile);
    }
    const long length = std::ftell(in.get());
    if (length < 0 || std::fseek(in.get(), 0, SEEK_SET) != 0) {
        return ToolResult::failure(kMsgCanNotReadFile);
    }
    PendingOutput out;
    if (!out.create(outputPath)) {
        return ToolResult::failure(kMsgCanNotCreateFile);
    }
    StdioSource source(in.get());
    StdioSink sink(out.file());
    ToolResult result =
        encryptStream(source, static_cast<std::uint64_t>(length), sink, password, progress, options);
    return result.ok() ? out.commit() : result;
}

ToolResult decryptFile(const std::string& inputPath, const std::string& outputPath,
                       const SecureBuffer& password, IToolProgress& progress,
                       const FileToolOptions& options) {
    FilePtr in = openInput(inputPath);
    if (!in) {
        return ToolResult::failure(kMsgCanNotReadFile);
    }
    PendingOutput out;
    if (!out.create(outputPath)) {
        return ToolResult::failure(kMsgCanNotCreateFile);
    }
    StdioSource source(in.get());
    StdioSink sink(out.file());
    ToolResult result = decryptStream(source, sink, password, progress, options);
    return result.ok() ? out.commit() : result;
}

} // namespace vx::utilities
