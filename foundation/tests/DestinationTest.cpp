// The desktop manager is found by its configuration key.
#include "foundation/palm/Destination.h"

#include "platform/system/Registry.h"
#include "support/StringSupport.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

using namespace foundation;
using foundationtest::TestRoot;
using stringtest::text;

// Checks that the desktop manager counts as present once its Config key exists under the current
// user, and not when just the parent key does. The name and platform id are filled in either way,
// so callers have to go by the return value.
TEST(Destination, QuilloxDesktopByItsConfigurationKey)
{
    TestRoot root;
    const platform::RegistryKey user(platform::RegistryHive::CurrentUser);
    Destination d;
    EXPECT_FALSE(detectQuilloxDesktop(d));
    EXPECT_EQ(text(d.displayName), "QUILLOX"); // filled whatever the answer
    EXPECT_EQ(d.platformId, PLATFORM_QUILLOX);

    platform::RegistryKey key;
    ASSERT_EQ(user.createKey("Software\\Corvane\\QUILLOX Desktop\\1.0", key), 0);
    EXPECT_FALSE(detectQuilloxDesktop(d)); // the parent alone is not enough
    ASSERT_EQ(user.createKey("Software\\Corvane\\QUILLOX Desktop\\1.0\\Config", key), 0);
    // A new object shows that the fields come from this call.
    Destination found;
    EXPECT_TRUE(detectQuilloxDesktop(found));
    EXPECT_EQ(found.platformId, 6);
    EXPECT_EQ(text(found.displayName), "QUILLOX");
}
