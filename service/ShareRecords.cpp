/*
 * Keeps each share record as a small text file of key=value lines, named by the share's lower-case
 * name. Every operation checks the name and the folder again before it touches a file, and nothing
 * is cached between calls. Reading goes through find(), which all() also uses for each folder
 * entry, so both apply the same tests. A record that fails a test is treated as absent, not
 * reported as an error.
 */
#include "service/ShareRecords.h"

#include "platform/system/FileFacts.h"
#include "platform/system/SystemFile.h"
#include "platform/system/TrustedFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vx::service {
namespace fs = std::filesystem;
namespace {

// Changes only ASCII letters, independent of the locale, so a name maps to the same file in every
// process.
std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// Accepts the lines in any order and ignores unknown ones; when a key is repeated, the last value
// wins. A missing or malformed field makes the whole record invalid.
std::optional<ShareRecord> parse(const std::string& text) {
    ShareRecord record;
    std::istringstream lines(text);
    std::string line;
    bool owner = false;
    while (std::getline(lines, line)) {
        if (line.rfind("name=", 0) == 0) {
            record.name = line.substr(5);
        } else if (line.rfind("owner=", 0) == 0) {
            const std::string digits = line.substr(6);
            // At most ten digits keeps std::stoull from overflowing and throwing. The range test
            // below then accepts 4294967295 and refuses 4294967296.
            if (digits.empty() || digits.size() > 10 ||
                !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                return std::nullopt;
            }
            const unsigned long long value = std::stoull(digits);
            if (value > 0xFFFFFFFFull) {
                return std::nullopt;
            }
            record.owner = static_cast<std::uint32_t>(value);
            // A separate flag is needed because 0 is a valid owner, root, and also the field's
            // default.
            owner = true;
        } else if (line.rfind("letter=", 0) == 0 && line.size() == 8) {
            record.letter = line[7];
        } else if (line.rfind("path=", 0) == 0) {
            record.path = line.substr(5);
        }
    }
    if (record.name.empty() || !owner || record.letter < 'A' || record.letter > 'Z' || record.path.empty()) {
        return std::nullopt;
    }
    return record;
}

} // namespace

// The name becomes a file name, so a slash or a leading dot (as in "..") could lead out of the
// folder, and a zero byte would cut the name short in system calls.
bool ShareRecords::usableName(const std::string& name) {
    return !name.empty() && name.front() != '.' && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string ShareRecords::fileOf(const std::string& name) const {
    return m_folder + "/" + lowerCase(name);
}

bool ShareRecords::folderIsPrivate() const {
    auto facts = platform::fileFacts(m_folder);
    platform::FileStatus status;
    // No permission bit may be set for group or others: 0700 passes, while 0750 leaves 050 and is
    // refused.
    return facts && facts->directory && !facts->symlink && (facts->uid == 0 || facts->uid == ::geteuid()) &&
           !platform::statPath(m_folder, status, false) && (status.mode & 077) == 0;
}

std::optional<ShareRecord> ShareRecords::find(const std::string& name) const {
    if (!usableName(name) || !folderIsPrivate()) {
        return std::nullopt;
    }
    const std::string file = fileOf(name);
    auto facts = platform::fileFacts(file);
    if (!facts || !facts->regular) {
        return std::nullopt;
    }
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    auto record = parse(text.str());
    // The name inside must match the file it was found under, so a copied or renamed file does not
    // count as another share's record.
    if (!record || lowerCase(record->name) != lowerCase(name)) {
        return std::nullopt;
    }
    return record;
}

std::vector<ShareRecord> ShareRecords::all() const {
    std::vector<ShareRecord> records;
    if (!folderIsPrivate()) {
        return records;
    }
    std::error_code error;
    // If the folder cannot be opened, the error code makes this an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(m_folder, error)) {
        if (auto record = find(entry.path().filename().string())) {
            records.push_back(*record);
        }
    }
    return records;
}

std::error_code ShareRecords::store(const ShareRecord& record) const {
    if (!usableName(record.name)) {
        return std::make_error_code(std::errc::invalid_argument);
    }
    std::error_code error;
    if (!fs::exists(m_folder, error)) {
        fs::create_directories(fs::path(m_folder).parent_path(), error);
        // create_directory answers false without an error when the folder already exists. It was
        // missing a moment ago, so somebody else has just made it, and it is refused.
        if (!fs::create_directory(m_folder, error) || error) {
            return error ? error : std::make_error_code(std::errc::file_exists);
        }
        // create_directory leaves the mode to the umask, so the private mode is set here, before
        // folderIsPrivate() tests for it.
        if (auto failed = platform::setOwnerAndMode(m_folder, ::geteuid(), ::getegid(), 0700)) {
            return failed;
        }
    }
    // This also covers a folder that existed before: its mode is not repaired, and nothing is
    // stored in it.
    if (!folderIsPrivate()) {
        return std::make_error_code(std::errc::operation_not_permitted);
    }
    const std::string text = "name=" + record.name + "\nowner=" + std::to_string(record.owner) +
                             "\nletter=" + std::string(1, record.letter) + "\npath=" + record.path + "\n";
    platform::DirectoryHandle folder;
    if (auto failed = platform::openTrustedFolder(m_folder, ::geteuid(), folder)) {
        return failed;
    }
    // The file name is lower-cased but the text keeps the name's own case, so find() can return it
    // as it was stored.
    return folder.placeFile(lowerCase(record.name), text, ::geteuid(), ::getegid(), 0600);
}

void ShareRecords::remove(const std::string& name) const {
    if (!usableName(name) || !folderIsPrivate()) {
        return;
    }
    std::error_code error;
    auto facts = platform::fileFacts(fileOf(name));
    // A folder under that name is left alone.
    if (facts && !facts->directory) {
        fs::remove(fileOf(name), error);
    }
}

} // namespace vx::service
