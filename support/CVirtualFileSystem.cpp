/*
 * Keeps a set of files in memory and converts it to and from a single archive image. The image
 * holds a banner, an entry count and then the entries, each with three length-prefixed strings,
 * attributes, a size and scrambled data. Loading parses the image into m_entries, where the data
 * is kept unscrambled; lookups, extraction and removal work on that list, and saving builds a new
 * image from it. Adding and removing set m_changed, which decides whether flush writes.
 */
#include "support/CVirtualFileSystem.h"

#include "common/ByteOrder.h"
#include "platform/system/SystemFile.h"
#include "support/FolderEnumerator.h"
#include "support/PathUtils.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <span>

namespace ToralUtilities {

namespace {

// The smallest entry record: three empty strings, attributes and size.
constexpr std::size_t kMinimumEntryRecord = 3 + 4 + 4;

// Folds the letters A to Z only; other bytes must match exactly. The sizes are compared first
// because this form of std::equal reads as many characters from b as a has.
bool equalNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) {
                   return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
               };
               return lower(x) == lower(y);
           });
}

std::string stripLeadingBackslashes(const std::string& text) {
    // For text made of backslashes alone nothing is found, and substr would throw on that
    // position.
    const auto first = text.find_first_not_of('\\');
    return first == std::string::npos ? std::string() : text.substr(first);
}

std::string stripTrailingSeparators(std::string text) {
    while (!text.empty() && (text.back() == '\\' || text.back() == '/')) {
        text.pop_back();
    }
    return text;
}

// Empty parts are kept: a\b gives a and b, while a\\b gives a, an empty part and b. An empty path
// gives one empty part.
std::vector<std::string> splitBackslashes(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto end = path.find('\\', start);
        parts.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Reads the archive image with every length checked against what is left.
class Reader {
public:
    // Borrows the bytes, so the buffer must outlive the reader and the pointers it hands out. A
    // read that fails consumes nothing.
    Reader(const std::uint8_t* bytes, std::size_t size) : m_bytes(bytes), m_left(size) {}

    bool string(std::string& out) {
        if (m_left < 1) {
            return false;
        }
        const std::size_t n = m_bytes[0];
        // Written as a subtraction, which cannot wrap because at least one byte is left. A length
        // byte of 5 needs 6 bytes in all.
        if (m_left - 1 < n) {
            return false;
        }
        out.assign(reinterpret_cast<const char*>(m_bytes + 1), n);
        advance(1 + n);
        return true;
    }
    bool number(std::uint32_t& out) {
        if (m_left < 4) {
            return false;
        }
        out = vx::loadLe32(m_bytes);
        advance(4);
        return true;
    }
    bool bytes(std::size_t n, const std::uint8_t*& out) {
        if (m_left < n) {
            return false;
        }
        out = m_bytes;
        advance(n);
        return true;
    }
    [[nodiscard]] std::size_t left() const { return m_left; }

private:
    void advance(std::size_t n) {
        m_bytes += n;
        m_left -= n;
    }
    const std::uint8_t* m_bytes;
    std::size_t m_left;
};

// The length is stored in a single byte, so a longer text is refused before anything is appended.
bool appendString(std::vector<std::uint8_t>& out, const std::string& text) {
    if (text.size() > CVirtualFileSystem::kMaxString) {
        return false;
    }
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
    return true;
}

void appendNumber(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    vx::storeLe32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

// Returns true on success, while the platform calls return a true value on error, hence the
// reversed tests. An entry without data still creates an empty file.
bool writeEntryFile(const std::string& target, const std::vector<std::string>& components,
                    const ArchiveEntry& entry) {
    vx::platform::FileHandle file;
    if (vx::platform::createFileBeneath(target, components, file)) {
        return false;
    }
    if (entry.data && !entry.data->empty()) {
        return !file.writeAll(entry.data->data(), entry.data->size());
    }
    return true;
}

} // namespace

CVirtualFileSystem::~CVirtualFileSystem() {
    CVirtualFileSystem::clear();
}

// Applying the same XOR twice restores the bytes, so loading and saving share this method. The
// pattern depends on the offset alone, so a call must start at the first byte of an entry's data.
// That byte stays as it is, since offset 0 gives 0.
void CVirtualFileSystem::scramble(std::uint8_t* bytes, std::size_t size) {
    for (std::size_t j = 0; j < size; ++j) {
        bytes[j] ^= static_cast<std::uint8_t>((j * kScrambleFactor) % kScrambleModulus);
    }
}

// Touches no file; the path is where flush will save.
bool CVirtualFileSystem::create(const std::string& path) {
    m_loadedFromFile = 0;
    m_path = path;
    return true;
}

bool CVirtualFileSystem::load(const std::string& path, int mark) {
    m_loadedFromFile = mark;
    // The old content goes before the file is opened, so after a failed load the archive is empty.
    clear();
    m_changed = false;
    m_path = path;
    m_banner.clear();
    m_count = 0;
    vx::platform::FileHandle file;
    std::uint64_t size = 0;
    if (vx::platform::FileHandle::openRead(path, file) || file.size(size) ||
        size > std::numeric_limits<std::size_t>::max()) {
        return false;
    }
    // Read, not mapped: a file cut short by someone else while we parse must not fault.
    std::vector<std::uint8_t> image(static_cast<std::size_t>(size));
    // An empty file skips the read and is then refused by loadBytes, which finds no banner.
    if (!image.empty() && file.readExact(image.data(), image.size())) {
        return false;
    }
    return loadBytes(image.data(), image.size());
}

bool CVirtualFileSystem::loadBytes(const std::uint8_t* bytes, std::size_t size) {
    clear();
    m_banner.clear();
    m_count = 0;
    Reader reader(bytes, size);
    std::string banner;
    std::uint32_t count = 0;
    // Bounding the count by the bytes left stops a damaged count from reserving huge memory: with
    // 110 bytes left and 11 bytes as the smallest record, at most 10 entries are believed.
    if (!reader.string(banner) || !reader.number(count) || count > reader.left() / kMinimumEntryRecord) {
        return false;
    }
    // Collected in a local list, so a broken record halfway through does not leave part of the
    // archive in the members.
    std::vector<ArchiveEntry> entries;
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ArchiveEntry entry;
        const std::uint8_t* data = nullptr;
        if (!reader.string(entry.name) || !reader.string(entry.path) || !reader.string(entry.folder) ||
            !reader.number(entry.attributes) || !reader.number(entry.size) ||
            !reader.bytes(entry.size, data)) {
            return false;
        }
        // An entry of size 0 keeps a null data pointer, so code that uses data has to test it
        // first.
        if (entry.size > 0) {
            entry.data = std::make_shared<std::vector<std::uint8_t>>(data, data + entry.size);
            scramble(entry.data->data(), entry.data->size());
        }
        entries.push_back(std::move(entry));
    }
    m_entries = std::move(entries);
    m_banner = std::move(banner);
    m_count = count;
    return true;
}

void CVirtualFileSystem::clear() {
    m_entries.clear();
}

// When this returns false, image may hold a partial archive and must not be used.
bool CVirtualFileSystem::saveBytes(std::vector<std::uint8_t>& image) const {
    image.clear();
    if (m_entries.size() > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    appendString(image, kBanner);
    appendNumber(image, static_cast<std::uint32_t>(m_entries.size()));
    for (const auto& entry : m_entries) {
        if (!appendString(image, entry.name) || !appendString(image, entry.path) ||
            !appendString(image, entry.folder)) {
            return false;
        }
        appendNumber(image, entry.attributes);
        appendNumber(image, entry.size);
        if (entry.data) {
            // The copy in the image is scrambled, not entry.data, because callers of findShared
            // may hold those same bytes. The start is kept as an index since the insert can move
            // the buffer.
            const std::size_t start = image.size();
            image.insert(image.end(), entry.data->begin(), entry.data->end());
            scramble(image.data() + start, entry.data->size());
        }
    }
    return true;
}

bool CVirtualFileSystem::save(const std::string& path) {
    m_path = path;
    std::vector<std::uint8_t> image;
    if (!saveBytes(image)) {
        return false;
    }
    if (vx::platform::writeFileAtomically(path, std::span<const std::uint8_t>(image), 0644)) {
        return false; // the old archive, if any, is untouched and the changes stay unsaved
    }
    m_count = static_cast<std::uint32_t>(m_entries.size());
    m_changed = false;
    return true;
}

// False also means that there was nothing to save, not just that saving failed.
bool CVirtualFileSystem::flush() {
    if (!m_changed) {
        return false;
    }
    return save(m_path);
}

void CVirtualFileSystem::forEachEntry(const std::function<void(const ArchiveEntryInfo&)>& callback) {
    for (const auto& entry : m_entries) {
        // Starts zeroed and is filled to one character short of each buffer, so the texts stay
        // terminated and longer ones are cut. The callback must not add or remove entries, as that
        // would upset the loop.
        ArchiveEntryInfo info{};
        std::memcpy(info.name, entry.name.data(), std::min(entry.name.size(), sizeof info.name - 1));
        std::memcpy(info.path, entry.path.data(), std::min(entry.path.size(), sizeof info.path - 1));
        info.attributes = entry.attributes;
        info.size = entry.size;
        callback(info);
    }
}

// Sets the prefix and base folder that addFile uses to build archive paths. With /src/docs added
// to data, the base is /src, so /src/docs/a.txt becomes data\docs\a.txt and the name of the added
// folder is kept.
bool CVirtualFileSystem::addPath(const std::string& path, const std::string& archiveFolder) {
    m_prefix = stripTrailingSeparators(toBackslashes(archiveFolder)) + "\\";
    m_baseFolder = directoryOf(path);
    vx::platform::FileStatus status;
    if (vx::platform::statPath(path, status, true)) {
        return false;
    }
    m_changed = true;
    if (!status.isDirectory) {
        return addFile(fullPath(path));
    }
    bool allAdded = true;
    FolderEnumerator walker([&](const FindRecord&, const std::string& file) {
        // addFile stands on the left so that it still runs after an earlier file was refused.
        allAdded = addFile(file) && allAdded;
        return true;
    });
    walker.enumerate(path);
    return allAdded;
}

// True means added or skipped; false means that the format cannot hold the file, because its data
// needs more than a 32-bit size or a string is too long.
bool CVirtualFileSystem::addFile(const std::string& file) {
    vx::platform::FileHandle handle;
    std::uint64_t size = 0;
    if (vx::platform::FileHandle::openRead(file, handle) || handle.size(size)) {
        return true; // skipped, as a file that cannot be opened is
    }
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    ArchiveEntry entry;
    entry.name = fileNameOf(file);
    std::string folder = directoryOf(file);
    if (folder.compare(0, m_baseFolder.size(), m_baseFolder) == 0) {
        folder.erase(0, m_baseFolder.size());
    }
    const std::string archiveFolder =
        stripTrailingSeparators(m_prefix + stripLeadingBackslashes(toBackslashes(folder)));
    // With an empty archive folder the prefix is a lone backslash, which is removed here so that
    // stored paths do not begin with one.
    entry.path = stripLeadingBackslashes(archiveFolder + "\\" + entry.name);
    const auto last = entry.path.find_last_of('\\');
    entry.folder = last == std::string::npos ? std::string() : entry.path.substr(0, last);
    if (entry.name.size() > kMaxString || entry.path.size() > kMaxString ||
        entry.folder.size() > kMaxString) {
        return false; // refused: the format cannot hold it and a cut name would be another file
    }
    if (size > 0) {
        entry.data = std::make_shared<std::vector<std::uint8_t>>(static_cast<std::size_t>(size));
        if (handle.readExact(entry.data->data(), entry.data->size())) {
            return true; // unreadable after all: skipped
        }
    }
    entry.size = static_cast<std::uint32_t>(size);
    entry.attributes = fileAttributesOf(file);
    m_entries.push_back(std::move(entry));
    return true;
}

// Slashes in the wanted name count as backslashes. addFile does not look for duplicates, so if a
// path was added twice the earlier entry is the one found.
const ArchiveEntry* CVirtualFileSystem::findEntry(const std::string& name) const {
    const std::string wanted = toBackslashes(name);
    for (const auto& entry : m_entries) {
        if (equalNoCase(entry.path, wanted)) {
            return &entry;
        }
    }
    return nullptr;
}

// The pointer is borrowed from the archive and ends with the entry unless someone else shares the
// bytes. An empty entry is found with a null pointer and size 0.
bool CVirtualFileSystem::find(const std::string& name, const std::uint8_t*& data, std::uint32_t& size) {
    const auto* entry = findEntry(name);
    if (entry == nullptr) {
        return false;
    }
    data = entry->data ? entry->data->data() : nullptr;
    size = entry->size;
    return true;
}

bool CVirtualFileSystem::findShared(const std::string& name,
                                    std::shared_ptr<std::vector<std::uint8_t>>& out) const {
    const auto* entry = findEntry(name);
    if (entry == nullptr) {
        return false;
    }
    // The caller becomes a co-owner, so the bytes outlive the entry's removal. They are null for
    // an empty entry.
    out = entry->data;
    return true;
}

bool CVirtualFileSystem::extract(const std::string& name, const std::string& targetFolder) {
    if (const auto* entry = findEntry(name)) {
        // A single entry lands directly in the target folder under its own name, without its
        // archive folders.
        return writeEntryFile(targetFolder, {entry->name}, *entry);
    }
    const std::string folder = stripTrailingSeparators(toBackslashes(name));
    const auto last = folder.find_last_of('\\');
    const std::string ownName = last == std::string::npos ? folder : folder.substr(last + 1);
    // The closing backslash keeps docs from matching docs2. Extracting data\docs turns the entry
    // data\docs\img\a.png into the components docs, img and a.png, so the folder's own name is
    // recreated below the target.
    const std::string prefix = folder + "\\";
    for (const auto& entry : m_entries) {
        if (entry.path.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        std::vector<std::string> components{ownName};
        for (auto& part : splitBackslashes(stripLeadingBackslashes(entry.path.substr(prefix.size())))) {
            components.push_back(std::move(part));
        }
        if (!writeEntryFile(targetFolder, components, entry)) {
            // Stops at the first file that cannot be written; files written before it stay.
            return false;
        }
    }
    return true;
}

bool CVirtualFileSystem::remove(const std::string& name) {
    const std::string wanted = toBackslashes(name);
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (equalNoCase(it->path, wanted)) {
            m_changed = true;
            m_entries.erase(it);
            // Returns at once because the erase has invalidated the iterator. Of two entries with
            // the same path, the later one stays.
            return true;
        }
    }
    // No single entry matched, so the name is taken as a folder and the entries below it go.
    // Stripping first makes docs and docs/ mean the same.
    const std::string prefix = stripTrailingSeparators(wanted) + "\\";
    const auto removed = std::erase_if(m_entries, [&](const ArchiveEntry& entry) {
        return entry.path.compare(0, prefix.size(), prefix) == 0;
    });
    // Set only when something went, so that flush does not rewrite an unchanged archive.
    if (removed > 0) {
        m_changed = true;
    }
    return true;
}

} // namespace ToralUtilities
