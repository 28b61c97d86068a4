// Feeds arbitrary text to the registry store's parser (a settings file may be edited by hand
// or lie in a profile another program wrote). Whatever it accepts must be written back in a
// form that parses to the same text again.
#include "platform/registry/RegistryStore.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    vx::platform::RegistryTree tree;
    std::string problem;
    if (vx::platform::RegistryTree::parse(text, tree, &problem)) {
        return 0;
    }
    const std::string written = tree.format();
    vx::platform::RegistryTree again;
    if (vx::platform::RegistryTree::parse(written, again, &problem) || again.format() != written) {
        std::abort();
    }
    return 0;
}
