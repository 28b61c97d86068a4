// Feeds arbitrary 512-byte header blocks to the slot search and mount. The first input byte
// chooses how: as they lie in the file (almost no slot will open), or as a plaintext slot that
// is sealed with the right password first, so that whatever the fields hold reaches the mount.
#include "app/container/ContainerHeader.h"
#include "app/container/PasswordKey.h"
#include "common/ByteOrder.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {

// One scratch file per fuzzing process, removed when the process ends.
struct ScratchFile {
    std::string path = (std::filesystem::temp_directory_path() /
                        ("vx-fuzz-header-" + std::to_string(std::random_device{}())))
                           .string();
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
};

const std::string& scratchPath() {
    static const ScratchFile file;
    return file.path;
}

// The fake engine, counting the mounts it was asked for (it refuses what the real engine
// refuses, so a request whose fields are out of range is asked for and not recorded).
struct CountingEngine : vx::engine::testing::FakeDriveControl {
    bool mountDisk(char letter, std::uint64_t dataSize, std::uint32_t cipherId, std::string_view password,
                   std::span<const std::uint8_t, vx::kKeyMaterialSize> key, bool isFile,
                   std::uint64_t dataOffset, bool readOnly, const std::string& containerPath) override {
        ++asked;
        return FakeDriveControl::mountDisk(letter, dataSize, cipherId, password, key, isFile, dataOffset,
                                           readOnly, containerPath);
    }
    int asked = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using vx::gui::ContainerHeader;
    if (size < 1) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const bool sealSlot = (mode & 1) != 0;
    const bool readOnly = (mode & 0x80) != 0;
    const int slot = (mode >> 1) % ContainerHeader::kSlotCount;
    ++data;
    --size;

    std::uint8_t block[ContainerHeader::kHeaderSize + 64] = {};
    const std::size_t fileLength = size < sizeof block ? size : sizeof block;
    std::memcpy(block, data, fileLength);
    static CountingEngine engine;
    engine.mounts.clear();
    engine.asked = 0;
    const char* password = "fuzz";
    if (sealSlot) {
        std::uint8_t* s = block + slot * ContainerHeader::kSlotSize;
        vx::storeLe32(s, vx::engine::checksum32(s + 4, ContainerHeader::kSlotSize - 4));
        static const auto key = engine.preparePassword(password, vx::engine::KeyPurpose::HeaderSlot);
        (void)key->encrypt(s, ContainerHeader::kSlotSize);
    }
    {
        std::ofstream out(scratchPath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(block), static_cast<std::streamsize>(fileLength));
    }

    ContainerHeader header(engine);
    const bool opened = header.openAnySlot(scratchPath(), password);
    if (opened && sealSlot && fileLength >= ContainerHeader::kHeaderSize && header.currentSlot() > slot) {
        __builtin_trap(); // a sealed slot must be found no later than its own index
    }
    (void)header.findFreeSlot();
    (void)header.mountAnySlot(scratchPath(), password, readOnly, 0);
    if (sealSlot && fileLength >= ContainerHeader::kHeaderSize && engine.asked == 0) {
        __builtin_trap(); // the sealed slot opens, so its mount must have been asked for
    }
    return 0;
}
