#pragma once

#include "common/CipherId.h"

#include <array>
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
// The journal lies in the container's folder, which other users may be able to write: it is
// trusted only when it is a regular file (not a link) owned by the container's owner, and
// its head and records carry an HMAC-SHA-256 under a key derived from the slot's key
// material (see keyFor()), so that only someone who can open the slot can write a journal
// that is acted on. A journal that fails either test is Untrusted: never acted on, and it
// blocks nothing.
//
// Layout (little-endian):
//   0     512-byte head: "VXCHGJ01", u32 version 2, u32 slot, u64 data offset, u64 data size,
//         u32 old cipher, u32 new cipher, u32 chunk size, u32 sector size, u32 sectors per
//         record; bytes 480..511 the HMAC of bytes 0..479
//   512   record area A, then record area B (kRecordAreaSize each); record n goes to area n % 2
//         so that a torn record write leaves the one before it intact:
//         "VXCHGREC", u64 sequence (from 1), u64 zone start (relative to the data area),
//         u64 zone length, u32 flags (1: the whole data area is done), u32 sector count,
//         24 zero bytes, then per sector 8 bytes old and 8 bytes new fingerprint (a 64-bit hash
//         of the sector's stored bytes, see fingerprint()), then the HMAC of everything before.
// Nothing in it is secret: the fingerprints are of bytes that lie on the disk anyway, and the
// journal key is a one-way function of the key material.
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

    using Key = std::array<std::uint8_t, 32>;

    // None: no file at the journal's name. Pending: a journal of the slot whose key material
    // was given. Untrusted: something else lies there (a link, a folder, another user's
    // file, a damaged journal or one written under another key).
    enum class State { None, Pending, Untrusted };

    CipherChangeJournal();
    ~CipherChangeJournal();
    CipherChangeJournal(const CipherChangeJournal&) = delete;
    CipherChangeJournal& operator=(const CipherChangeJournal&) = delete;

    [[nodiscard]] static std::string pathFor(const std::string& containerPath);
    // The journal key of a slot: HMAC-SHA-256 keyed with the slot's key material over the
    // label "Vaultex cipher-change journal key".
    [[nodiscard]] static Key keyFor(std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial);
    // What a journal's bytes say when authenticated under `key`: Pending with its plan and
    // its newest whole record, or Untrusted.
    [[nodiscard]] static State parse(std::span<const std::uint8_t> bytes, const Key& key, Plan& plan,
                                     Progress& progress);
    // Whether a journal of the slot that `header` has open lies beside the container and
    // what it says.
    [[nodiscard]] static State inspect(const std::string& containerPath, const ContainerHeader& header,
                                       Plan& plan, Progress& progress);
    // Whether the journal's plan is the change of the slot that `header` has open: the same
    // slot and data area, and the slot still under the old cipher (or, once the data is done,
    // already under the new one).
    [[nodiscard]] static bool matches(const Plan& plan, const Progress& progress,
                                      const ContainerHeader& header);
    // Whether an unfinished change of the header's current slot is recorded beside `path`.
    [[nodiscard]] static bool pendingFor(const std::string& containerPath, const ContainerHeader& header);

    // Creates the journal (it must not exist), flushed to the disk with its folder; `keyMaterial`
    // is that of the slot being changed.
    [[nodiscard]] std::error_code create(const std::string& containerPath, const Plan& plan,
                                         std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial);
    // Opens an existing journal (never through a link) to go on recording.
    [[nodiscard]] std::error_code open(const std::string& containerPath,
                                       std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial,
                                       std::uint64_t lastSequence);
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
    Key m_key{};
    std::vector<std::uint8_t> m_buffer;
};

} // namespace vx::gui
