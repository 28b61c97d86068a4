/*
 * Turns SIGINT and SIGTERM into a flag that running tools can poll, and draws their progress as a
 * bar. A ToolProgressBar has no bar until a caption or text names one; positions arriving earlier
 * are dropped. The flag is shared by the whole process, so only one CancelOnInterrupt should be
 * alive at a time: the destructor restores the default handling, not the previous one.
 */
#include "cli/vaultex/ToolConsole.h"

#include "platform/system/Terminal.h"

#include <csignal>
#include <iostream>

namespace vx::cli {
namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void onInterrupt(int) {
    g_interrupted = 1;
}

} // namespace

CancelOnInterrupt::CancelOnInterrupt() {
    // Cleared before the handlers go in, so an earlier interrupt does not cancel this run.
    g_interrupted = 0;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
}

CancelOnInterrupt::~CancelOnInterrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

bool CancelOnInterrupt::requested() {
    return g_interrupted != 0;
}

void ToolProgressBar::restart(const std::string& label) {
    if (m_bar) {
        m_bar->finish();
    }
    m_bar = std::make_unique<ProgressBar>(label);
}

void ToolProgressBar::setCaption(std::string_view caption) {
    if (!m_labelWithText) {
        restart(std::string(caption));
    }
}

void ToolProgressBar::setText(std::string_view text) {
    if (m_labelWithText && !text.empty()) {
        restart(std::string(text));
    }
}

void ToolProgressBar::setPos(std::uint64_t position) {
    // A maximum of 0 is skipped, as it would divide by zero. With a maximum of 4, position 0 shows
    // 25 and position 3 shows 100; min() keeps larger positions at 100.
    if (m_bar && !m_perFile && m_maximum > 0) {
        // The tools report the chunk just done as its index: the bar counts it as done.
        const std::uint64_t done = position + (m_labelWithText ? 0 : 1);
        m_bar->update(static_cast<int>(std::min<std::uint64_t>(done, m_maximum) * 100 / m_maximum));
    }
}

void ToolProgressBar::setSubPos(unsigned percent) {
    if (m_bar && m_perFile) {
        m_bar->update(static_cast<int>(percent));
    }
}

void ToolProgressBar::finish() {
    if (m_bar) {
        // Dropping the bar makes a second finish() or a late setPos() do nothing.
        m_bar->finish();
        m_bar.reset();
    }
}

bool askYesNo(const std::string& question) {
    // Checked first so that piped input is never taken as an answer.
    if (!platform::isTerminal(0)) {
        return false;
    }
    std::cerr << question << " [y/N] " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer)) {
        return false;
    }
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

} // namespace vx::cli
