#pragma once

#include "app/utilities/WipeEngine.h"
#include "cli/vaultex/Console.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// What the tool commands share: a progress bar that the tools drive, and Ctrl-C as cancel
// (so that a cancelled run still removes its unfinished output).
namespace vx::cli {

// While alive, SIGINT and SIGTERM do not end the process but mark the run as cancelled.
class CancelOnInterrupt {
public:
    CancelOnInterrupt();
    CancelOnInterrupt(const CancelOnInterrupt&) = delete;
    CancelOnInterrupt& operator=(const CancelOnInterrupt&) = delete;
    ~CancelOnInterrupt();
    [[nodiscard]] static bool requested();
};

// Exit code of a run the user interrupted (as a shell reports SIGINT).
inline constexpr int kExitInterrupted = 130;

// A tool's progress as a bar on standard error; the bar is labelled with the caption the
// tool sets and, for the wipe, restarted for every file.
class ToolProgressBar : public utilities::IWipeProgress {
public:
    void setCaption(std::string_view caption) override;
    void setText(std::string_view text) override;
    void setRange(std::uint64_t maximum) override { m_maximum = maximum; }
    void setPos(std::uint64_t position) override;
    void pumpMessages() override {}
    [[nodiscard]] bool isCancelled() override { return CancelOnInterrupt::requested(); }
    void showProgress(bool) override {}
    void showSubProgress(bool shown) override { m_perFile = shown; }
    void setSubPos(unsigned percent) override;
    void finish();

    // The wipe shows one bar per file (labelled with the file) instead of the overall bar.
    void labelWithText(bool on) { m_labelWithText = on; }

private:
    void restart(const std::string& label);

    std::unique_ptr<ProgressBar> m_bar;
    std::uint64_t m_maximum = 0;
    bool m_perFile = false;
    bool m_labelWithText = false;
};

// Asks "question [y/N]" on the terminal; false without a terminal.
[[nodiscard]] bool askYesNo(const std::string& question);

} // namespace vx::cli
