#include "libs/MountEngine/LostDisks.h"

#include "libs/MountEngine/EnginePaths.h"
#include "platform/system/FileFacts.h"

#include <algorithm>
#include <filesystem>

namespace vx::engine {

std::vector<char> takeLostDisks() {
    namespace fs = std::filesystem;
    std::vector<char> letters;
    std::error_code error;
    const uid_t me = platform::realUserId();
    for (const auto& entry : fs::directory_iterator(EnginePaths::runtimeDirectory() + "/lost", error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() != 1 || name[0] < 'A' || name[0] > 'Z') {
            continue;
        }
        // Only the notes the service wrote for this user (another member's cannot be read).
        auto facts = platform::fileFacts(entry.path().string());
        if (!facts || !facts->regular || facts->uid != me) {
            continue;
        }
        std::error_code removed;
        if (fs::remove(entry.path(), removed)) {
            letters.push_back(name[0]);
        }
    }
    std::sort(letters.begin(), letters.end());
    return letters;
}

} // namespace vx::engine
