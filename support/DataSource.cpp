/*
 * Gives disk files, compiled-in resources and archive entries one common shape: a byte pointer, a
 * count and a name. Disk and resource sources load lazily, so size goes through data first, and
 * unload makes the next call load afresh. An archive entry source already holds its bytes through
 * a shared pointer and has nothing to load.
 */
#include "support/DataSource.h"

#include "support/PathUtils.h"

#include <cinttypes>
#include <cstdio>
#include <limits>

namespace ToralUtilities {

DiskFileSource::DiskFileSource(std::string path) : m_path(std::move(path)) {}

DiskFileSource::~DiskFileSource() {
    DiskFileSource::unload();
}

const std::uint8_t* DiskFileSource::data() {
    if (m_loaded) {
        return m_view.data();
    }
    // Set before the attempt, so a failed open is not repeated on later calls; only unload or
    // setPath brings a new try.
    m_loaded = true;
    if (vx::platform::FileHandle::openRead(m_path, m_file)) {
        return nullptr;
    }
    std::uint64_t size = 0;
    if (m_file.size(size) || size > std::numeric_limits<std::uint32_t>::max()) {
        m_file.close();
        return nullptr;
    }
    m_size = static_cast<std::uint32_t>(size);
    if (m_size == 0 || vx::platform::MappedView::map(m_file, m_size, m_view)) {
        return nullptr; // an empty file gives no data
    }
    return m_view.data();
}

void DiskFileSource::unload() {
    m_view.unmap();
    m_file.close();
    m_size = 0;
    m_loaded = false;
}

std::uint32_t DiskFileSource::size() {
    data();
    return m_size;
}

bool DiskFileSource::isValid() {
    return fileExists(m_path);
}

void DiskFileSource::setPath(std::string path) {
    unload();
    m_path = std::move(path);
}

ResourceSource::ResourceSource(ModuleHandle module, std::uint32_t id, std::string type)
    : m_module(module), m_id(id), m_type(std::move(type)) {}

const std::uint8_t* ResourceSource::data() {
    if (!m_loaded) {
        // The flag takes the lookup's result, so unlike a disk file, a resource that was not found
        // is looked up again on the next call.
        m_loaded = findResource(m_module, m_id, m_type, m_blob);
    }
    return m_blob.data;
}

void ResourceSource::unload() {
    m_loaded = false;
    m_blob = ResourceBlob{};
}

std::uint32_t ResourceSource::size() {
    data();
    return m_blob.size;
}

std::string ResourceSource::name() const {
    char buffer[64];
    // At most 11 + 16 + 3 + 8 + 1 characters and the terminator, 40 in all, so 64 is enough; the
    // type, whose length is open, is appended as a string.
    std::snprintf(buffer, sizeof buffer, "resource:0x%08" PRIXPTR ":0x%08" PRIX32 ":",
                  reinterpret_cast<std::uintptr_t>(m_module), m_id);
    return buffer + m_type;
}

bool ResourceSource::isValid() {
    ResourceBlob blob;
    return findResource(m_module, m_id, m_type, blob);
}

ArchiveEntrySource::ArchiveEntrySource(int archiveIndex, std::string name,
                                       std::shared_ptr<const std::vector<std::uint8_t>> bytes)
    : m_index(archiveIndex), m_name(std::move(name)), m_bytes(std::move(bytes)) {}

const std::uint8_t* ArchiveEntrySource::data() {
    return (m_bytes && !m_bytes->empty()) ? m_bytes->data() : nullptr;
}

std::uint32_t ArchiveEntrySource::size() {
    return m_bytes ? static_cast<std::uint32_t>(m_bytes->size()) : 0;
}

std::string ArchiveEntrySource::name() const {
    return "archive:idx=" + std::to_string(m_index) + ";name=" + m_name;
}

bool ArchiveEntrySource::isValid() {
    return data() != nullptr;
}

} // namespace ToralUtilities
