#pragma once

#include "support/CVirtualFileSystem.h"
#include "support/DataSource.h"
#include "support/FileObject.h"
#include "support/Resources.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ToralUtilities {

// The factory of file objects, and the finder of named data: a name is looked up as a disk
// file, then below the search folders, then inside the loaded archives.
class CFileSystem {
public:
    CFileSystem();
    CFileSystem(const CFileSystem&) = delete;
    CFileSystem& operator=(const CFileSystem&) = delete;
    virtual ~CFileSystem();

    // Appends the absolute form of an existing folder (and, when asked, every folder directly
    // inside it) to the search folders. False when the path does not exist.
    virtual bool addFolder(const std::string& path, bool withSubfolders);
    virtual bool addArchive(const std::string& path);
    virtual void removeArchives();
    // A data source with one reference; not valid when the name was found nowhere.
    virtual DataSource* openByName(const std::string& name);
    virtual DataSource* openResource(ModuleHandle module, std::uint32_t id, const std::string& type);
    // A new, closed file object with one reference.
    virtual FileObject* newFile();
    // A file object reading what openByName finds; nullptr when nothing readable was found.
    virtual FileObject* openFile(const std::string& name);

    [[nodiscard]] const std::vector<std::string>& searchFolders() const { return m_folders; }
    [[nodiscard]] std::size_t archiveCount() const { return m_archives.size(); }

private:
    std::vector<std::string> m_folders;
    std::vector<CVirtualFileSystem*> m_archives; // one reference each
};

// The file-system object, deleted with the last copy of the pointer.
[[nodiscard]] std::shared_ptr<CFileSystem> createFileSystem();

} // namespace ToralUtilities
