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

QString fileNameFor(const QString& name) {
    QString safe;
    for (QChar c : name) {
        bool plain = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                     (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                     (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.') ||
                     c == QLatin1Char('-') || c == QLatin1Char('_');
        safe.push_back(plain ? c : QLatin1Char('_'));
    }
    return QStringLiteral("vaultex-lock-") + safe;
}

} // namespace

SingleInstance::SingleInstance(const QString& name)
    : m_path(lockDirectory() + QLatin1Char('/') + fileNameFor(name)) {}

SingleInstance::~SingleInstance() {
    release();
}

QString SingleInstance::lockDirectory() {
    QByteArray configured = qgetenv("VAULTEX_LOCK_DIR");
    return configured.isEmpty() ? QStringLiteral("/dev/shm") : QString::fromLocal8Bit(configured);
}

SingleInstance::Result SingleInstance::tryAcquire() {
    if (m_fd >= 0) {
        return Result::Acquired;
    }
    QByteArray path = QFile::encodeName(m_path);
    // The directory is world-writable and sticky: never follow a link somebody put there, and
    // open an existing file without O_CREAT (the kernel refuses O_CREAT on another user's
    // file there). The first program of the machine creates it.
    int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444);
        if (fd >= 0) {
            ::fchmod(fd, 0444); // whatever the umask, everyone may take the lock
        } else if (errno == EEXIST) {
            fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        }
    }
    if (fd < 0) {
        m_error = QString::fromLocal8Bit(std::strerror(errno));
        return Result::Failed;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        m_error = QStringLiteral("not a regular file: ") + m_path;
        return Result::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) {
            return Result::HeldElsewhere;
        }
        m_error = QString::fromLocal8Bit(std::strerror(error));
        return Result::Failed;
    }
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
