/*
 * Checks that runtimeDir creates an owner-only directory under the root named by the environment,
 * and that an error code set in one thread is not seen in another.
 */
#include "platform/LastError.h"
#include "platform/Root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

namespace {

TEST(Root, RuntimeDirLiesBelowRootAndIsPrivate)
{
    auto tmp = std::filesystem::temp_directory_path() / ("inkvale-root-" + std::to_string(getpid()));
    std::filesystem::remove_all(tmp);
    setenv("INKVALE_ROOT", tmp.c_str(), 1);
    std::string dir = platform::runtimeDir();
    EXPECT_EQ(dir, (tmp / "run").string());
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("INKVALE_ROOT");
    std::filesystem::remove_all(tmp);
}

TEST(LastError, IsPerThread)
{
    platform::setLastError(platform::ERROR_ACCESS_DENIED);
    // Starts at 1 so that ERROR_SUCCESS can only come from the new thread.
    uint32_t other = 1;
    std::thread([&] { other = platform::getLastError(); }).join();
    EXPECT_EQ(other, platform::ERROR_SUCCESS);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_ACCESS_DENIED);
}

} // namespace
