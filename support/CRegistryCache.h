#pragma once

#include "support/RegistryKey.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ToralUtilities {

// The string values of one registry key, held in memory. Names are ordered and compared
// byte by byte, so names that differ only in letter case are different entries here.
// Values of other types are never loaded and never written.
class CRegistryCache {
public:
    // Longest value name and string data the cache loads (as the Windows buffers of 260
    // characters and 1024 bytes allowed).
    static constexpr std::size_t kMaxNameLength = 259;
    static constexpr std::size_t kMaxDataSize = 1024;

    CRegistryCache() = default;
    ~CRegistryCache();

    bool openKey(RegistryRoot root, const std::string& subKey, bool create);
    bool openKey(std::shared_ptr<const vx::platform::RegistryStore> store, const std::string& subKey,
                 bool create);
    // Replaces the cached values with the key's string values that have data. Values with a
    // longer name or data than the limits above are left out (and the rest still loaded).
    bool load();
    [[nodiscard]] std::optional<std::string> get(const std::string& name) const;
    // Changes the cache only; save writes it.
    void set(const std::string& name, const std::string& text);
    // Writes every cached value as a string value in one transaction of the store.
    bool save();
    void closeKey();

    [[nodiscard]] const std::map<std::string, std::string>& values() const { return m_values; }

private:
    RegistryKey m_key;
    std::map<std::string, std::string> m_values;
};

} // namespace ToralUtilities
