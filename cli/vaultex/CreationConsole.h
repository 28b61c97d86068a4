#pragma once

#include "app/external/MountEngine.h"
#include "app/tools/CreationSequence.h"
#include "cli/vaultex/Console.h"

#include <memory>
#include <string>
#include <string_view>

// vaultex-cli create's view of the creation sequence the wizard runs (app/tools/CreationSequence).
namespace vx::cli {

// The sequence on the terminal: one progress bar per step, labelled with the step's caption
// and at 100% once the step is done; the sequence's errors as vaultex-cli's messages, each
// with the exit code that fits; Ctrl-C (CancelOnInterrupt) as cancel.
class ConsoleCreationSink final : public tools::ICreationSink {
public:
    // `engine` gives the engine's last error, which decides the exit code of a failed mount
    // or format.
    ConsoleCreationSink(std::string command, const engine::MountEngineFunctions& engine);
    ~ConsoleCreationSink() override;
    ConsoleCreationSink(const ConsoleCreationSink&) = delete;
    ConsoleCreationSink& operator=(const ConsoleCreationSink&) = delete;

    void beginStep(std::string_view caption) override;
    void setText(std::string_view text, std::string_view suffix) override;
    void setPos(int percent) override;
    void showProgress(bool) override {}
    bool pumpMessages() override;
    [[nodiscard]] bool isCancelled() override;
    void showError(std::string_view message, std::string_view detail) override;

    // Ends the last step's bar, at 100% when the run is `done`.
    void finish(bool done);
    // Whether an error was printed, and the exit code it calls for.
    [[nodiscard]] bool reported() const { return m_reported; }
    [[nodiscard]] int exitCode() const { return m_exitCode; }

private:
    void endStep(bool done);

    std::string m_command;
    const engine::MountEngineFunctions& m_engine;
    std::string m_caption;
    std::unique_ptr<ProgressBar> m_bar;
    bool m_reported = false;
    int m_exitCode = kExitFailed;
};

// Runs one creation with `settings` on the console, Ctrl-C cancelling it, and says how it
// went. Done: "Created container <path> (<size>, <cipher>)." (or "Created hidden subcontainer
// in slot N of <path> ...") and, with settings.mountAfter, "Mounted as X: at <mount point>" on
// standard output; kExitOk. Otherwise the sequence's error and what its rollback left on
// standard error, and the exit code (kExitInterrupted after Ctrl-C).
[[nodiscard]] int createOnConsole(const std::string& command, engine::IDriveControl& control,
                                  const tools::CreationSettings& settings,
                                  const engine::MountEngineFunctions& engine);

} // namespace vx::cli
