/*
 * Reads and writes whole files for tests, with the byte versions built on the text ones; binary
 * mode keeps the content unchanged.
 */
#include "platform/testing/Files.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <system_error>

namespace vx::testing {

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that does not open gives the same empty text as an empty file, so callers cannot tell
    // them apart.
    if (in) {
        text << in.rdbuf();
    }
    return text.str();
}

std::vector<std::uint8_t> readFile(const std::string& path) {
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

void writeText(const std::string& path, std::string_view text) {
    std::error_code ignored; // a parent that cannot be made shows as the open's failure
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        std::filesystem::create_directories(parent, ignored);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closing flushes the buffer, so a late write error, such as a full disk, shows only in the
    // check after it.
    out.close();
    if (!out) {
        ADD_FAILURE() << "cannot write " << path;
    }
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    writeText(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace vx::testing
