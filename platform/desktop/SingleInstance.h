#pragma once

#include <QString>

// The machine-wide single-instance lock of the desktop program: an flock on a file in
// /dev/shm named after the lock's name. The kernel drops the lock when the holding process
// ends, however it ends, so a crashed instance never blocks the next start. The file is
// readable by everyone (an flock needs only a read descriptor), so the programs of every
// user on the machine see the same lock.
namespace vx::platform {

class SingleInstance {
public:
    // `name` is any text, e.g. "Global\\mutex_Vaultex"; characters outside [A-Za-z0-9._-]
    // become '_' in the file name.
    explicit SingleInstance(const QString& name);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Result { Acquired, HeldElsewhere, Failed };
    // Takes the lock without waiting. Acquired again while held gives Acquired.
    [[nodiscard]] Result tryAcquire();
    void release();
    [[nodiscard]] bool isHeld() const { return m_fd >= 0; }
    [[nodiscard]] QString lockFilePath() const { return m_path; }
    // The error text of the last Failed.
    [[nodiscard]] QString errorText() const { return m_error; }

    // Where the lock files live; VAULTEX_LOCK_DIR overrides /dev/shm for tests.
    [[nodiscard]] static QString lockDirectory();

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace vx::platform
