#pragma once

#include "common/NtStatus.h"
#include "platform/kernel/Credentials.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace vx::kernel {

enum class MajorFunction : std::uint8_t {
    Create,
    Cleanup,
    Close,
    Read,
    Write,
    FlushBuffers,
    DeviceControl,
    InternalDeviceControl,
    Shutdown,
    SystemControl,
};
inline constexpr std::size_t kMajorFunctionCount = 10;

// A doubly linked list entry that lives inside the listed object.
struct ListEntry {
    ListEntry* next = this;
    ListEntry* previous = this;

    [[nodiscard]] bool empty() const { return next == this; }
    void insertTail(ListEntry& entry) {
        entry.next = this;
        entry.previous = previous;
        previous->next = &entry;
        previous = &entry;
    }
    void unlink() {
        previous->next = next;
        next->previous = previous;
        next = previous = this;
    }
};

class Request;
// Called by cancel() with the global cancel lock held; the routine must call
// releaseCancelLock() first, before it takes any lock of its own.
using CancelRoutine = void (*)(Request& request);
void releaseCancelLock();

// One I/O request, in the shape the driver expects of the kernel's: a major function,
// its parameters, a status and an information count, a pending mark, a cancel flag and
// routine, and a completion.
//
// How an issuer (the daemon, a test) uses it:
//   Request request(MajorFunction::Read);
//   request.setTransfer(offset, buffer, length);
//   request.setCompletionCallback([](Request& r) { reply(r.status(), r.information()); });
//   NtStatus s = callDriver(device, request);   // STATUS_PENDING: completes later
// The completion callback runs exactly once, on whatever thread completes the request
// (the dispatching thread or a volume worker); after it the driver never touches the
// request again. Without a callback, wait() blocks until completion instead.
// cancel() may be called from any thread while the request lives; the issuer frees a
// request only after its completion ran and no cancel() of its own is still running.
class Request {
public:
    using CompletionCallback = std::function<void(Request&)>;

    explicit Request(MajorFunction majorFunction) : m_majorFunction(majorFunction) {}
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // ---- parameters, set by the issuer before dispatch
    [[nodiscard]] MajorFunction majorFunction() const { return m_majorFunction; }

    // Read and write: the buffer holds `length` bytes (read fills it, write sends it).
    void setTransfer(std::uint64_t byteOffset, void* buffer, std::uint32_t length) {
        m_byteOffset = byteOffset;
        m_transferBuffer = buffer;
        m_length = length;
    }
    [[nodiscard]] std::uint64_t byteOffset() const { return m_byteOffset; }
    [[nodiscard]] std::uint32_t length() const { return m_length; }
    void setByteOffset(std::uint64_t offset) { m_byteOffset = offset; }
    void setLength(std::uint32_t length) { m_length = length; }
    // The transfer buffer in the driver's address space; nullptr when the request has none
    // (the driver then answers as for a buffer that cannot be mapped).
    [[nodiscard]] std::uint8_t* mapBuffer() const { return static_cast<std::uint8_t*>(m_transferBuffer); }

    // Device control. For the control device the input buffer also receives the reply
    // (the caller's one buffer); for volume requests input and output may be one buffer.
    void setDeviceControl(std::uint32_t code, void* input, std::uint32_t inputLength, void* output,
                          std::uint32_t outputLength) {
        m_ioControlCode = code;
        m_inputBuffer = input;
        m_inputLength = inputLength;
        m_outputBuffer = output;
        m_outputLength = outputLength;
    }
    [[nodiscard]] std::uint32_t ioControlCode() const { return m_ioControlCode; }
    [[nodiscard]] std::uint8_t* inputBuffer() const { return static_cast<std::uint8_t*>(m_inputBuffer); }
    [[nodiscard]] std::uint32_t inputLength() const { return m_inputLength; }
    [[nodiscard]] std::uint8_t* outputBuffer() const { return static_cast<std::uint8_t*>(m_outputBuffer); }
    [[nodiscard]] std::uint32_t outputLength() const { return m_outputLength; }

    // Who sent the request; none for requests of the system itself.
    void setCredentials(std::optional<Credentials> credentials) { m_credentials = std::move(credentials); }
    [[nodiscard]] const Credentials* credentials() const { return m_credentials ? &*m_credentials : nullptr; }

    void setCompletionCallback(CompletionCallback callback) { m_completion = std::move(callback); }

    // ---- state, kept by the driver
    [[nodiscard]] NtStatus status() const { return m_status; }
    void setStatus(NtStatus status) { m_status = status; }
    [[nodiscard]] std::uint64_t information() const { return m_information; }
    void setInformation(std::uint64_t information) { m_information = information; }

    void markPending() { m_pending.store(true, std::memory_order_relaxed); }
    [[nodiscard]] bool isPending() const { return m_pending.load(std::memory_order_relaxed); }

    // Installs a cancel routine (nullptr removes it) and returns the previous one. A
    // removal that returns nullptr means cancel() has already taken the routine.
    CancelRoutine setCancelRoutine(CancelRoutine routine) {
        return m_cancelRoutine.exchange(routine, std::memory_order_acq_rel);
    }
    [[nodiscard]] bool isCancelled() const { return m_cancelled.load(std::memory_order_acquire); }

    // Scratch words for the driver that holds the request (its queue, for example).
    void* driverContext[4] = {};
    // The request's own list entry, for the one queue that holds it at a time.
    struct Link {
        ListEntry entry; // first member: a ListEntry* of a link is the link's address
        Request* request;
    };
    Link link{{}, this};
    [[nodiscard]] ListEntry& listEntry() { return link.entry; }
    [[nodiscard]] static Request* fromListEntry(ListEntry* entry) {
        return reinterpret_cast<Link*>(entry)->request;
    }

    // Sets the final status and completes: runs the completion callback, or wakes wait().
    void complete(NtStatus status);

    // ---- issuer side
    // Sets the cancel flag and runs the cancel routine if one is installed. Returns whether
    // a routine ran (the request may still complete with another status).
    bool cancel();
    // Blocks until the request completed (only for requests without a completion callback).
    NtStatus wait();
    [[nodiscard]] bool isCompleted() const;

private:
    MajorFunction m_majorFunction;
    std::uint64_t m_byteOffset = 0;
    void* m_transferBuffer = nullptr;
    std::uint32_t m_length = 0;
    std::uint32_t m_ioControlCode = 0;
    void* m_inputBuffer = nullptr;
    std::uint32_t m_inputLength = 0;
    void* m_outputBuffer = nullptr;
    std::uint32_t m_outputLength = 0;
    std::optional<Credentials> m_credentials;
    CompletionCallback m_completion;

    NtStatus m_status = STATUS_SUCCESS;
    std::uint64_t m_information = 0;
    std::atomic<bool> m_pending{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<CancelRoutine> m_cancelRoutine{nullptr};

    mutable std::mutex m_doneLock;
    std::condition_variable m_doneSignal;
    bool m_done = false; // guarded by m_doneLock
};

} // namespace vx::kernel
