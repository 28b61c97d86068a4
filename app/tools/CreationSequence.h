#pragma once

#include "app/container/ContainerHeader.h"
#include "app/external/IDriveControl.h"
#include "common/CipherId.h"
#include "common/SecureBuffer.h"
#include "common/crypto/Random.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::tools {

enum class ContainerKind { File = 0, Ram = 1, Hidden = 2 };

inline constexpr std::int32_t kMaxContainerSizeMb = 9999999;
inline constexpr std::uint64_t kMegabyte = 1048576;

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
};

// 56 bytes of key material from the system's secure random source.
void autogenerateKey(SecureBuffer& key, crypto::IRandom& random);

// The file-system name the engine takes: the list text up to its first blank.
[[nodiscard]] std::string fileSystemName(std::string_view choice);

// What a step reports to its window (the task runner's step sink) and asks of it. Texts are
// handed over untranslated; the window translates them.
class ICreationSink {
public:
    virtual ~ICreationSink() = default;
    // `suffix` follows the translated text as it is (the format step's running dots).
    virtual void setText(std::string_view text, std::string_view suffix = {}) = 0;
    virtual void setPos(int percent) = 0;
    virtual void showProgress(bool shown) = 0;
    // Lets the window breathe; false asks to stop (as a cancel does).
    virtual bool pumpMessages() = 0;
    [[nodiscard]] virtual bool isCancelled() = 0;
    // An error message box (caption "Error") owned by the step window. `detail` is an
    // engine text put in for %s after translation of `message`, or shown on a line of its own
    // after a message without %s; empty when there is none.
    virtual void showError(std::string_view message, std::string_view detail) = 0;
};

struct CreationStep {
    const char* caption;
    std::function<bool(ICreationSink&)> run;
};

// One creation: the steps of its kind, and the undoing of what they made when the run is
// cancelled or fails. The object must outlive its steps.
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
    // Runs every step until one returns false; on failure undo() runs. For callers without a
    // task runner (vaultex-cli, tests).
    [[nodiscard]] bool run(ICreationSink& sink);
    // Removes what the run made: unmounts its disk, deletes a container file it created,
    // shrinks an outer container back and puts its header back as it was.
    void undo();

    // The letter the new disk was mounted at (0 before the mount step).
    [[nodiscard]] char mountedLetter() const { return m_mounted; }
    // The run's password: the entered one with the keyfile folded in.
    [[nodiscard]] std::string_view runPassword() const { return m_runPassword.view(); }

    // Fills [offset, offset + size) of the file with bytes from the secure random source, in
    // 1 MB writes. False on a write error or when the sink asks to stop.
    [[nodiscard]] static bool fillWithRandom(const std::string& path, std::uint64_t offset,
                                             std::uint64_t size, ICreationSink& sink);

private:
    bool allocateFile(ICreationSink& sink);
    bool allocateHidden(ICreationSink& sink);
    bool allocateRam(ICreationSink& sink);
    bool fill(ICreationSink& sink);
    bool mount(ICreationSink& sink);
    bool format(ICreationSink& sink);
    bool unmount(ICreationSink& sink);
    void prepareTemplate(gui::ContainerHeader& header) const;

    engine::IDriveControl& m_engine;
    const CreationSettings& m_settings;
    ErrorText m_errorText;
    SecureBuffer m_runPassword;
    bool m_keyfileUnusable = false;
    // The slot as allocated (data offset filled in).
    std::uint64_t m_dataOffset = 0;
    // What undo() needs.
    bool m_createdFile = false;
    bool m_extended = false;
    std::uint64_t m_outerLength = 0;
    SecureBuffer m_outerHeader;
    char m_mounted = 0;
};

} // namespace vx::tools
