#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// The service's own record of the Samba user shares it made: one file per share in a folder
// only root may use (sharesDirectory(), kept across restarts and reboots, since Samba keeps
// the shares too). A share of that name counts as Vaultex's only while Samba's share still
// has the recorded path: a share somebody else made, or rewrote, is never Vaultex's to
// replace or delete.
//
// Samba's share names ignore letter case, so records are kept by the lower-case name.
namespace vx::service {

struct ShareRecord {
    std::string name;        // as Samba knows it (the key is its lower-case form)
    std::uint32_t owner = 0; // the user the share was made for: the disk's owner
    char letter = 0;         // the disk's letter
    std::string path;        // the disk's mount point
};

class ShareRecords {
public:
    explicit ShareRecords(std::string folder) : m_folder(std::move(folder)) {}

    // The record of `name`, when there is one (and the folder is root's alone).
    [[nodiscard]] std::optional<ShareRecord> find(const std::string& name) const;
    [[nodiscard]] std::vector<ShareRecord> all() const;
    [[nodiscard]] std::error_code store(const ShareRecord& record) const;
    void remove(const std::string& name) const;

    // Whether a share name can be a record's name: not empty, no '/', not starting with '.'.
    [[nodiscard]] static bool usableName(const std::string& name);

private:
    // The folder, when it is a folder (not a link) that only its owner, root or this
    // process's user, may use.
    [[nodiscard]] bool folderIsPrivate() const;
    [[nodiscard]] std::string fileOf(const std::string& name) const;

    std::string m_folder;
};

} // namespace vx::service
