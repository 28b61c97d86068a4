/*
 * Finds named data on disk or in archives and wraps it in reference-counted sources and files.
 * Search folders and archives are tried in the order they were added, and the first hit wins. The
 * list of archives owns one reference to each, while sources and files pass their reference to the
 * caller.
 */
#include "support/CFileSystem.h"

#include "platform/system/SystemFile.h"
#include "support/FolderEnumerator.h"
#include "support/PathUtils.h"

namespace ToralUtilities {

CFileSystem::CFileSystem() {
    m_folders.reserve(50);
}

CFileSystem::~CFileSystem() {
    CFileSystem::removeArchives();
}

bool CFileSystem::addFolder(const std::string& path, bool withSubfolders) {
    if (!fileExists(path)) {
        return false;
    }
    const std::string folder = fullPath(path);
    m_folders.push_back(folder);
    if (withSubfolders) {
        FolderEnumerator walker([&](const FindRecord&, const std::string& sub) {
            m_folders.push_back(sub);
            return true;
        });
        walker.reportFiles = false;
        walker.reportFolders = true;
        walker.enumerate(folder);
    }
    return true;
}

bool CFileSystem::addArchive(const std::string& path) {
    auto* archive = new CVirtualFileSystem();
    // A failed load drops the sole reference, so the archive is deleted and never joins the list.
    if (!archive->load(path, 1)) {
        archive->release();
        return false;
    }
    m_archives.push_back(archive);
    return true;
}

void CFileSystem::removeArchives() {
    for (auto* archive : m_archives) {
        archive->release();
    }
    m_archives.clear();
}

DataSource* CFileSystem::openByName(const std::string& name) {
    // This one source serves the whole disk search: it is pointed at the first match below the
    // folders, or returned as it is when nothing was found.
    auto* disk = new DiskFileSource(fullPath(name));
    if (disk->isValid()) {
        return disk;
    }
    for (const auto& folder : m_folders) {
        const std::string candidate = joinPath(folder, name);
        if (fileExists(candidate)) {
            disk->setPath(candidate);
            return disk;
        }
    }
    for (std::size_t i = 0; i < m_archives.size(); ++i) {
        // Sharing the bytes keeps an opened entry readable after removeArchives has let go of its
        // archive.
        std::shared_ptr<std::vector<std::uint8_t>> bytes;
        if (m_archives[i]->findShared(name, bytes)) {
            disk->release();
            return new ArchiveEntrySource(static_cast<int>(i), name, std::move(bytes));
        }
    }
    return disk;
}

DataSource* CFileSystem::openResource(ModuleHandle module, std::uint32_t id, const std::string& type) {
    return new ResourceSource(module, id, type);
}

FileObject* CFileSystem::newFile() {
    return new FileObject();
}

FileObject* CFileSystem::openFile(const std::string& name) {
    Ref<DataSource> source(openByName(name));
    if (!source->isValid()) {
        return nullptr;
    }
    // Ref gives the file back if openSource fails; detach hands the reference to the caller on
    // success.
    Ref<FileObject> file(newFile());
    if (!file->openSource(source.get())) {
        return nullptr;
    }
    return file.detach();
}

std::shared_ptr<CFileSystem> createFileSystem() {
    return std::make_shared<CFileSystem>();
}

} // namespace ToralUtilities
