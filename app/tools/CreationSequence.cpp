/*
 * Turns the wizard's settings into an ordered list of steps and takes back what they made when a
 * run fails or is cancelled. The steps share state in the run object: allocation records the slot,
 * the data offset and an exclusive lock, filling writes through that lock, and mounting gives it
 * up to the driver. Formatting and unmounting then work on the engine's last mounted disk. A step
 * reports its own error to the sink and returns false, and the caller answers that with undo(),
 * which reads the flags set along the way. The order is therefore fixed, and the settings must
 * outlive the run.
 */
#include "app/tools/CreationSequence.h"

#include "app/container/KeyfilePassword.h"
#include "app/external/IFormatProgress.h"
#include "common/crypto/KeyStream.h"
#include "platform/system/ExclusiveFile.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <thread>
#include <utility>
#include <vector>

namespace vx::tools {
namespace {

// The engine's format progress, shown in the step window.
class FormatProgress final : public engine::IFormatProgress {
public:
    explicit FormatProgress(ICreationSink& sink) : m_sink(sink) {}
    // Handing back the sink's answer lets a stop request travel from the window to the engine
    // while formatDisk is still running.
    bool onPercent(int percent) override {
        m_sink.setPos(percent);
        return m_sink.pumpMessages();
    }
    void onTick() override {
        m_sink.setText("Creating file system structure", std::string(static_cast<std::size_t>(m_dots), '.'));
        // The count goes from 0 to 10 and wraps: the first tick shows no dots, the eleventh shows
        // ten and the twelfth none again.
        m_dots = (m_dots + 1) % 11;
    }

private:
    ICreationSink& m_sink;
    int m_dots = 0;
};

struct MessageText {
    CreationMessage message;
    const char* text;
};
// Each text is also the key creationMessageOf searches by, so no two entries may share a text; the
// first match would win.
constexpr MessageText kMessageTexts[] = {
    {CreationMessage::InvalidKeyfile, "Invalid secret keyfile path"},
    {CreationMessage::CanNotCreateContainer, "Can not create container"},
    {CreationMessage::CanNotCreateSubcontainer, "Can not create subcontainer"},
    {CreationMessage::SourceContainerUsed,
     "Source container that you have selected\r\nfor creating subcontainer "
     "is used.\r\nPlease unmount it and try again"},
    {CreationMessage::PasswordUsed, "Password you entered is already used in this container"},
    {CreationMessage::TooManySubcontainers, "There are too many subcontainers in this container"},
    {CreationMessage::CanNotOpenNewContainer, "Can not open container"},
    {CreationMessage::CanNotWriteNewContainer, "Can not write to container"},
    {CreationMessage::MountError, "Error occured while mounting container\r\n%s"},
    {CreationMessage::CanNotFormat, "Can not format container"},
};
// This compares counts only: an entry listed twice in place of another would pass. The count is
// derived from CanNotFormat, so that has to stay the last enumerator.
static_assert(std::size(kMessageTexts) == kCreationMessageCount, "a text for every CreationMessage");

void report(ICreationSink& sink, CreationMessage message, std::string_view detail = {}) {
    sink.showError(creationMessageText(message), detail);
}

} // namespace

// The pointer refers to a string literal, so it stays valid and is not freed. A value with no
// entry gives an empty text, not null.
const char* creationMessageText(CreationMessage message) {
    for (const MessageText& entry : kMessageTexts) {
        if (entry.message == message) {
            return entry.text;
        }
    }
    return "";
}

// The comparison is exact, line breaks and the raw %s included, so it has to be made before
// translation or before the engine's words are put in.
std::optional<CreationMessage> creationMessageOf(std::string_view text) {
    for (const MessageText& entry : kMessageTexts) {
        if (text == entry.text) {
            return entry.message;
        }
    }
    return std::nullopt;
}

void autogenerateKey(SecureBuffer& key, crypto::IRandom& random) {
    key.resize(kKeyMaterialSize);
    random.fill(key.span());
}

// "NTFS (Recommended)" becomes "NTFS". Without a blank, find gives npos and substr keeps the whole
// text; an empty choice stays empty.
std::string fileSystemName(std::string_view choice) {
    return std::string(choice.substr(0, choice.find(' ')));
}

// The settings are kept by reference, so later steps see later changes to them, but password and
// keyfile are combined only here; changing those afterwards has no effect on this run.
CreationRun::CreationRun(engine::IDriveControl& engine, const CreationSettings& settings, ErrorText errorText)
    : m_engine(engine), m_settings(settings), m_errorText(std::move(errorText)), m_header(engine) {
    const gui::KeyfileStatus status =
        gui::combinePasswordWithKeyfile(settings.password.view(), settings.keyfile, m_runPassword);
    // A keyfile that was named but cannot be read must not silently protect the container with
    // less than the user asked for.
    m_keyfileUnusable = status == gui::KeyfileStatus::Missing || status == gui::KeyfileStatus::Unreadable;
}

// Destruction does not call undo(): an owner that abandons a run has to call it first, or the file
// or mounted disk stays.
CreationRun::~CreationRun() = default;

// Only builds the list; nothing happens until a step is called. The steps hold a pointer to this
// object and depend on what earlier ones stored in it, so they are run once and in order.
std::vector<CreationStep> CreationRun::steps() {
    std::vector<CreationStep> out;
    auto step = [this](bool (CreationRun::*method)(ICreationSink&)) {
        return [this, method](ICreationSink& sink) { return (this->*method)(sink); };
    };
    switch (m_settings.kind) {
    case ContainerKind::File:
        out.push_back({"Allocating container", step(&CreationRun::allocateFile)});
        // Filling has to come before mounting, because it writes through the lock that mount()
        // releases.
        if (m_settings.fillRandom) {
            out.push_back({"Filling container with random data", step(&CreationRun::fill)});
        }
        out.push_back({"Mounting container", step(&CreationRun::mount)});
        out.push_back({"Formatting container", step(&CreationRun::format)});
        if (!m_settings.mountAfter) {
            out.push_back({"Unmounting container", step(&CreationRun::unmount)});
        }
        break;
    // No separate mount step is needed, since allocating a RAM container already mounts it.
    // mountAfter is not consulted here, so the disk stays mounted.
    case ContainerKind::Ram:
        out.push_back({"Allocating RAM container", step(&CreationRun::allocateRam)});
        out.push_back({"Formatting container", step(&CreationRun::format)});
        break;
    case ContainerKind::Hidden:
        out.push_back({"Allocating subcontainer", step(&CreationRun::allocateHidden)});
        if (m_settings.fillRandom) {
            out.push_back({"Filling subcontainer with random data", step(&CreationRun::fill)});
        }
        out.push_back({"Mounting subcontainer", step(&CreationRun::mount)});
        out.push_back({"Formatting subcontainer", step(&CreationRun::format)});
        if (!m_settings.mountAfter) {
            out.push_back({"Unmounting subcontainer", step(&CreationRun::unmount)});
        }
        break;
    }
    return out;
}

bool CreationRun::run(ICreationSink& sink) {
    for (CreationStep& step : steps()) {
        // The check comes before each step, not after the last one, so a cancel that arrives while
        // the last step succeeds does not discard the finished container.
        if (sink.isCancelled()) {
            undo();
            return false;
        }
        sink.beginStep(step.caption);
        if (!step.run(sink)) {
            undo();
            return false;
        }
    }
    return true;
}

// Both file-based allocations describe the new slot through this, after header.reset() and before
// createOrExtend().
void CreationRun::prepareTemplate(gui::ContainerHeader& header) const {
    header.setDefaultLetter(m_settings.letter);
    header.setCipherId(m_settings.cipherId);
    // The span has a fixed length, so the key must hold at least kKeyMaterialSize bytes; its real
    // size is not checked here.
    header.setKey(std::span<const std::uint8_t, kKeyMaterialSize>(m_settings.key.data(), kKeyMaterialSize));
    // The product needs 64 bits: 650 MB is 681574400 bytes, but 4096 MB is already 4294967296, one
    // more than 32 bits can hold.
    header.setDataSize(static_cast<std::uint64_t>(m_settings.sizeMb) * kMegabyte);
    // Zero is a starting value; the allocation steps read the real offset back with dataOffset()
    // after createOrExtend().
    header.setDataOffset(0);
}

bool CreationRun::allocateFile(ICreationSink& sink) {
    if (m_keyfileUnusable) {
        report(sink, CreationMessage::InvalidKeyfile);
        return false;
    }
    gui::ContainerHeader& header = m_header;
    header.reset();
    prepareTemplate(header);
    sink.setText("Creating file container...");
    sink.showProgress(true);
    const bool created = header.createOrExtend(
        m_settings.path, m_runPassword.view(),
        [&sink](int percent) {
            sink.setPos(percent);
            // Pumping comes first, so that a cancel still waiting in the window's queue can be
            // seen by isCancelled() in the same call.
            return sink.pumpMessages() && !sink.isCancelled();
        },
        m_settings.replace);
    if (!created) {
        // A user who cancelled already knows why the step ended, so only real failures get a
        // message.
        if (header.lastFailure() != gui::ContainerHeader::Failure::Cancelled) {
            report(sink, CreationMessage::CanNotCreateContainer);
        }
        return false;
    }
    // Set before the lock is tried, so that undo() also deletes the new file when locking it
    // fails.
    m_createdFile = true;
    m_madeSomething = true;
    m_slot = 0;
    m_dataOffset = header.dataOffset();
    // The file this run made, never one a link at the path leads to.
    if (platform::ExclusiveFile::open(m_settings.path, m_lock, false)) {
        report(sink, CreationMessage::CanNotOpenNewContainer);
        return false;
    }
    m_locked = true;
    return true;
}

bool CreationRun::allocateHidden(ICreationSink& sink) {
    if (m_keyfileUnusable) {
        report(sink, CreationMessage::InvalidKeyfile);
        return false;
    }
    sink.setText("Creating subcontainer...");
    // The outer container is held from here until the mount step, and what undo() puts back
    // (its length and header block) is read under that lock.
    if (const std::error_code error = platform::ExclusiveFile::open(m_settings.path, m_lock)) {
        report(sink, error == std::errc::device_or_resource_busy ? CreationMessage::SourceContainerUsed
                                                                 : CreationMessage::CanNotCreateSubcontainer);
        return false;
    }
    m_locked = true;
    gui::ContainerHeader& header = m_header;
    header.reset();
    // Success is the error case here: a password that already opens a slot could not tell the new
    // subcontainer from the existing one.
    if (header.openAnySlot(m_settings.path, m_runPassword.view())) {
        report(sink, CreationMessage::PasswordUsed);
        return false;
    }
    const int slot = header.findFreeSlot();
    // A header that could not be read gives no usable slot number, so those failures are refused
    // together with a full header.
    if (slot < 0 || header.lastFailure() == gui::ContainerHeader::Failure::FileUnreadable ||
        header.lastFailure() == gui::ContainerHeader::Failure::FileTooShort) {
        report(sink, CreationMessage::TooManySubcontainers);
        return false;
    }
    // This copy must be taken before createOrExtend() changes the file; undo() has no other source
    // for the old header block and length.
    m_outerHeader.resize(gui::ContainerHeader::kHeaderSize);
    if (m_lock.size(m_outerLength) || m_lock.readAt(0, m_outerHeader.data(), m_outerHeader.size())) {
        report(sink, CreationMessage::CanNotCreateSubcontainer);
        return false;
    }
    header.reset();
    header.setCurrentSlot(slot);
    prepareTemplate(header);
    if (!header.createOrExtend(m_settings.path, m_runPassword.view())) {
        report(sink, CreationMessage::CanNotCreateSubcontainer);
        return false;
    }
    // From here on undo() has to restore the outer container, and undone() stays false until it
    // has.
    m_extended = true;
    m_madeSomething = true;
    m_slot = slot;
    m_dataOffset = header.dataOffset();
    return true;
}

// Stopping returns false without a message, whereas a failed write or flush is reported here, so
// callers need not report again.
bool CreationRun::fillWithRandom(std::uint64_t offset, std::uint64_t size, ICreationSink& sink) {
    if (!m_locked) {
        report(sink, CreationMessage::CanNotOpenNewContainer);
        return false;
    }
    crypto::KeyStream stream;
    std::vector<std::uint8_t> chunk(kMegabyte);
    // Rounds up so that a partial last megabyte is covered: 2621440 bytes give 3 rounds, the last
    // writing 524288. A size of 0 gives no rounds, so the division by count below is not reached.
    const std::uint64_t count = (size + kMegabyte - 1) / kMegabyte;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!sink.pumpMessages()) {
            return false;
        }
        // Shows the share finished before this write: three rounds give 0, 33 and 66, and 100
        // follows only after the loop.
        sink.setPos(static_cast<int>(i * 100 / count));
        if (sink.isCancelled()) {
            return false;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMegabyte, size - i * kMegabyte));
        stream.fill({chunk.data(), n});
        if (m_lock.writeAt(offset + i * kMegabyte, chunk.data(), n)) {
            report(sink, CreationMessage::CanNotWriteNewContainer);
            return false;
        }
        if (m_settings.fillPause.count() > 0) {
            std::this_thread::sleep_for(m_settings.fillPause);
        }
    }
    sink.setPos(100);
    // Completed writes may still sit in the system's cache, so a disk error can first show up
    // here.
    if (m_lock.flush()) {
        report(sink, CreationMessage::CanNotWriteNewContainer);
        return false;
    }
    return true;
}

bool CreationRun::fill(ICreationSink& sink) {
    sink.showProgress(true);
    sink.setText("Filling container with random data...");
    // The offset comes from the allocation step, so filling before it would start at byte 0, over
    // the header.
    const bool filled =
        fillWithRandom(m_dataOffset, static_cast<std::uint64_t>(m_settings.sizeMb) * kMegabyte, sink);
    sink.showProgress(false);
    return filled;
}

bool CreationRun::unlock() {
    if (!m_locked) {
        return true;
    }
    // The flush needs the open file, so it precedes the close. The lock is dropped even if it
    // fails, and undo() can then take it again.
    const bool flushed = !m_lock.flush();
    m_lock.close();
    m_locked = false;
    return flushed;
}

bool CreationRun::mount(ICreationSink& sink) {
    sink.setText("Mounting container...");
    // Everything allocated and filled is on the disk before the driver reads it; the driver
    // takes its own lock.
    if (!unlock()) {
        report(sink, CreationMessage::CanNotWriteNewContainer);
        return false;
    }
    const char letter = m_settings.letter != 0 ? m_settings.letter : m_engine.getFirstFreeLetter();
    m_engine.setRawMountAllowed(true); // the new disk has no file system until the next step
    const bool mounted = m_header.mountAnySlot(m_settings.path, m_runPassword.view(), false, letter);
    // Switched off before the result is examined, so a failed mount does not leave raw mounting
    // allowed.
    m_engine.setRawMountAllowed(false);
    if (!mounted) {
        // The error text is fetched right after the failure, while it is still the engine's last
        // error. An empty std::function would throw when called, hence the test.
        report(sink, CreationMessage::MountError, m_errorText ? m_errorText() : std::string());
        return false;
    }
    // undo() unmounts by this letter, so it is taken from the engine once the mount has succeeded.
    m_mounted = m_engine.getLastMountedLetter();
    m_madeSomething = true;
    return true;
}

// Makes no file and takes no lock, so unmounting is all undo() has to do for this kind.
bool CreationRun::allocateRam(ICreationSink& sink) {
    sink.setText("Allocating RAM container...");
    const char letter = m_settings.letter != 0 ? m_settings.letter : m_engine.getFirstFreeLetter();
    if (!m_engine.mountDisk(
            letter, static_cast<std::uint64_t>(m_settings.sizeMb) * kMegabyte, m_settings.cipherId,
            m_runPassword.view(),
            std::span<const std::uint8_t, kKeyMaterialSize>(m_settings.key.data(), kKeyMaterialSize), false,
            0, false, std::string())) {
        report(sink, CreationMessage::MountError, m_errorText ? m_errorText() : std::string());
        return false;
    }
    m_mounted = m_engine.getLastMountedLetter();
    m_madeSomething = true;
    return true;
}

bool CreationRun::format(ICreationSink& sink) {
    sink.setText("Formatting container...");
    FormatProgress progress(sink);
    if (!m_engine.formatDisk(m_engine.getLastMountedLetter(), fileSystemName(m_settings.fileSystem),
                             m_settings.label, &progress)) {
        // The message, then why: the service's words, or the engine's when it has none. A
        // format the user stopped needs no message.
        if (!sink.isCancelled()) {
            report(sink, CreationMessage::CanNotFormat, m_errorText ? m_errorText() : std::string());
        }
        (void)unmount(sink);
        return false;
    }
    return true;
}

// Serves both as the last step and as format()'s cleanup. On failure m_mounted is kept, so the
// disk still counts as something to undo.
bool CreationRun::unmount(ICreationSink& sink) {
    sink.setText("Unmounting container...");
    if (!m_engine.unmountDisk(m_engine.getLastMountedLetter(), true)) {
        return false;
    }
    m_mounted = 0;
    return true;
}

// Works from the flags and clears each one only when its part succeeded, so a later call retries
// just what is left. The disk goes first, because the file under it cannot be changed while it is
// mounted.
void CreationRun::undo() {
    if (m_mounted != 0) {
        if (m_engine.unmountDisk(m_mounted, true)) {
            m_mounted = 0;
        } else {
            return; // still in use: deleting or shrinking the file under a mounted disk would hurt
        }
    }
    std::error_code ec;
    if (m_createdFile) {
        m_lock.close();
        m_locked = false;
        std::filesystem::remove(m_settings.path, ec);
        // A file that is already gone sets no error, so it counts as removed.
        m_createdFile = static_cast<bool>(ec); // still there when it could not be removed
    }
    if (m_extended) {
        // Under the lock taken at allocation (or taken again after the mount step let go).
        if (!m_locked && !platform::ExclusiveFile::open(m_settings.path, m_lock)) {
            m_locked = true;
        }
        // The old header goes back before the file is cut, so no slot is left describing data past
        // the new end. If this write fails, the length is left alone and m_extended stays true.
        if (m_locked && !m_lock.writeAt(0, m_outerHeader.data(), m_outerHeader.size())) {
            std::filesystem::resize_file(m_settings.path, m_outerLength, ec);
            m_extended = static_cast<bool>(ec) || static_cast<bool>(m_lock.flush());
        }
    }
    m_lock.close();
    m_locked = false;
}

} // namespace vx::tools
