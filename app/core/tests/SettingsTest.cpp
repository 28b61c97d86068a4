/*
 * Tests how Settings loads, changes and saves its values, using a registry.ini file in a temporary
 * folder, and how the entry file that starts the program at logon is written. A typical test
 * stores values or changes fields, runs load or save, and then looks at the result through another
 * Settings or the store itself. FakeProtector and FakeRegistrar record what Settings tells them,
 * so no real file protection or system hot key is involved. The SettingsFormat tests call the
 * encoders and decoders directly with bytes.
 */
#include "app/core/Settings.h"

#include "app/core/AutostartEntry.h"
#include "platform/registry/RegistryStore.h"
#include "platform/testing/Files.h"
#include "platform/testing/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>

namespace vx::gui {
namespace {

using platform::RegistryStore;
using platform::RegistryValue;
using vx::testing::readText;
using vx::testing::TempFolder;
using vx::testing::writeText;

// Keeps the latest list and not a sum, because each call hands over the full set; an empty list
// therefore means that nothing is protected.
struct FakeProtector : IContainerProtector {
    void protect(const std::vector<std::string>& paths) override {
        current = paths;
        ++calls;
    }
    std::vector<std::string> current;
    int calls = 0;
};

// Hands out a new id for each grab and keeps the grabs that are still held, so the size of
// registered shows a forgotten release. A result of 0 means refused.
struct FakeRegistrar : IHotKeyRegistrar {
    std::uint32_t registerHotKey(const std::string& name, std::uint16_t virtualKey,
                                 std::uint16_t flags) override {
        if (refuse) {
            return 0;
        }
        registered[++next] = {name, virtualKey, flags};
        return next;
    }
    void unregisterHotKey(std::uint32_t id) override { registered.erase(id); }

    struct Grab {
        std::string name;
        std::uint16_t key;
        std::uint16_t flags;
    };
    std::map<std::uint32_t, Grab> registered;
    std::uint32_t next = 100;
    bool refuse = false;
};

class SettingsTest : public ::testing::Test {
protected:
    // Makes a new store object on the same file at each call, so a test can reread what another
    // store has written.
    std::shared_ptr<RegistryStore> store() { return std::make_shared<RegistryStore>(m_dir / "registry.ini"); }
    [[nodiscard]] std::string registryPath() const { return m_dir / "registry.ini"; }
    static std::string general() { return std::string(Settings::kApplicationKey) + "\\General"; }

    TempFolder m_dir;
};

TEST_F(SettingsTest, FreshProfileGivesTheDefaults) {
    Settings settings(store());
    // No registry.ini exists yet. That is not an error: load succeeds, problem stays empty and the
    // defaults remain.
    ASSERT_TRUE(settings.load());
    EXPECT_TRUE(settings.minimizeOnClose);
    EXPECT_FALSE(settings.runAtLogon);
    EXPECT_FALSE(settings.autoAddFavorite);
    EXPECT_FALSE(settings.allowSecretKeyFiles);
    EXPECT_FALSE(settings.allowWeakPasswords);
    EXPECT_FALSE(settings.autoUnmount);
    EXPECT_TRUE(settings.protectContainers);
    EXPECT_EQ(settings.autoUnmountIdlePeriod, 15);
    EXPECT_EQ(settings.language, "English");
    EXPECT_TRUE(settings.scanFlashDrive);
    EXPECT_FALSE(settings.checkForUpdates);
    EXPECT_TRUE(settings.expertMode);
    EXPECT_TRUE(settings.favorites.empty());
    EXPECT_TRUE(settings.startups.empty());
    ASSERT_EQ(settings.hotKeys.size(), 2U);
    const HotKeyEntry* all = settings.findHotKey("HK_UnmountAll");
    const HotKeyEntry* forcibly = settings.findHotKey("HK_UnmountAllForcibly");
    ASSERT_NE(all, nullptr);
    ASSERT_NE(forcibly, nullptr);
    EXPECT_FALSE(all->enabled);
    EXPECT_EQ(all->virtualKey, 'U');
    EXPECT_EQ(all->flags, kHotKeyShift | kHotKeyAlt);
    EXPECT_FALSE(forcibly->enabled);
    EXPECT_EQ(forcibly->virtualKey, 'G');
    EXPECT_EQ(forcibly->flags, 5);
    EXPECT_FALSE(settings.problem().has_value());
}

TEST_F(SettingsTest, ReadsStoredValuesAndOnlyOneMeansOn) {
    auto s = store();
    // The store's calls return an error value, so false here means success.
    ASSERT_FALSE(s->createKey(general()));
    // MinimizeOnClose is on by default, so its turning off shows that 2 does not count as on.
    // 0xFFFFFFFF is read as a signed 32-bit number and gives -1.
    ASSERT_FALSE(s->setValues(general(), {RegistryValue::number("MinimizeOnClose", 2),
                                          RegistryValue::number("AutoUnmount", 1),
                                          RegistryValue::number("ExpertMode", 0),
                                          RegistryValue::string("ScanFlashDrive", "1"), // wrong type: default
                                          RegistryValue::number("AutoUnmountIdlePeriod", 0xFFFFFFFF),
                                          RegistryValue::string("Language", "Deutsch"),
                                          RegistryValue::binary("Favorites", {'/', 'a', 1, '/', 'b', 0})}));
    const std::string hotKeys = std::string(Settings::kApplicationKey) + "\\HotKeys";
    ASSERT_FALSE(s->createKey(hotKeys));
    // Six bytes form three 16-bit numbers, low byte first: enabled 1, key K, flags 6, which is
    // Control with Alt.
    ASSERT_FALSE(s->setValue(hotKeys, RegistryValue::binary("HK_UnmountAllForcibly", {1, 0, 'K', 0, 6, 0})));
    ASSERT_FALSE(s->setValue(hotKeys, RegistryValue::binary("HK_UnmountAll", {1, 0, 'K'}))); // short: ignored

    Settings settings(s);
    ASSERT_TRUE(settings.load());
    EXPECT_FALSE(settings.minimizeOnClose);
    EXPECT_TRUE(settings.autoUnmount);
    EXPECT_FALSE(settings.expertMode);
    EXPECT_TRUE(settings.scanFlashDrive);
    EXPECT_EQ(settings.autoUnmountIdlePeriod, -1);
    EXPECT_EQ(settings.language, "Deutsch");
    EXPECT_EQ(settings.favorites, (std::vector<std::string>{"/a", "/b"}));
    const HotKeyEntry* forcibly = settings.findHotKey(kHotKeyUnmountAllForcibly);
    EXPECT_TRUE(forcibly->enabled);
    EXPECT_EQ(forcibly->virtualKey, 'K');
    EXPECT_EQ(forcibly->flags, kHotKeyControl | kHotKeyAlt);
    const HotKeyEntry* all = settings.findHotKey(kHotKeyUnmountAll);
    EXPECT_FALSE(all->enabled);
    EXPECT_EQ(all->virtualKey, 'U');
}

TEST(SettingsFormat, PathLists) {
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::uint8_t> stored;
    };
    // Byte 1 separates the paths and a single 0 ends the list, so an empty list is still one byte
    // long. The letter é stays as its two UTF-8 bytes.
    const Case cases[] = {
        {{}, {0}},
        {{"/c/a.vxc"}, {'/', 'c', '/', 'a', '.', 'v', 'x', 'c', 0}},
        {{"/a", "/b"}, {'/', 'a', 1, '/', 'b', 0}},
        {{"/a b", "/é", "/c"}, {'/', 'a', ' ', 'b', 1, '/', 0xC3, 0xA9, 1, '/', 'c', 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Settings::encodePathList(c.paths), c.stored);
        EXPECT_EQ(Settings::decodePathList(c.stored), c.paths);
    }
    // Read leniently: no final zero, empty pieces and bytes after the zero are dropped.
    EXPECT_EQ(Settings::decodePathList({'/', 'a'}), (std::vector<std::string>{"/a"}));
    EXPECT_EQ(Settings::decodePathList({1, '/', 'a', 1, 1, '/', 'b', 1, 0, '/', 'x'}),
              (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(Settings::decodePathList({}).empty());
}

TEST(SettingsFormat, HotKeyValues) {
    HotKeyEntry entry;
    entry.enabled = true;
    entry.virtualKey = 0x0155;
    // Flags are bits added together: Shift with Alt is 5 and the extended bit adds 8, which gives
    // 13. The key 0x0155 needs both its bytes and is stored as 0x55, 0x01.
    entry.flags = kHotKeyShift | kHotKeyAlt | kHotKeyExtended;
    EXPECT_EQ(Settings::encodeHotKey(entry), (std::vector<std::uint8_t>{1, 0, 0x55, 0x01, 13, 0}));
    entry.enabled = false;
    entry.virtualKey = 'G';
    entry.flags = 5;
    EXPECT_EQ(Settings::encodeHotKey(entry), (std::vector<std::uint8_t>{0, 0, 'G', 0, 5, 0}));

    HotKeyEntry read;
    ASSERT_TRUE(Settings::decodeHotKey({1, 0, 0x55, 0x01, 13, 0}, read));
    EXPECT_TRUE(read.enabled);
    EXPECT_EQ(read.virtualKey, 0x0155);
    EXPECT_EQ(read.flags, 13);
    // One byte is missing. The value is refused and the entry keeps the key from the previous
    // read, so a default already in the entry survives a bad value.
    EXPECT_FALSE(Settings::decodeHotKey({1, 0, 'X', 0, 5}, read));
    EXPECT_EQ(read.virtualKey, 0x0155);
}

TEST_F(SettingsTest, SaveWritesEveryValueInItsStoredFormAndKeepsOthers) {
    auto s = store();
    ASSERT_FALSE(s->createKey(general()));
    // Settings has no field for this value. save has to leave it in place and may not replace the
    // whole key by its own values.
    ASSERT_FALSE(s->setValue(general(), RegistryValue::string("FromANewerVaultex", "kept")));

    Settings settings(s);
    ASSERT_TRUE(settings.load());
    settings.favorites = {"/home/u/a.vxc", "/home/u/b.vxc"};
    settings.autoUnmountIdlePeriod = 7;
    settings.findHotKey(kHotKeyUnmountAll)->enabled = true;
    ASSERT_TRUE(settings.save());

    std::vector<RegistryValue> values;
    ASSERT_FALSE(s->values(general(), values));
    std::map<std::string, RegistryValue> byName;
    for (auto& v : values) {
        byName[v.name] = v;
    }
    const std::map<std::string, std::uint32_t> numbers{
        {"MinimizeOnClose", 1},       {"AutoAddFavorite", 0},
        {"AllowSecretKeyFiles", 0},   {"AllowWeakPasswords", 0},
        {"AutoUnmount", 0},           {"ProtectContainers", 1},
        {"AutoUnmountIdlePeriod", 7}, {"ScanFlashDrive", 1},
        {"CheckForUpdates", 0},       {"ExpertMode", 1}};
    for (const auto& [name, number] : numbers) {
        ASSERT_TRUE(byName.count(name)) << name;
        // The type matters as much as the number: a switch stored as a string is ignored on
        // loading and falls back to its default.
        EXPECT_EQ(byName[name].type, platform::RegistryType::Number) << name;
        EXPECT_EQ(byName[name].numberValue(), number) << name;
    }
    EXPECT_EQ(byName["Language"].text(), "English");
    // The final zero is added as a character, since inside a string literal it would end the text
    // and be lost.
    const std::string joined = std::string("/home/u/a.vxc") + '\x01' + "/home/u/b.vxc" + '\0';
    EXPECT_EQ(byName["Favorites"].data, std::vector<std::uint8_t>(joined.begin(), joined.end()));
    EXPECT_EQ(byName["Startups"].data, std::vector<std::uint8_t>{0});
    EXPECT_EQ(byName["FromANewerVaultex"].text(), "kept");

    RegistryValue hotKey;
    ASSERT_FALSE(s->getValue(std::string(Settings::kApplicationKey) + "\\HotKeys", "HK_UnmountAll", hotKey));
    EXPECT_EQ(hotKey.data, (std::vector<std::uint8_t>{1, 0, 'U', 0, 5, 0}));

    Settings again(s);
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.favorites, settings.favorites);
    EXPECT_EQ(again.autoUnmountIdlePeriod, 7);
    EXPECT_TRUE(again.findHotKey(kHotKeyUnmountAll)->enabled);
}

TEST_F(SettingsTest, UnreadableFileIsReportedAndNeverOverwritten) {
    // A line this version cannot read, as a newer Vaultex might write it.
    const std::string text = "[Software\\Norvane\\Vaultex\\General]\n"
                             "MinimizeOnClose=number:0\n"
                             "Window=rectangle:10,10,600,400\n";
    writeText(registryPath(), text);

    Settings settings(store());
    EXPECT_FALSE(settings.load());
    ASSERT_TRUE(settings.problem().has_value());
    EXPECT_TRUE(settings.problem()->damaged);
    EXPECT_EQ(settings.problem()->path, registryPath());
    EXPECT_NE(settings.problem()->detail.find("line 3"), std::string::npos) << settings.problem()->detail;
    // The stored MinimizeOnClose=number:0 would turn this off, so the default shows that nothing
    // is taken from a file that can't be read in full.
    EXPECT_TRUE(settings.minimizeOnClose); // defaults stay

    settings.favorites = {"/x.vxc"};
    // After a failed load both ways of writing must refuse, even with changed fields, or the line
    // that was not understood would be lost.
    EXPECT_FALSE(settings.save());
    EXPECT_FALSE(settings.flushCache());
    EXPECT_EQ(readText(registryPath()), text);
}

TEST_F(SettingsTest, ListsRefuseExactDuplicatesAndProtectionFollows) {
    FakeProtector protector;
    Settings settings(store());
    settings.setProtector(&protector);
    ASSERT_TRUE(settings.load());
    EXPECT_TRUE(protector.current.empty());

    EXPECT_TRUE(settings.addFavorite("/data/a.vxc"));
    EXPECT_FALSE(settings.addFavorite("/data/a.vxc"));
    EXPECT_TRUE(settings.addFavorite("/data/A.vxc")); // Linux paths differ by case
    EXPECT_TRUE(settings.addStartup("/data/a.vxc"));
    EXPECT_FALSE(settings.addStartup("/data/a.vxc"));
    EXPECT_TRUE(settings.addStartup("/data/s.vxc"));
    EXPECT_FALSE(settings.addFavorite(""));
    EXPECT_TRUE(settings.isFavorite("/data/A.vxc"));
    EXPECT_FALSE(settings.isFavorite("/data/s.vxc"));
    EXPECT_EQ(settings.favorites.size(), 2U);
    EXPECT_EQ(settings.startups.size(), 2U);
    // The protector gets the union, favourites first, with /data/a.vxc once although both lists
    // hold it. This happens as paths are added, before any save.
    EXPECT_EQ(protector.current, (std::vector<std::string>{"/data/a.vxc", "/data/A.vxc", "/data/s.vxc"}));

    // With the option off, save hands over an empty list, which ends the protection.
    settings.protectContainers = false;
    ASSERT_TRUE(settings.save());
    EXPECT_TRUE(protector.current.empty());
}

TEST_F(SettingsTest, CopyFromTakesOptionsButNotRegistrations) {
    Settings working;
    working.autoUnmount = true;
    working.autoUnmountIdlePeriod = 3;
    working.startups = {"/s.vxc"};
    working.findHotKey(kHotKeyUnmountAllForcibly)->enabled = true;
    // The atom belongs to the object that registered the key. Copied along, it would make settings
    // claim a registration it never made.
    working.findHotKey(kHotKeyUnmountAllForcibly)->atom = 99;

    Settings settings(store());
    int ran = 0;
    // working has no action for this key, so copying its whole entry would wipe out the one set
    // here.
    settings.findHotKey(kHotKeyUnmountAllForcibly)->action = [&] { ++ran; };
    settings.copyFrom(working);
    EXPECT_TRUE(settings.autoUnmount);
    EXPECT_EQ(settings.autoUnmountIdlePeriod, 3);
    EXPECT_EQ(settings.startups, working.startups);
    EXPECT_TRUE(settings.findHotKey(kHotKeyUnmountAllForcibly)->enabled);
    EXPECT_EQ(settings.findHotKey(kHotKeyUnmountAllForcibly)->atom, 0U);
    ASSERT_TRUE(settings.findHotKey(kHotKeyUnmountAllForcibly)->action);
}

TEST_F(SettingsTest, HotKeysRegisterWhenEnabledAndRunTheirAction) {
    Settings settings(store());
    FakeRegistrar registrar;
    int unmountAll = 0;
    int forcibly = 0;
    settings.findHotKey(kHotKeyUnmountAll)->action = [&] { ++unmountAll; };
    settings.findHotKey(kHotKeyUnmountAllForcibly)->action = [&] { ++forcibly; };
    settings.findHotKey(kHotKeyUnmountAllForcibly)->enabled = true;
    settings.findHotKey(kHotKeyUnmountAllForcibly)->flags = kHotKeyShift | kHotKeyExtended;

    settings.registerHotKeys(registrar);
    ASSERT_EQ(registrar.registered.size(), 1U);
    // Copies the pair instead of referring to it, so id can still be used below after the map
    // entry has been erased.
    const auto [id, grab] = *registrar.registered.begin();
    EXPECT_EQ(grab.name, kHotKeyUnmountAllForcibly);
    EXPECT_EQ(grab.key, 'G');
    EXPECT_EQ(grab.flags, kHotKeyShift); // no extended bit
    settings.onHotKey(id);
    // A hot key that is not registered has atom 0, so 0 must match nothing, or this would run the
    // action of the disabled one.
    settings.onHotKey(0);
    settings.onHotKey(id + 1);
    EXPECT_EQ(forcibly, 1);
    EXPECT_EQ(unmountAll, 0);

    settings.registerHotKeys(registrar); // again: the old grab is released first
    EXPECT_EQ(registrar.registered.size(), 1U);
    settings.unregisterHotKeys(registrar);
    EXPECT_TRUE(registrar.registered.empty());
    settings.onHotKey(id);
    EXPECT_EQ(forcibly, 1);

    registrar.refuse = true; // another program holds the key: nothing registered, no error
    settings.registerHotKeys(registrar);
    EXPECT_EQ(settings.findHotKey(kHotKeyUnmountAllForcibly)->atom, 0U);
}

TEST_F(SettingsTest, RunAtLogonIsTheAutostartEntry) {
    AutostartEntry entry(m_dir / "autostart/Vaultex.desktop");
    Settings settings(store());
    // Has to come before load, which sets runAtLogon from whether the entry file exists.
    settings.setLogonEntry(&entry);
    settings.setProgramPath("/opt/my apps/vaultex");
    ASSERT_TRUE(settings.load());
    EXPECT_FALSE(settings.runAtLogon);

    settings.runAtLogon = true;
    ASSERT_TRUE(settings.save());
    const std::string text = readText(entry.path());
    // The line breaks around the searched text make it match a whole line, and the quotes keep the
    // space in the path within one argument.
    EXPECT_NE(text.find("\nExec=\"/opt/my apps/vaultex\" -minimize\n"), std::string::npos) << text;

    Settings reread(store());
    reread.setLogonEntry(&entry);
    ASSERT_TRUE(reread.load());
    EXPECT_TRUE(reread.runAtLogon);
    reread.runAtLogon = false;
    ASSERT_TRUE(reread.save());
    EXPECT_FALSE(std::filesystem::exists(entry.path()));

    // Another tool may turn the entry off with Hidden=true instead of deleting it.
    ASSERT_TRUE(entry.write("/usr/bin/vaultex"));
    EXPECT_TRUE(entry.exists());
    std::ofstream(entry.path(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(entry.exists());
}

TEST(AutostartEntryText, QuotesThePathAndRefusesLineBreaks) {
    struct Case {
        const char* program;
        const char* exec;
    };
    // Escaping happens twice. Quoting puts a backslash before a dollar sign, backtick, double
    // quote or backslash, and the file format then doubles each backslash. So a dollar sign ends
    // up behind two backslashes, and one backslash in the path becomes four. A percent sign is
    // doubled because a single one starts a field code.
    const Case cases[] = {
        {"/usr/bin/vaultex", "Exec=\"/usr/bin/vaultex\" -minimize\n"},
        {"/o/$HOME/`x`/a\"b", "Exec=\"/o/\\\\$HOME/\\\\`x\\\\`/a\\\\\"b\" -minimize\n"},
        {"/o/100%/v\\x", "Exec=\"/o/100%%/v\\\\\\\\x\" -minimize\n"},
    };
    for (const auto& c : cases) {
        const std::string text = AutostartEntry::entryText(c.program);
        EXPECT_NE(text.find(c.exec), std::string::npos) << text;
    }
    // A line break in the path would start a new line in the entry, here a second Exec, so no text
    // at all is returned. An empty path gets the same answer.
    EXPECT_TRUE(AutostartEntry::entryText("/tmp/x\nExec=/bin/evil").empty());
    EXPECT_TRUE(AutostartEntry::entryText("").empty());
}

TEST_F(SettingsTest, MountSettingsCacheSurvivesASave) {
    Settings settings(store());
    ASSERT_TRUE(settings.load());
    // The cache has its own way to disk: flushCache writes it without a full save, and a new store
    // on the same file finds it.
    settings.cache().set("/data/a.vxc_drive_letter", "K");
    ASSERT_TRUE(settings.flushCache());

    Settings again(store());
    ASSERT_TRUE(again.load());
    EXPECT_EQ(again.cache().get("/data/a.vxc_drive_letter"), std::optional<std::string>("K"));
}

} // namespace
} // namespace vx::gui
