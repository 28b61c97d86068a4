/*
 * Holds an exclusive flock on a per-name file for as long as m_fd is open. The constructor only
 * works out the path; tryAcquire opens the file, checks it and locks it, and release or the
 * destructor closes it again.
 */
#include "platform/desktop/SingleInstance.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::platform {
namespace {

// Replacing '/' keeps the file inside the folder. Names can fall together: "a b" and "a/b" both
// give "a_b.lock" and so share one lock.
QString fileNameFor(const QString& name) {
    QString safe;
    for (QChar c : name) {
        bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                     (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                     c == QLatin1Char('-') || c == QLatin1Char('_');
        safe.push_back(plain ? c : QLatin1Char('_'));
    }
    return safe + QStringLiteral(".lock");
}

} // namespace

SingleInstance::SingleInstance(const QString& folder, const QString& name)
    : m_path(folder + QLatin1Char('/') + fileNameFor(name)) {}

SingleInstance::~SingleInstance() {
    release();
}

SingleInstance::Result SingleInstance::tryAcquire() {
    // An flock belongs to the open file, so opening and locking it a second time would collide
    // with our own lock and report HeldElsewhere.
    if (m_fd >= 0) {
        return Result::Acquired;
    }
    QByteArray path = QFile::encodeName(m_path);
    // The folder is the user's own: only a planted link (by root) or a file of another user
    // could be found here, and neither is taken for a running program.
    int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        m_error = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    struct stat info {};
    // Checks the opened descriptor, not the path, so the answer concerns the very file that gets
    // locked.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        m_error = m_path + QStringLiteral(" is not a regular file.");
        return Result::Failed;
    }
    if (info.st_uid != ::geteuid()) {
        ::close(fd);
        m_error = m_path + QStringLiteral(" belongs to another user (%1).").arg(info.st_uid);
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved because ::close may overwrite errno.
        int error = errno;
        ::close(fd);
        // The one error that means another holder; others are real failures.
        if (error == EWOULDBLOCK) {
            return Result::HeldElsewhere;
        }
        m_error = m_path + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error));
        return Result::Failed;
    }
    // The descriptor must stay open to keep the lock. O_CLOEXEC stops a program we start from
    // inheriting it and holding the lock after we end.
    m_fd = fd;
    return Result::Acquired;
}

void SingleInstance::release() {
    if (m_fd >= 0) {
        ::close(m_fd); // drops the lock; the file stays for the next start
        m_fd = -1;
    }
}

} // namespace vx::platform
