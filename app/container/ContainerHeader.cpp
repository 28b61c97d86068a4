/*
 * Keeps one container's header block in memory and moves its password-encrypted slots between that
 * block and the file. The current slot number decides which slot the accessors, loads and saves
 * work on, so it has to be set before them. loadSlot() decrypts that slot in place and leaves the
 * others as stored; the accessors then work on the plain slot, and sealSlot() encrypts a copy of
 * it for saveSlot() or create() to write. Opening and mounting go through loadSlot(), for one slot
 * or for each in turn. Failures are reported as false, with the reason in m_failure.
 */
#include "app/container/ContainerHeader.h"

#include "app/container/CipherChangeJournal.h"
#include "common/ByteOrder.h"
#include "common/SystemConfig.h"
#include "platform/system/SystemFile.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

namespace vx::gui {
namespace {

constexpr std::size_t kChecksumOffset = 0;
constexpr std::size_t kReservedOffset = 4;
constexpr std::size_t kDataOffsetOffset = 8;
constexpr std::size_t kDataSizeOffset = 16;
constexpr std::size_t kLetterOffset = 24;
constexpr std::size_t kPaddingOffset = 25;
constexpr std::size_t kCipherOffset = 28;
constexpr std::size_t kKeyOffset = 32;
constexpr std::size_t kChecked = 4; // the checksum covers bytes 4..87

// Guards the one hook that all headers share; mountedHook() is to be used only with this mutex
// held. As function statics, both exist on first use, whatever the order in which source files are
// initialised.
std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

ContainerHeader::MountedHook& mountedHook() {
    static ContainerHeader::MountedHook hook;
    return hook;
}

// An empty password stands for the configured default header password.
std::string_view effectivePassword(std::string_view password) {
    return password.empty() ? SystemConfig::instance().defaultHeaderPassword().view() : password;
}

// 0 is also the size of an empty file, so only `ok` tells whether the size is known.
std::uint64_t fileSize(const std::string& path, bool& ok) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    ok = !error;
    return ok ? static_cast<std::uint64_t>(size) : 0;
}

bool setFileEnd(const std::string& path, std::uint64_t end) {
    std::error_code error;
    std::filesystem::resize_file(path, end, error);
    return !error;
}

} // namespace

ContainerHeader::ContainerHeader(engine::IDriveControl& engine) : m_engine(&engine), m_block(kHeaderSize) {}

// The cached password and its key are left out; the copy prepares its own in keyFor() when it
// first needs one.
ContainerHeader::ContainerHeader(const ContainerHeader& other)
    : m_engine(other.m_engine), m_block(other.m_block.data(), kHeaderSize),
      m_currentSlot(other.m_currentSlot), m_failure(other.m_failure) {}

ContainerHeader& ContainerHeader::operator=(const ContainerHeader& other) {
    if (this != &other) {
        m_engine = other.m_engine;
        std::memcpy(m_block.data(), other.m_block.data(), kHeaderSize);
        m_currentSlot = other.m_currentSlot;
        m_failure = other.m_failure;
    }
    return *this;
}

ContainerHeader::~ContainerHeader() = default;

void ContainerHeader::reset() {
    secureWipe(m_block.data(), kHeaderSize);
    m_currentSlot = 0;
    m_failure = Failure::None;
}

void ContainerHeader::setCurrentSlot(int slot) {
    // Slot offsets are computed as m_currentSlot * kSlotSize without a further check, so the range
    // is enforced here: -1 becomes 0 and kSlotCount becomes kSlotCount - 1.
    m_currentSlot = std::clamp(slot, 0, kSlotCount - 1);
}

// Keeps the last key with its password, so that trying every slot with one password prepares the
// key once. A failed preparation is not remembered, and the next call tries again. m_key owns the
// result: the pointer holds until a call with another password replaces it.
const engine::IPasswordKey* ContainerHeader::keyFor(std::string_view password) {
    if (m_key == nullptr || m_keyPassword.view() != password) {
        m_key = m_engine->preparePassword(password, engine::KeyPurpose::HeaderSlot);
        m_keyPassword = m_key != nullptr ? SecureBuffer(password.data(), password.size()) : SecureBuffer();
    }
    return m_key.get();
}

bool ContainerHeader::readBlock(const std::string& path, std::span<std::uint8_t, kHeaderSize> out) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        m_failure = Failure::FileUnreadable;
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        m_failure = Failure::FileUnreadable;
        return false;
    }
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(kHeaderSize));
    if (static_cast<std::size_t>(in.gcount()) != kHeaderSize) {
        // bad() stands for a real read error; a file that merely ends early sets only the eof and
        // fail bits and is reported as too short.
        m_failure = in.bad() ? Failure::FileUnreadable : Failure::FileTooShort;
        return false;
    }
    return true;
}

bool ContainerHeader::loadSlot(const std::string& path, std::string_view password) {
    m_failure = Failure::None;
    SecureBuffer fileBlock(kHeaderSize);
    if (!readBlock(path, std::span<std::uint8_t, kHeaderSize>(fileBlock.data(), kHeaderSize))) {
        return false;
    }
    // The whole block is taken over before the current slot is decrypted in place, so block() and
    // findFreeSlot() see the other slots as they are stored.
    std::memcpy(m_block.data(), fileBlock.data(), kHeaderSize);
    const engine::IPasswordKey* key = keyFor(effectivePassword(password));
    if (key == nullptr) {
        m_failure = Failure::KeyFailed;
        return false;
    }
    std::uint8_t* slotData = slotBytes();
    // A wrong key yields bytes that do not fit the checksum in the slot's first four bytes; this
    // is how a wrong password is noticed.
    if (key->decrypt(slotData, kSlotSize) && m_engine->checksum(slotData + kChecked, kSlotSize - kChecked) ==
                                                 loadLe32(slotData + kChecksumOffset)) {
        return true;
    }
    // The attempt has overwritten the slot, so its stored bytes are put back.
    std::memcpy(slotData, fileBlock.data() + m_currentSlot * kSlotSize, kSlotSize);
    m_failure = Failure::NoSlotOpens;
    return false;
}

// `target` must hold the file's current header, because all slots are written back and only the
// current one is replaced here.
bool ContainerHeader::saveSlot(std::span<std::uint8_t, kHeaderSize> target, const std::string& path,
                               std::string_view password) {
    m_failure = Failure::None;
    bool sizeKnown = false;
    const std::uint64_t size = fileSize(path, sizeKnown);
    if (!sizeKnown) {
        m_failure = Failure::FileUnreadable;
        return false;
    }
    if (size < kHeaderSize) {
        m_failure = Failure::FileTooShort;
        return false;
    }
    if (!sealSlot(target, password)) {
        return false;
    }
    // in | out opens an existing file without truncating it; out alone would empty it and lose the
    // data areas.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) {
        m_failure = Failure::FileWriteFailed;
        return false;
    }
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(target.data()), static_cast<std::streamsize>(kHeaderSize));
    file.flush();
    if (!file) {
        m_failure = Failure::FileWriteFailed;
        return false;
    }
    return true;
}

bool ContainerHeader::sealSlot(std::span<std::uint8_t, kHeaderSize> target, std::string_view password) {
    const engine::IPasswordKey* key = keyFor(effectivePassword(password));
    if (key == nullptr) {
        m_failure = Failure::KeyFailed;
        return false;
    }
    std::uint8_t* out = target.data() + m_currentSlot * kSlotSize;
    std::memcpy(out, slotBytes(), kSlotSize);
    // Both fields lie inside the checked range, so they are cleared before the checksum is taken.
    // Encryption comes last because loadSlot() tests the checksum on decrypted bytes. All this
    // happens in the copy, so the slot in m_block stays plain and usable.
    storeLe32(out + kReservedOffset, 0);
    std::memset(out + kPaddingOffset, 0, kCipherOffset - kPaddingOffset);
    storeLe32(out + kChecksumOffset, m_engine->checksum(out + kChecked, kSlotSize - kChecked));
    if (!key->encrypt(out, kSlotSize)) {
        m_failure = Failure::KeyFailed;
        return false;
    }
    return true;
}

bool ContainerHeader::saveSlotToFile(const std::string& path, std::string_view password) {
    m_failure = Failure::None;
    SecureBuffer target(kHeaderSize);
    const std::span<std::uint8_t, kHeaderSize> view(target.data(), kHeaderSize);
    // Reading the header first keeps the other slots as they are in the file now, not as they were
    // when this object last loaded them.
    return readBlock(path, view) && saveSlot(view, path, password);
}

bool ContainerHeader::openAnySlot(const std::string& path, std::string_view password) {
    Failure failure = Failure::NoSlotOpens;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        m_currentSlot = slot;
        if (loadSlot(path, password)) {
            return true;
        }
        if (m_failure != Failure::NoSlotOpens) {
            failure = m_failure;
            break; // the file or the key failed: no other slot can do better
        }
    }
    m_currentSlot = 0;
    m_failure = failure;
    return false;
}

bool ContainerHeader::mountSlot(const std::string& path, std::string_view password, bool readOnly,
                                char letter) {
    // Loading comes first: the journal check below needs the opened slot's key material, and the
    // mount takes size, cipher and data offset from the slot.
    if (!loadSlot(path, password)) {
        return false;
    }
    // Half of such a data area is under one cipher and half under the other: mounting it
    // would show garbage and writing to it would destroy data.
    if (CipherChangeJournal::pendingFor(path, *this)) {
        m_failure = Failure::ChangePending;
        return false;
    }
    if (!m_engine->isDriverVersionValid()) {
        m_failure = Failure::DriverVersion;
        return false;
    }
    const char target = letter != 0 ? letter : defaultLetter();
    if (!m_engine->mountDisk(target, dataSize(), cipherId(), password, key(), true, dataOffset(), readOnly,
                             path)) {
        m_failure = Failure::MountFailed;
        return false;
    }
    MountedHook hook;
    {
        // The hook is copied under the lock and called after its release; a hook that itself calls
        // setMountedHook() would otherwise deadlock.
        const std::lock_guard lock(hookMutex());
        hook = mountedHook();
    }
    if (hook) {
        hook(path);
    }
    return true;
}

bool ContainerHeader::mountAnySlot(const std::string& path, std::string_view password, bool readOnly,
                                   char letter) {
    Failure failure = Failure::NoSlotOpens;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        m_currentSlot = slot;
        if (mountSlot(path, password, readOnly, letter)) {
            return true;
        }
        if (m_failure != Failure::NoSlotOpens) {
            // A slot that opened and then failed to mount explains the failure better than the
            // slots after it that do not open.
            failure = m_failure;
            // These failures end the search, while a driver or mount failure still lets later
            // slots have their try. If slot 0 ends in MountFailed and no later slot opens,
            // MountFailed is what gets reported.
            if (failure == Failure::FileUnreadable || failure == Failure::FileTooShort ||
                failure == Failure::KeyFailed || failure == Failure::ChangePending) {
                break;
            }
        }
    }
    m_currentSlot = 0;
    m_failure = failure;
    return false;
}

int ContainerHeader::findFreeSlot() const {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        // Zero in a slot's first four bytes marks it as free. The block must have been filled from
        // the file before; the other slots' passwords are not needed, since their bytes are looked
        // at as stored.
        if (loadLe32(m_block.data() + slot * kSlotSize) == 0) {
            return slot;
        }
    }
    return -1;
}

// Slot number, size, cipher and key have to be set beforehand; only the data offset is chosen
// here. Slot 0 makes a new file, any other slot appends to an existing one.
bool ContainerHeader::createOrExtend(const std::string& path, std::string_view password,
                                     const Progress& progress, bool replace) {
    m_failure = Failure::None;
    if (m_currentSlot == 0) {
        return create(path, password, progress, replace);
    }
    // A hidden subcontainer goes behind everything the file holds now. The file must already
    // be a container: in a shorter file the new data area would overlap the header.
    bool ok = false;
    const std::uint64_t offset = fileSize(path, ok);
    if (!ok) {
        m_failure = Failure::FileUnreadable;
        return false;
    }
    if (offset < kHeaderSize) {
        m_failure = Failure::FileTooShort;
        return false;
    }
    const std::uint64_t size = dataSize();
    // Compared by subtraction, because offset + size could wrap around and seem small.
    if (size > UINT64_MAX - offset) {
        m_failure = Failure::FileWriteFailed;
        return false;
    }
    setDataOffset(offset);
    // Undoes what this call did to the file: it shrinks back.
    auto undo = [&] {
        std::error_code error;
        std::filesystem::resize_file(path, offset, error);
    };
    // Growing comes before the header is written, so a failure or a cancel here leaves the stored
    // slots untouched. For example, a 10 MiB file with a new 2 MiB data area gets data offset 10
    // MiB and grows to 12 MiB; undo() cuts it back to 10 MiB.
    if (!growTo(offset, size, progress, [&](std::uint64_t end) { return setFileEnd(path, end); })) {
        undo();
        return false;
    }
    SecureBuffer target(kHeaderSize);
    const std::span<std::uint8_t, kHeaderSize> view(target.data(), kHeaderSize);
    if (!readBlock(path, view) || !saveSlot(view, path, password)) {
        const Failure failure = m_failure;
        undo();
        m_failure = failure;
        return false;
    }
    return true;
}

bool ContainerHeader::create(const std::string& path, std::string_view password, const Progress& progress,
                             bool replace) {
    // The container is its creator's alone, and everything below goes through the descriptor
    // of the file this call made.
    platform::FileHandle file;
    std::string made;
    if (platform::createPrivateFile(path, replace, file, made)) {
        m_failure = Failure::FileWriteFailed;
        return false;
    }
    auto undo = [&] {
        file.close();
        std::error_code error;
        std::filesystem::remove(made, error);
    };
    setDataOffset(kHeaderSize);
    const std::uint64_t size = dataSize();
    if (size > UINT64_MAX - kHeaderSize ||
        !growTo(kHeaderSize, size, progress, [&](std::uint64_t end) { return !file.resize(end); })) {
        // An overflowing size skips growTo() and leaves m_failure at None, so it is reported as a
        // write failure; a cancel keeps its own reason.
        const Failure failure = m_failure == Failure::None ? Failure::FileWriteFailed : m_failure;
        undo();
        m_failure = failure;
        return false;
    }
    SecureBuffer target(kHeaderSize);
    const std::span<std::uint8_t, kHeaderSize> view(target.data(), kHeaderSize);
    if (!sealSlot(view, password)) {
        const Failure failure = m_failure;
        undo();
        m_failure = failure;
        return false;
    }
    // The header is written and synced before the file is committed, so no container is committed
    // without its header. These calls return an error value: true means failure and stops the
    // chain.
    if (file.writeAll(target.data(), kHeaderSize) || file.sync() || platform::commitPrivateFile(made, path)) {
        undo();
        m_failure = Failure::FileWriteFailed;
        return false;
    }
    return true;
}

// Without a progress callback the end is set in one go; with one, in 100 steps, each of which can
// be cancelled. Undoing the growth is left to the caller.
bool ContainerHeader::growTo(std::uint64_t offset, std::uint64_t size, const Progress& progress,
                             const std::function<bool(std::uint64_t)>& setEnd) {
    if (!progress) {
        if (!setEnd(offset + size)) {
            m_failure = Failure::FileWriteFailed;
            return false;
        }
        return true;
    }
    for (int step = 1; step <= 100; ++step) {
        const auto i = static_cast<std::uint64_t>(step);
        // Splitting size into hundreds and a remainder avoids overflow in size * i and still ends
        // exactly at size. For size 250, step 1 gives 2, step 50 gives 100 + 25 = 125 and step 100
        // gives 200 + 50 = 250.
        const std::uint64_t part = size / 100 * i + size % 100 * i / 100;
        if (!setEnd(offset + part)) {
            m_failure = Failure::FileWriteFailed;
            return false;
        }
        if (!progress(step)) {
            m_failure = Failure::Cancelled;
            return false;
        }
    }
    return true;
}

// This and the accessors below work on the current slot in memory. What they return has a meaning
// only while that slot is plain, and what they set reaches the file only with the next save.
std::uint64_t ContainerHeader::dataOffset() const {
    return loadLe64(slotBytes() + kDataOffsetOffset);
}
void ContainerHeader::setDataOffset(std::uint64_t offset) {
    storeLe64(slotBytes() + kDataOffsetOffset, offset);
}
std::uint64_t ContainerHeader::dataSize() const {
    return loadLe64(slotBytes() + kDataSizeOffset);
}
void ContainerHeader::setDataSize(std::uint64_t size) {
    storeLe64(slotBytes() + kDataSizeOffset, size);
}
char ContainerHeader::defaultLetter() const {
    return static_cast<char>(slotBytes()[kLetterOffset]);
}
void ContainerHeader::setDefaultLetter(char letter) {
    slotBytes()[kLetterOffset] = static_cast<std::uint8_t>(letter);
}
std::uint32_t ContainerHeader::cipherId() const {
    return loadLe32(slotBytes() + kCipherOffset);
}
void ContainerHeader::setCipherId(std::uint32_t id) {
    storeLe32(slotBytes() + kCipherOffset, id);
}

// Refers to the bytes in m_block, so what the span shows changes when a slot is loaded or the
// header is reset.
std::span<const std::uint8_t, kKeyMaterialSize> ContainerHeader::key() const {
    return std::span<const std::uint8_t, kKeyMaterialSize>(slotBytes() + kKeyOffset, kKeyMaterialSize);
}

void ContainerHeader::setKey(std::span<const std::uint8_t, kKeyMaterialSize> key) {
    std::memcpy(slotBytes() + kKeyOffset, key.data(), kKeyMaterialSize);
}

// Changes made through this view need no new checksum, as sealSlot() computes it on saving.
std::span<std::uint8_t, ContainerHeader::kSlotSize> ContainerHeader::slot() {
    return std::span<std::uint8_t, kSlotSize>(slotBytes(), kSlotSize);
}

std::span<const std::uint8_t, ContainerHeader::kSlotSize> ContainerHeader::slot() const {
    return std::span<const std::uint8_t, kSlotSize>(slotBytes(), kSlotSize);
}

// After a successful load the current slot in here is plain, so the block must not go into a file
// as it stands; sealSlot() makes the encrypted form.
std::span<std::uint8_t, ContainerHeader::kHeaderSize> ContainerHeader::block() {
    return std::span<std::uint8_t, kHeaderSize>(m_block.data(), kHeaderSize);
}

std::span<const std::uint8_t, ContainerHeader::kHeaderSize> ContainerHeader::block() const {
    return std::span<const std::uint8_t, kHeaderSize>(m_block.data(), kHeaderSize);
}

// Replaces the previous hook; an empty one turns the notification off, since mountSlot() tests it
// before calling.
void ContainerHeader::setMountedHook(MountedHook hook) {
    const std::lock_guard lock(hookMutex());
    mountedHook() = std::move(hook);
}

} // namespace vx::gui
