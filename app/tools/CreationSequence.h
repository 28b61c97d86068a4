#pragma once

#include "app/container/ContainerHeader.h"
#include "app/external/IDriveControl.h"
#include "common/CipherId.h"
#include "common/SecureBuffer.h"
#include "common/crypto/Random.h"
#include "platform/system/ExclusiveFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::tools {

enum class ContainerKind { File = 0, Ram = 1, Hidden = 2 };

inline constexpr std::int32_t kMaxContainerSizeMb = 9999999;
inline constexpr std::uint64_t kMegabyte = 1048576;

// What the steps report through ICreationSink::showError. The sink is handed the text
// (untranslated, creationMessageText); a caller that words the messages its own way
// (vaultex-cli) finds out which one it was handed with creationMessageOf.
enum class CreationMessage {
    InvalidKeyfile,
    CanNotCreateContainer,
    CanNotCreateSubcontainer,
    SourceContainerUsed, // another program holds the container that was to receive a hidden one
    PasswordUsed,
    TooManySubcontainers,
    CanNotOpenNewContainer,
    CanNotWriteNewContainer,
    MountError, // the text has a %s for the engine's words
    CanNotFormat,
};
inline constexpr int kCreationMessageCount = static_cast<int>(CreationMessage::CanNotFormat) + 1;

[[nodiscard]] const char* creationMessageText(CreationMessage message);
// The message whose text `text` is; nullopt for any other text.
[[nodiscard]] std::optional<CreationMessage> creationMessageOf(std::string_view text);

// Everything the creation wizard collects, page by page.
struct CreationSettings {
    ContainerKind kind = ContainerKind::File;
    std::string path; // the new container, or the existing one that receives a hidden one
    std::int32_t sizeMb = 650;
    std::uint32_t cipherId = CIPHER_AES256;
    SecureBuffer password;
    SecureBuffer confirmation;
    SecureBuffer key = SecureBuffer(kKeyMaterialSize);
    std::string keyfile;
    char letter = 0; // 0: the first free letter
    bool fillRandom = true;
    bool mountAfter = true;
    bool mountAtStartup = false;
    bool addToFavorites = true;
    std::string fileSystem = "NTFS (Recommended)"; // the wizard sets what this machine offers
    std::string label = "NEW DISK";
    // A file at `path` is replaced (the wizard's save dialog asked); false makes the
    // allocation fail there instead (vaultex-cli without --force).
    bool replace = true;
    // A pause after every 1 MB filled, for tests that interrupt a creation.
    std::chrono::milliseconds fillPause{0};
};

// 56 bytes of key material from the system's secure random source.
void autogenerateKey(SecureBuffer& key, crypto::IRandom& random);

// The file-system name the engine takes: the list text up to its first blank.
[[nodiscard]] std::string fileSystemName(std::string_view choice);

// What a step reports to whoever shows the run (the wizard's task runner step sink,
// vaultex-cli's console) and asks of it. Texts are handed over untranslated; the window
// translates them.
class ICreationSink {
public:
    virtual ~ICreationSink() = default;
    // CreationRun::run calls this before each step with the step's caption (a task runner
    // shows the captions itself).
    virtual void beginStep(std::string_view caption) { (void)caption; }
    // `suffix` follows the translated text as it is (the format step's running dots).
    virtual void setText(std::string_view text, std::string_view suffix = {}) = 0;
    virtual void setPos(int percent) = 0;
    virtual void showProgress(bool shown) = 0;
    // Lets the window breathe; false asks to stop (as a cancel does).
    virtual bool pumpMessages() = 0;
    [[nodiscard]] virtual bool isCancelled() = 0;
    // An error: in the wizard a message box (caption "Error") owned by the step window.
    // `message` is the text of a CreationMessage. `detail` is an engine text put in for %s after
    // translation of `message`, or shown on a line of its own after a message without %s;
    // empty when there is none.
    virtual void showError(std::string_view message, std::string_view detail) = 0;
};

struct CreationStep {
    const char* caption;
    std::function<bool(ICreationSink&)> run;
};

// One creation: the steps of its kind, and the undoing of what they made when the run is
// cancelled or fails. The object must outlive its steps.
//
// From its allocation until the mount step the container is held with the exclusive lock
// (platform::ExclusiveFile): the new file, or the outer container from the moment its length
// and header are read for undo(). No Vaultex process mounts or changes it meanwhile, and the
// random fill is written through that lock. The mount step flushes the file and lets go, since
// the driver takes its own lock.
class CreationRun {
public:
    // The engine's text for its last error (getErrorDescription(getLastError())).
    using ErrorText = std::function<std::string()>;

    CreationRun(engine::IDriveControl& engine, const CreationSettings& settings, ErrorText errorText = {});
    ~CreationRun();
    CreationRun(const CreationRun&) = delete;
    CreationRun& operator=(const CreationRun&) = delete;

    // The steps, in order, with their captions.
    [[nodiscard]] std::vector<CreationStep> steps();
    // Runs every step until one returns false or the sink is cancelled between two steps;
    // then undo() runs. For callers without a task runner (vaultex-cli, tests).
    [[nodiscard]] bool run(ICreationSink& sink);
    // Removes what the run made: unmounts its disk, deletes a container file it created,
    // shrinks an outer container back and puts its header back as it was.
    void undo();

    // The letter the new disk was mounted at (0 before the mount step and after unmounting).
    [[nodiscard]] char mountedLetter() const { return m_mounted; }
    // The key slot of the new container: 0, or the hidden subcontainer's 1..4.
    [[nodiscard]] int slot() const { return m_slot; }
    // True once a step made something: a file, an outer container's growth, a mounted disk.
    [[nodiscard]] bool madeSomething() const { return m_madeSomething; }
    // True when nothing the run made remains (always before a step made something).
    [[nodiscard]] bool undone() const { return m_mounted == 0 && !m_createdFile && !m_extended; }
    // The run's password: the entered one with the keyfile folded in.
    [[nodiscard]] std::string_view runPassword() const { return m_runPassword.view(); }

private:
    // Fills [offset, offset + size) of the locked file with bytes from the secure random
    // source, in 1 MB writes. False on a write error or when the sink asks to stop.
    [[nodiscard]] bool fillWithRandom(std::uint64_t offset, std::uint64_t size, ICreationSink& sink);
    bool allocateFile(ICreationSink& sink);
    bool allocateHidden(ICreationSink& sink);
    bool allocateRam(ICreationSink& sink);
    bool fill(ICreationSink& sink);
    bool mount(ICreationSink& sink);
    bool format(ICreationSink& sink);
    bool unmount(ICreationSink& sink);
    void prepareTemplate(gui::ContainerHeader& header) const;
    // Flushes the locked file and lets go of the lock; false when the flush fails.
    [[nodiscard]] bool unlock();

    engine::IDriveControl& m_engine;
    const CreationSettings& m_settings;
    ErrorText m_errorText;
    SecureBuffer m_runPassword;
    bool m_keyfileUnusable = false;
    // One header for every step, so that the run password is stretched once.
    gui::ContainerHeader m_header;
    // The container, held from its allocation until the mount step.
    platform::ExclusiveFile m_lock;
    bool m_locked = false;
    // The slot as allocated (data offset filled in).
    std::uint64_t m_dataOffset = 0;
    int m_slot = 0;
    bool m_madeSomething = false;
    // What undo() needs.
    bool m_createdFile = false;
    bool m_extended = false;
    std::uint64_t m_outerLength = 0;
    SecureBuffer m_outerHeader;
    char m_mounted = 0;
};

} // namespace vx::tools
