#pragma once

#include "platform/registry/RegistryStore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ToralUtilities {

using RegistryRoot = vx::platform::RegistryStore::Root;
constexpr RegistryRoot kCurrentUser = RegistryRoot::CurrentUser;
constexpr RegistryRoot kLocalMachine = RegistryRoot::LocalMachine;

// Value types in the Windows numbering.
constexpr std::uint32_t kRegistryString = 1;
constexpr std::uint32_t kRegistryBinary = 3;
constexpr std::uint32_t kRegistryNumber = 4;

// An open key of the registry store: a root file and a key path. Every operation is one read
// or one locked transaction of the store.
class RegistryKey {
public:
    using ValueCallback = std::function<void(std::uint32_t type, const std::string& name,
                                             const std::uint8_t* data, std::uint32_t size)>;

    // Opens an existing key; with create set, creates a missing one. True when a key is open.
    bool open(RegistryRoot root, const std::string& subKey, bool create);
    bool open(std::shared_ptr<const vx::platform::RegistryStore> store, const std::string& subKey,
              bool create);
    void close();
    [[nodiscard]] bool isOpen() const { return m_store != nullptr; }
    [[nodiscard]] const std::string& path() const { return m_path; }

    // Calls back once per value, in index order, from one consistent reading of the key;
    // returns the number of values visited (0 also when the key cannot be read).
    std::size_t enumerateValues(const ValueCallback& callback) const;

    [[nodiscard]] bool setString(const std::string& name, const std::string& text) const;
    [[nodiscard]] bool setNumber(const std::string& name, std::uint32_t value) const;
    [[nodiscard]] bool setBinary(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
    // Writes several values in one transaction, in order, stopping at the first refused one.
    [[nodiscard]] bool setValues(const std::vector<vx::platform::RegistryValue>& values) const;
    [[nodiscard]] std::optional<std::string> getString(const std::string& name) const;
    [[nodiscard]] std::optional<std::uint32_t> getNumber(const std::string& name) const;
    [[nodiscard]] std::optional<std::vector<std::uint8_t>> getBinary(const std::string& name) const;
    [[nodiscard]] bool deleteValue(const std::string& name) const;

private:
    std::shared_ptr<const vx::platform::RegistryStore> m_store;
    std::string m_path;
};

} // namespace ToralUtilities
