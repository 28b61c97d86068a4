#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::testing {

// The whole content of a file; empty when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> readFile(const std::string& path);
[[nodiscard]] std::string readText(const std::string& path);
// Replaces the file's content, making missing parent folders; a file that cannot be written
// fails the running test.
void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeText(const std::string& path, std::string_view text);

} // namespace vx::testing
