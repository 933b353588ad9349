/*
 * Checks which folder runtimeDir() picks and that it is private to the user, and that the last
 * error belongs to one thread. The folder tests steer it through environment variables, which are
 * shared by the whole process and must be put back afterwards. Their scratch folders carry the
 * process id, so parallel runs stay apart. runtimeDir() is asked again after each change and must
 * judge the folders as they are then.
 */
#include "platform/system/LastError.h"
#include "platform/system/Root.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

TEST(Root, RuntimeDirLiesBelowRootAndIsPrivate)
{
    auto tmp = std::filesystem::temp_directory_path() / ("inkvale-root-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left.
    std::filesystem::remove_all(tmp);
    setenv("INKVALE_ROOT", tmp.c_str(), 1);
    std::string dir = platform::runtimeDir();
    EXPECT_EQ(dir, (tmp / "run").string());
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    // Only the permission bits are compared; st_mode also holds the file type.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    unsetenv("INKVALE_ROOT");
    std::filesystem::remove_all(tmp);
}

// Sets the variables for the test's life and puts back what was there.
class ScopedEnv {
public:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        // The old value is copied before setenv, which may invalidate the pointer from getenv.
        // nullopt records that the variable was unset, as opposed to empty.
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // Undone in reverse, so a name set twice ends with its first value: a to b to c goes back
        // to b, then a.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(Root, ASharedRuntimeDirThatIsNotOursFallsBackToTheHome)
{
    namespace fs = std::filesystem;
    const fs::path tmp = fs::temp_directory_path() / ("inkvale-shared-" + std::to_string(getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp / "shared");
    fs::create_directories(tmp / "home");
    ScopedEnv env;
    // With this and XDG_RUNTIME_DIR unset, the choice falls to TMPDIR, and then to HOME.
    env.set("INKVALE_ROOT", nullptr);
    env.set("XDG_RUNTIME_DIR", nullptr);
    env.set("TMPDIR", (tmp / "shared").c_str());
    env.set("HOME", (tmp / "home").c_str());
    const std::string shared = (tmp / "shared" / ("inkvale-" + std::to_string(getuid()))).string();
    const std::string own = (tmp / "home" / ".cache/inkvale/run").string();

    // Free: the shared folder is made and used, quietly.
    testing::internal::CaptureStderr();
    EXPECT_EQ(platform::runtimeDir(), shared);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Taken by someone else first: here a link to a folder of theirs, and
    // where the test may hand it over, a folder of another user.
    struct Taken {
        const char* name;
        // Giving a folder to another user needs root, so that case is skipped otherwise.
        bool needsRoot;
        std::function<void()> take;
    } cases[] = {
        {"a link", false,
         [&] {
             fs::create_directories(tmp / "theirs");
             fs::create_directory_symlink(tmp / "theirs", shared);
         }},
        {"another user's folder", true,
         [&] {
             fs::create_directory(shared);
             ASSERT_EQ(chown(shared.c_str(), 4242, 4242), 0);
         }},
    };
    std::string told;
    for (const Taken& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && geteuid() != 0)
            continue;
        // Removes a link itself, not its target, so the folder "theirs" remains for the last
        // check.
        fs::remove_all(shared);
        c.take();
        testing::internal::CaptureStderr();
        EXPECT_EQ(platform::runtimeDir(), own);
        // The second call must give the same answer without repeating the message.
        EXPECT_EQ(platform::runtimeDir(), own);
        told += testing::internal::GetCapturedStderr();
        struct stat st {};
        // lstat does not follow links, so a link here would not pass as a folder.
        ASSERT_EQ(lstat(own.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // One line for the whole process, naming both folders.
    EXPECT_EQ(told, "inkvale: " + shared + " is not private to this user; using " + own + " instead\n");

    // The home folder is checked the same way.
    fs::remove_all(tmp / "home" / ".cache/inkvale/run");
    fs::create_directory_symlink(tmp / "theirs", own);
    // The shared folder is still taken from the last case, so with both places refused the result
    // is empty.
    EXPECT_EQ(platform::runtimeDir(), "");
    fs::remove_all(tmp);
}

TEST(LastError, IsPerThread)
{
    platform::setLastError(platform::ERROR_ACCESS_DENIED);
    // Starts at 1 so that the expected 0 must come from the new thread.
    uint32_t other = 1;
    std::thread([&] { other = platform::getLastError(); }).join();
    EXPECT_EQ(other, platform::ERROR_SUCCESS);
    EXPECT_EQ(platform::getLastError(), platform::ERROR_ACCESS_DENIED);
}

} // namespace
