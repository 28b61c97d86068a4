// Feeds arbitrary bytes to the archive reader: it must refuse them or accept them without
// reading past the end, a refusal leaves the archive empty, and an accepted archive must
// write out and read back to the same entries.
#include "support/CVirtualFileSystem.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using ToralUtilities::CVirtualFileSystem;
using ToralUtilities::Ref;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Ref<CVirtualFileSystem> archive(new CVirtualFileSystem());
    if (!archive->loadBytes(data, size)) {
        if (!archive->entries().empty() || archive->count() != 0) {
            std::abort();
        }
        return 0;
    }
    std::vector<std::uint8_t> image;
    if (!archive->saveBytes(image)) {
        std::abort(); // everything read fits the format again
    }
    Ref<CVirtualFileSystem> again(new CVirtualFileSystem());
    if (!again->loadBytes(image.data(), image.size()) ||
        again->entries().size() != archive->entries().size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < archive->entries().size(); ++i) {
        const auto& a = archive->entries()[i];
        const auto& b = again->entries()[i];
        const bool sameData = (!a.data && !b.data) || (a.data && b.data && *a.data == *b.data);
        if (a.name != b.name || a.path != b.path || a.folder != b.folder || a.attributes != b.attributes ||
            a.size != b.size || !sameData) {
            std::abort();
        }
    }
    return 0;
}
