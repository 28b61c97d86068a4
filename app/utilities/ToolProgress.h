#pragma once

#include <cstdint>
#include <string_view>

namespace vx::utilities {

// What a long-running tool reports to its window (or to the terminal) and asks of it.
// The tools call these from the thread that runs them; a window that runs a tool on its
// own user-interface thread pumps its messages in pumpMessages().
class IToolProgress {
public:
    virtual ~IToolProgress() = default;

    virtual void setCaption(std::string_view caption) = 0;
    virtual void setText(std::string_view text) = 0;
    // The main bar: positions run from 0 to `maximum`.
    virtual void setRange(std::uint64_t maximum) = 0;
    virtual void setPos(std::uint64_t position) = 0;
    virtual void pumpMessages() = 0;
    [[nodiscard]] virtual bool isCancelled() = 0;
};

// Progress that nobody watches and that is never cancelled.
class NullProgress : public IToolProgress {
public:
    void setCaption(std::string_view) override {}
    void setText(std::string_view) override {}
    void setRange(std::uint64_t) override {}
    void setPos(std::uint64_t) override {}
    void pumpMessages() override {}
    [[nodiscard]] bool isCancelled() override { return false; }
};

} // namespace vx::utilities
