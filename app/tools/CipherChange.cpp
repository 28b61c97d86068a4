/*
 * Changes the cipher of a container's data area in place and keeps a journal so that an
 * interrupted change can be finished. changeCipher refuses to start over an existing journal,
 * opens the container, begins the engine's re-encryption, creates the journal, and lets ChangeRun
 * carry the data through zone by zone. finishCipherChange picks up from the journal: it repairs
 * the last recorded zone, then continues behind it. Both end with a record marked complete, then
 * save the header slot, then remove the journal; that order tells a later finish how much is left
 * to do.
 */
#include "app/tools/CipherChange.h"

#include "app/container/CipherChangeJournal.h"
#include "app/tools/HeaderBackup.h"
#include "platform/system/ExclusiveFile.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace vx::tools {
namespace {

using Journal = gui::CipherChangeJournal;
using Status = CipherChangeResult::Status;

constexpr std::uint64_t kChunk = Journal::kChunkSize;
constexpr std::uint64_t kSector = Journal::kSectorSize;
// A zone is the unit of one journal record and one flush, a chunk the unit of one engine call. A
// zone is a whole number of chunks, so only the last zone can end in a short one.
constexpr std::uint64_t kZone = Journal::kZoneChunks * Journal::kChunkSize;

CipherChangeResult failed(std::string message, bool touched) {
    return {Status::Failed, std::move(message), touched};
}

// One hot zone read from the container and re-encrypted in memory.
struct Zone {
    std::uint64_t start = 0;
    std::vector<std::uint8_t> data;
    std::vector<std::uint64_t> oldPrints;
    std::vector<std::uint64_t> newPrints;
    // A stage that fails sets this and the zone still travels on, so the failure surfaces in run()
    // in zone order, after the zones before it were written.
    const char* error = nullptr;
};

// Ends the engine's re-encryption however the change ends.
class Reencryption {
public:
    explicit Reencryption(engine::IDriveControl& engine) : m_engine(engine) {}
    Reencryption(const Reencryption&) = delete;
    Reencryption& operator=(const Reencryption&) = delete;
    ~Reencryption() {
        if (m_active) {
            m_engine.endReencryption();
        }
    }
    bool begin(std::uint32_t oldCipher, std::uint32_t newCipher, std::string_view password,
               std::span<const std::uint8_t, kKeyMaterialSize> key) {
        // Password and key are the same on both sides, so only the cipher id can differ. A failed
        // begin leaves m_active false, and endReencryption is then not called.
        m_active = m_engine.beginReencryption(oldCipher, newCipher, password, password, key, key);
        return m_active;
    }
    void end() {
        if (m_active) {
            m_engine.endReencryption();
            m_active = false;
        }
    }

private:
    engine::IDriveControl& m_engine;
    bool m_active = false;
};

class ChangeRun {
public:
    ChangeRun(engine::IDriveControl& engine, platform::ExclusiveFile& file, Journal& journal,
              const Journal::Plan& plan, const CipherChangeProgress& progress,
              const CipherChangeOptions& options)
        : m_engine(engine), m_file(file), m_journal(journal), m_plan(plan), m_progress(progress),
          m_options(options) {}

    // Reads [start, start + length) of the data area and fingerprints it as it is. First
    // stage, on a worker.
    Zone read(std::uint64_t start) const {
        Zone zone;
        zone.start = start;
        const std::uint64_t length = std::min(kZone, m_plan.dataSize - start);
        zone.data.resize(length);
        if (m_file.readAt(m_plan.dataOffset + start, zone.data.data(), zone.data.size())) {
            zone.error = kMsgCanNotReadContainer;
            return zone;
        }
        // Taken now because recrypt() overwrites this buffer in place.
        zone.oldPrints = prints(zone.data);
        return zone;
    }

    // Re-encrypts a zone through the engine, chunk by chunk. Second stage, on a worker; the
    // driver spreads each chunk over its cipher threads.
    Zone recrypt(Zone zone) const {
        if (zone.error != nullptr) {
            return zone;
        }
        for (std::uint64_t at = 0; at < zone.data.size(); at += kChunk) {
            const std::size_t n = std::min<std::uint64_t>(kChunk, zone.data.size() - at);
            if (!m_engine.reencryptBuffer(zone.data.data() + at, n, zone.start + at)) {
                zone.error = kMsgCanNotDecryptContainer;
                return zone;
            }
            if (m_options.chunkPause.count() > 0) {
                std::this_thread::sleep_for(m_options.chunkPause);
            }
        }
        return zone;
    }

    // Records the zone in the journal, then writes it back and flushes it.
    CipherChangeResult commit(Zone& zone) {
        // Set before the journal is tried, so a failed record also counts as written and
        // changeCipher keeps the journal instead of removing it.
        m_written = true;
        zone.newPrints = prints(zone.data);
        // Both sets of prints must be in the journal before the first byte is overwritten: after a
        // crash in the middle of the zone, repair() uses them to tell new sectors from old ones.
        // record, like the file calls, gives a true value on failure.
        if (m_journal.record(zone.start, zone.data.size(), false, zone.oldPrints, zone.newPrints)) {
            return failed(kMsgCanNotWriteJournal, true);
        }
        for (std::uint64_t at = 0; at < zone.data.size(); at += kChunk) {
            const std::size_t n = std::min<std::uint64_t>(kChunk, zone.data.size() - at);
            if (m_file.writeAt(m_plan.dataOffset + zone.start + at, zone.data.data() + at, n)) {
                return failed(kMsgCanNotWriteContainer, true);
            }
            m_file.startWriteback(m_plan.dataOffset + zone.start + at, n);
            report(zone.start + at + n);
        }
        // The zone has to be on disk before commit returns, because the next record moves the
        // journal on and repair() looks at only the one recorded zone.
        if (m_file.flushData()) {
            return failed(kMsgCanNotWriteContainer, true);
        }
        return {};
    }

    // Brings the zone of an interrupted change to the new cipher: sectors already written
    // stay, sectors still old are re-encrypted, anything else stops the repair unwritten.
    CipherChangeResult repair(const Journal::Progress& state) {
        std::vector<std::uint8_t> data(state.zoneLength);
        if (m_file.readAt(m_plan.dataOffset + state.zoneStart, data.data(), data.size())) {
            return failed(kMsgCanNotReadContainer, true);
        }
        std::vector<std::uint8_t> chunk;
        bool changed = false;
        for (std::uint64_t at = 0; at < data.size(); at += kChunk) {
            const std::size_t n = std::min<std::uint64_t>(kChunk, data.size() - at);
            std::vector<bool> old(n / kSector, false);
            bool anyOld = false;
            for (std::size_t s = 0; s < n / kSector; ++s) {
                // The prints are numbered through the whole zone: if a chunk held 8 sectors,
                // sector 3 of the second chunk would have index 8 + 3 = 11.
                const std::size_t index = (at / kSector) + s;
                const std::uint64_t print = Journal::fingerprint(data.data() + at + s * kSector);
                if (print == state.newPrints[index]) {
                    continue;
                }
                if (print != state.oldPrints[index]) {
                    return failed(kMsgChangeZoneUnknown, true);
                }
                old[s] = true;
                anyOld = true;
            }
            if (!anyOld) {
                continue;
            }
            chunk.assign(data.begin() + static_cast<std::ptrdiff_t>(at),
                         data.begin() + static_cast<std::ptrdiff_t>(at + n));
            // The engine takes the whole chunk, including sectors that are already new, and those
            // come out wrong; so it works on a copy and only the old sectors are taken back. If
            // sectors 0 to 4 were written before the crash and 5 to 7 were not, only 5 to 7 are
            // copied.
            if (!m_engine.reencryptBuffer(chunk.data(), n, state.zoneStart + at)) {
                return failed(kMsgCanNotDecryptContainer, true);
            }
            for (std::size_t s = 0; s < n / kSector; ++s) {
                if (old[s]) {
                    std::memcpy(data.data() + at + s * kSector, chunk.data() + s * kSector, kSector);
                }
            }
            changed = true;
        }
        if (changed) {
            // No new journal record is made here: the recorded prints still cover this zone, so a
            // repair that is itself cut short can be run again.
            if (m_file.writeAt(m_plan.dataOffset + state.zoneStart, data.data(), data.size()) ||
                m_file.flush()) {
                return failed(kMsgCanNotWriteContainer, true);
            }
        }
        report(state.zoneStart + state.zoneLength);
        return {};
    }

    // Re-encrypts from `start` to the end of the data area in three stages that overlap:
    // zone k + 2 is read, zone k + 1 re-encrypted and zone k written back at the same time.
    CipherChangeResult run(std::uint64_t start) {
        // Reached when the repaired zone was the last one, and for an empty data area; the code
        // below needs at least one zone.
        if (start >= m_plan.dataSize) {
            return {};
        }
        std::uint64_t nextRead = start;
        auto readNext = [this, &nextRead]() {
            const std::uint64_t at = nextRead;
            nextRead = std::min(m_plan.dataSize, at + kZone);
            return std::async(std::launch::async, [this, at] { return read(at); });
        };
        std::future<Zone> reading = readNext();
        std::future<Zone> recrypting = std::async(
            std::launch::async, [this, zone = reading.get()]() mutable { return recrypt(std::move(zone)); });
        if (nextRead < m_plan.dataSize) {
            reading = readNext();
        }
        // With five zones, the first pass takes zone 0, starts re-encrypting zone 1 and reading
        // zone 2, then commits zone 0. On the pass for zone 3 nothing is left to read, and zone 4
        // is the last. Commits happen only on this thread and in order, as the journal describes
        // one zone at a time.
        for (;;) {
            Zone zone = recrypting.get();
            // An early return here or below still waits for workers in flight: a future from
            // std::async blocks in its destructor, so none outlives this object or the engine's
            // re-encryption.
            if (zone.error != nullptr) {
                return failed(zone.error, true);
            }
            const bool last = zone.start + zone.data.size() >= m_plan.dataSize;
            if (!last) {
                recrypting = std::async(std::launch::async, [this, next = reading.get()]() mutable {
                    return recrypt(std::move(next));
                });
                if (nextRead < m_plan.dataSize) {
                    reading = readNext();
                }
            }
            CipherChangeResult result = commit(zone);
            if (!result.ok()) {
                return result;
            }
            // A stop asked for during the last zone is ignored, since all data is already in the
            // new cipher by then.
            if (last) {
                return {};
            }
            // Stopping only between zones leaves the recorded zone fully written. A later
            // finishCipherChange finds each of its sectors new, writes nothing in repair() and
            // goes on with the next zone.
            if (m_stop) {
                return {Status::Stopped, kMsgChangeStopped, true};
            }
        }
    }

private:
    static std::vector<std::uint64_t> prints(const std::vector<std::uint8_t>& data) {
        std::vector<std::uint64_t> out(data.size() / kSector);
        for (std::size_t i = 0; i < out.size(); ++i) {
            out[i] = Journal::fingerprint(data.data() + i * kSector);
        }
        return out;
    }

    // An unset callback never stops the run. A false answer is remembered, not acted on at once:
    // commit still writes the rest of its zone.
    void report(std::uint64_t done) {
        if (m_progress && !m_progress(done, m_plan.dataSize)) {
            m_stop = true;
        }
    }

    engine::IDriveControl& m_engine;
    platform::ExclusiveFile& m_file;
    Journal& m_journal;
    const Journal::Plan& m_plan;
    const CipherChangeProgress& m_progress;
    const CipherChangeOptions& m_options;
    bool m_stop = false;
    bool m_written = false;

public:
    [[nodiscard]] bool written() const { return m_written; }
};

// Opens the container for the change and checks that the data area lies in it whole.
const char* openContainer(const std::string& path, const Journal::Plan& plan, platform::ExclusiveFile& file) {
    if (auto error = platform::ExclusiveFile::open(path, file)) {
        return error == std::errc::device_or_resource_busy ? kMsgContainerInUse : kMsgCanNotOpenContainer;
    }
    std::uint64_t size = 0;
    // dataSize is compared with size first, so that size - dataSize cannot wrap. For a file of
    // 1048576 bytes with 1048064 bytes of data, offset 512 fits exactly and 1024 is refused.
    if (file.size(size) || plan.dataOffset < 512 || plan.dataSize > size ||
        plan.dataOffset > size - plan.dataSize) {
        return kMsgContainerShorterThanData;
    }
    // Prints are kept per whole sector; a partial sector at the end would have none and could not
    // be checked by repair().
    if (plan.dataSize % kSector != 0) {
        return kMsgCanNotDecryptContainer;
    }
    return nullptr;
}

// The slot with the new cipher, then the journal goes: the change is over.
CipherChangeResult saveAndClose(gui::ContainerHeader& header, const std::string& path,
                                std::string_view slotPassword, const Journal::Plan& plan, Journal& journal) {
    // The journal may go only once the slot is saved. A crash between the two leaves a complete
    // journal beside a header with the new id, which finishCipherChange settles by removing the
    // journal.
    header.setCipherId(plan.newCipherId);
    if (!header.saveSlotToFile(path, slotPassword)) {
        // A failed save puts the old id back in memory, and the journal stays with its complete
        // mark, so finishCipherChange can try the save again.
        header.setCipherId(plan.oldCipherId);
        return failed(kMsgSavingFailed, true);
    }
    (void)journal.remove();
    return {};
}

Journal::Plan planFor(const gui::ContainerHeader& header, std::uint32_t newCipherId) {
    Journal::Plan plan;
    plan.slot = header.currentSlot();
    plan.dataOffset = header.dataOffset();
    plan.dataSize = header.dataSize();
    plan.oldCipherId = header.cipherId();
    plan.newCipherId = newCipherId;
    return plan;
}

} // namespace

CipherChangeResult changeCipher(engine::IDriveControl& engine, const std::string& path,
                                gui::ContainerHeader& header, std::string_view keyPassword,
                                std::string_view slotPassword, std::uint32_t newCipherId,
                                const CipherChangeProgress& progress, const CipherChangeOptions& options) {
    const Journal::Plan plan = planFor(header, newCipherId);
    Journal::Plan other;
    Journal::Progress otherState;
    // A pending change has to be finished first: starting over from offset 0 would run sectors
    // that are already new through the engine again.
    switch (Journal::inspect(path, header, other, otherState)) {
    case Journal::State::None:
        break;
    case Journal::State::Pending:
        return failed(kMsgChangeJournalOther, false);
    case Journal::State::Untrusted:
        return failed(kMsgChangeJournalUntrusted, false);
    }
    platform::ExclusiveFile file;
    if (const char* error = openContainer(path, plan, file)) {
        return failed(error, false);
    }
    Reencryption reencryption(engine);
    // Begun before the journal is created, so a refusal here leaves no new journal behind.
    if (!reencryption.begin(plan.oldCipherId, plan.newCipherId, keyPassword, header.key())) {
        return failed(kMsgCanNotDecryptContainer, false);
    }
    Journal journal;
    if (journal.create(path, plan, header.key())) {
        (void)journal.remove();
        return failed(kMsgCanNotWriteJournal, false);
    }
    ChangeRun run(engine, file, journal, plan, progress, options);
    CipherChangeResult result = run.run(0);
    if (!result.ok()) {
        if (!run.written()) {
            // Nothing reached the container: no change to finish.
            (void)journal.remove();
            result.dataTouched = false;
        }
        return result;
    }
    // The complete mark comes before the slot is saved: from here on a finish has only the slot
    // and the journal's removal left and no longer touches the data area.
    if (journal.record(plan.dataSize, 0, true, {}, {})) {
        return failed(kMsgCanNotWriteJournal, true);
    }
    reencryption.end();
    file.close();
    return saveAndClose(header, path, slotPassword, plan, journal);
}

bool hasPendingCipherChange(const std::string& path, const gui::ContainerHeader& header) {
    return Journal::pendingFor(path, header);
}

bool hasUntrustedChangeJournal(const std::string& path, const gui::ContainerHeader& header) {
    Journal::Plan plan;
    Journal::Progress progress;
    return Journal::inspect(path, header, plan, progress) == Journal::State::Untrusted;
}

CipherChangeResult finishCipherChange(engine::IDriveControl& engine, const std::string& path,
                                      gui::ContainerHeader& header, std::string_view password,
                                      const CipherChangeProgress& progress,
                                      const CipherChangeOptions& options) {
    Journal::Plan plan;
    Journal::Progress state;
    switch (Journal::inspect(path, header, plan, state)) {
    case Journal::State::None:
        // Nothing pending counts as success, so a caller need not ask first.
        return {};
    case Journal::State::Untrusted:
        return failed(kMsgChangeJournalUntrusted, false);
    case Journal::State::Pending:
        break;
    }
    if (!Journal::matches(plan, state, header)) {
        return failed(kMsgChangeJournalOther, false);
    }
    Journal journal;
    if (state.complete) {
        if (header.cipherId() == plan.newCipherId) {
            // Only the journal's removal was missing.
            (void)journal.open(path, header.key(), state.sequence);
            (void)journal.remove();
            return {};
        }
        if (journal.open(path, header.key(), state.sequence)) {
            return failed(kMsgCanNotWriteJournal, true);
        }
        return saveAndClose(header, path, password, plan, journal);
    }
    platform::ExclusiveFile file;
    if (const char* error = openContainer(path, plan, file)) {
        return failed(error, true);
    }
    if (journal.open(path, header.key(), state.sequence)) {
        return failed(kMsgCanNotWriteJournal, true);
    }
    Reencryption reencryption(engine);
    if (!reencryption.begin(plan.oldCipherId, plan.newCipherId, password, header.key())) {
        return failed(kMsgCanNotDecryptContainer, true);
    }
    ChangeRun run(engine, file, journal, plan, progress, options);
    std::uint64_t from = 0;
    // Sequence 0 means that no zone was recorded before the interruption, so there is nothing to
    // repair and the run begins at offset 0.
    if (state.sequence != 0) {
        CipherChangeResult repaired = run.repair(state);
        if (!repaired.ok()) {
            return repaired;
        }
        from = state.zoneStart + state.zoneLength;
    }
    CipherChangeResult result = run.run(from);
    if (!result.ok()) {
        return result;
    }
    if (journal.record(plan.dataSize, 0, true, {}, {})) {
        return failed(kMsgCanNotWriteJournal, true);
    }
    reencryption.end();
    file.close();
    return saveAndClose(header, path, password, plan, journal);
}

} // namespace vx::tools
