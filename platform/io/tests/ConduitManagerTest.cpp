/*
 * Tests the provider slot that the whole process shares, first with null installed and then with a
 * recording fake. Both tests install before they fetch, since the fetched provider is the one they
 * call. The fake writes its calls down as text lines, which the second test compares at its end
 * before it puts null back.
 */
#include "platform/io/ConduitManager.h"

#include <gtest/gtest.h>

namespace {

using platform::testing::RecordingConduitManager;

constexpr uint32_t kCreator = 0x5A45564F; // "ZEVO"

TEST(ConduitManager, NothingLoadsWithoutAnInstalledProvider)
{
    platform::testing::installConduitManagerProvider(nullptr);
    auto provider = platform::conduitManagerProvider();
    EXPECT_FALSE(provider->loadLibrary(platform::PALM_INSTALLER_LIBRARY));
    std::string folder = "unchanged";
    // getPath answers 0 when it has no folder to give, and leaves the string alone; the creator
    // calls below use 0 for success.
    EXPECT_EQ(provider->getPath(1, folder), 0);
    EXPECT_EQ(folder, "unchanged");
}

TEST(ConduitManager, FakeRecordsCallsKeepsCreatorsAndFailsChosenSteps)
{
    auto fake = std::make_shared<RecordingConduitManager>();
    // Steps count from 1 in call order: the load is 1, so the function lookup is the one that
    // fails.
    fake->failingSteps = {2};
    fake->failingLines = {"HsSetAppStatus 1 0"};
    platform::testing::installConduitManagerProvider(fake);
    auto provider = platform::conduitManagerProvider();

    EXPECT_TRUE(provider->loadLibrary("instaide.dll"));
    EXPECT_FALSE(provider->hasFunction("PltGetPath")); // the second step
    std::string folder;
    EXPECT_NE(provider->getPath(1, folder), 0);
    EXPECT_EQ(folder, "C:\\Palm");

    int32_t priority = 0;
    std::string title;
    EXPECT_NE(provider->getCreatorPriority(kCreator, priority), 0); // not installed yet
    EXPECT_EQ(provider->installCreator(kCreator, 1), 0);
    EXPECT_EQ(provider->setCreatorTitle(kCreator, "Inkvale"), 0);
    EXPECT_EQ(provider->setCreatorPriority(kCreator, 2), 0);
    EXPECT_EQ(provider->getCreatorTitle(kCreator, title), 0);
    EXPECT_EQ(title, "Inkvale");
    EXPECT_EQ(provider->getCreatorPriority(kCreator, priority), 0);
    EXPECT_EQ(priority, 2);
    EXPECT_EQ(provider->setHotSyncStatus(0, 0), 0);
    EXPECT_NE(provider->setHotSyncStatus(1, 0), 0);

    // Calls that failed are listed too. The creator prints as four characters, high byte first:
    // 0x5A is Z.
    const std::vector<std::string> expected = {
        "load instaide.dll",          "find PltGetPath",           "PltGetPath 1",
        "CmGetCreatorPriority ZEVO",  "CmInstallCreator ZEVO 1",   "CmSetCreatorTitle ZEVO Inkvale",
        "CmSetCreatorPriority ZEVO 2", "CmGetCreatorTitle ZEVO",   "CmGetCreatorPriority ZEVO",
        "HsSetAppStatus 0 0",         "HsSetAppStatus 1 0",
    };
    EXPECT_EQ(fake->calls, expected);
    platform::testing::installConduitManagerProvider(nullptr);
}

} // namespace
