/*
 * Counts each user's lines in a window that opens with that user's first line, and holds back what
 * exceeds the limit. One mutex covers the clock reading, the table and the stream, so lines from
 * several threads do not mix. write() puts out its text as given, so callers pass user text
 * through escaped() first.
 */
#include "service/ServiceLog.h"

#include <iostream>

namespace vx::service {

ServiceLog::ServiceLog(std::ostream& out, std::function<Clock::time_point()> now)
    : m_out(out), m_now(std::move(now)) {}

void ServiceLog::write(std::uint32_t uid, const std::string& line) {
    std::lock_guard lock(m_lock);
    const Clock::time_point now = m_now();
    // Users whose window has passed are forgotten, so the table holds only recent ones.
    std::erase_if(m_windows, [&](const auto& entry) {
        // A user with held-back lines stays in the table however old the window is, or their count
        // would be lost before it is reported.
        return entry.first != uid && entry.second.heldBack == 0 && now - entry.second.start >= kWindow;
    });
    // A new user gets a zeroed entry here, and lines == 0 below marks it as new whatever the clock
    // says.
    Window& window = m_windows[uid];
    if (window.lines == 0 || now - window.start >= kWindow) {
        // No timer reports the count: it comes out with the user's next line after the window has
        // passed.
        if (window.heldBack > 0) {
            m_out << "VaultexSrv: " << window.heldBack << " lines for user " << uid << " were left out\n";
        }
        window = Window{now, 0, 0};
    }
    if (window.lines >= kLinesPerWindow) {
        // With a limit of 10, the eleventh line prints this notice; the twelfth and later ones
        // only raise the count.
        if (window.heldBack++ == 0) {
            m_out << "VaultexSrv: user " << uid
                  << " makes the service log too much; their lines are left out "
                  << "for up to " << kWindow.count() << " s\n";
        }
        m_out.flush();
        return;
    }
    ++window.lines;
    m_out << "VaultexSrv: " << line << "\n";
    m_out.flush();
}

std::string ServiceLog::escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would be negative and index kHex wrongly after
        // the shift.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte >= 0x20 && byte < 0x7f) {
                out += c;
            } else {
                out += "\\x";
                // Byte 0x1b gives index 1, then index 11, and so "\x1b".
                out += kHex[byte >> 4];
                out += kHex[byte & 0xf];
            }
        }
    }
    return out;
}

ServiceLog& serviceLog() {
    static ServiceLog log(std::cerr);
    return log;
}

} // namespace vx::service
