/*
 * Keeps the progress of a cipher change in a file beside the container, so that it can be picked
 * up again after an interruption. The file has a fixed head with the plan, then two record areas
 * written in turn, each part closed by its own SHA-256. create() writes the head and opens the
 * file, while open() continues an existing one; record() needs either of them first. inspect()
 * reads the file back and takes the valid record with the highest sequence, and remove() deletes
 * the file.
 */
#include "gui/core/CipherChangeJournal.h"

#include "common/ByteOrder.h"
#include "common/crypto/Sha256.h"
#include "gui/core/ContainerHeader.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/system/SystemFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace vx::gui {
namespace {

constexpr char kHeadMagic[8] = {'V', 'X', 'C', 'H', 'G', 'J', '0', '1'};
constexpr char kRecordMagic[8] = {'V', 'X', 'C', 'H', 'G', 'R', 'E', 'C'};
constexpr std::uint32_t kVersion = 1;
// The digest covers the 480 bytes before it and fills bytes 480 to 511.
constexpr std::size_t kHeadDigestAt = 480;
constexpr std::uint32_t kFlagComplete = 1;

bool readAll(const std::string& path, std::vector<std::uint8_t>& out) {
    platform::FileHandle file;
    std::uint64_t size = 0;
    constexpr std::uint64_t kLargest =
        CipherChangeJournal::kHeadSize + 2 * CipherChangeJournal::kRecordAreaSize;
    if (platform::FileHandle::openRead(path, file) || file.size(size)) {
        return false;
    }
    // A longer file is read only as far as the layout reaches. A shorter one comes back short, so
    // the callers check the length before they look at a part.
    out.resize(static_cast<std::size_t>(std::min(size, kLargest)));
    return !file.readExact(out.data(), out.size());
}

bool parseHead(const std::vector<std::uint8_t>& bytes, CipherChangeJournal::Plan& plan) {
    if (bytes.size() < CipherChangeJournal::kHeadSize || std::memcmp(bytes.data(), kHeadMagic, 8) != 0) {
        return false;
    }
    const auto digest = crypto::sha256({bytes.data(), kHeadDigestAt});
    if (!std::equal(digest.begin(), digest.end(), bytes.data() + kHeadDigestAt)) {
        return false;
    }
    const std::uint8_t* p = bytes.data();
    // The sizes are stored in the head so that a journal written with other values is refused, not
    // misread.
    if (loadLe32(p + 8) != kVersion || loadLe32(p + 40) != CipherChangeJournal::kChunkSize ||
        loadLe32(p + 44) != CipherChangeJournal::kSectorSize ||
        loadLe32(p + 48) != CipherChangeJournal::kZoneSectors) {
        return false;
    }
    plan.slot = static_cast<int>(loadLe32(p + 12));
    plan.dataOffset = loadLe64(p + 16);
    plan.dataSize = loadLe64(p + 24);
    plan.oldCipherId = loadLe32(p + 32);
    plan.newCipherId = loadLe32(p + 36);
    return plan.slot >= 0 && plan.slot < ContainerHeader::kSlotCount;
}

// A record area that holds a whole, unchanged record; nullopt otherwise.
std::optional<CipherChangeJournal::Progress> parseRecord(const std::uint8_t* area, std::uint64_t dataSize) {
    if (std::memcmp(area, kRecordMagic, 8) != 0) {
        return std::nullopt;
    }
    const std::uint32_t sectors = loadLe32(area + 36);
    // Checked before use, since the count decides how many bytes are hashed and where the digest
    // is looked for.
    if (sectors > CipherChangeJournal::kZoneSectors) {
        return std::nullopt;
    }
    const std::size_t digestAt = CipherChangeJournal::kRecordHead + sectors * 16u;
    const auto digest = crypto::sha256({area, digestAt});
    if (!std::equal(digest.begin(), digest.end(), area + digestAt)) {
        return std::nullopt;
    }
    CipherChangeJournal::Progress progress;
    progress.sequence = loadLe64(area + 8);
    progress.zoneStart = loadLe64(area + 16);
    progress.zoneLength = loadLe64(area + 24);
    progress.complete = (loadLe32(area + 32) & kFlagComplete) != 0;
    // Sequence 0 is refused because inspect() uses it for "no record yet". The zone's end is
    // tested by subtraction, as zoneStart + zoneLength could overflow; the test before it keeps
    // the subtraction from wrapping.
    if (progress.sequence == 0 || progress.zoneLength != sectors * CipherChangeJournal::kSectorSize ||
        progress.zoneStart > dataSize || progress.zoneLength > dataSize - progress.zoneStart) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < sectors; ++i) {
        // One entry is 16 bytes: the old print, then the new one.
        const std::uint8_t* entry = area + CipherChangeJournal::kRecordHead + i * 16u;
        progress.oldPrints.push_back(loadLe64(entry));
        progress.newPrints.push_back(loadLe64(entry + 8));
    }
    return progress;
}

} // namespace

CipherChangeJournal::CipherChangeJournal() = default;
CipherChangeJournal::~CipherChangeJournal() = default;

std::string CipherChangeJournal::pathFor(const std::string& containerPath) {
    return containerPath + ".vxj";
}

// The first 8 digest bytes as a little-endian number; sector must point to kSectorSize readable
// bytes.
std::uint64_t CipherChangeJournal::fingerprint(const std::uint8_t* sector) {
    const auto digest = crypto::sha256({sector, kSectorSize});
    return loadLe64(digest.data());
}

CipherChangeJournal::State CipherChangeJournal::inspect(const std::string& containerPath, Plan& plan,
                                                        Progress& progress) {
    const std::string path = pathFor(containerPath);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        // A path that cannot be checked counts as damaged, not as absent, so a journal that may be
        // there is not overlooked.
        return ec ? State::Damaged : State::None;
    }
    std::vector<std::uint8_t> bytes;
    if (!readAll(path, bytes) || !parseHead(bytes, plan)) {
        // Here plan may be partly filled; use it and progress only after Pending.
        return State::Damaged;
    }
    progress = Progress{};
    for (int area = 0; area < 2; ++area) {
        const std::size_t at = kHeadSize + static_cast<std::size_t>(area) * kRecordAreaSize;
        // A file cut short loses just the areas it does not hold in full.
        if (bytes.size() < at + kRecordAreaSize) {
            continue;
        }
        auto record = parseRecord(bytes.data() + at, plan.dataSize);
        // With valid records 7 and 8 the second wins; if 8 is torn, its digest fails and 7 is
        // used. With neither, progress keeps sequence 0 and the state is still Pending.
        if (record && record->sequence > progress.sequence) {
            progress = std::move(*record);
        }
    }
    return State::Pending;
}

bool CipherChangeJournal::matches(const Plan& plan, const Progress& progress, const ContainerHeader& header) {
    if (plan.slot != header.currentSlot() || plan.dataOffset != header.dataOffset() ||
        plan.dataSize != header.dataSize()) {
        return false;
    }
    // Before the complete record exists the header must still name the old cipher. After it both
    // ids fit, which covers the time before and after the header changes.
    return header.cipherId() == plan.oldCipherId ||
           (progress.complete && header.cipherId() == plan.newCipherId);
}

bool CipherChangeJournal::pendingFor(const std::string& containerPath, const ContainerHeader& header) {
    Plan plan;
    Progress progress;
    switch (inspect(containerPath, plan, progress)) {
    case State::None:
        return false;
    case State::Damaged:
        // Errs on the side of caution: an unreadable journal counts as pending for any header.
        return true;
    case State::Pending:
        // Looser than matches(): neither the data size nor the cipher ids are compared.
        return plan.slot == header.currentSlot() && plan.dataOffset == header.dataOffset();
    }
    return true;
}

std::error_code CipherChangeJournal::create(const std::string& containerPath, const Plan& plan) {
    close();
    m_path = pathFor(containerPath);
    std::error_code ec;
    // An existing journal is not overwritten, and a failed check stops the creation as well.
    if (std::filesystem::exists(m_path, ec) || ec) {
        return ec ? ec : std::make_error_code(std::errc::file_exists);
    }
    // Zeroed record areas lack the record magic, so a new journal reads as Pending without
    // progress.
    std::vector<std::uint8_t> bytes(kHeadSize + 2 * kRecordAreaSize, 0);
    std::uint8_t* p = bytes.data();
    std::memcpy(p, kHeadMagic, 8);
    storeLe32(p + 8, kVersion);
    storeLe32(p + 12, static_cast<std::uint32_t>(plan.slot));
    storeLe64(p + 16, plan.dataOffset);
    storeLe64(p + 24, plan.dataSize);
    storeLe32(p + 32, plan.oldCipherId);
    storeLe32(p + 36, plan.newCipherId);
    storeLe32(p + 40, kChunkSize);
    storeLe32(p + 44, kSectorSize);
    storeLe32(p + 48, kZoneSectors);
    const auto digest = crypto::sha256({p, kHeadDigestAt});
    std::copy(digest.begin(), digest.end(), p + kHeadDigestAt);
    if (auto error = platform::writeFileAtomically(m_path, bytes, 0600)) {
        return error;
    }
    return open(containerPath, 0);
}

// lastSequence should be the sequence found by inspect(). A wrong one could overwrite the newest
// record or rank the next one below it.
std::error_code CipherChangeJournal::open(const std::string& containerPath, std::uint64_t lastSequence) {
    m_path = pathFor(containerPath);
    auto file = std::make_unique<platform::ExclusiveFile>();
    if (auto error = platform::ExclusiveFile::open(m_path, *file)) {
        return error;
    }
    m_file = std::move(file);
    m_sequence = lastSequence;
    m_buffer.assign(kRecordAreaSize, 0);
    return {};
}

std::error_code CipherChangeJournal::record(std::uint64_t zoneStart, std::uint64_t zoneLength, bool complete,
                                            std::span<const std::uint64_t> oldPrints,
                                            std::span<const std::uint64_t> newPrints) {
    // One old and one new print per sector, and a length that matches their number; no prints with
    // length 0 is accepted.
    if (m_file == nullptr || oldPrints.size() != newPrints.size() || oldPrints.size() > kZoneSectors ||
        zoneLength != oldPrints.size() * kSectorSize) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    const std::uint64_t sequence = m_sequence + 1;
    std::uint8_t* p = m_buffer.data();
    std::fill(m_buffer.begin(), m_buffer.end(), 0);
    std::memcpy(p, kRecordMagic, 8);
    storeLe64(p + 8, sequence);
    storeLe64(p + 16, zoneStart);
    storeLe64(p + 24, zoneLength);
    storeLe32(p + 32, complete ? kFlagComplete : 0);
    storeLe32(p + 36, static_cast<std::uint32_t>(oldPrints.size()));
    for (std::size_t i = 0; i < oldPrints.size(); ++i) {
        storeLe64(p + kRecordHead + i * 16, oldPrints[i]);
        storeLe64(p + kRecordHead + i * 16 + 8, newPrints[i]);
    }
    const std::size_t digestAt = kRecordHead + oldPrints.size() * 16;
    const auto digest = crypto::sha256({p, digestAt});
    std::copy(digest.begin(), digest.end(), p + digestAt);
    // The parity picks the area: record 8 goes to the first, 9 to the second. The previous record
    // is thus never the one overwritten, and a torn write leaves it readable.
    const std::uint64_t at = kHeadSize + (sequence % 2) * kRecordAreaSize;
    // Writes up to the digest's end only; leftovers of a longer record behind it do no harm, as
    // the digest does not cover them.
    if (auto error = m_file->writeAt(at, p, digestAt + digest.size())) {
        return error;
    }
    if (auto error = m_file->flush()) {
        return error;
    }
    // Advanced only after the flush succeeds, so a retry after an error uses the same number and
    // area and spares the last good record.
    m_sequence = sequence;
    return {};
}

std::error_code CipherChangeJournal::remove() {
    close();
    std::error_code ec;
    // close() keeps m_path, so removal also works after an earlier close(); a file already gone is
    // no error.
    if (!m_path.empty()) {
        std::filesystem::remove(m_path, ec);
    }
    return ec;
}

void CipherChangeJournal::close() {
    if (m_file != nullptr) {
        m_file->close();
        m_file.reset();
    }
}

} // namespace vx::gui
