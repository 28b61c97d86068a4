#pragma once

#include <string>
#include <utility>

namespace vx::utilities {

// Which window a failure message belongs to: the window that was active when the tool
// started (the main window if none), or the tool's own progress window.
enum class MessageOwner { ActiveWindow, ProgressWindow };

// The outcome of a tool run. A failure carries the exact text the user sees (caption
// "Error"); a cancelled run carries no message.
struct ToolResult {
    enum class Status { Success, Failed, Cancelled };

    Status status = Status::Success;
    std::string message;
    MessageOwner owner = MessageOwner::ActiveWindow;

    [[nodiscard]] bool ok() const { return status == Status::Success; }
    [[nodiscard]] bool cancelled() const { return status == Status::Cancelled; }

    static ToolResult success() { return {}; }
    static ToolResult failure(std::string text, MessageOwner owner = MessageOwner::ActiveWindow) {
        return {Status::Failed, std::move(text), owner};
    }
    static ToolResult cancel() { return {Status::Cancelled, {}, MessageOwner::ProgressWindow}; }
};

} // namespace vx::utilities
