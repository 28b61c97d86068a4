#pragma once

#include <QString>

// The single-instance lock of the desktop program: an flock on a file in the user's own
// runtime folder (platform/system/UserRuntimeFolder), so there is one program per user and
// one user's program never blocks another's. The kernel drops the lock when the holding
// process ends, however it ends, so a crashed instance never blocks the next start.
namespace vx::platform {

class SingleInstance {
public:
    // `folder` is the user's runtime folder; `name` is any text, e.g. "mutex_Vaultex";
    // characters outside [A-Za-z0-9._-] become '_' in the file name.
    SingleInstance(const QString& folder, const QString& name);
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    ~SingleInstance();

    enum class Result { Acquired, HeldElsewhere, Failed };
    // Takes the lock without waiting. Acquired again while held gives Acquired. A lock file
    // that is a link, not a regular file or another user's is Failed, never HeldElsewhere.
    [[nodiscard]] Result tryAcquire();
    void release();
    [[nodiscard]] bool isHeld() const { return m_fd >= 0; }
    [[nodiscard]] QString lockFilePath() const { return m_path; }
    // The error text of the last Failed.
    [[nodiscard]] QString errorText() const { return m_error; }

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};

} // namespace vx::platform
