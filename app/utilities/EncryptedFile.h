#pragma once

#include "app/utilities/ToolProgress.h"
#include "app/utilities/ToolResult.h"
#include "common/SecureBuffer.h"
#include "common/SystemConfig.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vx::utilities {

// The encrypted file format of the file tool (all integers little-endian, 32-bit):
//   u32 chunkCount, then chunkCount records of
//   u32 plainLength | u32 packedLength | u32 storedLength | storedLength bytes
// where the bytes are the zlib stream of the plain chunk padded to a multiple of 8 and
// encrypted as one buffer with Blowfish-256 (ECB) keyed by DeriveVolumeKey from the
// password and the file tool's key material. See docs/tools.md.
inline constexpr std::uint32_t kFileChunkSize = 1048576;
inline constexpr std::uint32_t kFileBufferSize = 2097152;
inline constexpr std::size_t kChunkHeadSize = 12;

// The texts the user sees.
inline constexpr const char* kMsgCanNotReadFile = "Can not read file";
inline constexpr const char* kMsgCanNotCreateFile = "Can not create file";
inline constexpr const char* kMsgCanNotWriteFile = "Can not write file";
inline constexpr const char* kMsgEncryptionError = "Encryption error";
inline constexpr const char* kMsgFileIsCorrupted = "File is corrupted";
inline constexpr const char* kMsgCanNotDecrypt = "Can not decrypt";
inline constexpr const char* kMsgDecryptionError = "Decryption error";
inline constexpr const char* kCaptionEncrypting = "Encrypting file...";
inline constexpr const char* kCaptionDecrypting = "Decrypting file...";

struct FileToolOptions {
    // Pause after every chunk; a window that runs the tool on its own thread may want one
    // to stay responsive, the command line uses none.
    std::chrono::milliseconds chunkPause{0};
    // The settings that give the key material and the default pass phrase; null means
    // the configuration of this process.
    const SystemConfig* config = nullptr;
};

// Where the format is read from and written to, so that the format can be driven from
// memory (tests, fuzzing) as well as from files.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Reads up to `length` bytes; fewer only at the end of the data or on an error.
    [[nodiscard]] virtual std::size_t read(std::uint8_t* buffer, std::size_t length) = 0;
};

class IByteSink {
public:
    virtual ~IByteSink() = default;
    [[nodiscard]] virtual bool write(const std::uint8_t* data, std::size_t length) = 0;
};

// Encrypts `inputLength` bytes of `input` into `output`. An empty password stands for
// the file tool's default pass phrase.
[[nodiscard]] ToolResult encryptStream(IByteSource& input, std::uint64_t inputLength, IByteSink& output,
                                       const SecureBuffer& password, IToolProgress& progress,
                                       const FileToolOptions& options = {});
[[nodiscard]] ToolResult decryptStream(IByteSource& input, IByteSink& output, const SecureBuffer& password,
                                       IToolProgress& progress, const FileToolOptions& options = {});

// The file commands. The input is only read. The output appears only when the run
// succeeds: it is written to a temporary file beside it that is renamed over the output
// at the end and removed on error or cancel, so a failed run leaves neither a partial
// output nor a damaged earlier file of that name.
[[nodiscard]] ToolResult encryptFile(const std::string& inputPath, const std::string& outputPath,
                                     const SecureBuffer& password, IToolProgress& progress,
                                     const FileToolOptions& options = {});
[[nodiscard]] ToolResult decryptFile(const std::string& inputPath, const std::string& outputPath,
                                     const SecureBuffer& password, IToolProgress& progress,
                                     const FileToolOptions& options = {});

// Decrypts only the first chunk of an encrypted file and throws the plain bytes away: a
// wrong password (the chunk does not decompress) or a damaged start is known before the
// user is asked where to put the output. Success for a file of no chunks.
[[nodiscard]] ToolResult checkFilePassword(const std::string& inputPath, const SecureBuffer& password,
                                           const FileToolOptions& options = {});

} // namespace vx::utilities
