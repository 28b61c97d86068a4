/*
 * Runs one container creation on the terminal and turns its outcome into messages and an exit
 * code. createOnConsole builds a sink and a CreationRun; as the run works it calls the sink, which
 * drives one progress bar at a time, answers cancel queries from the Ctrl-C flag and prints
 * errors. After the run the result is told from its return value, the interrupt flag copied while
 * its guard was alive, and whether the sink has already reported an error. A table gives known
 * messages their wording and exit code.
 */
#include "cli/vaultex/CreationConsole.h"

#include "app/container/CipherNames.h"
#include "cli/vaultex/EngineSession.h"
#include "cli/vaultex/ToolConsole.h"

#include <iostream>
#include <iterator>

namespace vx::cli {
namespace {

using tools::CreationMessage;

// How vaultex-cli words what the sequence reports, and the exit code that goes with it
// (kEngineCode: the code that fits the engine's last error).
constexpr int kEngineCode = -1;
struct Wording {
    CreationMessage message;
    const char* text;
    int exitCode;
};
constexpr Wording kWordings[] = {
    {CreationMessage::InvalidKeyfile,
     "the keyfile cannot be read (it must be a readable regular file). Nothing was changed.", kExitUsage},
    {CreationMessage::CanNotCreateContainer, "can not create container.", kExitFailed},
    {CreationMessage::CanNotCreateSubcontainer, "can not create subcontainer.", kExitFailed},
    {CreationMessage::SourceContainerUsed, "the container is in use. Please unmount it and try again.",
     kExitInUse},
    {CreationMessage::PasswordUsed,
     "password you entered is already used in this container. Nothing was changed.", kExitUsage},
    {CreationMessage::TooManySubcontainers,
     "there are too many subcontainers in this container. Nothing was changed.", kExitFailed},
    {CreationMessage::CanNotOpenNewContainer, "can not open the new container.", kExitFailed},
    {CreationMessage::CanNotWriteNewContainer, "can not write to the container (is the disk full?).",
     kExitFailed},
    {CreationMessage::MountError, "can not mount the container.", kEngineCode},
    {CreationMessage::CanNotFormat, "can not format container.", kEngineCode},
};
// Compares counts only: a new CreationMessage without a row stops the build, but that each message
// has exactly one row is up to whoever edits the table.
static_assert(std::size(kWordings) == tools::kCreationMessageCount,
              "vaultex-cli words every CreationMessage");

// A message without a wording of its own: its first line, as a sentence of vaultex-cli.
std::string asSentence(std::string_view message) {
    // Without a line break find_first_of returns npos, and substr then takes the whole message.
    std::string text(message.substr(0, message.find_first_of("\r\n")));
    // The sentence follows the command's name, so an ASCII capital is lowered: "Disk full" becomes
    // "disk full.".
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text + ".";
}

// What the rollback of a failed run left, as a sentence.
std::string leftover(const tools::CreationRun& run, const tools::CreationSettings& settings) {
    const bool hidden = settings.kind == tools::ContainerKind::Hidden;
    // A complete rollback settles the matter; the mounted letter counts only when something was
    // left behind.
    if (run.undone()) {
        return hidden ? "the container is as it was." : "the new container was removed.";
    }
    if (run.mountedLetter() != 0) {
        return std::string(hidden ? "the new subcontainer" : "the new container") + " stays mounted as " +
               run.mountedLetter() + ": (it could not be unmounted).";
    }
    return hidden ? "the container could not be put back as it was."
                  : "the new container \"" + settings.path + "\" could not be removed.";
}

} // namespace

ConsoleCreationSink::ConsoleCreationSink(std::string command, const engine::MountEngineFunctions& engine)
    : m_command(std::move(command)), m_engine(engine) {}

ConsoleCreationSink::~ConsoleCreationSink() = default;

void ConsoleCreationSink::beginStep(std::string_view caption) {
    // A new step means the one before it succeeded, so its bar goes to 100%. On the first step
    // there is no bar and this does nothing.
    endStep(true);
    // Kept apart from the bar because showError still needs the caption after endStep has
    // destroyed the bar.
    m_caption = std::string(caption);
    m_bar = std::make_unique<ProgressBar>(m_caption);
}

void ConsoleCreationSink::endStep(bool done) {
    if (m_bar) {
        if (done) {
            m_bar->update(100);
        }
        m_bar->finish();
        // Dropping the bar makes a further endStep a no-op, so finish after showError does not end
        // the same bar twice.
        m_bar.reset();
    }
}

void ConsoleCreationSink::setText(std::string_view, std::string_view) {
    // The caption labels the bar; a new text (the format's running dots) turns its spinner.
    if (m_bar) {
        m_bar->tick();
    }
}

void ConsoleCreationSink::setPos(int percent) {
    if (m_bar) {
        m_bar->update(percent);
    }
}

bool ConsoleCreationSink::pumpMessages() {
    // The same flag as isCancelled, inverted: false once Ctrl-C was pressed.
    return !CancelOnInterrupt::requested();
}

bool ConsoleCreationSink::isCancelled() {
    return CancelOnInterrupt::requested();
}

void ConsoleCreationSink::showError(std::string_view message, std::string_view detail) {
    // The bar must be closed before printError writes, and it stays at the percentage where the
    // step failed.
    endStep(false);
    std::string text = asSentence(message);
    m_exitCode = kExitFailed;
    const auto known = tools::creationMessageOf(message);
    // If no row matches, the sentence made from the message itself and kExitFailed stand.
    for (const Wording& wording : kWordings) {
        if (known == wording.message) {
            text = wording.text;
            // The engine's last error is read while the failure is being reported, since later
            // engine calls, such as those of a rollback, could replace it.
            m_exitCode =
                wording.exitCode == kEngineCode ? exitCodeFor(m_engine.getLastError()) : wording.exitCode;
        }
    }
    // rfind with position 0 is a prefix test on the step's caption. Only the text changes here;
    // the exit code from the table stays.
    if (known == CreationMessage::CanNotWriteNewContainer && m_caption.rfind("Filling", 0) == 0) {
        text = "can not fill the container with random data (is the disk full?).";
    }
    if (!detail.empty()) {
        text += " " + std::string(detail);
    }
    printError(m_command, text);
    m_reported = true;
}

void ConsoleCreationSink::finish(bool done) {
    endStep(done);
}

int createOnConsole(const std::string& command, engine::IDriveControl& control,
                    const tools::CreationSettings& settings, const engine::MountEngineFunctions& engine) {
    ConsoleCreationSink sink(command, engine);
    tools::CreationRun run(control, settings, [&engine] {
        return std::string(engine.getErrorDescription(engine.getLastError()));
    });
    bool done = false;
    bool interrupted = false;
    {
        CancelOnInterrupt interrupt;
        done = run.run(sink);
        // Read before the guard goes out of scope, because the messages below are chosen after it
        // is gone.
        interrupted = CancelOnInterrupt::requested();
        sink.finish(done);
    }
    const bool hidden = settings.kind == tools::ContainerKind::Hidden;
    // Tested before the interrupt: a Ctrl-C that came too late to stop the run still reports the
    // finished container and returns kExitOk.
    if (done) {
        const auto& names = gui::cipherShortNames();
        const auto name = names.find(settings.cipherId);
        std::cout << (hidden ? "Created hidden subcontainer in slot " + std::to_string(run.slot()) + " of "
                             : std::string("Created container "))
                  << settings.path << " ("
                  << formatSize(static_cast<std::uint64_t>(settings.sizeMb) * tools::kMegabyte) << ", "
                  << (name != names.end() ? name->second : std::string("unknown")) << ").\n";
        if (settings.mountAfter) {
            const char letter = run.mountedLetter();
            std::cout << "Mounted as " << letter << ": at " << EngineSession::mountPointOf(letter) << "\n";
        }
        return kExitOk;
    }
    // Takes precedence over an error the sink may have printed, so an interrupted run that did not
    // finish returns kExitInterrupted.
    if (interrupted) {
        printError(command, "cancelled; " + (run.madeSomething() ? leftover(run, settings)
                                                                 : std::string("nothing was changed.")));
        return kExitInterrupted;
    }
    int code = sink.exitCode();
    if (!sink.reported()) {
        // The one step that fails without a message of its own: the unmount at the end.
        const std::uint32_t error = engine.getLastError();
        printError(command, std::string("can not unmount the new ") +
                                (hidden ? "subcontainer. " : "container. ") +
                                engine.getErrorDescription(error));
        code = exitCodeFor(error);
    }
    if (run.madeSomething()) {
        printError(command, leftover(run, settings));
    }
    return code;
}

} // namespace vx::cli
