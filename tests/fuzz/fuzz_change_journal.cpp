// Feeds arbitrary bytes to the cipher-change journal's parser. As they come they can never be
// authentic; then they are laid out as a whole journal (the first 512 bytes as its head, the
// rest split between the starts of the two record areas) with the head and both records
// signed under the fuzzer's key, so that the checks behind the authentication are reached.
// Whatever it accepts must name a slot and describe a zone inside the data area with one
// pair of fingerprints per sector.
#include "app/container/CipherChangeJournal.h"
#include "app/container/ContainerHeader.h"
#include "common/ByteOrder.h"
#include "common/crypto/Sha256.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using Journal = vx::gui::CipherChangeJournal;

void sign(const Journal::Key& key, std::uint8_t* data, std::size_t length) {
    const auto mac = vx::crypto::hmacSha256(key, {data, length});
    std::memcpy(data + length, mac.data(), mac.size());
}

void checkAccepted(const Journal::Plan& plan, const Journal::Progress& progress) {
    if (plan.slot < 0 || plan.slot >= vx::gui::ContainerHeader::kSlotCount) {
        std::abort();
    }
    if (progress.sequence == 0) {
        return;
    }
    const std::size_t sectors = progress.oldPrints.size();
    if (progress.newPrints.size() != sectors || sectors > Journal::kZoneSectors ||
        progress.zoneLength != sectors * Journal::kSectorSize || progress.zoneStart > plan.dataSize ||
        progress.zoneLength > plan.dataSize - progress.zoneStart) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Journal::Key key = [] {
        std::uint8_t material[vx::kKeyMaterialSize] = {};
        for (std::size_t i = 0; i < sizeof material; ++i) {
            material[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        return Journal::keyFor(std::span<const std::uint8_t, vx::kKeyMaterialSize>(material));
    }();
    Journal::Plan plan;
    Journal::Progress progress;
    if (Journal::parse({data, size}, key, plan, progress) != Journal::State::Untrusted) {
        std::abort(); // nothing unsigned is authentic
    }

    constexpr std::size_t kAreaA = Journal::kHeadSize;
    constexpr std::size_t kAreaB = Journal::kHeadSize + Journal::kRecordAreaSize;
    static std::vector<std::uint8_t> journal(Journal::kHeadSize + 2 * Journal::kRecordAreaSize);
    std::memset(journal.data(), 0, journal.size());
    const std::size_t head = std::min(size, Journal::kHeadSize);
    std::memcpy(journal.data(), data, head);
    const std::size_t rest = size - head;
    const std::size_t firstRecord = std::min(rest / 2, Journal::kRecordAreaSize);
    const std::size_t secondRecord = std::min(rest - rest / 2, Journal::kRecordAreaSize);
    std::memcpy(journal.data() + kAreaA, data + head, firstRecord);
    std::memcpy(journal.data() + kAreaB, data + head + rest / 2, secondRecord);
    sign(key, journal.data(), Journal::kHeadSize - 32);
    // A record is signed when the input holds it whole (its sector count within what was
    // copied): signing the zeros behind a short input would cost half a megabyte per run.
    const std::pair<std::size_t, std::size_t> records[] = {{kAreaA, firstRecord}, {kAreaB, secondRecord}};
    for (const auto& [area, copied] : records) {
        const std::uint32_t sectors = copied >= 40 ? vx::loadLe32(journal.data() + area + 36) : 0;
        const std::uint64_t length = Journal::kRecordHead + std::uint64_t{sectors} * 16u;
        if (copied >= 40 && sectors <= Journal::kZoneSectors && length + 32 <= copied) {
            sign(key, journal.data() + area, static_cast<std::size_t>(length));
        }
    }
    if (Journal::parse(journal, key, plan, progress) == Journal::State::Pending) {
        checkAccepted(plan, progress);
    }
    return 0;
}
