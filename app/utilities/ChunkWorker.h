#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vx::utilities {

// Runs the second half of a chunk pipeline beside the calling thread, one job at a time and
// in the order given: the caller hands over chunk i and prepares chunk i + 1 meanwhile. A
// job answers nullptr or the message of its failure. Progress, cancel and messages stay
// on the calling thread. When no thread can be started the jobs run inline.
class ChunkWorker {
public:
    using Job = std::function<const char*()>;

    ChunkWorker() = default;
    ChunkWorker(const ChunkWorker&) = delete;
    ChunkWorker& operator=(const ChunkWorker&) = delete;
    // Waits for the job in hand: it may use buffers that its owner frees next.
    ~ChunkWorker();

    // Waits for the job in hand, then starts `job`. Answers the failure of the job waited
    // for (and then does not start `job`), or nullptr.
    [[nodiscard]] const char* submit(Job job);
    // Waits for the job in hand. Answers its failure, or `otherwise` when it succeeded.
    [[nodiscard]] const char* wait(const char* otherwise);

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_changed;
    Job m_job;                       // guarded by m_lock; set while a job waits or runs
    bool m_busy = false;             // guarded by m_lock
    bool m_stop = false;             // guarded by m_lock
    const char* m_failure = nullptr; // guarded by m_lock: of the last finished job
    std::thread m_thread;            // started with the first job
    bool m_inline = false;
};

} // namespace vx::utilities
