// The fixed system version, a test's own, and the pair comparison callers
// make with it.
#include "platform/system/SystemVersion.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemVersion, FixedUnlessSetAndComparedAsAPair)
{
    platform::SystemVersion v = platform::systemVersion();
    EXPECT_EQ(v.major, 5u);
    EXPECT_EQ(v.minor, 1u);
    EXPECT_EQ(v.build, 2600u);

    // Replaces the version for the whole process until it is reset below.
    platform::testing::setSystemVersion({10, 0, 19045});
    v = platform::systemVersion();
    EXPECT_EQ(v.major, 10u);
    EXPECT_EQ(v.minor, 0u);
    EXPECT_EQ(v.build, 19045u);
    platform::testing::resetSystemVersion();
    EXPECT_EQ(platform::systemVersion().major, 5u);

    // The major number decides first: 6.0 passes against 5.1 despite its lower minor, and 4.90
    // fails despite its higher one. The minor counts only when the majors are equal.
    const struct {
        uint32_t major, minor;
        bool atLeast51;
    } cases[] = {{5, 1, true}, {5, 2, true}, {6, 0, true}, {10, 0, true}, {5, 0, false}, {4, 90, false}};
    for (const auto& c : cases)
        EXPECT_EQ((platform::SystemVersion{c.major, c.minor, 0}.atLeast(5, 1)), c.atLeast51) << c.major << "." << c.minor;
}

} // namespace
