#include "libs/MountEngine/LostDisks.h"

#include "libs/MountEngine/EnginePaths.h"
#include "platform/system/FileFacts.h"

#include <string>

namespace vx::engine {

std::vector<char> takeLostDisks() {
    std::vector<char> letters;
    // The service's note for a letter is the user's own file; another member's cannot be
    // opened. A note is told once: taking it empties it.
    const std::string folder = EnginePaths::runtimeDirectory() + "/lost/";
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        if (platform::takeOwnNote(folder + std::string(1, letter))) {
            letters.push_back(letter);
        }
    }
    return letters;
}

} // namespace vx::engine
