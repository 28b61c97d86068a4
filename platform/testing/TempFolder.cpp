/*
 * Makes a uniquely named folder for a test and deletes it with its content when the object goes;
 * an empty m_path means there is nothing to delete.
 */
#include "platform/testing/TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <system_error>

namespace vx::testing {

namespace fs = std::filesystem;

TempFolder::TempFolder(std::string_view prefix) {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    // The X's are replaced in place, hence the writable string; the finished name is kept only on
    // success.
    if (::mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder " << pattern << ": " << std::strerror(errno);
        return;
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    if (m_path.empty()) {
        return;
    }
    std::error_code error;
    // A folder without the owner's rights cannot be emptied: give them back first.
    fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, error);
    for (auto it = fs::recursive_directory_iterator(m_path, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Rights are given before the iterator steps into the folder. Links are skipped, since
        // changing one would reach its target outside the tree.
        if (it->is_directory(error) && !it->is_symlink(error)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
        }
    }
    fs::remove_all(m_path, error);
}

std::string TempFolder::path(std::string_view name) const {
    std::string joined = m_path;
    joined += '/';
    joined += name;
    return joined;
}

} // namespace vx::testing
