/*
 * Copies the string values of a registry key into a map, lets callers read and change them there,
 * and writes the map back on request. The order is openKey, load, get or set, then save. Opening
 * or closing a key leaves the map as it is; load refills it.
 */
#include "support/CRegistryCache.h"

#include <algorithm>
#include <vector>

namespace ToralUtilities {

CRegistryCache::~CRegistryCache() {
    m_values.clear();
    closeKey();
}

bool CRegistryCache::openKey(RegistryRoot root, const std::string& subKey, bool create) {
    closeKey();
    return m_key.open(root, subKey, create);
}

bool CRegistryCache::openKey(std::shared_ptr<const vx::platform::RegistryStore> store,
                             const std::string& subKey, bool create) {
    closeKey();
    return m_key.open(std::move(store), subKey, create);
}

bool CRegistryCache::load() {
    if (!m_key.isOpen()) {
        return false;
    }
    m_values.clear();
    m_key.enumerateValues(
        [&](std::uint32_t type, const std::string& name, const std::uint8_t* data, std::uint32_t size) {
            // Both limits are inclusive: 1024 bytes of data are loaded and 1025 are skipped.
            if (type != kRegistryString || size == 0 || name.size() > kMaxNameLength || size > kMaxDataSize) {
                return;
            }
            // The text ends at the first zero byte, so the bytes of ab, zero, cd give ab. Data
            // without a zero is taken whole.
            const auto* end = std::find(data, data + size, std::uint8_t{0});
            m_values[name] = std::string(data, end);
        });
    return true;
}

std::optional<std::string> CRegistryCache::get(const std::string& name) const {
    const auto it = m_values.find(name);
    if (it == m_values.end()) {
        return std::nullopt;
    }
    return it->second;
}

void CRegistryCache::set(const std::string& name, const std::string& text) {
    m_values[name] = text;
}

bool CRegistryCache::save() {
    if (!m_key.isOpen()) {
        return false;
    }
    std::vector<vx::platform::RegistryValue> values;
    values.reserve(m_values.size());
    for (const auto& [name, text] : m_values) {
        values.push_back(vx::platform::RegistryValue::string(name, text));
    }
    return m_key.setValues(values);
}

void CRegistryCache::closeKey() {
    m_key.close();
}

} // namespace ToralUtilities
