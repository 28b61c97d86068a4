#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

namespace vx::kernel {

struct WaitBlock;

// Base of the objects a thread can wait on (events and semaphores). All of them share one
// dispatcher lock, so that a thread can wait for any of several objects at once.
class DispatcherObject {
public:
    DispatcherObject(const DispatcherObject&) = delete;
    DispatcherObject& operator=(const DispatcherObject&) = delete;
    virtual ~DispatcherObject() = default;

protected:
    DispatcherObject() = default;
    // Both called with the dispatcher lock held.
    [[nodiscard]] virtual bool isSignalled() const = 0;
    virtual void consume() = 0; // a satisfied wait takes its due (auto-reset, count)
    void wakeWaiters();

private:
    friend std::optional<std::size_t> waitForAny(std::initializer_list<DispatcherObject*>,
                                                 std::optional<std::chrono::nanoseconds>);
    std::vector<WaitBlock*> m_waiters; // guarded by the dispatcher lock
};

// Waits until one of the objects is signalled and returns its index, or std::nullopt when
// the timeout (relative; none = no limit) passed first. The first signalled object in list
// order wins, as with the kernel's wait-any.
[[nodiscard]] std::optional<std::size_t>
waitForAny(std::initializer_list<DispatcherObject*> objects,
           std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

enum class EventType : std::uint8_t {
    Notification,    // manual reset: stays set until cleared
    Synchronization, // auto reset: one satisfied wait clears it
};

class KEvent : public DispatcherObject {
public:
    KEvent(EventType type, bool initialState);
    void set();
    void clear();
    [[nodiscard]] bool isSet() const;
    // true when the event was signalled, false on timeout.
    [[nodiscard]] bool wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);

protected:
    [[nodiscard]] bool isSignalled() const override;
    void consume() override;

private:
    EventType m_type;
    bool m_state; // guarded by the dispatcher lock
};

// A counting semaphore with a limit; release beyond the limit fails.
class KSemaphore : public DispatcherObject {
public:
    KSemaphore(std::int32_t count, std::int32_t limit);
    // Adds `adjustment` to the count; false (and no change) when that would pass the limit.
    [[nodiscard]] bool release(std::int32_t adjustment = 1);
    [[nodiscard]] bool wait(std::optional<std::chrono::nanoseconds> timeout = std::nullopt);
    [[nodiscard]] std::int32_t count() const;

protected:
    [[nodiscard]] bool isSignalled() const override;
    void consume() override;

private:
    std::int32_t m_count; // guarded by the dispatcher lock
    std::int32_t m_limit;
};

} // namespace vx::kernel
