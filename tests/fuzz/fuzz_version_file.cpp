// Feeds arbitrary bytes to the update agent's version-file parser (the file comes from the
// network). Whatever it accepts must carry a version number that parses and details within
// their bound.
#include "libs/UpdateAgent/VersionFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const auto file = vx::update::parseVersionFile(bytes, &error);
    if (!file) {
        if (error.isEmpty()) {
            std::abort(); // a refusal always says why
        }
        return 0;
    }
    const auto number = vx::update::parseVersionNumber(file->version);
    if (!number || file->details.size() > vx::update::kMaxDetailsChars ||
        vx::update::compareVersions(*number, *number) != 0) {
        std::abort();
    }
    return 0;
}
