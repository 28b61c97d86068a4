/*
 * Builds the process configuration by starting from the built-in values and letting a text file
 * replace them one entry at a time. load calls builtIn first, so a file that cannot be opened or a
 * rejected line leaves the earlier value in place, and a rejected line adds a message with path
 * and line number to m_problems. instance runs load on first use and returns that same const
 * object from then on, so later changes to the file or the environment variable have no effect in
 * a running process.
 */
#include "common/SystemConfig.h"

#include "common/Hex.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace vx {
namespace {

// Returns a view into the caller's text, so the result lives only as long as that text. The
// carriage return of a CRLF line counts as space and goes too. isspace is undefined for negative
// values, hence the casts.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())) != 0) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())) != 0) {
        s.remove_suffix(1);
    }
    return s;
}

// The range starts at 0x21, so a space inside a value is refused as well. Bytes from 0x80 up fail
// one of the two tests whether char is signed or not.
bool isPrintableAscii(std::string_view s) {
    for (char c : s) {
        if (c < 0x21 || c > 0x7e) {
            return false;
        }
    }
    return true;
}

bool isAlphanumeric(std::string_view s) {
    for (char c : s) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            return false;
        }
    }
    return true;
}

// Decodes into a local buffer and moves it to out only on success, so a failed decode leaves out
// as it was.
bool decodeHex(std::string_view hex, SecureBuffer& out) {
    SecureBuffer bytes(hex.size() / 2);
    // The vx:: is needed: plain decodeHex would find this function first and hide the one being
    // called.
    if (!vx::decodeHex(hex, {bytes.data(), bytes.size()})) {
        return false;
    }
    out = std::move(bytes);
    return true;
}

} // namespace

SystemConfig SystemConfig::builtIn() {
    SystemConfig config;
    config.m_keyPassPhrase = SecureBuffer::fromText(kBuiltInKeyPassPhrase);
    config.m_headerPassword = SecureBuffer::fromText(kBuiltInHeaderPassword);
    config.m_headerBackupPassPhrase = SecureBuffer::fromText(kBuiltInHeaderBackupPassPhrase);
    config.m_fileToolPassPhrase = SecureBuffer::fromText(kBuiltInFileToolPassPhrase);
    config.m_textPassword = SecureBuffer::fromText(kBuiltInTextPassword);
    (void)decodeHex(kBuiltInFileToolKeyMaterial, config.m_fileToolKeyMaterial);
    return config;
}

SystemConfig SystemConfig::load(const std::string& path) {
    SystemConfig config = builtIn();
    std::ifstream in(path);
    if (!in) {
        return config;
    }
    struct TextEntry {
        std::string_view name;
        std::size_t length;
        bool alphanumericOnly;
        SecureBuffer* target;
    };
    // The targets point into config itself, so config must stay where it is while this table is in
    // use. Lengths are exact, not maximums.
    const TextEntry entries[] = {
        {"DefaultKeyPassPhrase", 8, false, &config.m_keyPassPhrase},
        {"DefaultHeaderPassword", 8, false, &config.m_headerPassword},
        {"HeaderBackupPassPhrase", 16, false, &config.m_headerBackupPassPhrase},
        {"FileToolPassPhrase", 16, false, &config.m_fileToolPassPhrase},
        {"TextEncrypterPassword", 10, true, &config.m_textPassword},
    };
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        const std::string_view text = trim(line);
        // A comment sign counts only as the first character of a line; after a value it is part of
        // that value.
        if (text.empty() || text.front() == '#' || text.front() == ';' || text.front() == '[') {
            continue;
        }
        // Only the first equals sign splits the line, so "Name = a=b" gives the value "a=b".
        const auto equals = text.find('=');
        const std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if (equals == std::string_view::npos) {
            config.m_problems.push_back(where + "expected \"Name = value\"");
            continue;
        }
        const std::string_view name = trim(text.substr(0, equals));
        const std::string_view value = trim(text.substr(equals + 1));
        if (name == "FileToolKeyMaterial") {
            SecureBuffer bytes;
            // The length is checked before decoding, so an odd number of digits does not reach
            // decodeHex.
            if (value.size() != 2 * kKeyMaterialSize || !decodeHex(value, bytes)) {
                config.m_problems.push_back(where + "FileToolKeyMaterial must be 112 hexadecimal digits");
            } else {
                config.m_fileToolKeyMaterial = std::move(bytes);
            }
            continue;
        }
        bool known = false;
        for (const TextEntry& entry : entries) {
            if (entry.name != name) {
                continue;
            }
            known = true;
            if (value.size() != entry.length || !isPrintableAscii(value) ||
                (entry.alphanumericOnly && !isAlphanumeric(value))) {
                // The message gives the name and the rule but not the rejected value, which keeps
                // pass phrases out of problems().
                config.m_problems.push_back(
                    where + std::string(name) + " must be " + std::to_string(entry.length) +
                    (entry.alphanumericOnly ? " letters and digits" : " printable ASCII characters"));
            } else {
                *entry.target = SecureBuffer::fromText(value);
            }
        }
        if (!known) {
            config.m_problems.push_back(where + "unknown setting \"" + std::string(name) + "\"");
        }
    }
    return config;
}

const SystemConfig& SystemConfig::instance() {
    // The language runs this initialiser once even when several threads arrive together; the
    // others wait for it.
    static const SystemConfig config = [] {
        // Read once, while the static is being initialised.
        const char* path = std::getenv(kPathVariable); // NOLINT(concurrency-mt-unsafe)
        // A variable that is set but empty counts as unset.
        return load(path != nullptr && *path != '\0' ? path : kDefaultPath);
    }();
    return config;
}

} // namespace vx
