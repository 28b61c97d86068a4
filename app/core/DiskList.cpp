/*
 * Copies the engine's mounted disks into plain rows and derives from them what the lists show.
 * collectDisks passes a RowCollector to the engine, which hands it the disks one at a time; the
 * remaining functions work on the copied rows without calling the engine.
 */
#include "app/core/DiskList.h"

#include "app/container/CipherNames.h"

namespace vx::gui {

namespace {

class RowCollector : public engine::IDiskVisitor {
public:
    explicit RowCollector(std::vector<DiskRow>& rows) : m_rows(rows) {}
    bool onDisk(engine::IVirtualDisk& disk) override {
        DiskRow row;
        row.name = disk.getName();
        // A name such as "E:" gives 'E'; an empty name gives 0, which lettersWithoutMedia leaves
        // out.
        row.letter = row.name.empty() ? '\0' : row.name.front();
        row.size = disk.getSize();
        row.kind = disk.getKind();
        row.cipherId = disk.getAlgorithm();
        row.readOnly = disk.isReadOnly();
        row.containerPath = disk.getContainerPath();
        row.mountPoint = disk.getMountPoint();
        row.fileSystem = disk.getFileSystem();
        row.mediaPresent = disk.isMediaPresent();
        m_rows.push_back(std::move(row));
        return true;
    }

private:
    std::vector<DiskRow>& m_rows;
};

} // namespace

std::vector<DiskRow> collectDisks(engine::IDriveControl& engine) {
    std::vector<DiskRow> rows;
    RowCollector collector(rows);
    if (!engine.enumDisks(collector)) {
        // Rows may already have been added before the listing failed; a partial list is not
        // returned.
        rows.clear();
    }
    return rows;
}

std::string diskSizeText(const DiskRow& row) {
    // The division rounds down: 1572864 bytes show as "1", and less than 1048576 as "0".
    return std::to_string(row.size / 1048576);
}

const char* diskLocationText(const DiskRow& row) {
    return row.kind == engine::kDiskKindRam ? "RAM" : "Container";
}

std::string diskCipherText(const DiskRow& row) {
    const auto& names = cipherLongNames();
    const auto it = names.find(row.cipherId);
    return it != names.end() ? it->second : "Unknown";
}

const char* diskAccessText(const DiskRow& row) {
    return row.readOnly ? "Read only" : "Full";
}

// The result points into the caller's vector and is valid only until that vector changes. An empty
// path is refused first, as it would otherwise match a row with no container path.
const DiskRow* diskOfContainer(const std::vector<DiskRow>& disks, const std::string& path) {
    if (path.empty()) {
        return nullptr;
    }
    for (const auto& disk : disks) {
        if (disk.containerPath == path) {
            return &disk;
        }
    }
    return nullptr;
}

// Keeps the favourites' order and gives one row for each entry, duplicates included.
std::vector<FavoriteRow> favoriteRows(const std::vector<std::string>& favorites,
                                      const std::vector<DiskRow>& disks) {
    std::vector<FavoriteRow> rows;
    rows.reserve(favorites.size());
    for (const auto& path : favorites) {
        rows.push_back({path, diskOfContainer(disks, path) != nullptr});
    }
    return rows;
}

std::vector<char> lettersWithoutMedia(const std::vector<DiskRow>& disks) {
    std::vector<char> letters;
    for (const auto& disk : disks) {
        if (!disk.mediaPresent && disk.letter != 0) {
            letters.push_back(disk.letter);
        }
    }
    return letters;
}

} // namespace vx::gui
