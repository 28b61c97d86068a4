#include "app/tools/CreationSequence.h"

#include "app/container/KeyfilePassword.h"
#include "app/external/IFormatProgress.h"
#include "common/crypto/KeyStream.h"
#include "platform/system/ExclusiveFile.h"

#include <algorithm>
#include <filesystem>
#include <utility>
#include <vector>

namespace vx::tools {
namespace {

constexpr const char* kCanNotCreateContainer = "Can not create container";
constexpr const char* kCanNotCreateSubcontainer = "Can not create subcontainer";
constexpr const char* kPasswordUsed = "Password you entered is already used in this container";
constexpr const char* kTooManySubcontainers = "There are too many subcontainers in this container";
constexpr const char* kCanNotOpenContainer = "Can not open container";
constexpr const char* kCanNotWriteContainer = "Can not write to container";
constexpr const char* kMountError = "Error occured while mounting container\r\n%s";
constexpr const char* kCanNotFormat = "Can not format container";
constexpr const char* kInvalidKeyfile = "Invalid secret keyfile path";

// The engine's format progress, shown in the step window.
class FormatProgress final : public engine::IFormatProgress {
public:
    explicit FormatProgress(ICreationSink& sink) : m_sink(sink) {}
    bool onPercent(int percent) override {
        m_sink.setPos(percent);
        return m_sink.pumpMessages();
    }
    void onTick() override {
        m_sink.setText("Creating file system structure", std::string(static_cast<std::size_t>(m_dots), '.'));
        m_dots = (m_dots + 1) % 11;
    }

private:
    ICreationSink& m_sink;
    int m_dots = 0;
};

} // namespace

void autogenerateKey(SecureBuffer& key, crypto::IRandom& random) {
    key.resize(kKeyMaterialSize);
    random.fill(key.span());
}

std::string fileSystemName(std::string_view choice) {
    return std::string(choice.substr(0, choice.find(' ')));
}

CreationRun::CreationRun(engine::IDriveControl& engine, const CreationSettings& settings, ErrorText errorText)
    : m_engine(engine), m_settings(settings), m_errorText(std::move(errorText)) {
    const gui::KeyfileStatus status =
        gui::combinePasswordWithKeyfile(settings.password.view(), settings.keyfile, m_runPassword);
    // A keyfile that was named but cannot be read must not silently protect the container with
    // less than the user asked for.
    m_keyfileUnusable = status == gui::KeyfileStatus::Missing || status == gui::KeyfileStatus::Unreadable;
}

CreationRun::~CreationRun() = default;

std::vector<CreationStep> CreationRun::steps() {
    std::vector<CreationStep> out;
    auto step = [this](bool (CreationRun::*method)(ICreationSink&)) {
        return [this, method](ICreationSink& sink) { return (this->*method)(sink); };
    };
    switch (m_settings.kind) {
    case ContainerKind::File:
        out.push_back({"Allocating container", step(&CreationRun::allocateFile)});
        if (m_settings.fillRandom) {
            out.push_back({"Filling container with random data", step(&CreationRun::fill)});
        }
        out.push_back({"Mounting container", step(&CreationRun::mount)});
        out.push_back({"Formatting container", step(&CreationRun::format)});
        if (!m_settings.mountAfter) {
            out.push_back({"Unmounting container", step(&CreationRun::unmount)});
        }
        break;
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
        if (!step.run(sink)) {
            undo();
            return false;
        }
    }
    return true;
}

void CreationRun::prepareTemplate(gui::ContainerHeader& header) const {
    header.setDefaultLetter(m_settings.letter);
    header.setCipherId(m_settings.cipherId);
    header.setKey(std::span<const std::uint8_t, kKeyMaterialSize>(m_settings.key.data(), kKeyMaterialSize));
    header.setDataSize(static_cast<std::uint64_t>(m_settings.sizeMb) * kMegabyte);
    header.setDataOffset(0);
}

bool CreationRun::allocateFile(ICreationSink& sink) {
    if (m_keyfileUnusable) {
        sink.showError(kInvalidKeyfile, {});
        return false;
    }
    gui::ContainerHeader header(m_engine);
    header.reset();
    prepareTemplate(header);
    sink.setText("Creating file container...");
    sink.showProgress(true);
    // The wizard replaces a file at the path (its save dialog asked before).
    const bool created = header.createOrExtend(
        m_settings.path, m_runPassword.view(),
        [&sink](int percent) {
            sink.setPos(percent);
            return sink.pumpMessages() && !sink.isCancelled();
        },
        true);
    if (!created) {
        if (header.lastFailure() != gui::ContainerHeader::Failure::Cancelled) {
            sink.showError(kCanNotCreateContainer, {});
        }
        return false;
    }
    m_createdFile = true;
    m_dataOffset = header.dataOffset();
    return true;
}

bool CreationRun::allocateHidden(ICreationSink& sink) {
    if (m_keyfileUnusable) {
        sink.showError(kInvalidKeyfile, {});
        return false;
    }
    sink.setText("Creating subcontainer...");
    gui::ContainerHeader probe(m_engine);
    if (probe.openAnySlot(m_settings.path, m_runPassword.view())) {
        sink.showError(kPasswordUsed, {});
        return false;
    }
    const int slot = probe.findFreeSlot();
    if (slot < 0 || probe.lastFailure() == gui::ContainerHeader::Failure::FileUnreadable ||
        probe.lastFailure() == gui::ContainerHeader::Failure::FileTooShort) {
        sink.showError(kTooManySubcontainers, {});
        return false;
    }
    // What undo() puts back: the outer file's length and its header block as they are now.
    {
        platform::ExclusiveFile file;
        m_outerHeader.resize(gui::ContainerHeader::kHeaderSize);
        if (platform::ExclusiveFile::open(m_settings.path, file) || file.size(m_outerLength) ||
            file.readAt(0, m_outerHeader.data(), m_outerHeader.size())) {
            sink.showError(kCanNotCreateSubcontainer, {});
            return false;
        }
    }
    gui::ContainerHeader header(m_engine);
    header.reset();
    header.setCurrentSlot(slot);
    prepareTemplate(header);
    if (!header.createOrExtend(m_settings.path, m_runPassword.view())) {
        sink.showError(kCanNotCreateSubcontainer, {});
        return false;
    }
    m_extended = true;
    m_dataOffset = header.dataOffset();
    return true;
}

bool CreationRun::fillWithRandom(const std::string& path, std::uint64_t offset, std::uint64_t size,
                                 ICreationSink& sink) {
    platform::ExclusiveFile file;
    if (platform::ExclusiveFile::open(path, file)) {
        sink.showError(kCanNotOpenContainer, {});
        return false;
    }
    crypto::KeyStream stream;
    std::vector<std::uint8_t> chunk(kMegabyte);
    const std::uint64_t count = (size + kMegabyte - 1) / kMegabyte;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (!sink.pumpMessages()) {
            return false;
        }
        sink.setPos(static_cast<int>(i * 100 / count));
        if (sink.isCancelled()) {
            return false;
        }
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(kMegabyte, size - i * kMegabyte));
        stream.fill({chunk.data(), n});
        if (file.writeAt(offset + i * kMegabyte, chunk.data(), n)) {
            sink.showError(kCanNotWriteContainer, {});
            return false;
        }
    }
    if (file.flush()) {
        sink.showError(kCanNotWriteContainer, {});
        return false;
    }
    return true;
}

bool CreationRun::fill(ICreationSink& sink) {
    sink.showProgress(true);
    sink.setText("Filling container with random data...");
    const bool filled = fillWithRandom(m_settings.path, m_dataOffset,
                                       static_cast<std::uint64_t>(m_settings.sizeMb) * kMegabyte, sink);
    sink.showProgress(false);
    return filled;
}

bool CreationRun::mount(ICreationSink& sink) {
    sink.setText("Mounting container...");
    const char letter = m_settings.letter != 0 ? m_settings.letter : m_engine.getFirstFreeLetter();
    gui::ContainerHeader header(m_engine);
    m_engine.setRawMountAllowed(true); // the new disk has no file system until the next step
    const bool mounted = header.mountAnySlot(m_settings.path, m_runPassword.view(), false, letter);
    m_engine.setRawMountAllowed(false);
    if (!mounted) {
        sink.showError(kMountError, m_errorText ? m_errorText() : std::string());
        return false;
    }
    m_mounted = m_engine.getLastMountedLetter();
    return true;
}

bool CreationRun::allocateRam(ICreationSink& sink) {
    sink.setText("Allocating RAM container...");
    const char letter = m_settings.letter != 0 ? m_settings.letter : m_engine.getFirstFreeLetter();
    if (!m_engine.mountDisk(
            letter, static_cast<std::uint64_t>(m_settings.sizeMb) * kMegabyte, m_settings.cipherId,
            m_runPassword.view(),
            std::span<const std::uint8_t, kKeyMaterialSize>(m_settings.key.data(), kKeyMaterialSize), false,
            0, false, std::string())) {
        sink.showError(kMountError, m_errorText ? m_errorText() : std::string());
        return false;
    }
    m_mounted = m_engine.getLastMountedLetter();
    return true;
}

bool CreationRun::format(ICreationSink& sink) {
    sink.setText("Formatting container...");
    FormatProgress progress(sink);
    if (!m_engine.formatDisk(m_engine.getLastMountedLetter(), fileSystemName(m_settings.fileSystem),
                             m_settings.label, &progress)) {
        // The message, then why: the service's words, or the engine's when it has none.
        sink.showError(kCanNotFormat, m_errorText ? m_errorText() : std::string());
        (void)unmount(sink);
        return false;
    }
    return true;
}

bool CreationRun::unmount(ICreationSink& sink) {
    sink.setText("Unmounting container...");
    if (!m_engine.unmountDisk(m_engine.getLastMountedLetter(), true)) {
        return false;
    }
    m_mounted = 0;
    return true;
}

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
        std::filesystem::remove(m_settings.path, ec);
        m_createdFile = false;
    }
    if (m_extended) {
        platform::ExclusiveFile file;
        if (!platform::ExclusiveFile::open(m_settings.path, file) &&
            !file.writeAt(0, m_outerHeader.data(), m_outerHeader.size()) && !file.flush()) {
            file.close();
            std::filesystem::resize_file(m_settings.path, m_outerLength, ec);
            m_extended = ec.operator bool();
        }
    }
}

} // namespace vx::tools
