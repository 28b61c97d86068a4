/*
 * Runs cipher changes on container files in a temporary folder, with the fake drive engine in
 * place of the driver, and checks what the file, its slot and the journal hold afterwards. The
 * fixture keeps the plain data and the key that makeContainer() drew; tests run change(), stop or
 * damage it part-way, then call finish() and compare plainNow() with that data. The helpers open a
 * fresh header on the file, so what they report comes from the disk and not from an earlier
 * object. makeContainer() has to come first, since the others need the file, m_key and m_plain.
 */
#include "app/tools/CipherChange.h"

#include "app/container/CipherChangeJournal.h"
#include "app/container/ContainerHeader.h"
#include "app/tools/HeaderBackup.h"
#include "common/crypto/VolumeCrypto.h"
#include "libs/MountEngine/testing/FakeDriveControl.h"
#include "platform/system/ExclusiveFile.h"
#include "platform/testing/TempFolder.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace vx::tools {
namespace {

using engine::testing::FakeDriveControl;
using Journal = gui::CipherChangeJournal;

constexpr std::uint64_t kMiB = 1048576;
// Two full hot zones and a short one, ending in a part of a chunk.
constexpr std::uint64_t kDataSize = 36 * kMiB + 8192;
const std::string kPassword = "correct horse";

// A read that runs past the end of the file, or a file that does not open, leaves the rest of the
// buffer zero without any report, so callers ask for ranges that they know to exist.
std::vector<std::uint8_t> readRange(const std::string& path, std::uint64_t at, std::uint64_t length) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> out(length);
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(length));
    return out;
}

// Opening with in and out together patches an existing file in place; out alone would cut it to
// nothing first. The file has to exist already.
void writeRange(const std::string& path, std::uint64_t at, const std::uint8_t* data, std::uint64_t length) {
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at));
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(length));
}

// Positions in the data area and in the file differ by the 512 bytes in front of the data:
// readRange() and writeRange() take file positions, the crypto calls take positions within the
// data area.
class CipherChangeTest : public ::testing::Test {
protected:
    void SetUp() override { m_path = m_dir + "/box.vxc"; }

    // A container whose data area holds m_plain stored under `cipher`.
    void makeContainer(std::uint32_t cipher, std::uint64_t size = kDataSize) {
        gui::ContainerHeader header(m_engine);
        header.reset();
        header.setDataSize(size);
        header.setCipherId(cipher);
        header.setDefaultLetter('Q');
        // A fixed seed gives the same key and data in every run, so a failure can be repeated.
        std::mt19937 random(7);
        for (auto& b : m_key) {
            b = static_cast<std::uint8_t>(random());
        }
        header.setKey(m_key);
        ASSERT_TRUE(header.createOrExtend(m_path, kPassword));
        m_plain.resize(size);
        for (auto& b : m_plain) {
            b = static_cast<std::uint8_t>(random());
        }
        std::vector<std::uint8_t> stored = m_plain;
        // A null result from makeCipher() leaves the data stored as it is.
        auto c = FakeDriveControl::makeCipher(cipher, kPassword, m_key);
        if (c) {
            ASSERT_TRUE(crypto::storeEncrypt(*c, stored.data(), 0, stored.size()));
        }
        writeRange(m_path, 512, stored.data(), stored.size());
    }

    // The data area read back under the cipher the slot names now.
    std::vector<std::uint8_t> plainNow() {
        gui::ContainerHeader header(m_engine);
        // EXPECT rather than ASSERT, because a fatal assertion can only return from a void
        // function.
        EXPECT_TRUE(header.openAnySlot(m_path, kPassword));
        std::vector<std::uint8_t> data = readRange(m_path, header.dataOffset(), header.dataSize());
        // The cipher comes from the slot and the key from the fixture: if the slot named the new
        // cipher while some data was still under the old one, the result would differ from
        // m_plain.
        auto c = FakeDriveControl::makeCipher(header.cipherId(), kPassword, m_key);
        if (c) {
            EXPECT_TRUE(crypto::storeDecrypt(*c, data.data(), 0, data.size()));
        }
        return data;
    }

    std::uint32_t cipherNow() {
        gui::ContainerHeader header(m_engine);
        EXPECT_TRUE(header.openAnySlot(m_path, kPassword));
        return header.cipherId();
    }

    // The callback's result decides whether the change goes on: true continues, false ends it with
    // Status::Stopped.
    CipherChangeResult change(std::uint32_t to, const CipherChangeProgress& progress = {}) {
        gui::ContainerHeader header(m_engine);
        EXPECT_TRUE(header.openAnySlot(m_path, kPassword));
        return changeCipher(m_engine, m_path, header, kPassword, kPassword, to, progress);
    }

    // Insists on a pending change first, so that a test cannot pass because there was nothing to
    // finish.
    CipherChangeResult finish() {
        gui::ContainerHeader header(m_engine);
        EXPECT_TRUE(header.openAnySlot(m_path, kPassword));
        EXPECT_TRUE(hasPendingCipherChange(m_path, header));
        return finishCipherChange(m_engine, m_path, header, kPassword);
    }

    gui::ContainerHeader opened() {
        gui::ContainerHeader header(m_engine);
        EXPECT_TRUE(header.openAnySlot(m_path, kPassword));
        return header;
    }

    bool journalExists() const { return std::filesystem::exists(Journal::pathFor(m_path)); }

    FakeDriveControl m_engine;
    vx::testing::TempFolder m_folder{"vx-recrypt"};
    // Initialised from m_folder, so it must stay declared after it; members are built in the order
    // of declaration.
    std::string m_dir = m_folder.path();
    std::string m_path;
    std::array<std::uint8_t, kKeyMaterialSize> m_key{};
    std::vector<std::uint8_t> m_plain;
};

TEST_F(CipherChangeTest, DataSurvivesEveryChangeAndTheSlotNamesTheNewCipher) {
    makeContainer(CIPHER_AES256);
    // Starting from AES, the chain covers cipher to cipher, a return to an earlier cipher, then to
    // no cipher and from none to a cipher again. A round works on the file as the one before left
    // it.
    const std::uint32_t chain[] = {CIPHER_TWOFISH256, CIPHER_AES256, CIPHER_NONE, CIPHER_CAST256,
                                   CIPHER_BLOWFISH448};
    for (std::uint32_t to : chain) {
        std::uint64_t last = 0;
        auto result = change(to, [&](std::uint64_t done, std::uint64_t total) {
            // Strict growth from 0 shows that no amount is reported twice; the check for kDataSize
            // after the change shows that the short final zone was counted too.
            EXPECT_GT(done, last);
            EXPECT_EQ(total, kDataSize);
            last = done;
            return true;
        });
        ASSERT_TRUE(result.ok()) << to << ": " << result.message;
        EXPECT_EQ(last, kDataSize);
        EXPECT_EQ(cipherNow(), to);
        EXPECT_TRUE(plainNow() == m_plain) << "after the change to " << to;
        EXPECT_FALSE(journalExists());
    }
    gui::ContainerHeader header(m_engine);
    ASSERT_TRUE(header.openAnySlot(m_path, kPassword));
    // The slot has been given a new cipher five times by now; its other settings, such as the
    // letter, have to come through that.
    EXPECT_EQ(header.defaultLetter(), 'Q');
}

TEST_F(CipherChangeTest, AStoppedChangeBlocksMountingUntilItIsFinished) {
    makeContainer(CIPHER_AES256);
    // The first report at or above 16 MiB ends the change, with the first zone done and later data
    // still under the old cipher.
    auto stopped =
        change(CIPHER_TWOFISH256, [](std::uint64_t done, std::uint64_t) { return done < 16 * kMiB; });
    ASSERT_EQ(stopped.status, CipherChangeResult::Status::Stopped);
    EXPECT_TRUE(stopped.dataTouched);
    EXPECT_TRUE(journalExists());

    gui::ContainerHeader header(m_engine);
    EXPECT_FALSE(header.mountAnySlot(m_path, kPassword, false, 'M'));
    EXPECT_EQ(header.lastFailure(), gui::ContainerHeader::Failure::ChangePending);
    // Had the engine mounted the container, a data area under two ciphers would be read as if it
    // were under one.
    EXPECT_TRUE(m_engine.mounts.empty());
    // A second change cannot start over the unfinished one.
    EXPECT_EQ(change(CIPHER_CAST256).message, kMsgChangeJournalOther);

    auto finished = finish();
    ASSERT_TRUE(finished.ok()) << finished.message;
    EXPECT_EQ(cipherNow(), CIPHER_TWOFISH256);
    EXPECT_TRUE(plainNow() == m_plain);
    EXPECT_FALSE(journalExists());
    // The header object that was refused before can mount now, so the refusal follows the journal
    // on the disk and is not remembered.
    EXPECT_TRUE(header.mountAnySlot(m_path, kPassword, false, 'M'));
}

// A crash inside a hot zone: its record is on the disk, and any mix of its sectors old and
// new. The finish recognises each sector by its fingerprint.
TEST_F(CipherChangeTest, FinishRepairsAHotZoneWrittenInPart) {
    makeContainer(CIPHER_AES256);
    // Stopping at the first report leaves the zone from 0 to 16 MiB recorded and rewritten, while
    // the second zone is still wholly under the old cipher.
    ASSERT_EQ(change(CIPHER_TWOFISH256, [](std::uint64_t, std::uint64_t) { return false; }).status,
              CipherChangeResult::Status::Stopped);
    Journal::Plan plan;
    Journal::Progress state;
    ASSERT_EQ(Journal::inspect(m_path, opened(), plan, state), Journal::State::Pending);
    ASSERT_EQ(state.zoneStart, 0u);
    ASSERT_EQ(state.zoneLength, 16 * kMiB);

    // Record the second zone as the change would, then write back only some of its sectors.
    const std::uint64_t start = 16 * kMiB;
    std::vector<std::uint8_t> oldBytes = readRange(m_path, 512 + start, 16 * kMiB);
    std::vector<std::uint8_t> newBytes = oldBytes;
    auto source = FakeDriveControl::makeCipher(CIPHER_AES256, kPassword, m_key);
    auto target = FakeDriveControl::makeCipher(CIPHER_TWOFISH256, kPassword, m_key);
    // The bytes were read at file position 512 + start, but the cipher gets start alone, because
    // it counts from the beginning of the data area.
    ASSERT_TRUE(crypto::recryptBuffer(newBytes.data(), newBytes.size(), start, source.get(), target.get()));
    std::vector<std::uint64_t> oldPrints, newPrints;
    // One pair of prints for each 512-byte sector: 16 MiB gives 32768 pairs, and a sector's place
    // in the lists is its place in the zone.
    for (std::size_t s = 0; s < oldBytes.size() / 512; ++s) {
        oldPrints.push_back(Journal::fingerprint(oldBytes.data() + s * 512));
        newPrints.push_back(Journal::fingerprint(newBytes.data() + s * 512));
    }
    {
        Journal journal;
        // The journal calls return something that tests true on failure, so ASSERT_FALSE demands
        // success.
        ASSERT_FALSE(journal.open(m_path, m_key, state.sequence));
        ASSERT_FALSE(journal.record(start, 16 * kMiB, false, oldPrints, newPrints));
    }
    // Every third sector gets its new bytes: 0, 3, 6 and so on to 32766, 10923 in total. Sector 3,
    // for example, goes to file position 512 + 16777216 + 1536 = 16779264. The other sectors stay
    // old, so the finish meets both kinds side by side.
    for (std::size_t s = 0; s < newBytes.size() / 512; s += 3) {
        writeRange(m_path, 512 + start + s * 512, newBytes.data() + s * 512, 512);
    }

    auto finished = finish();
    ASSERT_TRUE(finished.ok()) << finished.message;
    EXPECT_TRUE(plainNow() == m_plain);
}

TEST_F(CipherChangeTest, ATornRecordFallsBackToTheOneBefore) {
    makeContainer(CIPHER_BLOWFISH256);
    // The first report at or above 32 MiB stops the change, after two zones and two records.
    ASSERT_EQ(
        change(CIPHER_AES256, [](std::uint64_t done, std::uint64_t) { return done < 32 * kMiB; }).status,
        CipherChangeResult::Status::Stopped);
    // Record 2 (zone 16..32 MiB) is torn; record 1 (zone 0) is what the journal then says.
    Journal::Plan plan;
    Journal::Progress state;
    ASSERT_EQ(Journal::inspect(m_path, opened(), plan, state), Journal::State::Pending);
    ASSERT_EQ(state.sequence, 2u);
    // Records alternate between two areas by the parity of their sequence: 2 % 2 = 0 puts record 2
    // in the first area, while record 1 lies in the second, one kRecordAreaSize further. Damage to
    // the newest therefore leaves the one before it readable.
    const std::uint64_t area = Journal::kHeadSize + (state.sequence % 2) * Journal::kRecordAreaSize;
    const std::uint8_t garbage[4] = {1, 2, 3, 4};
    writeRange(Journal::pathFor(m_path), area + 100, garbage, sizeof garbage);
    ASSERT_EQ(Journal::inspect(m_path, opened(), plan, state), Journal::State::Pending);
    EXPECT_EQ(state.sequence, 1u);
    EXPECT_EQ(state.zoneStart, 0u);
    // A record is torn only by a crash before its zone is written: put that zone back under
    // the old cipher, as the crash would have left it.
    std::vector<std::uint8_t> zone = readRange(m_path, 512 + 16 * kMiB, 16 * kMiB);
    // This runs backwards, so the source is the new cipher, AES, and the target the old one,
    // Blowfish. The finish will change this zone again from the old cipher; if it were left under
    // the new one, its data would be converted twice.
    auto source = FakeDriveControl::makeCipher(CIPHER_AES256, kPassword, m_key);
    auto target = FakeDriveControl::makeCipher(CIPHER_BLOWFISH256, kPassword, m_key);
    ASSERT_TRUE(crypto::recryptBuffer(zone.data(), zone.size(), 16 * kMiB, source.get(), target.get()));
    writeRange(m_path, 512 + 16 * kMiB, zone.data(), zone.size());

    auto finished = finish();
    ASSERT_TRUE(finished.ok()) << finished.message;
    EXPECT_TRUE(plainNow() == m_plain);
}

TEST_F(CipherChangeTest, ASectorThatIsNeitherOldNorNewStopsTheFinishUnwritten) {
    makeContainer(CIPHER_AES256);
    ASSERT_EQ(change(CIPHER_TWOFISH256, [](std::uint64_t, std::uint64_t) { return false; }).status,
              CipherChangeResult::Status::Stopped);
    const std::uint8_t scribble[512] = {0x42};
    // Sector 5 lies in the zone that the last record describes and now matches neither of its two
    // fingerprints.
    writeRange(m_path, 512 + 5 * 512, scribble, sizeof scribble);
    // Taken after the scribble and from byte 0, so the later comparison covers the slot as well as
    // the data and shows only what the finish did.
    const auto before = readRange(m_path, 0, 512 + kDataSize);

    gui::ContainerHeader header(m_engine);
    ASSERT_TRUE(header.openAnySlot(m_path, kPassword));
    auto result = finishCipherChange(m_engine, m_path, header, kPassword);
    EXPECT_EQ(result.message, kMsgChangeZoneUnknown);
    EXPECT_TRUE(readRange(m_path, 0, 512 + kDataSize) == before);
    EXPECT_TRUE(journalExists());
}

// Failures before anything is written leave the container as it was and no journal.
TEST_F(CipherChangeTest, RefusalsChangeNothing) {
    makeContainer(CIPHER_AES256);
    const auto before = readRange(m_path, 0, 512 + kDataSize);
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;
    };
    // Lives outside the loop, because the lock taken in the second case has to hold until change()
    // has run.
    platform::ExclusiveFile holder;
    const Case cases[] = {
        {"engine refuses the first buffer", [&] { m_engine.failReencryptionFrom = 0; },
         kMsgCanNotDecryptContainer},
        {"container in use",
         [&] {
             // Clears the setting of the case before, or the engine's refusal could hide the one
             // tested here.
             m_engine.failReencryptionFrom.reset();
             ASSERT_FALSE(platform::ExclusiveFile::open(m_path, holder));
         },
         kMsgContainerInUse},
    };
    for (const Case& c : cases) {
        c.arrange();
        auto result = change(CIPHER_TWOFISH256);
        EXPECT_EQ(result.status, CipherChangeResult::Status::Failed) << c.what;
        EXPECT_EQ(result.message, c.message) << c.what;
        EXPECT_FALSE(result.dataTouched) << c.what;
        EXPECT_FALSE(journalExists()) << c.what;
        EXPECT_TRUE(readRange(m_path, 0, 512 + kDataSize) == before) << c.what;
    }
    // Released first, so that the next refusal is for the length and not for the lock.
    holder.close();

    // A data area that reaches past the end of the file (cut off).
    std::filesystem::resize_file(m_path, 512 + kDataSize - 512);
    // The slot still promises data up to byte 512 + kDataSize, one sector beyond the file's new
    // end.
    auto result = change(CIPHER_TWOFISH256);
    EXPECT_EQ(result.message, kMsgContainerShorterThanData);
    EXPECT_FALSE(journalExists());
}

// An error half-way stops the change with a message; the zones written so far stay recorded
// and the next opening finishes the change.
TEST_F(CipherChangeTest, AnErrorHalfWayStopsAndTheChangeIsFinishedLater) {
    makeContainer(CIPHER_AES256);
    // 20 MiB lies 4 MiB into the second zone, so the first zone is fully changed when the error
    // comes.
    m_engine.failReencryptionFrom = 20 * kMiB;
    auto result = change(CIPHER_TWOFISH256);
    EXPECT_EQ(result.status, CipherChangeResult::Status::Failed);
    EXPECT_EQ(result.message, kMsgCanNotDecryptContainer);
    EXPECT_TRUE(result.dataTouched);
    // The slot keeps the old cipher although the first 16 MiB are already under the new one; until
    // the finish, it is the journal that knows about the mix.
    EXPECT_EQ(cipherNow(), CIPHER_AES256);

    m_engine.failReencryptionFrom.reset();
    auto finished = finish();
    ASSERT_TRUE(finished.ok()) << finished.message;
    EXPECT_EQ(cipherNow(), CIPHER_TWOFISH256);
    EXPECT_TRUE(plainNow() == m_plain);
}

// Only a journal written under the slot's own key material is acted on: a forged "done"
// journal (any other key) or a real one reached through a link is reported by the finish,
// blocks no mount, and changes nothing.
TEST_F(CipherChangeTest, AJournalThatIsNotProvenTheSlotsIsNeverActedOn) {
    makeContainer(CIPHER_AES256, 4 * kMiB);
    const auto before = readRange(m_path, 0, 512 + 4 * kMiB);
    // The forged journal is written under this key and not under m_key; its plan is the same as in
    // the link case.
    std::array<std::uint8_t, kKeyMaterialSize> guessed{};
    const Journal::Plan plan{0, 512, 4 * kMiB, CIPHER_AES256, CIPHER_BLOWFISH448};
    const std::string elsewhere = m_dir + "/real.vxj";
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"forged",
         [&] {
             Journal journal;
             ASSERT_FALSE(journal.create(m_path, plan, guessed));
             // Such a record says that the data is done and only the slot is still to be saved.
             // Believing it would make the slot name Blowfish while the data is still under AES,
             // and the data could no longer be read.
             ASSERT_FALSE(journal.record(4 * kMiB, 0, true, {}, {}));
         }},
        {"link",
         [&] {
             {
                 Journal journal;
                 ASSERT_FALSE(journal.create(m_path, plan, m_key));
                 ASSERT_FALSE(journal.record(4 * kMiB, 0, true, {}, {}));
             }
             // This journal was written under the right key, so the link at its path is the reason
             // for refusing it. The block above ends the journal object before its file is moved.
             std::filesystem::rename(Journal::pathFor(m_path), elsewhere);
             std::filesystem::create_symlink(elsewhere, Journal::pathFor(m_path));
         }},
    };
    for (const Case& c : cases) {
        c.plant();
        gui::ContainerHeader header(m_engine);
        ASSERT_TRUE(header.openAnySlot(m_path, kPassword));
        EXPECT_FALSE(hasPendingCipherChange(m_path, header)) << c.what;
        EXPECT_EQ(finishCipherChange(m_engine, m_path, header, kPassword).message, kMsgChangeJournalUntrusted)
            << c.what;
        // exists() follows links, so in the link case this also shows that the target is still
        // there.
        EXPECT_TRUE(journalExists()) << c.what;
        EXPECT_TRUE(readRange(m_path, 0, 512 + 4 * kMiB) == before) << c.what;
        EXPECT_TRUE(header.mountAnySlot(m_path, kPassword, false, 'M')) << c.what;
        EXPECT_TRUE(m_engine.unmountDisk('M', false)) << c.what; // the next case mounts at M again
        // Removes the link itself and not its target, which leaves the path free for the next
        // case.
        std::filesystem::remove(Journal::pathFor(m_path));
    }
}

// The data is done and recorded so, but the slot was not saved yet (or the journal not yet
// removed): the finish only does what is missing.
TEST_F(CipherChangeTest, ACompleteRecordOnlyNeedsTheSlotOrTheJournalRemoved) {
    makeContainer(CIPHER_AES256, 4 * kMiB);
    ASSERT_TRUE(change(CIPHER_TWOFISH256).ok());
    // Put the journal back as the crash before its removal would have left it.
    Journal::Plan plan{0, 512, 4 * kMiB, CIPHER_AES256, CIPHER_TWOFISH256};
    {
        Journal journal;
        // The slot already names Twofish, the plan's target, so the removal of the journal is what
        // remains to be done.
        ASSERT_FALSE(journal.create(m_path, plan, m_key));
        ASSERT_FALSE(journal.record(4 * kMiB, 0, true, {}, {}));
    }
    gui::ContainerHeader header(m_engine);
    ASSERT_TRUE(header.openAnySlot(m_path, kPassword));
    EXPECT_TRUE(hasPendingCipherChange(m_path, header));
    ASSERT_TRUE(finishCipherChange(m_engine, m_path, header, kPassword).ok());
    EXPECT_FALSE(journalExists());
    // Four buffers for 4 MiB are what the change itself needed; a finish that went over the data
    // again would raise the count.
    EXPECT_EQ(m_engine.reencryptedBuffers, 4);
    EXPECT_TRUE(plainNow() == m_plain);
}

} // namespace
} // namespace vx::tools
