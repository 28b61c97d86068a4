#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The registry of Vaultex on Linux: keys, subkeys and typed values (string, 32-bit number,
// binary) kept in one readable text file per root. The per-user root lives in
// $XDG_CONFIG_HOME/Norvane/registry.ini (~/.config when XDG_CONFIG_HOME is unset or not
// absolute; the home folder comes from HOME, else from the user database), the
// machine-wide root in /etc/vaultex/registry.ini (VAULTEX_MACHINE_REGISTRY names another
// file). The file format is described in docs/support.md.
//
// Every change is one transaction: take the root's lock file, read the file, change it,
// write it to a temporary file in the same folder, flush, rename over the old file and
// flush the folder. A crash leaves the old or the new file, never a mix; two processes
// changing the same root at once are serialised by the lock, so neither loses the other's
// values. Reads take no lock: the rename makes every file they open complete.
//
// Key paths are components joined by backslashes ("Software\\Norvane\\Vaultex\\General").
// Key and value names compare without regard to ASCII letter case and keep the case they
// were created with, as on Windows.
namespace vx::platform {

// The numbers are those of the Windows registry types, so callers can keep them.
enum class RegistryType : std::uint32_t { String = 1, Binary = 3, Number = 4 };

struct RegistryValue {
    std::string name;
    RegistryType type = RegistryType::String;
    // The raw data. A string set with setString is its text followed by one NUL byte.
    std::vector<std::uint8_t> data;

    [[nodiscard]] static RegistryValue string(std::string name, std::string_view text);
    [[nodiscard]] static RegistryValue number(std::string name, std::uint32_t value);
    [[nodiscard]] static RegistryValue binary(std::string name, std::vector<std::uint8_t> bytes);
    // The text of a string value: its data up to the first NUL.
    [[nodiscard]] std::string text() const;
    // The value of a number (little-endian, 4 bytes); 0 when the data is not 4 bytes.
    [[nodiscard]] std::uint32_t numberValue() const;
};

// The contents of one root in memory: keys in the order they were created, each with its
// values in the order they were first set.
class RegistryTree {
public:
    struct Key {
        std::string path;
        std::vector<RegistryValue> values;
    };

    [[nodiscard]] const std::vector<Key>& keys() const { return m_keys; }
    [[nodiscard]] const Key* findKey(std::string_view path) const;
    [[nodiscard]] bool keyExists(std::string_view path) const; // also when only subkeys exist
    // Creates the key (its parents exist implicitly). Names are checked by validKeyPath.
    Key& createKey(std::string_view path);
    // Removes the key and all its subkeys; false when there was nothing to remove.
    bool deleteKey(std::string_view path);
    [[nodiscard]] std::vector<std::string> subKeys(std::string_view path) const;

    static void setValue(Key& key, RegistryValue value);
    [[nodiscard]] static const RegistryValue* findValue(const Key& key, std::string_view name);
    static bool deleteValue(Key& key, std::string_view name);

    // Text form and parsing (docs/support.md). parse fails with illegal_byte_sequence and
    // describes the first bad line in problem.
    [[nodiscard]] std::string format() const;
    [[nodiscard]] static std::error_code parse(std::string_view text, RegistryTree& out,
                                               std::string* problem);

private:
    Key* findKeyMutable(std::string_view path);
    std::vector<Key> m_keys;
};

// Limits of the store: key components up to 255 bytes, value names up to 16383 bytes (the
// Windows limits) and value data up to 1 MiB, so a root stays a small file.
[[nodiscard]] bool validKeyPath(std::string_view path);
[[nodiscard]] bool validValue(const RegistryValue& value);

class RegistryStore {
public:
    enum class Root { CurrentUser, LocalMachine };
    static constexpr const char* kMachinePathVariable = "VAULTEX_MACHINE_REGISTRY";
    static constexpr const char* kMachineDefaultPath = "/etc/vaultex/registry.ini";
    static constexpr const char* kUserFileName = "registry.ini";

    // The file of a root, from the environment at the time of the call.
    [[nodiscard]] static std::string pathFor(Root root);

    // A store over the file at path. Private roots (the user's) get mode 0600 and a 0700
    // folder; shared ones 0644 and 0755.
    explicit RegistryStore(std::string path, bool privateToUser = true);
    [[nodiscard]] static RegistryStore forRoot(Root root);

    [[nodiscard]] const std::string& path() const { return m_path; }

    // Reads the whole root; a missing file is an empty root.
    [[nodiscard]] std::error_code snapshot(RegistryTree& out) const;
    // One transaction: change gets the current contents and returns an error to abandon the
    // change (nothing is written then). The file is rewritten only when change succeeds.
    [[nodiscard]] std::error_code update(const std::function<std::error_code(RegistryTree&)>& change) const;

    // Convenience operations, each one read or one transaction. Missing keys and values
    // give no_such_file_or_directory, bad names or data invalid_argument.
    [[nodiscard]] std::error_code createKey(const std::string& keyPath) const;
    [[nodiscard]] bool keyExists(const std::string& keyPath) const;
    [[nodiscard]] std::error_code deleteKey(const std::string& keyPath) const;
    [[nodiscard]] std::error_code subKeys(const std::string& keyPath, std::vector<std::string>& out) const;
    // Setting a value needs an existing key.
    [[nodiscard]] std::error_code setValue(const std::string& keyPath, const RegistryValue& value) const;
    // Sets values in order in one transaction; stops at the first invalid one, keeping the
    // ones before it, and reports how many were set.
    [[nodiscard]] std::error_code setValues(const std::string& keyPath,
                                            const std::vector<RegistryValue>& values,
                                            std::size_t* written = nullptr) const;
    [[nodiscard]] std::error_code getValue(const std::string& keyPath, const std::string& name,
                                           RegistryValue& out) const;
    // The value at index (0-based, in the key's order); result_out_of_range past the last.
    [[nodiscard]] std::error_code enumValue(const std::string& keyPath, std::size_t index,
                                            RegistryValue& out) const;
    [[nodiscard]] std::error_code values(const std::string& keyPath, std::vector<RegistryValue>& out) const;
    [[nodiscard]] std::error_code deleteValue(const std::string& keyPath, const std::string& name) const;

private:
    std::string m_path;
    bool m_private = true;
};

} // namespace vx::platform
