#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace vx::platform {
class ExclusiveFile;
}

namespace vx::gui {

class ContainerHeader;

// The journal of a cipher change, kept beside the container ("<container>.vxj") from the
// first byte the change writes until the slot holds the new cipher. The data area is
// re-encrypted in place one hot zone (up to 16 chunks of 1 MiB) at a time; before a hot
// zone is written back, the journal records which part of the data area it is and, for
// every 512-byte sector in it, a fingerprint of the sector as it is (old cipher) and as it
// will be (new cipher), and the record is flushed to the disk. The hot zone is flushed before
// the next record is written. So after a crash everything before the last record's hot zone
// is under the new cipher, everything after it under the old one, and each sector inside it
// is recognised by its fingerprint (a sector is written whole or not at all).
//
// Layout (little-endian):
//   0     512-byte head: "VXCHGJ01", u32 version 1, u32 slot, u64 data offset, u64 data size,
//         u32 old cipher, u32 new cipher, u32 chunk size, u32 sector size, u32 sectors per
//         record; bytes 480..511 SHA-256 of bytes 0..479
//   512   record area A, then record area B (kRecordAreaSize each); record n goes to area n % 2
//         so that a torn record write leaves the one before it intact:
//         "VXCHGREC", u64 sequence (from 1), u64 zone start (relative to the data area),
//         u64 zone length, u32 flags (1: the whole data area is done), u32 sector count,
//         24 zero bytes, then per sector 8 bytes old and 8 bytes new fingerprint (the first 8
//         bytes of SHA-256 of the sector's stored bytes), then SHA-256 of everything before.
// Nothing in it is secret: the fingerprints are of bytes that lie on the disk anyway.
class CipherChangeJournal {
public:
    static constexpr std::size_t kChunkSize = 1048576;
    static constexpr std::size_t kSectorSize = 512;
    static constexpr std::size_t kZoneChunks = 16;
    static constexpr std::size_t kZoneSectors = kZoneChunks * kChunkSize / kSectorSize;
    static constexpr std::size_t kHeadSize = 512;
    static constexpr std::size_t kRecordHead = 64;
    static constexpr std::size_t kRecordAreaSize = kRecordHead + kZoneSectors * 16 + 32;

    struct Plan {
        int slot = 0;
        std::uint64_t dataOffset = 0;
        std::uint64_t dataSize = 0;
        std::uint32_t oldCipherId = 0;
        std::uint32_t newCipherId = 0;
    };

    // The state a journal describes: data before zoneStart is under the new cipher, data from
    // zoneStart + zoneLength on under the old one; inside the zone the fingerprints decide.
    struct Progress {
        std::uint64_t sequence = 0; // 0: no record yet, nothing was written
        std::uint64_t zoneStart = 0;
        std::uint64_t zoneLength = 0;
        bool complete = false;
        std::vector<std::uint64_t> oldPrints; // one per sector of the zone
        std::vector<std::uint64_t> newPrints;
    };

    enum class State { None, Pending, Damaged };

    CipherChangeJournal();
    ~CipherChangeJournal();
    CipherChangeJournal(const CipherChangeJournal&) = delete;
    CipherChangeJournal& operator=(const CipherChangeJournal&) = delete;

    [[nodiscard]] static std::string pathFor(const std::string& containerPath);
    // Whether a journal lies beside the container and what it says. Damaged: it exists but
    // its head cannot be read (a change is pending, but which is unknown).
    [[nodiscard]] static State inspect(const std::string& containerPath, Plan& plan, Progress& progress);
    // Whether the journal's plan is the change of the slot that `header` has open: the same
    // slot and data area, and the slot still under the old cipher (or, once the data is done,
    // already under the new one).
    [[nodiscard]] static bool matches(const Plan& plan, const Progress& progress,
                                      const ContainerHeader& header);
    // Whether an unfinished change of the header's current slot is recorded beside `path`
    // (a damaged journal counts: it might be this slot's).
    [[nodiscard]] static bool pendingFor(const std::string& containerPath, const ContainerHeader& header);

    // Creates the journal (it must not exist), flushed to the disk with its folder.
    [[nodiscard]] std::error_code create(const std::string& containerPath, const Plan& plan);
    // Opens an existing journal to go on recording.
    [[nodiscard]] std::error_code open(const std::string& containerPath, std::uint64_t lastSequence);
    // Writes the next record and flushes it to the disk.
    [[nodiscard]] std::error_code record(std::uint64_t zoneStart, std::uint64_t zoneLength, bool complete,
                                         std::span<const std::uint64_t> oldPrints,
                                         std::span<const std::uint64_t> newPrints);
    // Closes and deletes the journal: the change is over.
    [[nodiscard]] std::error_code remove();
    void close();

    // The fingerprint of one sector.
    [[nodiscard]] static std::uint64_t fingerprint(const std::uint8_t* sector);

private:
    std::string m_path;
    std::unique_ptr<platform::ExclusiveFile> m_file;
    std::uint64_t m_sequence = 0;
    std::vector<std::uint8_t> m_buffer;
};

} // namespace vx::gui
