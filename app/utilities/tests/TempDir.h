/*
 * Gives tests a temporary directory that cleans up after itself, plus helpers to write, read and
 * make up file contents. The directory object must outlive the use of its paths, since its
 * destructor deletes the whole tree.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <system_error>
#include <vector>

namespace vx::testing {

// A private directory under the system's temporary folder, removed with its contents.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the X characters in this very buffer, so the string has to be writable
        // and holds the final name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-tools-XXXXXX").string();
        m_path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        EXPECT_FALSE(m_path.empty());
    }
    // A copy would delete the same directory a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        // Undo read-only rights first so that removal cannot fail on them.
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
            // Changing permissions follows symbolic links, so links are left out to keep targets
            // outside the tree unchanged. A folder gets its rights before the iterator steps into
            // it.
            if (it->is_directory(ec) && !it->is_symlink(ec)) {
                std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                             std::filesystem::perm_options::add, ec);
            }
        }
        std::filesystem::remove_all(m_path, ec);
    }

    [[nodiscard]] std::string path(const std::string& name) const { return m_path + "/" + name; }
    [[nodiscard]] const std::string& root() const { return m_path; }

private:
    std::string m_path;
};

inline void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector and no test failure.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bytes that compress somewhat, like ordinary documents, and differ from run to run of i.
inline std::vector<std::uint8_t> sampleBytes(std::size_t size, std::uint32_t seed = 1) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // The upper bits are taken because the low bits of such a generator repeat quickly. With
        // seed 0 the first state is 1103527590; shifted it is 16838, modulo 26 it is 16, which
        // gives 'q'.
        bytes[i] = static_cast<std::uint8_t>((state >> 16) % 26 + 'a');
    }
    return bytes;
}

} // namespace vx::testing
