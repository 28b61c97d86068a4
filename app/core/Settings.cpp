/*
 * Loads the program's options from a registry store into public fields, writes them back, and
 * passes their effects on to a container protector, a logon entry and a hot-key registrar. Loading
 * reads the values from one snapshot of the store, while saving writes them in one update. The
 * per-container cache shares the store but is opened on first use and saved separately. A failed
 * load blocks saving until a later load succeeds. Protection follows the lists in memory, so it is
 * applied again after a load, a save or an added path, even when the store fails.
 */
#include "app/core/Settings.h"

#include "platform/registry/RegistryStore.h"
#include "platform/system/SystemFile.h"

#include <algorithm>

namespace vx::gui {

namespace {

using platform::RegistryTree;
using platform::RegistryType;
using platform::RegistryValue;

std::string sectionPath(const char* section) {
    return std::string(Settings::kApplicationKey) + "\\" + section;
}

// A boolean is on only when the stored number is exactly 1; anything else (2, a string, a
// missing value) keeps the default or reads as off, as every Vaultex has read it.
void readBool(const RegistryTree::Key* key, const char* name, bool& field) {
    // A null key means the section is absent; the field then keeps the value it had before the
    // call.
    if (key == nullptr) {
        return;
    }
    const RegistryValue* value = RegistryTree::findValue(*key, name);
    if (value != nullptr && value->type == RegistryType::Number && value->data.size() == 4) {
        field = value->numberValue() == 1;
    }
}

// The 32 bits are reinterpreted as signed, so the -1 that save stores as 0xFFFFFFFF comes back as
// -1.
void readInt(const RegistryTree::Key* key, const char* name, std::int32_t& field) {
    if (key == nullptr) {
        return;
    }
    const RegistryValue* value = RegistryTree::findValue(*key, name);
    if (value != nullptr && value->type == RegistryType::Number && value->data.size() == 4) {
        field = static_cast<std::int32_t>(value->numberValue());
    }
}

void readString(const RegistryTree::Key* key, const char* name, std::string& field) {
    if (key == nullptr) {
        return;
    }
    const RegistryValue* value = RegistryTree::findValue(*key, name);
    if (value != nullptr && value->type == RegistryType::String) {
        field = value->text();
    }
}

void readPathList(const RegistryTree::Key* key, const char* name, std::vector<std::string>& field) {
    // Unlike the readers above, this one clears the field first: a missing or wrongly typed value
    // gives an empty list, not the old one.
    field.clear();
    if (key == nullptr) {
        return;
    }
    const RegistryValue* value = RegistryTree::findValue(*key, name);
    if (value != nullptr && value->type == RegistryType::Binary) {
        field = Settings::decodePathList(value->data);
    }
}

RegistryValue boolValue(const char* name, bool on) {
    return RegistryValue::number(name, on ? 1U : 0U);
}

// The parser's description of a file that does not read, for the message the user sees.
std::string describeUnreadable(const std::string& path, const std::error_code& error) {
    // Only this error means the content is at fault. The file is then read and parsed a second
    // time, just to get the parser's wording; other errors describe themselves.
    if (error == std::errc::illegal_byte_sequence) {
        std::string text;
        platform::FileHandle file;
        std::uint64_t size = 0;
        // The calls return an error code, so "!" means success. The limit of 64 << 20 is
        // 67,108,864 bytes, which bounds the memory taken for a mere message.
        if (!platform::FileHandle::openRead(path, file) && !file.size(size) && size < (64U << 20)) {
            text.assign(static_cast<std::size_t>(size), '\0');
            // After a failed read the buffer may be partly filled, so it is emptied before
            // parsing.
            if (file.readExact(text.data(), text.size())) {
                text.clear();
            }
        }
        RegistryTree ignored;
        std::string problem;
        if (RegistryTree::parse(text, ignored, &problem)) {
            return problem;
        }
        // Reached when this second parse reports no error, for instance because the text was left
        // empty or the file has changed since.
        return "the file is not in the format this version of Vaultex reads";
    }
    return error.message();
}

} // namespace

// Creates the fixed set of hot keys, both disabled. Loading and copying look entries up by name
// and add none, so an entry must exist here to be restored. Shift with Alt gives flags 1 | 4 = 5.
Settings::Settings() {
    HotKeyEntry unmountAll;
    unmountAll.name = kHotKeyUnmountAll;
    unmountAll.virtualKey = 'U';
    unmountAll.flags = kHotKeyShift | kHotKeyAlt;
    HotKeyEntry unmountForcibly;
    unmountForcibly.name = kHotKeyUnmountAllForcibly;
    unmountForcibly.virtualKey = 'G';
    unmountForcibly.flags = kHotKeyShift | kHotKeyAlt;
    hotKeys.push_back(std::move(unmountAll));
    hotKeys.push_back(std::move(unmountForcibly));
}

// Delegates to the default constructor so that the hot-key entries exist before load() fills them
// in.
Settings::Settings(std::shared_ptr<const platform::RegistryStore> store) : Settings() {
    m_store = std::move(store);
}

Settings::~Settings() = default;

// Opens the cache once and remembers success. After a failure the flag stays false, so the next
// call tries again.
bool Settings::openCache() {
    if (!m_cacheOpen && m_store != nullptr) {
        m_cacheOpen = m_cache.openKey(m_store, sectionPath(kCacheSubKey), true);
    }
    return m_cacheOpen;
}

bool Settings::load() {
    m_problem.reset();
    m_readFailed = false;
    // This option is taken from the entry itself and not from the store, so it is right even when
    // the store is absent or unreadable.
    if (m_logonEntry != nullptr) {
        runAtLogon = m_logonEntry->exists();
    }
    // A detached object has nothing to read, which counts as success.
    if (m_store == nullptr) {
        applyProtection();
        return true;
    }

    RegistryTree tree;
    if (const auto error = m_store->snapshot(tree)) {
        // From here on save() refuses to write. Only load() changes this flag.
        m_readFailed = true;
        m_problem = SettingsProblem{m_store->path(), describeUnreadable(m_store->path(), error),
                                    error == std::errc::illegal_byte_sequence};
        applyProtection();
        return false;
    }

    // A cache that does not open leaves the result of load() unchanged.
    if (openCache()) {
        m_cache.load();
    }

    const RegistryTree::Key* general = tree.findKey(sectionPath(kGeneralSection));
    readBool(general, "MinimizeOnClose", minimizeOnClose);
    readBool(general, "AutoAddFavorite", autoAddFavorite);
    readBool(general, "AllowSecretKeyFiles", allowSecretKeyFiles);
    readBool(general, "AllowWeakPasswords", allowWeakPasswords);
    readBool(general, "AutoUnmount", autoUnmount);
    readBool(general, "ProtectContainers", protectContainers);
    readInt(general, "AutoUnmountIdlePeriod", autoUnmountIdlePeriod);
    readString(general, "Language", language);
    readBool(general, "ScanFlashDrive", scanFlashDrive);
    readBool(general, "CheckForUpdates", checkForUpdates);
    readBool(general, "ExpertMode", expertMode);
    readString(general, "UpdateAddress", updateAddress);

    // Goes through the known entries, not the stored values, so unknown names are ignored. A value
    // of the wrong size leaves its entry as it was.
    if (const RegistryTree::Key* section = tree.findKey(sectionPath(kHotKeysSection))) {
        for (auto& entry : hotKeys) {
            const RegistryValue* value = RegistryTree::findValue(*section, entry.name);
            if (value != nullptr && value->type == RegistryType::Binary) {
                decodeHotKey(value->data, entry);
            }
        }
    }

    readPathList(general, "Favorites", favorites);
    readPathList(general, "Startups", startups);
    applyProtection();
    return true;
}

// Works in a fixed order: cache, logon entry, then options. A cache that fails to save makes the
// result false but does not stop the later steps, so a false result can still mean that some parts
// were written.
bool Settings::save() {
    if (m_store == nullptr) {
        applyProtection();
        return true;
    }
    if (m_readFailed) {
        // The file holds values we could not read; writing now would replace them.
        applyProtection();
        return false;
    }
    bool ok = true;
    if (openCache() && !m_cache.save()) {
        ok = false;
    }

    if (m_logonEntry != nullptr) {
        // Errors are not reported: the option is re-read from the entry at the next start.
        if (runAtLogon) {
            (void)m_logonEntry->write(m_programPath);
        } else if (m_logonEntry->exists()) {
            (void)m_logonEntry->remove();
        }
    }

    // The lambda edits the tree it is given and leaves other values in place. The update address
    // is not among the values set, so saving does not change it.
    const auto error = m_store->update([&](RegistryTree& tree) -> std::error_code {
        auto& general = tree.createKey(sectionPath(kGeneralSection));
        RegistryTree::setValue(general, boolValue("MinimizeOnClose", minimizeOnClose));
        RegistryTree::setValue(general, boolValue("AutoAddFavorite", autoAddFavorite));
        RegistryTree::setValue(general, boolValue("AllowSecretKeyFiles", allowSecretKeyFiles));
        RegistryTree::setValue(general, boolValue("AllowWeakPasswords", allowWeakPasswords));
        RegistryTree::setValue(general, boolValue("AutoUnmount", autoUnmount));
        RegistryTree::setValue(general, boolValue("ProtectContainers", protectContainers));
        RegistryTree::setValue(general,
                               RegistryValue::number("AutoUnmountIdlePeriod",
                                                     static_cast<std::uint32_t>(autoUnmountIdlePeriod)));
        RegistryTree::setValue(general, RegistryValue::string("Language", language));
        RegistryTree::setValue(general, boolValue("ScanFlashDrive", scanFlashDrive));
        RegistryTree::setValue(general, boolValue("CheckForUpdates", checkForUpdates));
        RegistryTree::setValue(general, boolValue("ExpertMode", expertMode));
        auto& hotKeySection = tree.createKey(sectionPath(kHotKeysSection));
        for (const auto& entry : hotKeys) {
            RegistryTree::setValue(hotKeySection, RegistryValue::binary(entry.name, encodeHotKey(entry)));
        }
        // createKey above hands out references into the tree's key list; look General up
        // again rather than keep one across another createKey.
        auto& generalAgain = tree.createKey(sectionPath(kGeneralSection));
        const auto favoritesValue = RegistryValue::binary("Favorites", encodePathList(favorites));
        const auto startupsValue = RegistryValue::binary("Startups", encodePathList(startups));
        // Both lists are checked before either is set. Paths vary in number and length, so these
        // values can outgrow what the store accepts, and the error then comes back through
        // update().
        if (!platform::validValue(favoritesValue) || !platform::validValue(startupsValue)) {
            return std::make_error_code(std::errc::value_too_large);
        }
        RegistryTree::setValue(generalAgain, favoritesValue);
        RegistryTree::setValue(generalAgain, startupsValue);
        return {};
    });
    if (error) {
        ok = false;
        m_problem = SettingsProblem{m_store->path(), describeUnreadable(m_store->path(), error),
                                    error == std::errc::illegal_byte_sequence};
    }
    // Applied even when writing failed, because protection follows the lists in memory and not the
    // file.
    applyProtection();
    return ok;
}

// Saves only the mount settings, without touching the options or the logon entry. A detached
// object has no cache to open and gets false.
bool Settings::flushCache() {
    return openCache() && m_cache.save();
}

// Paths are compared as exact text, so two spellings of the same file count as two entries.
// Protection changes at once, but the list reaches the store only with save().
bool Settings::addFavorite(const std::string& path) {
    if (path.empty() || isFavorite(path)) {
        return false;
    }
    favorites.push_back(path);
    applyProtection();
    return true;
}

// A path may stand in both lists; only a duplicate among the startups is refused.
bool Settings::addStartup(const std::string& path) {
    if (path.empty() || std::find(startups.begin(), startups.end(), path) != startups.end()) {
        return false;
    }
    startups.push_back(path);
    applyProtection();
    return true;
}

bool Settings::isFavorite(const std::string& path) const {
    return std::find(favorites.begin(), favorites.end(), path) != favorites.end();
}

// The pointer leads into the hotKeys vector and is valid only until that vector is resized.
HotKeyEntry* Settings::findHotKey(const std::string& name) {
    for (auto& entry : hotKeys) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}

void Settings::registerHotKeys(IHotKeyRegistrar& registrar) {
    // Releasing first frees keys whose definition has changed and keeps old ids from being
    // overwritten while still registered.
    unregisterHotKeys(registrar);
    for (auto& entry : hotKeys) {
        if (entry.enabled) {
            // The extended-key bit only says where the key sits on the keyboard; passed on it
            // would ask for a Super modifier that the user never pressed.
            entry.atom = registrar.registerHotKey(entry.name, entry.virtualKey,
                                                  entry.flags & (kHotKeyShift | kHotKeyControl | kHotKeyAlt));
        }
    }
}

void Settings::unregisterHotKeys(IHotKeyRegistrar& registrar) {
    for (auto& entry : hotKeys) {
        if (entry.atom != 0) {
            registrar.unregisterHotKey(entry.atom);
            // Zero marks the entry as unregistered, so a second call skips it and onHotKey no
            // longer matches it.
            entry.atom = 0;
        }
    }
}

void Settings::onHotKey(std::uint32_t id) {
    // Unregistered entries hold 0 as their id, so without this check an id of 0 would run the
    // actions of all of them.
    if (id == 0) {
        return;
    }
    for (auto& entry : hotKeys) {
        if (entry.atom == id && entry.action) {
            entry.action();
        }
    }
}

// Favorites {a, b} and startups {b, c} give {a, b, c}: the first occurrence sets the position, and
// empty paths are dropped.
std::vector<std::string> Settings::protectionList() const {
    std::vector<std::string> paths;
    // The braces hold pointers, so neither list is copied.
    for (const auto& list : {&favorites, &startups}) {
        for (const auto& path : *list) {
            if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) {
                paths.push_back(path);
            }
        }
    }
    return paths;
}

void Settings::applyProtection() {
    if (m_protector == nullptr) {
        return;
    }
    // With protection off an empty list is still sent, since that is what releases the files
    // protected earlier.
    m_protector->protect(protectContainers ? protectionList() : std::vector<std::string>{});
}

// Changes fields only. The caller must apply protection and register the hot keys again before the
// new values take effect.
void Settings::copyFrom(const Settings& other) {
    minimizeOnClose = other.minimizeOnClose;
    runAtLogon = other.runAtLogon;
    autoAddFavorite = other.autoAddFavorite;
    allowSecretKeyFiles = other.allowSecretKeyFiles;
    allowWeakPasswords = other.allowWeakPasswords;
    autoUnmount = other.autoUnmount;
    protectContainers = other.protectContainers;
    autoUnmountIdlePeriod = other.autoUnmountIdlePeriod;
    language = other.language;
    scanFlashDrive = other.scanFlashDrive;
    checkForUpdates = other.checkForUpdates;
    expertMode = other.expertMode;
    updateAddress = other.updateAddress;
    favorites = other.favorites;
    startups = other.startups;
    for (const auto& source : other.hotKeys) {
        // Matched by name, not position. The id stays untouched because it belongs to this
        // object's registration and is needed to release it.
        if (HotKeyEntry* entry = findHotKey(source.name)) {
            entry->enabled = source.enabled;
            entry->virtualKey = source.virtualKey;
            entry->flags = source.flags;
        }
    }
}

// Joins the paths with a 0x01 byte and ends with a zero: {"a", "b"} becomes 61 01 62 00, and an
// empty list is the single byte 00.
std::vector<std::uint8_t> Settings::encodePathList(const std::vector<std::string>& paths) {
    std::vector<std::uint8_t> data;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i != 0) {
            data.push_back(0x01);
        }
        data.insert(data.end(), paths[i].begin(), paths[i].end());
    }
    data.push_back(0);
    return data;
}

std::vector<std::string> Settings::decodePathList(const std::vector<std::uint8_t>& data) {
    std::vector<std::string> paths;
    // Reading stops at the first zero or, if there is none, at the end of the data, so a missing
    // terminator does no harm.
    const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
    std::string current;
    for (auto it = data.begin(); it != end; ++it) {
        if (*it == 0x01) {
            // Empty pieces are skipped: 61 01 01 62 00 gives "a" and "b".
            if (!current.empty()) {
                paths.push_back(std::move(current));
            }
            // A moved-from string has no specified content, so it is cleared before the next path
            // is collected.
            current.clear();
        } else {
            current.push_back(static_cast<char>(*it));
        }
    }
    // The last path has no separator after it and is added here.
    if (!current.empty()) {
        paths.push_back(std::move(current));
    }
    return paths;
}

// Six bytes: the enabled mark, a zero, then key and flags with the low byte first. A disabled 'U'
// with Shift and Alt gives 00 00 55 00 05 00.
std::vector<std::uint8_t> Settings::encodeHotKey(const HotKeyEntry& entry) {
    return {
        static_cast<std::uint8_t>(entry.enabled ? 1 : 0),   0,
        static_cast<std::uint8_t>(entry.virtualKey & 0xff), static_cast<std::uint8_t>(entry.virtualKey >> 8),
        static_cast<std::uint8_t>(entry.flags & 0xff),      static_cast<std::uint8_t>(entry.flags >> 8)};
}

bool Settings::decodeHotKey(const std::vector<std::uint8_t>& data, HotKeyEntry& entry) {
    // The size is checked before anything is assigned, so a rejected value cannot leave the entry
    // half changed.
    if (data.size() != 6) {
        return false;
    }
    // Any nonzero mark counts as enabled, and the second byte is ignored. Bytes 01 00 47 00 05 00
    // give an enabled key 0x47, 'G', with flags 5.
    entry.enabled = data[0] != 0;
    entry.virtualKey = static_cast<std::uint16_t>(data[2] | (data[3] << 8));
    entry.flags = static_cast<std::uint16_t>(data[4] | (data[5] << 8));
    return true;
}

} // namespace vx::gui
