/*
 * Keeps one process-wide list of resource blobs behind a mutex. Registration swaps the blob of a
 * matching entry or appends a new one, and lookup scans the list with the same match on module, id
 * and type. Only the pointer and size are stored, so the registered bytes must outlive every use
 * of them.
 */
#include "support/Resources.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <vector>

namespace ToralUtilities {

namespace {

struct Entry {
    ModuleHandle module;
    std::uint32_t id;
    std::string type;
    ResourceBlob blob;
};

bool sameType(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Adding 32 turns 'A' (65) into 'a' (97); characters outside A to Z stay as they are.
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// Filled by static initialisers of the generated resource files, so built on first use.
struct Table {
    std::mutex lock;
    std::vector<Entry> entries; // guarded by lock
};

Table& table() {
    static Table instance;
    return instance;
}

} // namespace

bool registerResource(ModuleHandle module, std::uint32_t id, std::string_view type, const std::uint8_t* data,
                      std::size_t size) {
    // Blob sizes have 32 bits: the cast below would cut 4294967296 to 0, so larger sizes are
    // refused before the table is touched.
    if (size > std::numeric_limits<std::uint32_t>::max()) {
        return false;
    }
    auto& t = table();
    const std::lock_guard guard(t.lock);
    const ResourceBlob blob{data, static_cast<std::uint32_t>(size)};
    for (auto& entry : t.entries) {
        if (entry.module == module && entry.id == id && sameType(entry.type, type)) {
            entry.blob = blob;
            return true;
        }
    }
    t.entries.push_back(Entry{module, id, std::string(type), blob});
    return true;
}

// On a miss, out keeps its old contents.
bool findResource(ModuleHandle module, std::uint32_t id, std::string_view type, ResourceBlob& out) {
    auto& t = table();
    const std::lock_guard guard(t.lock);
    for (const auto& entry : t.entries) {
        if (entry.module == module && entry.id == id && sameType(entry.type, type)) {
            out = entry.blob;
            return true;
        }
    }
    return false;
}

} // namespace ToralUtilities
