#pragma once

#include "support/RefCounted.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ToralUtilities {

// One file held in an archive. The bytes are kept unscrambled and shared with any data
// source handed out for the entry.
struct ArchiveEntry {
    std::string name;   // the file's own name
    std::string path;   // archive folders and name joined with backslashes, no leading one
    std::string folder; // path without its last component; empty at the top
    std::uint32_t attributes = 0;
    std::uint32_t size = 0;
    std::shared_ptr<std::vector<std::uint8_t>> data; // nullptr for an empty file
};

// What forEachEntry reports.
struct ArchiveEntryInfo {
    char name[260];
    char path[260];
    std::uint32_t attributes;
    std::uint32_t size;
};

// A flat archive of named files with their attributes and contents (format in
// docs/support.md). Reference counted; create with `new` (one reference).
class CVirtualFileSystem : public RefCounted {
public:
    static constexpr const char* kBanner = "Toral virtual file system. Vaultex archive, version 1.";
    static constexpr std::size_t kMaxString = 255;
    // Entry data byte j is XORed with (j * kScrambleFactor) mod kScrambleModulus.
    static constexpr std::uint32_t kScrambleFactor = 13;
    static constexpr std::uint32_t kScrambleModulus = 251;

    CVirtualFileSystem() = default;
    ~CVirtualFileSystem() override;

    // Sets the path flush saves to and clears the loaded-from-file mark; entries stay.
    virtual bool create(const std::string& path);
    // Drops all entries and reads the archive at path. A file that is damaged or truncated
    // anywhere is refused as a whole: load fails and the archive is left empty.
    virtual bool load(const std::string& path, int mark);
    virtual void clear();
    // Writes the archive to path, replacing any old file only once the new one is complete.
    virtual bool save(const std::string& path);
    virtual void forEachEntry(const std::function<void(const ArchiveEntryInfo&)>& callback);
    // Adds a file, or the files directly inside a folder, below the archive folder. Files
    // that cannot be opened are skipped; a file whose name, path or folder would exceed 255
    // bytes, or that is 4 GiB or larger, is refused and makes the result false.
    virtual bool addPath(const std::string& path, const std::string& archiveFolder);
    // Writes an entry, or every entry below an archive folder, into the target folder. An
    // entry whose path would leave the target folder (.., empty components, '/', links on
    // the way) is refused and fails the call.
    virtual bool extract(const std::string& name, const std::string& targetFolder);
    virtual bool remove(const std::string& name);
    // The first entry whose path equals name (ASCII case ignored; '/' counts as '\').
    virtual bool find(const std::string& name, const std::uint8_t*& data, std::uint32_t& size);
    // Saves to the path given to create or load when something changed since.
    virtual bool flush();

    // The archive image save writes; false when an entry cannot be stored.
    [[nodiscard]] bool saveBytes(std::vector<std::uint8_t>& image) const;
    // Parses an archive image in memory with the same checks as load.
    [[nodiscard]] bool loadBytes(const std::uint8_t* bytes, std::size_t size);
    [[nodiscard]] const std::vector<ArchiveEntry>& entries() const { return m_entries; }
    // The shared bytes of the entry find would return (nullptr when absent or empty).
    [[nodiscard]] bool findShared(const std::string& name,
                                  std::shared_ptr<std::vector<std::uint8_t>>& out) const;
    [[nodiscard]] bool changed() const { return m_changed; }
    [[nodiscard]] const std::string& banner() const { return m_banner; }
    [[nodiscard]] std::uint32_t count() const { return m_count; }

    // The scrambling, its own inverse; offset counts from the start of the entry's data.
    static void scramble(std::uint8_t* bytes, std::size_t size);

private:
    bool addFile(const std::string& file);
    [[nodiscard]] const ArchiveEntry* findEntry(const std::string& name) const;

    int m_loadedFromFile = 0;
    std::string m_baseFolder;
    std::string m_prefix;
    std::vector<ArchiveEntry> m_entries;
    bool m_changed = false;
    std::string m_path;
    std::string m_banner;
    std::uint32_t m_count = 0;
};

} // namespace ToralUtilities
