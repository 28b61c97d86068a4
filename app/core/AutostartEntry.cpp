/*
 * Creates, detects and deletes the desktop entry that starts the program at login. The path is set
 * when the object is built and shared by exists, write and remove. write gets the whole text from
 * entryText first and touches the disk only if that text and the path are not empty.
 */
#include "app/core/AutostartEntry.h"

#include "platform/system/SystemFile.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>

namespace vx::gui {

std::string AutostartEntry::defaultPath() {
    std::string base;
    // Only absolute values count: a relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.config";
    } else {
        return {};
    }
    return base + "/autostart/Vaultex.desktop";
}

bool AutostartEntry::exists() const {
    std::error_code ignored;
    // The error_code overload does not throw for a failed lookup; such a path simply counts as no
    // entry.
    if (m_path.empty() || !std::filesystem::is_regular_file(m_path, ignored)) {
        return false;
    }
    // Another tool may turn the entry off with Hidden=true instead of deleting it.
    std::ifstream entry(m_path);
    std::string line;
    while (std::getline(entry, line)) {
        if (line == "Hidden=true") {
            return false;
        }
    }
    return true;
}

std::string AutostartEntry::entryText(const std::string& programPath) {
    if (programPath.empty()) {
        return {};
    }
    // The Exec argument is quoted: inside the quotes '"', '`', '$' and '\' take a backslash;
    // the key file then doubles every backslash, and '%' is a field code unless doubled.
    std::string quoted = "\"";
    for (const char c : programPath) {
        // The cast matters where char is signed: UTF-8 bytes above 0x7f would be negative, and
        // paths with accents would be refused.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return {};
        }
        switch (c) {
        case '"':
        case '`':
        case '$':
            // Puts two backslashes in the file: reading the key file leaves one, which then
            // escapes the character inside the quotes. So a$b is written as a\\$b.
            quoted += "\\\\";
            quoted += c;
            break;
        case '\\':
            // Four backslashes in the file become two after the key file is read, and one after
            // unquoting.
            quoted += "\\\\\\\\";
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted += c;
        }
    }
    quoted += '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vaultex\n"
           "Comment=Mount the containers of the startup list\n"
           "Icon=vaultex\n"
           "Exec=" +
           quoted +
           " -minimize\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

bool AutostartEntry::write(const std::string& programPath) {
    const std::string text = entryText(programPath);
    if (text.empty() || m_path.empty()) {
        return false;
    }
    const auto folder = std::filesystem::path(m_path).parent_path().string();
    // Both platform calls give a value that is true on failure, hence the negation in the last
    // return.
    if (platform::createDirectories(folder, 0700)) {
        return false;
    }
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()),
                                              text.size());
    return !platform::writeFileAtomically(m_path, bytes, 0644);
}

bool AutostartEntry::remove() {
    std::error_code error;
    // A file that is already gone is not an error here, so removing twice still returns true.
    std::filesystem::remove(m_path, error);
    return !error;
}

} // namespace vx::gui
