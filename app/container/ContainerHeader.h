#pragma once

#include "app/external/IDriveControl.h"
#include "common/CipherId.h"
#include "common/SecureBuffer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vx::gui {

// The 512-byte header block at the start of every container file: five key slots of 88
// bytes at offsets 0, 88, 176, 264 and 352, each encrypted in place under its own password
// with the engine's password cipher; bytes 440..511 are zero. Slot 0 describes the container,
// slots 1..4 hidden subcontainers further on in the file. An unused slot is 88 zero bytes.
//
// Slot, as it reads after decryption (little-endian):
//   0  u32 checksum of bytes 4..87      4  u32 reserved (0)
//   8  u64 data offset                 16  u64 data size
//  24  u8  default letter (0 = none)   25  3 bytes padding (0)
//  28  u32 cipher id                   32  56 bytes key material
//
// A plain value: callers create it on the stack around one task. It keeps the password key of
// its last search, so that a search over five slots stretches the password once.
class ContainerHeader {
public:
    static constexpr std::size_t kHeaderSize = 512;
    static constexpr std::size_t kSlotSize = 88;
    static constexpr int kSlotCount = 5;

    // Why the last operation failed, for callers that explain it.
    enum class Failure {
        None,
        FileUnreadable,  // missing, not a regular file, or no read access
        FileTooShort,    // fewer than 512 bytes
        NoSlotOpens,     // wrong password (or keyfile), or a damaged slot: the same thing
        FileWriteFailed, // creating, growing or writing the file failed
        Cancelled,       // the progress callback asked to stop
        DriverVersion,   // the driver is missing or has another version
        MountFailed,     // a slot opened, the engine's mount failed (see engine::getLastError)
        KeyFailed,       // the password could not be stretched
        ChangePending,   // a cipher change of this slot was interrupted: finish it first
    };

    // Answers each percent 1..100 of a growing file; false stops the growth.
    using Progress = std::function<bool(int percent)>;
    // Called with the container path after every successful mountSlot (the desktop program
    // adds the path to its favourites there when its setting asks for it).
    using MountedHook = std::function<void(const std::string& path)>;

    explicit ContainerHeader(engine::IDriveControl& engine);
    ContainerHeader(const ContainerHeader& other);
    ContainerHeader& operator=(const ContainerHeader& other);
    ~ContainerHeader();

    // Zeroes the block and makes slot 0 current.
    void reset();
    // Reads the file's first 512 bytes and opens the current slot with the password (empty:
    // the default header password). On failure the block holds the file's bytes unchanged.
    [[nodiscard]] bool loadSlot(const std::string& path, std::string_view password);
    // Writes the current slot, with its checksum and encrypted, into `target` (the file's
    // present 512 bytes) at its position and writes `target` to the start of the file. Only
    // the current slot changes in the file.
    [[nodiscard]] bool saveSlot(std::span<std::uint8_t, kHeaderSize> target, const std::string& path,
                                std::string_view password);
    // Reads the file's present 512 bytes and saveSlot()s into them.
    [[nodiscard]] bool saveSlotToFile(const std::string& path, std::string_view password);
    // Tries slots 0..4; the first that opens stays current. None: slot 0 current, false.
    [[nodiscard]] bool openAnySlot(const std::string& path, std::string_view password);
    // mountSlot() on slots 0..4; the first success wins. None: slot 0 current, false.
    [[nodiscard]] bool mountAnySlot(const std::string& path, std::string_view password, bool readOnly,
                                    char letter);
    // Opens the current slot, checks the driver's version and mounts the slot's data area at
    // `letter` (0: the slot's default letter).
    [[nodiscard]] bool mountSlot(const std::string& path, std::string_view password, bool readOnly,
                                 char letter);
    // The first slot whose first four bytes, as they lie in the block, are zero; -1 if none.
    [[nodiscard]] int findFreeSlot() const;
    // Allocates the current slot's data area and writes the slot. Slot 0 creates a new file
    // (platform::createPrivateFile) with the data area at 512: without `replace` only where
    // nothing lies at `path`; with it the file is made beside and renamed over `path` once its
    // header is written, so a failure leaves what was there. Slots 1..4 append the data area
    // to an existing container file of at least 512 bytes. With `progress`, the file grows in
    // 100 steps; a stop deletes a file that slot 0 created.
    [[nodiscard]] bool createOrExtend(const std::string& path, std::string_view password,
                                      const Progress& progress = {}, bool replace = false);

    [[nodiscard]] int currentSlot() const { return m_currentSlot; }
    void setCurrentSlot(int slot);

    // Fields of the current slot.
    [[nodiscard]] std::uint64_t dataOffset() const;
    void setDataOffset(std::uint64_t offset);
    [[nodiscard]] std::uint64_t dataSize() const;
    void setDataSize(std::uint64_t size);
    [[nodiscard]] char defaultLetter() const;
    void setDefaultLetter(char letter);
    [[nodiscard]] std::uint32_t cipherId() const;
    void setCipherId(std::uint32_t id);
    [[nodiscard]] std::span<const std::uint8_t, kKeyMaterialSize> key() const;
    void setKey(std::span<const std::uint8_t, kKeyMaterialSize> key);

    // The current slot's 88 bytes (a creation template is copied in and out here).
    [[nodiscard]] std::span<std::uint8_t, kSlotSize> slot();
    [[nodiscard]] std::span<const std::uint8_t, kSlotSize> slot() const;
    [[nodiscard]] std::span<std::uint8_t, kHeaderSize> block();
    [[nodiscard]] std::span<const std::uint8_t, kHeaderSize> block() const;

    [[nodiscard]] Failure lastFailure() const { return m_failure; }

    static void setMountedHook(MountedHook hook);

private:
    [[nodiscard]] std::uint8_t* slotBytes() { return m_block.data() + m_currentSlot * kSlotSize; }
    [[nodiscard]] const std::uint8_t* slotBytes() const { return m_block.data() + m_currentSlot * kSlotSize; }
    // The prepared key for the password, reusing the last one when the password is the same.
    const engine::IPasswordKey* keyFor(std::string_view password);
    [[nodiscard]] bool readBlock(const std::string& path, std::span<std::uint8_t, kHeaderSize> out);
    [[nodiscard]] bool create(const std::string& path, std::string_view password, const Progress& progress,
                              bool replace);
    // Sets the file's end to offset + size through `setEnd`, in 100 steps with `progress`.
    [[nodiscard]] bool growTo(std::uint64_t offset, std::uint64_t size, const Progress& progress,
                              const std::function<bool(std::uint64_t)>& setEnd);
    // The current slot, with its checksum and encrypted, into `target` at its position.
    [[nodiscard]] bool sealSlot(std::span<std::uint8_t, kHeaderSize> target, std::string_view password);

    engine::IDriveControl* m_engine;
    SecureBuffer m_block;
    int m_currentSlot = 0;
    Failure m_failure = Failure::None;
    SecureBuffer m_keyPassword;
    std::unique_ptr<engine::IPasswordKey> m_key;
};

} // namespace vx::gui
