// The desktop configuration key: made with its defaults, values already
// there kept.
#include "support/DesktopFixture.h"

#include "desktop/DesktopConfigKey.h"

namespace desktoptest {
namespace {

using namespace desktop;

// Opens the key through a handle of the test's own, so that the checks read what is stored and not
// what CKX7Registry reports. A failed open is recorded as a test failure and the unopened key is
// returned.
platform::RegistryKey openConfig()
{
    platform::RegistryKey key;
    EXPECT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(DESKTOP_CONFIG_KEY, key), 0);
    return key;
}

class DesktopConfigKeyTest : public DesktopTest {};

TEST_F(DesktopConfigKeyTest, CreatedWithItsDefaults)
{
    CKX7Registry config;
    EXPECT_TRUE(config.IsUsable());
    auto key = openConfig();
    // Present but empty, unlike "Model" below, which has no value at all until SetModel writes
    // one.
    EXPECT_EQ(key.queryString("Contents Directory"), "");
    for (const char* name : {"cx", "cy", "x", "y"})
        EXPECT_EQ(key.queryDword(name), 0u) << name;
    EXPECT_EQ(key.queryDword("Card Size"), 2u);
    EXPECT_FALSE(key.queryString("Model"));

    config.SetContentsDirectory("/home/u/Documents/My QUILLOX Files");
    config.SetModel("Pendra 2");
    // The handle opened before the writes sees them, as it refers to the key and is no copy.
    EXPECT_EQ(key.queryString("Contents Directory"), "/home/u/Documents/My QUILLOX Files");
    EXPECT_EQ(key.queryString("Model"), "Pendra 2");
}

TEST_F(DesktopConfigKeyTest, ValuesThereAreKept)
{
    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(DESKTOP_CONFIG_KEY, key), 0);
    key.setString("Contents Directory", "/store");
    key.setDword("cx", 640);
    key.setDword("Card Size", 8);
    CKX7Registry config;
    EXPECT_EQ(key.queryString("Contents Directory"), "/store");
    // "cx" alone decides whether defaults are written.
    EXPECT_EQ(key.queryDword("cx"), 640u);
    // "cx" could be read, so the others are not written.
    EXPECT_FALSE(key.queryDword("cy"));
    EXPECT_EQ(key.queryDword("Card Size"), 8u);

    // A "cx" of another type counts as unreadable.
    key.setString("cx", "wide");
    CKX7Registry again;
    // The text is replaced by the number 0, and "y", absent until now, is written along with it.
    EXPECT_EQ(key.queryDword("cx"), 0u);
    EXPECT_EQ(key.queryDword("y"), 0u);
}

} // namespace
} // namespace desktoptest
