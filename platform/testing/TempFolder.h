#pragma once

#include <string>
#include <string_view>

namespace vx::testing {

// A private folder under the system's temporary folder (TMPDIR or /tmp), made when the object
// is made and removed with everything in it when it goes, also when a test left parts of it
// without the owner's rights. A folder that cannot be made fails the running test.
class TempFolder {
public:
    // `prefix` begins the folder's name, so that a leftover says which tests made it.
    explicit TempFolder(std::string_view prefix = "vx-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::string& path() const { return m_path; }
    // The path of `name` inside the folder.
    [[nodiscard]] std::string path(std::string_view name) const;
    [[nodiscard]] std::string operator/(std::string_view name) const { return path(name); }

private:
    std::string m_path;
};

} // namespace vx::testing
