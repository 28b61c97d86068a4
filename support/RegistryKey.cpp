/*
 * Binds one key path to a shared registry store and turns the store's results into bools and
 * optionals. A successful open settles which store and path the later calls use; before that, and
 * after close, reads come back empty and writes return false. The store's createKey, values,
 * getValue, setValues and deleteValue give a result that tests true on failure, which is why
 * success is their negation here.
 */
#include "support/RegistryKey.h"

namespace ToralUtilities {

using vx::platform::RegistryStore;
using vx::platform::RegistryType;
using vx::platform::RegistryValue;

bool RegistryKey::open(RegistryRoot root, const std::string& subKey, bool create) {
    return open(std::make_shared<const RegistryStore>(RegistryStore::forRoot(root)), subKey, create);
}

bool RegistryKey::open(std::shared_ptr<const RegistryStore> store, const std::string& subKey, bool create) {
    // Closing first means that a failed open leaves no key open, rather than the previous one.
    close();
    if (!store || !vx::platform::validKeyPath(subKey)) {
        return false;
    }
    // createKey runs only when the key is missing and create is set.
    if (!store->keyExists(subKey) && (!create || store->createKey(subKey))) {
        return false;
    }
    m_store = std::move(store);
    m_path = subKey;
    return true;
}

void RegistryKey::close() {
    m_store.reset();
    m_path.clear();
}

std::size_t RegistryKey::enumerateValues(const ValueCallback& callback) const {
    std::vector<RegistryValue> values;
    if (!m_store || m_store->values(m_path, values)) {
        return 0;
    }
    // The values were copied into a local list before the first callback, so a callback that
    // changes the key does not alter this pass. The data pointers are good only until this call
    // returns.
    for (const auto& value : values) {
        callback(static_cast<std::uint32_t>(value.type), value.name, value.data.data(),
                 static_cast<std::uint32_t>(value.data.size()));
    }
    return values.size();
}

bool RegistryKey::setValues(const std::vector<RegistryValue>& values) const {
    return m_store && !m_store->setValues(m_path, values);
}

bool RegistryKey::setString(const std::string& name, const std::string& text) const {
    return setValues({RegistryValue::string(name, text)});
}

bool RegistryKey::setNumber(const std::string& name, std::uint32_t value) const {
    return setValues({RegistryValue::number(name, value)});
}

bool RegistryKey::setBinary(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    return setValues({RegistryValue::binary(name, bytes)});
}

std::optional<std::string> RegistryKey::getString(const std::string& name) const {
    RegistryValue value;
    // A value of another type counts as missing: a number under this name gives nullopt, not its
    // digits.
    if (!m_store || m_store->getValue(m_path, name, value) || value.type != RegistryType::String) {
        return std::nullopt;
    }
    return value.text();
}

std::optional<std::uint32_t> RegistryKey::getNumber(const std::string& name) const {
    RegistryValue value;
    if (!m_store || m_store->getValue(m_path, name, value) || value.type != RegistryType::Number) {
        return std::nullopt;
    }
    return value.numberValue();
}

std::optional<std::vector<std::uint8_t>> RegistryKey::getBinary(const std::string& name) const {
    RegistryValue value;
    if (!m_store || m_store->getValue(m_path, name, value) || value.type != RegistryType::Binary) {
        return std::nullopt;
    }
    return value.data;
}

bool RegistryKey::deleteValue(const std::string& name) const {
    return m_store && !m_store->deleteValue(m_path, name);
}

} // namespace ToralUtilities
