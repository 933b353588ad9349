/*
 * Gives each desktop test its own surroundings and supplies builders for title data. The
 * constructor remembers the working directory, makes the documents folder, enters it in the
 * registry and only then installs the responder; the destructor takes the responder away and goes
 * back to the old directory. The free functions make records, write them through the records' own
 * Write and read files back as bytes. The pump lets a test wait on its own thread for work that
 * ends in a message.
 */
#include "DesktopFixture.h"

#include "platform/DialogTesting.h"
#include "platform/Message.h"
#include "platform/system/Files.h"
#include "platform/system/Registry.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace desktoptest {

DesktopTest::DesktopTest()
{
    oldDirectory_ = platform::currentDirectory();
    std::filesystem::create_directories(root_ / "Documents");
    platform::RegistryKey key;
    // EXPECT rather than ASSERT, since a fatal assertion returns from its function and gtest does
    // not allow that in a constructor.
    EXPECT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser)
                  .createKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", key),
        0);
    key.setString("Personal", root_ / "Documents");
    platform::testing::installResponder([](const platform::testing::RecordedDialog&) {
        return platform::testing::ScriptedAnswer{};
    });
}

DesktopTest::~DesktopTest()
{
    platform::testing::removeResponder();
    // Runs before root_ is destroyed, as members go after the destructor's body, so the process
    // has left the private root by then.
    if (oldDirectory_)
        platform::setCurrentDirectory(*oldDirectory_);
}

std::vector<Shown> DesktopTest::shown() const
{
    std::vector<Shown> out;
    for (const auto& d : platform::testing::recordedDialogs())
        if (d.kind == platform::testing::RecordedDialog::MessageBox)
            out.push_back({d.caption, d.text});
    return out;
}

void DesktopTest::clearShown()
{
    // Installing the responder again clears what it recorded.
    platform::testing::installResponder([](const platform::testing::RecordedDialog&) {
        return platform::testing::ScriptedAnswer{};
    });
}

std::vector<std::string> DesktopTest::filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that is missing or cannot be read gives an empty list instead
    // of an exception.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<uint8_t> pattern(size_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 31 + seed);
    return v;
}

desktop::CQvb makeRecord(uint16_t type, const std::string& name, const std::string& fileName,
    const std::string& title, std::vector<uint8_t> content)
{
    desktop::CQvb r;
    r.SetType(type);
    EXPECT_EQ(r.SetName(name), 0);
    EXPECT_EQ(r.SetFileName(fileName), 0);
    EXPECT_EQ(r.SetTitle(title), 0);
    r.SetContent(std::move(content));
    return r;
}

bool writeRecords(const std::string& path, std::vector<desktop::CQvb*> records)
{
    platform::File f;
    if (!f.open(platform::PathArg::native(path), platform::FILE_FLAG_WRITE | platform::FILE_FLAG_CREATE_ALWAYS))
        return false;
    // Stops at the first record that fails, which leaves the earlier ones in the file.
    for (auto* r : records)
        if (r->Write(&f) != desktop::QVB_OK)
            return false;
    return true;
}

std::string fileBytes(const std::string& path)
{
    std::string s = platformtest::readText(path);
    return s == "<missing>" ? std::string() : s;
}

bool pumpMessagesUntil(const std::function<bool()>& done, int seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // The condition is tested before the deadline, so one that already holds succeeds even with 0
    // seconds. The handlers run on the calling thread, and the short sleep leaves time to the
    // threads that post to it.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::MSG msg;
        while (platform::peekMessage(&msg, nullptr, 0, 0, platform::PM_REMOVE))
            platform::dispatchMessage(&msg);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace desktoptest
