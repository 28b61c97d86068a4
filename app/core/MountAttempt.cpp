/*
 * Tries to mount a container and reports the result as a value, then turns a failed result into
 * text for the user. A refused mount can lead to a second try at another letter. The engine's
 * error code is saved in the outcome, so the text can be made later without asking for the
 * thread's last error again.
 */
#include "app/core/MountAttempt.h"

namespace vx::gui {

MountOutcome mountContainerFile(engine::IDriveControl& engine, const engine::MountEngineFunctions& api,
                                const std::string& path, std::string_view password, bool readOnly,
                                char letter, char fallbackLetter) {
    MountOutcome outcome;
    ContainerHeader header(engine);
    header.reset();
    outcome.mounted = header.mountAnySlot(path, password, readOnly, letter);
    outcome.letter = letter;
    // With letter 0 and fallbackLetter 'E', a refused mount is tried again at 'E'. With both at
    // 'E', the second call would only repeat the first.
    if (!outcome.mounted && header.lastFailure() == ContainerHeader::Failure::MountFailed &&
        fallbackLetter != 0 && fallbackLetter != letter) {
        outcome.mounted = header.mountAnySlot(path, password, readOnly, fallbackLetter);
        outcome.letter = fallbackLetter;
    }
    outcome.failure = outcome.mounted ? ContainerHeader::Failure::None : header.lastFailure();
    outcome.slot = header.currentSlot();
    if (outcome.mounted) {
        // The requested letter may be 0, so the engine is asked which one it used.
        outcome.letter = engine.getLastMountedLetter();
    } else if (outcome.failure == ContainerHeader::Failure::MountFailed) {
        outcome.engineError = api.getLastError();
    } else if (outcome.failure == ContainerHeader::Failure::DriverVersion) {
        // The engine may hold no error in this case; the fixed code then gives mountFailureText
        // something to describe.
        const std::uint32_t error = api.getLastError();
        outcome.engineError = error != engine::kErrorNone ? error : engine::kErrorDriverVersion;
    }
    return outcome;
}

std::string mountFailureText(const MountOutcome& outcome, const engine::MountEngineFunctions& api) {
    using Failure = ContainerHeader::Failure;
    switch (outcome.failure) {
    case Failure::MountFailed:
    case Failure::DriverVersion:
        return api.getErrorDescription(outcome.engineError);
    case Failure::NoSlotOpens:
        return "Wrong password or keyfile, or the file is not a Vaultex container.";
    case Failure::FileTooShort:
        return "The file is too short to be a Vaultex container.";
    case Failure::FileUnreadable:
        return "The container file cannot be read.";
    case Failure::ChangePending:
        return "A change of this container's encryption algorithm was interrupted. Finish it in "
               "the container's properties before mounting it.";
    default:
        return "The container could not be mounted.";
    }
}

} // namespace vx::gui
