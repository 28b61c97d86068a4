#pragma once

#include "platform/system/SystemFile.h"
#include "support/DataSource.h"
#include "support/RefCounted.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ToralUtilities {

// A whole-file reader or writer, reference counted (handed out by CFileSystem::newFile with
// one reference). Reading maps the file and is all or nothing; writing goes straight to the
// file. With a key set, bytes are scrambled before writing and after reading.
class FileObject : public RefCounted {
public:
    static constexpr std::uint32_t kRead = 0;
    static constexpr std::uint32_t kWrite = 1;

    FileObject() = default;
    ~FileObject() override;

    // Reads from a data source; fails when the object's mode is not read (the mode stays from
    // the last open) or the source has no data.
    virtual bool openSource(DataSource* source);
    // Reads from a block the caller keeps alive; only mode 0 is accepted.
    virtual bool openMemory(std::uint32_t mode, const void* data, std::uint32_t size);
    // Mode 0 maps an existing, non-empty file of less than 4 GiB; mode 1 creates or
    // truncates the file for writing; any other mode opens for writing but write refuses.
    virtual bool open(std::uint32_t mode, const std::string& path);
    // The size fixed at open, also after close; writing does not change it.
    [[nodiscard]] virtual std::uint32_t length() const;
    virtual void close();
    // Fails, copying nothing, when there is no data or fewer than n bytes remain.
    virtual bool read(void* destination, std::uint32_t n);
    virtual bool write(const void* source, std::uint32_t n);

    // Strings are a 32-bit little-endian length and that many bytes, through read and write.
    // A string that cannot be read whole leaves the position where it was and gives false
    // (or an empty string).
    virtual bool readString(std::string& out);
    virtual bool writeString(const std::string& text);
    virtual bool writeString(const char* text);
    virtual bool writeString(std::string_view text);
    virtual std::string readString();
    virtual bool writeString(const std::u8string& text);

    // A non-empty key switches scrambling on from key position 0; nullptr or an empty key
    // switches it off.
    virtual void setKey(const char* key);
    [[nodiscard]] virtual bool isEnd() const;

    [[nodiscard]] std::uint32_t mode() const { return m_mode; }
    [[nodiscard]] std::uint32_t position() const { return m_position; }

private:
    void scramble(std::uint8_t* bytes, std::uint32_t n);

    std::uint32_t m_scramblePosition = 0;
    std::uint32_t m_keyLength = 0;
    bool m_scrambling = false;
    std::string m_key;
    DataSource* m_source = nullptr; // one reference held while open
    std::uint32_t m_mode = kRead;
    vx::platform::FileHandle m_file;
    vx::platform::MappedView m_mapping;
    const std::uint8_t* m_data = nullptr;
    std::uint32_t m_position = 0;
    std::uint32_t m_size = 0;
};

} // namespace ToralUtilities
