#pragma once

#include "platform/system/SystemFile.h"
#include "support/RefCounted.h"
#include "support/Resources.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ToralUtilities {

// Named data that a FileObject can read: a disk file, a module resource or an archive
// entry. Reference counted; handed out with one reference.
class DataSource : public RefCounted {
public:
    // The bytes, loaded on the first call; nullptr when there are none.
    virtual const std::uint8_t* data() = 0;
    virtual void unload() = 0;
    // The byte count (loads the data when needed).
    virtual std::uint32_t size() = 0;
    [[nodiscard]] virtual std::string name() const = 0;
    virtual bool isValid() = 0;
};

// A disk file, mapped read-only as a whole on the first data call and kept open until
// unload. An empty file, and a file of 4 GiB or more, give no data.
class DiskFileSource : public DataSource {
public:
    explicit DiskFileSource(std::string path);
    ~DiskFileSource() override;

    const std::uint8_t* data() override;
    void unload() override;
    std::uint32_t size() override;
    [[nodiscard]] std::string name() const override { return m_path; }
    bool isValid() override; // the path exists

    // Points the source at another file (unloading the current one).
    void setPath(std::string path);

private:
    bool m_loaded = false;
    std::string m_path;
    vx::platform::FileHandle m_file;
    vx::platform::MappedView m_view;
    std::uint32_t m_size = 0;
};

// A resource compiled into the program (Resources.h). Named
// "resource:0x<module>:0x<id>:<type>" with at least eight hexadecimal digits each.
class ResourceSource : public DataSource {
public:
    ResourceSource(ModuleHandle module, std::uint32_t id, std::string type);

    const std::uint8_t* data() override;
    void unload() override; // compiled-in data needs no freeing
    std::uint32_t size() override;
    [[nodiscard]] std::string name() const override;
    bool isValid() override; // the resource can be found

private:
    ModuleHandle m_module;
    std::uint32_t m_id;
    std::string m_type;
    bool m_loaded = false;
    ResourceBlob m_blob;
};

// An entry of a loaded archive, named "archive:idx=<index>;name=<name>". It shares the
// entry's bytes with the archive, so it stays readable even when the archive drops the
// entry or is released first.
class ArchiveEntrySource : public DataSource {
public:
    ArchiveEntrySource(int archiveIndex, std::string name,
                       std::shared_ptr<const std::vector<std::uint8_t>> bytes);

    const std::uint8_t* data() override;
    void unload() override {}
    std::uint32_t size() override;
    [[nodiscard]] std::string name() const override;
    bool isValid() override; // the data pointer is set

private:
    int m_index;
    std::string m_name;
    std::shared_ptr<const std::vector<std::uint8_t>> m_bytes;
};

} // namespace ToralUtilities
