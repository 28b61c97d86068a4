#pragma once

#include "support/CRegistryCache.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform {
class RegistryStore;
}

namespace vx::gui {

// A system-wide hot key as the desktop program keeps it. The key is a Windows virtual-key
// code ('U' = 0x55) and the flags are those of a hot-key control (kHotKeyShift, …), so the
// stored values stay what every Vaultex has written; the platform layer maps them.
struct HotKeyEntry {
    std::string name;
    bool enabled = false;
    std::uint16_t virtualKey = 0;
    std::uint16_t flags = 0;
    // The registration id while the hot key is registered, 0 otherwise.
    std::uint32_t atom = 0;
    std::function<void()> action;
};

inline constexpr std::uint16_t kHotKeyShift = 1;
inline constexpr std::uint16_t kHotKeyControl = 2;
inline constexpr std::uint16_t kHotKeyAlt = 4;
inline constexpr std::uint16_t kHotKeyExtended = 8;

inline constexpr const char* kHotKeyUnmountAll = "HK_UnmountAll";
inline constexpr const char* kHotKeyUnmountAllForcibly = "HK_UnmountAllForcibly";

// Registers system-wide hot keys (X11 key grabs in the program, a fake in tests).
class IHotKeyRegistrar {
public:
    virtual ~IHotKeyRegistrar() = default;
    // The id of the new registration (never 0), or 0 when the key cannot be had (another
    // program holds it, or the desktop has no global hot keys).
    [[nodiscard]] virtual std::uint32_t registerHotKey(const std::string& name, std::uint16_t virtualKey,
                                                       std::uint16_t flags) = 0;
    virtual void unregisterHotKey(std::uint32_t id) = 0;
};

// Keeps container files from being deleted (the helper service's protection in the program).
class IContainerProtector {
public:
    virtual ~IContainerProtector() = default;
    // Replaces the protected set by `paths`; an empty list releases every file. Files that
    // cannot be protected are skipped silently.
    virtual void protect(const std::vector<std::string>& paths) = 0;
};

// The "run at logon" entry: present or absent, written with the program's path.
class ILogonEntry {
public:
    virtual ~ILogonEntry() = default;
    [[nodiscard]] virtual bool exists() const = 0;
    [[nodiscard]] virtual bool write(const std::string& programPath) = 0;
    [[nodiscard]] virtual bool remove() = 0;
};

// Why the settings could not be read or written: the file and what is wrong with it. The
// program turns it into a message; the file itself is never overwritten while it cannot be
// read, so values that this version does not understand are never lost.
struct SettingsProblem {
    std::string path;
    std::string detail;
    bool damaged = false; // the file exists and cannot be parsed (or was written by a newer Vaultex)
};

// The desktop program's options, favourites, startup list, hot keys and per-container mount
// settings, kept in the per-user registry store under "Software\Norvane\Vaultex".
//
// The options are plain public fields: the options sheet edits a detached copy (a Settings
// made with the default constructor, which has no store and acts on nothing) and copyFrom()
// brings the result back.
class Settings {
public:
    static constexpr const char* kApplicationKey = "Software\\Norvane\\Vaultex";
    static constexpr const char* kGeneralSection = "General";
    static constexpr const char* kHotKeysSection = "HotKeys";
    static constexpr const char* kCacheSubKey = "Cache";
    static constexpr std::int32_t kDefaultIdlePeriod = 15;

    // Detached: defaults, no store, no protector, no logon entry.
    Settings();
    explicit Settings(std::shared_ptr<const platform::RegistryStore> store);
    ~Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    void setProtector(IContainerProtector* protector) { m_protector = protector; }
    void setLogonEntry(ILogonEntry* entry) { m_logonEntry = entry; }
    // The path written into the logon entry (the running program).
    void setProgramPath(std::string path) { m_programPath = std::move(path); }

    // Reads everything; missing values take their defaults. False when the store could not
    // be read: the defaults stay and problem() says why.
    bool load();
    // Writes everything in one transaction of the store (other values in the same keys are
    // kept). False when it could not: problem() says why.
    bool save();
    [[nodiscard]] const std::optional<SettingsProblem>& problem() const { return m_problem; }

    // Append when no entry equals the path, then re-apply protection. Neither saves.
    bool addFavorite(const std::string& path);
    bool addStartup(const std::string& path);
    [[nodiscard]] bool isFavorite(const std::string& path) const;

    [[nodiscard]] HotKeyEntry* findHotKey(const std::string& name);
    // Unregisters every entry, then registers the enabled ones.
    void registerHotKeys(IHotKeyRegistrar& registrar);
    void unregisterHotKeys(IHotKeyRegistrar& registrar);
    // Runs the action of every registered entry with this id.
    void onHotKey(std::uint32_t id);

    // The favourites, then the startups that are not among them.
    [[nodiscard]] std::vector<std::string> protectionList() const;
    // Hands the protection list to the protector (or an empty one when protection is off).
    void applyProtection();

    // Copies every option, list and hot-key definition (not the actions, registrations,
    // store or cache).
    void copyFrom(const Settings& other);

    // The per-container mount settings (string values of the "Cache" subkey).
    [[nodiscard]] ToralUtilities::CRegistryCache& cache() { return m_cache; }
    // Writes the cache out at once; false when it could not.
    bool flushCache();

    // The stored forms, for tests and for tools that read the values directly.
    [[nodiscard]] static std::vector<std::uint8_t> encodePathList(const std::vector<std::string>& paths);
    [[nodiscard]] static std::vector<std::string> decodePathList(const std::vector<std::uint8_t>& data);
    [[nodiscard]] static std::vector<std::uint8_t> encodeHotKey(const HotKeyEntry& entry);
    // Takes enabled, key and flags from a 6-byte value; false (entry unchanged) otherwise.
    static bool decodeHotKey(const std::vector<std::uint8_t>& data, HotKeyEntry& entry);

    bool minimizeOnClose = true;
    bool runAtLogon = false;
    bool autoAddFavorite = false;
    bool allowSecretKeyFiles = false;
    bool allowWeakPasswords = false;
    bool autoUnmount = false;
    bool protectContainers = true;
    std::int32_t autoUnmountIdlePeriod = kDefaultIdlePeriod;
    std::string language = "English";
    bool scanFlashDrive = true;
    bool checkForUpdates = false;
    bool expertMode = true;
    std::vector<std::string> favorites;
    std::vector<std::string> startups;
    std::vector<HotKeyEntry> hotKeys;
    // "UpdateAddress" in "General": the version file of the update check. Read only: the
    // package or the user sets it; empty when absent (the update agent's default applies).
    std::string updateAddress;

private:
    bool openCache();

    std::shared_ptr<const platform::RegistryStore> m_store;
    ToralUtilities::CRegistryCache m_cache;
    bool m_cacheOpen = false;
    IContainerProtector* m_protector = nullptr;
    ILogonEntry* m_logonEntry = nullptr;
    std::string m_programPath;
    std::optional<SettingsProblem> m_problem;
    // Set when the file could not be read: saving would replace values we never saw.
    bool m_readFailed = false;
};

} // namespace vx::gui
