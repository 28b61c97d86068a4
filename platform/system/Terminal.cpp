/*
 * Answers questions about the terminal and reads a secret line from /dev/tty itself, so the prompt
 * works even when the standard streams are redirected; echo is switched off for the read and the
 * saved settings are put back before returning.
 */
#include "platform/system/Terminal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace vx::platform {

bool isTerminal(int stream) {
    return ::isatty(stream) == 1;
}

int terminalWidth() {
    struct winsize size {};
    // Widths of 20 or less, a reported 0 included, fall back to 80.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) {
        return size.ws_col;
    }
    return 80;
}

std::error_code readSecretFromTerminal(const std::string& prompt, SecureBuffer& out) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        return {ENXIO, std::generic_category()};
    }
    (void)!::write(fd, prompt.data(), prompt.size());
    struct termios saved {};
    const bool haveTerminal = ::tcgetattr(fd, &saved) == 0;
    if (haveTerminal) {
        struct termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still shows the final newline, so later output starts on a fresh line.
        quiet.c_lflag |= ECHONL;
        (void)::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    SecureBuffer line(1024);
    std::size_t length = 0;
    std::error_code result;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0 || c == '\n') {
            break;
        }
        // 1024 bytes fit; one more ends the read with EOVERFLOW and leaves `out` untouched.
        if (length == line.size()) {
            result = {EOVERFLOW, std::generic_category()};
            break;
        }
        line[length++] = static_cast<std::uint8_t>(c);
    }
    if (haveTerminal) {
        (void)::tcsetattr(fd, TCSAFLUSH, &saved);
    }
    ::close(fd);
    if (!result) {
        out = SecureBuffer(line.data(), length);
    }
    return result;
}

std::error_code syncFile(const std::string& path) {
    // fsync accepts a read-only descriptor, so write permission is not needed.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {errno, std::generic_category()};
    }
    std::error_code result;
    if (::fsync(fd) != 0) {
        result = {errno, std::generic_category()};
    }
    ::close(fd);
    return result;
}

} // namespace vx::platform
