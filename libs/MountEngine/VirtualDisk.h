#pragma once

#include "app/external/IVirtualDisk.h"
#include "common/ControlRecords.h"

#include <optional>
#include <string>

namespace vx::engine {

// One mounted disk as the driver reported it (CTL_QUERY_VOLUME for its letter).
class VirtualDisk final : public IVirtualDisk {
public:
    VirtualDisk(char letter, control::VolumeQueryReply info);

    // The driver's state of the disk at `letter`; nullopt when no volume has the letter or the
    // driver cannot be asked.
    [[nodiscard]] static std::optional<control::VolumeQueryReply> query(char letter);

    [[nodiscard]] std::uint64_t getSize() const override { return m_info.dataSize; }
    [[nodiscard]] std::string getName() const override { return std::string(1, m_letter) + ":"; }
    [[nodiscard]] int getKind() const override;
    [[nodiscard]] std::uint32_t getAlgorithm() const override { return m_info.cipherId; }
    [[nodiscard]] bool isReadOnly() const override { return m_info.readOnly; }
    void refresh() override;
    [[nodiscard]] std::string getContainerPath() const override { return m_info.path; }
    [[nodiscard]] bool isMediaPresent() const override { return !m_info.mediaLost; }
    [[nodiscard]] std::string getMountPoint() const override;
    [[nodiscard]] std::string getFileSystem() const override;
    [[nodiscard]] std::uint64_t getBytesRead() const override { return m_info.bytesRead; }
    [[nodiscard]] std::uint64_t getBytesWritten() const override { return m_info.bytesWritten; }

    [[nodiscard]] char letter() const { return m_letter; }
    [[nodiscard]] std::uint32_t slot() const { return m_info.slot; }

private:
    char m_letter;
    control::VolumeQueryReply m_info;
};

} // namespace vx::engine
