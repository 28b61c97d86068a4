/*
 * Writes, reads and authenticates the journal that lets an in-place cipher change go on after an
 * interruption. A writer calls create() or open(), then record() before each hot zone is
 * overwritten, and remove() at the end; the object keeps the key, the file and the sequence number
 * between these calls. Reading is static: inspect() checks the file, derives the key from an
 * opened header and hands the bytes to parse(), and matches() compares the result with that
 * header. Both sides use the same byte offsets, so a layout change has to be made in the writing
 * and the parsing code together.
 */
#include "app/container/CipherChangeJournal.h"

#include "app/container/ContainerHeader.h"
#include "common/ByteOrder.h"
#include "common/SecureBuffer.h"
#include "common/crypto/Sha256.h"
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
constexpr std::uint32_t kVersion = 2;
constexpr char kKeyLabel[] = "Vaultex cipher-change journal key";
constexpr std::size_t kHeadDigestAt = 480;
constexpr std::uint32_t kFlagComplete = 1;

using Key = CipherChangeJournal::Key;

// Gathers the differences of all bytes before deciding, so the time taken does not tell where the
// first mismatch lies. The caller must make sure that `mac` has 32 readable bytes.
bool authentic(const Key& key, const std::uint8_t* data, std::size_t length, const std::uint8_t* mac) {
    const auto expected = crypto::hmacSha256(key, {data, length});
    std::uint8_t difference = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        difference |= static_cast<std::uint8_t>(expected[i] ^ mac[i]);
    }
    return difference == 0;
}

// The journal beside the container, when it is a regular file of the container's owner.
bool readTrusted(const std::string& containerPath, const std::string& path, std::vector<std::uint8_t>& out) {
    platform::FileHandle file;
    std::uint64_t size = 0;
    // 512 + 2 * 524384 = 1049280 bytes, the size create() gives the file. The cap keeps an
    // oversized file from deciding how much memory is allocated.
    constexpr std::uint64_t kLargest =
        CipherChangeJournal::kHeadSize + 2 * CipherChangeJournal::kRecordAreaSize;
    if (platform::FileHandle::openReadOwnedLike(path, containerPath, file) || file.size(size)) {
        return false;
    }
    out.resize(static_cast<std::size_t>(std::min(size, kLargest)));
    return !file.readExact(out.data(), out.size());
}

bool parseHead(std::span<const std::uint8_t> bytes, const Key& key, CipherChangeJournal::Plan& plan) {
    // The length comes first because bytes up to 511 are read here. No field is used before the
    // HMAC over bytes 0..479 has matched.
    if (bytes.size() < CipherChangeJournal::kHeadSize || std::memcmp(bytes.data(), kHeadMagic, 8) != 0 ||
        !authentic(key, bytes.data(), kHeadDigestAt, bytes.data() + kHeadDigestAt)) {
        return false;
    }
    const std::uint8_t* p = bytes.data();
    // Records are cut up by this program's own constants, so a journal written with other sizes
    // could not be read correctly and is refused.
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
std::optional<CipherChangeJournal::Progress> parseRecord(const std::uint8_t* area, const Key& key,
                                                         std::uint64_t dataSize) {
    if (std::memcmp(area, kRecordMagic, 8) != 0) {
        return std::nullopt;
    }
    const std::uint32_t sectors = loadLe32(area + 36);
    // This count is not authenticated yet, but it decides where the HMAC is looked for. At the
    // limit of 32768 sectors the HMAC starts at 64 + 32768 * 16 = 524352 and ends at 524384,
    // exactly the end of the area.
    if (sectors > CipherChangeJournal::kZoneSectors) {
        return std::nullopt;
    }
    const std::size_t digestAt = CipherChangeJournal::kRecordHead + sectors * 16u;
    if (!authentic(key, area, digestAt, area + digestAt)) {
        return std::nullopt;
    }
    CipherChangeJournal::Progress progress;
    progress.sequence = loadLe64(area + 8);
    progress.zoneStart = loadLe64(area + 16);
    progress.zoneLength = loadLe64(area + 24);
    progress.complete = (loadLe32(area + 32) & kFlagComplete) != 0;
    // Sequence 0 is reserved for "no record yet". The length is compared with what is left after
    // zoneStart, which avoids a sum that could overflow: with dataSize 4096 and zoneStart 3584, a
    // length of 512 passes and 1024 does not.
    if (progress.sequence == 0 || progress.zoneLength != sectors * CipherChangeJournal::kSectorSize ||
        progress.zoneStart > dataSize || progress.zoneLength > dataSize - progress.zoneStart) {
        return std::nullopt;
    }
    for (std::uint32_t i = 0; i < sectors; ++i) {
        const std::uint8_t* entry = area + CipherChangeJournal::kRecordHead + i * 16u;
        progress.oldPrints.push_back(loadLe64(entry));
        progress.newPrints.push_back(loadLe64(entry + 8));
    }
    return progress;
}

} // namespace

// The constructor and destructor are defined here because the header only forward-declares
// ExclusiveFile, and unique_ptr needs the complete type to delete it.
CipherChangeJournal::CipherChangeJournal() = default;
CipherChangeJournal::~CipherChangeJournal() {
    close();
}

CipherChangeJournal::Key
CipherChangeJournal::keyFor(std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial) {
    // sizeof counts the closing NUL, so 1 is taken off and just the 33 characters are hashed. With
    // another label, existing journals would no longer authenticate.
    return crypto::hmacSha256(keyMaterial,
                              {reinterpret_cast<const std::uint8_t*>(kKeyLabel), sizeof kKeyLabel - 1});
}

std::string CipherChangeJournal::pathFor(const std::string& containerPath) {
    return containerPath + ".vxj";
}

// Four multiply-xorshift lanes over the sector's 64 little-endian words, folded with the
// MurmurHash3 finaliser: several GB/s on one core, so that fingerprinting every sector twice
// costs little beside the cipher work. It only has to tell a sector's old bytes from its new
// ones (two unrelated cipher texts), which it fails to do with a chance of about 2^-64; it is
// not meant to resist anyone (whoever can write the container can destroy it anyway).
std::uint64_t CipherChangeJournal::fingerprint(const std::uint8_t* sector) {
    constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;
    std::uint64_t lanes[4] = {0x243F6A8885A308D3ULL, 0x13198A2E03707344ULL, 0xA4093822299F31D0ULL,
                              0x082EFA98EC4E6C89ULL};
    for (std::size_t word = 0; word < kSectorSize / 8; word += 4) {
        for (std::size_t lane = 0; lane < 4; ++lane) {
            // Lane 1, for example, takes words 1, 5, 9 and so on up to 61. The multiplier is odd
            // and the xorshift can be undone, so two sectors that differ in a single word never
            // share a fingerprint.
            std::uint64_t h = (lanes[lane] ^ loadLe64(sector + (word + lane) * 8)) * kMultiplier;
            lanes[lane] = h ^ (h >> 29);
        }
    }
    std::uint64_t h = lanes[0];
    for (std::size_t lane = 1; lane < 4; ++lane) {
        h = (h ^ lanes[lane]) * kMultiplier;
        h ^= h >> 32;
    }
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

CipherChangeJournal::State CipherChangeJournal::parse(std::span<const std::uint8_t> bytes, const Key& key,
                                                      Plan& plan, Progress& progress) {
    if (!parseHead(bytes, key, plan)) {
        return State::Untrusted;
    }
    // Starting at sequence 0 lets any valid record win. When neither area holds one, the result is
    // Pending with sequence 0: the change is planned, but no zone has been recorded.
    progress = Progress{};
    for (int area = 0; area < 2; ++area) {
        const std::size_t at = kHeadSize + static_cast<std::size_t>(area) * kRecordAreaSize;
        if (bytes.size() < at + kRecordAreaSize) {
            continue;
        }
        auto record = parseRecord(bytes.data() + at, key, plan.dataSize);
        // The newer record may lie in either area: with 8 in A and 7 in B, A wins. If 8 was torn
        // and fails its HMAC, 7 counts.
        if (record && record->sequence > progress.sequence) {
            progress = std::move(*record);
        }
    }
    return State::Pending;
}

CipherChangeJournal::State CipherChangeJournal::inspect(const std::string& containerPath,
                                                        const ContainerHeader& header, Plan& plan,
                                                        Progress& progress) {
    const std::string path = pathFor(containerPath);
    std::error_code ec;
    // symlink_status does not follow links, so a link whose target is missing is noticed here
    // instead of being taken for None.
    const auto status = std::filesystem::symlink_status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        return State::None;
    }
    std::vector<std::uint8_t> bytes;
    if (!readTrusted(containerPath, path, bytes)) {
        return State::Untrusted;
    }
    // The header must have its slot decrypted by now, since key() returns that slot's key
    // material; other bytes would give a key under which the journal is Untrusted.
    Key key = keyFor(header.key());
    const State state = parse(bytes, key, plan, progress);
    secureWipe(key.data(), key.size());
    return state;
}

bool CipherChangeJournal::matches(const Plan& plan, const Progress& progress, const ContainerHeader& header) {
    if (plan.slot != header.currentSlot() || plan.dataOffset != header.dataOffset() ||
        plan.dataSize != header.dataSize()) {
        return false;
    }
    // Once the data is complete, an interruption can fall before or after the slot is rewritten,
    // so both ciphers fit. Before that, only the old one does.
    return header.cipherId() == plan.oldCipherId ||
           (progress.complete && header.cipherId() == plan.newCipherId);
}

bool CipherChangeJournal::pendingFor(const std::string& containerPath, const ContainerHeader& header) {
    Plan plan;
    Progress progress;
    // Looser than matches(): cipher ids and data size are not compared, and a journal marked
    // complete still counts, so the slot stays pending until the journal is removed.
    return inspect(containerPath, header, plan, progress) == State::Pending &&
           plan.slot == header.currentSlot() && plan.dataOffset == header.dataOffset();
}

std::error_code CipherChangeJournal::create(const std::string& containerPath, const Plan& plan,
                                            std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial) {
    close();
    m_path = pathFor(containerPath);
    std::error_code ec;
    if (std::filesystem::exists(m_path, ec) || ec) {
        return ec ? ec : std::make_error_code(std::errc::file_exists);
    }
    // The file gets its full size at once, with both record areas zero. Zero bytes do not match
    // the record magic, so parse() finds no record until record() has run.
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
    Key key = keyFor(keyMaterial);
    const auto mac = crypto::hmacSha256(key, {p, kHeadDigestAt});
    secureWipe(key.data(), key.size());
    std::copy(mac.begin(), mac.end(), p + kHeadDigestAt);
    if (auto error = platform::writeFileAtomically(m_path, bytes, 0600)) {
        return error;
    }
    return open(containerPath, keyMaterial, 0);
}

// `lastSequence` must be the sequence parse() found. After 5, which lies in area B, the next
// record is 6 and goes to area A, so 5 stays intact; with a lower number, parse() would go on
// preferring the old record.
std::error_code CipherChangeJournal::open(const std::string& containerPath,
                                          std::span<const std::uint8_t, kKeyMaterialSize> keyMaterial,
                                          std::uint64_t lastSequence) {
    close();
    m_path = pathFor(containerPath);
    auto file = std::make_unique<platform::ExclusiveFile>();
    if (auto error = platform::ExclusiveFile::open(m_path, *file, false)) {
        return error;
    }
    m_key = keyFor(keyMaterial);
    m_file = std::move(file);
    m_sequence = lastSequence;
    m_buffer.assign(kRecordAreaSize, 0);
    return {};
}

std::error_code CipherChangeJournal::record(std::uint64_t zoneStart, std::uint64_t zoneLength, bool complete,
                                            std::span<const std::uint64_t> oldPrints,
                                            std::span<const std::uint64_t> newPrints) {
    // A zone without sectors is accepted, so completion can be recorded with length 0 and no
    // fingerprints.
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
    const auto digest = crypto::hmacSha256(m_key, {p, digestAt});
    std::copy(digest.begin(), digest.end(), p + digestAt);
    const std::uint64_t at = kHeadSize + (sequence % 2) * kRecordAreaSize;
    // Only the bytes up to the end of the HMAC are written. Older bytes may remain behind them,
    // but parseRecord() finds the HMAC by the sector count and does not look further.
    if (auto error = m_file->writeAt(at, p, digestAt + digest.size())) {
        return error;
    }
    if (auto error = m_file->flushData()) {
        return error;
    }
    // Advanced only once the record is flushed. A retry after a failed write uses the same number
    // and the same area, so the record before it stays untouched.
    m_sequence = sequence;
    return {};
}

std::error_code CipherChangeJournal::remove() {
    close();
    std::error_code ec;
    if (!m_path.empty()) {
        std::filesystem::remove(m_path, ec);
    }
    return ec;
}

// Can be called repeatedly. It keeps m_path, which remove() still needs, and without m_file
// record() returns invalid_argument until the journal is opened again.
void CipherChangeJournal::close() {
    secureWipe(m_key.data(), m_key.size());
    if (m_file != nullptr) {
        m_file->close();
        m_file.reset();
    }
}

} // namespace vx::gui
