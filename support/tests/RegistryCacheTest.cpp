/*
 * Checks CRegistryCache, an in-memory map of string values, and the RegistryKey wrapper against a
 * registry store kept in a temporary folder. A cache has to open a key first; load then replaces
 * the map from the store and save writes it back, while set touches only the map. The fixture
 * creates the key the tests work on and reads the store directly, so a test can tell what was
 * saved from what is only held in memory. Calls on the store return something that is true on
 * failure, hence the ASSERT_FALSE around those that must succeed.
 */
#include "platform/testing/TempFolder.h"
#include "support/CRegistryCache.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ToralUtilities {
namespace {

using vx::platform::RegistryStore;
using vx::platform::RegistryValue;
using vx::testing::TempFolder;

constexpr const char* kKey = "Software\\Norvane\\Vaultex\\Cache";

class RegistryCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_shared<const RegistryStore>(m_dir / "Norvane/registry.ini");
        ASSERT_FALSE(m_store->createKey(kKey));
    }

    [[nodiscard]] std::string stored(const std::string& name) const {
        RegistryValue value;
        return m_store->getValue(kKey, name, value) ? "<none>" : value.text();
    }

    // Declared before m_store, so the store is destroyed first and its folder is removed after it.
    TempFolder m_dir;
    std::shared_ptr<const RegistryStore> m_store;
};

TEST_F(RegistryCacheTest, HoldsOnlyStringValuesWithData) {
    RegistryValue emptyString;
    emptyString.name = "NoData"; // a string value of size 0
    // Number and Big have the wrong type, NoData has no data, and the 300-character name and the
    // 1100-character text are too long to be loaded. After comes last to show that loading goes on
    // past the skipped values.
    ASSERT_FALSE(
        m_store->setValues(kKey, {RegistryValue::string("Text", "abc"), RegistryValue::number("Number", 7),
                                  emptyString, RegistryValue::string("Blank", ""),
                                  RegistryValue::binary("Big", std::vector<std::uint8_t>(5000, 1)),
                                  RegistryValue::string(std::string(300, 'n'), "too long a name"),
                                  RegistryValue::string("Long", std::string(1100, 'l')),
                                  RegistryValue::string("After", "still loaded")}));
    CRegistryCache cache;
    ASSERT_TRUE(cache.openKey(m_store, kKey, false));
    ASSERT_TRUE(cache.load());
    EXPECT_EQ(cache.values(), (std::map<std::string, std::string>{
                                  {"After", "still loaded"}, {"Blank", ""}, {"Text", "abc"}}));
    EXPECT_EQ(cache.get("Number"), std::nullopt);
    EXPECT_EQ(cache.get("text"), std::nullopt); // the cache compares names byte for byte

    cache.set("Text", "changed");
    ASSERT_TRUE(cache.save());
    RegistryValue number;
    ASSERT_FALSE(m_store->getValue(kKey, "Number", number));
    EXPECT_EQ(number.numberValue(), 7U); // untouched by save
    EXPECT_EQ(stored("Text"), "changed");
    // Values the cache left out on load must survive save, so saving may not clear the key first.
    ASSERT_FALSE(m_store->getValue(kKey, "NoData", number));
    EXPECT_TRUE(number.data.empty());
}

TEST_F(RegistryCacheTest, SetChangesTheRegistryOnlyThroughSave) {
    CRegistryCache cache;
    // Before any openKey, load and save fail.
    EXPECT_FALSE(cache.load());
    EXPECT_FALSE(cache.save());
    cache.set("Kept", "in memory");
    EXPECT_FALSE(cache.load()); // no key: the map is untouched
    EXPECT_EQ(cache.get("Kept"), "in memory");

    // The last argument decides about a missing key: false makes the open fail, true creates the
    // key.
    EXPECT_FALSE(cache.openKey(m_store, "Software\\Norvane\\Vaultex\\Missing", false));
    ASSERT_TRUE(cache.openKey(m_store, "Software\\Norvane\\Vaultex\\Startups", true));
    EXPECT_TRUE(m_store->keyExists("Software\\Norvane\\Vaultex\\Startups"));
    // Opening again moves the same cache to another key; later loads and saves go there.
    ASSERT_TRUE(cache.openKey(m_store, kKey, false));
    cache.set("New", "value");
    EXPECT_EQ(stored("New"), "<none>");
    ASSERT_TRUE(cache.load()); // discards the unsaved change
    EXPECT_EQ(cache.get("New"), std::nullopt);
    cache.set("New", "value");
    ASSERT_TRUE(cache.save());
    EXPECT_EQ(stored("New"), "value");

    CRegistryCache second;
    ASSERT_TRUE(second.openKey(m_store, kKey, false));
    ASSERT_TRUE(second.load());
    EXPECT_EQ(second.get("New"), "value");
    // Deleted through the store while the second cache still has the key open, so its save has to
    // report failure.
    ASSERT_FALSE(m_store->deleteKey(kKey));
    EXPECT_FALSE(second.save()); // the key went away under the cache
    second.closeKey();
    EXPECT_FALSE(second.load());
}

TEST_F(RegistryCacheTest, KeyWrapperEnumeratesWithTypes) {
    RegistryKey key;
    ASSERT_TRUE(key.open(m_store, kKey, false));
    ASSERT_TRUE(key.setString("s", "text"));
    ASSERT_TRUE(key.setNumber("n", 42));
    ASSERT_TRUE(key.setBinary("b", {1, 2, 3}));
    std::vector<std::string> seen;
    EXPECT_EQ(key.enumerateValues(
                  [&](std::uint32_t type, const std::string& name, const std::uint8_t*, std::uint32_t size) {
                      seen.push_back(name + ":" + std::to_string(type) + ":" + std::to_string(size));
                  }),
              3U);
    // Each entry is name, type and size, in the order the values were set. The size of "text" is 5
    // because the ending zero is counted, and the number takes 4 bytes.
    EXPECT_EQ(seen, (std::vector<std::string>{"s:1:5", "n:4:4", "b:3:3"}));
    // The wrapper finds "s" under "S", unlike the cache's own map.
    EXPECT_EQ(key.getString("S"), "text");
    EXPECT_EQ(key.getNumber("n"), 42U);
    // Asking for a value as another type gives nothing rather than a conversion.
    EXPECT_EQ(key.getString("n"), std::nullopt);
    EXPECT_EQ(key.getBinary("b"), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_TRUE(key.deleteValue("b"));
    EXPECT_EQ(key.getBinary("b"), std::nullopt);
}

TEST(RegistryCacheRoots, CurrentUserFollowsXdgConfigHome) {
    TempFolder dir;
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string saved = old == nullptr ? "" : old;
    ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    {
        CRegistryCache cache;
        ASSERT_TRUE(cache.openKey(kCurrentUser, kKey, true));
        cache.set("Where", "profile");
        ASSERT_TRUE(cache.save());
    }
    EXPECT_TRUE(std::filesystem::exists(dir / "Norvane/registry.ini"));
    // A variable that was unset before is removed again, not left as an empty string.
    old == nullptr ? ::unsetenv("XDG_CONFIG_HOME") : ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
}

} // namespace
} // namespace ToralUtilities
