/*
 * Picks the host a caller gets and, for the real one, launches a player program in place of a
 * control. createMediaControlHost looks at one process-wide slot under its lock: a log stored
 * there yields a fake that records calls, an empty slot the host that starts programs. Both hosts
 * need a successful createControl first, and keep its outcome in a flag that setProperty tests.
 * The choice is fixed per host, so installing or removing the fake leaves existing hosts as they
 * are.
 */
#include "platform/media/MediaHost.h"

#include "platform/media/MediaTesting.h"
#include "platform/system/CaseFold.h"
#include "platform/system/Registry.h"
#include "platform/system/ShellOpen.h"

#include <mutex>
#include <optional>
#include <string>

namespace platform {

namespace {

class OutsidePlayerHost final : public MediaControlHost {
public:
    bool createControl(std::string_view programId, bool) override
    {
        // Program ids are names of the registry: case is ignored.
        player_ = equalsNoCaseAnsi(programId, AUDIO_VIDEO_PLAYER_ID);
        return player_;
    }

    bool setProperty(std::string_view name, std::string_view value) override
    {
        // An empty value is refused before the registry is read, so no program is started without
        // a target.
        if (!player_ || !equalsNoCaseAnsi(name, "URL") || value.empty())
            return false;
        const std::string target(value);
        RegistryKey key;
        std::optional<std::string> command;
        // A key that does not open leaves command unset, which, like an empty command, leads to
        // shellOpen. A command that fails to start is not retried there.
        if (RegistryKey(RegistryHive::CurrentUser).openKey(MEDIA_PLAYER_KEY, key) == 0)
            command = key.queryString(MEDIA_PLAYER_VALUE);
        if (command && !command->empty())
            return startCommandWithPath(*command, target);
        return shellOpen(target);
    }

private:
    bool player_ = false;
};

struct FakeHosts {
    std::mutex lock;
    std::shared_ptr<testing::MediaHostLog> log;
};

FakeHosts& fakeHosts()
{
    static FakeHosts hosts;
    return hosts;
}

class FakeMediaHost final : public MediaControlHost {
public:
    explicit FakeMediaHost(std::shared_ptr<testing::MediaHostLog> log) : log_(std::move(log)) {}

    bool createControl(std::string_view programId, bool shown) override
    {
        log_->calls.push_back("createControl " + std::string(programId) + (shown ? " shown" : " hidden"));
        // Assigned on failure too, so a failed creation drops the control before it, as in the
        // real host.
        created_ = !log_->failCreate;
        return created_;
    }
    bool setProperty(std::string_view name, std::string_view value) override
    {
        log_->calls.push_back("setProperty " + std::string(name) + " " + std::string(value));
        return created_ && !log_->failSetProperty;
    }

private:
    std::shared_ptr<testing::MediaHostLog> log_;
    bool created_ = false;
};

} // namespace

std::unique_ptr<MediaControlHost> createMediaControlHost()
{
    FakeHosts& fakes = fakeHosts();
    std::lock_guard<std::mutex> hold(fakes.lock);
    if (fakes.log)
        return std::make_unique<FakeMediaHost>(fakes.log);
    return std::make_unique<OutsidePlayerHost>();
}

namespace testing {

std::shared_ptr<MediaHostLog> installFakeMediaHost()
{
    FakeHosts& fakes = fakeHosts();
    std::lock_guard<std::mutex> hold(fakes.lock);
    fakes.log = std::make_shared<MediaHostLog>();
    return fakes.log;
}

void removeFakeMediaHost()
{
    FakeHosts& fakes = fakeHosts();
    std::lock_guard<std::mutex> hold(fakes.lock);
    fakes.log.reset();
}

} // namespace testing

} // namespace platform
