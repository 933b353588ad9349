// The conduit manager's provider: none by default, a test's when installed.
#include "platform/io/ConduitManager.h"

#include <mutex>

namespace platform {

namespace {

// Picks the provider behind the conduit calls and supplies two of them: one that refuses
// everything and a recording fake for tests. A mutex guards the installed pointer, and a request
// for the provider gets a shared reference, so a swap affects later requests only. In the fake,
// each call goes through step(), which logs its line and decides whether it is to fail. Its
// creators live in a map that installCreator() must fill before the other creator calls can
// succeed.
constexpr int32_t CONDUIT_ERROR = -1;

// The libraries are not on this system: nothing loads, so no function is
// ever looked up or called.
class AbsentConduitManager final : public ConduitManagerProvider {
public:
    bool loadLibrary(const std::string&) override { return false; }
    bool hasFunction(const std::string&) override { return false; }
    int32_t getPath(int16_t, std::string&) override { return 0; }
    int32_t installCreator(uint32_t, int32_t) override { return CONDUIT_ERROR; }
    int32_t setCreatorName(uint32_t, const std::string&) override { return CONDUIT_ERROR; }
    int32_t setCreatorTitle(uint32_t, const std::string&) override { return CONDUIT_ERROR; }
    int32_t setCreatorPriority(uint32_t, uint32_t) override { return CONDUIT_ERROR; }
    int32_t getCreatorTitle(uint32_t, std::string&) override { return CONDUIT_ERROR; }
    int32_t getCreatorPriority(uint32_t, int32_t&) override { return CONDUIT_ERROR; }
    int32_t setHotSyncStatus(int32_t, uint32_t) override { return CONDUIT_ERROR; }
};

std::mutex providerLock;
std::shared_ptr<ConduitManagerProvider> installedProvider;

// Unpacks the four bytes from the highest down, so 0x5A45564F gives "ZEVO": the shift is 24 for
// the first character, then 16, 8 and 0.
std::string creatorText(uint32_t creator)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[size_t(i)] = char((creator >> (24 - 8 * i)) & 0xFF);
    return text;
}

} // namespace

// Returns a copy of the pointer, made under the lock, so a caller's provider stays alive even if a
// test installs another one meanwhile.
std::shared_ptr<ConduitManagerProvider> conduitManagerProvider()
{
    std::lock_guard<std::mutex> hold(providerLock);
    if (installedProvider)
        return installedProvider;
    static const auto absent = std::make_shared<AbsentConduitManager>();
    return absent;
}

namespace testing {

void installConduitManagerProvider(std::shared_ptr<ConduitManagerProvider> provider)
{
    std::lock_guard<std::mutex> hold(providerLock);
    installedProvider = std::move(provider);
}

bool RecordingConduitManager::step(const std::string& line)
{
    // Recorded before the check, so the new size is this call's number: the first call is 1, and a
    // failing call still appears in the list and uses up its number.
    calls.push_back(line);
    return !failingSteps.count(int(calls.size())) && !failingLines.count(line);
}

bool RecordingConduitManager::loadLibrary(const std::string& path)
{
    return step("load " + path);
}

bool RecordingConduitManager::hasFunction(const std::string& function)
{
    return step("find " + function);
}

int32_t RecordingConduitManager::getPath(int16_t kind, std::string& folder)
{
    if (!step("PltGetPath " + std::to_string(kind)))
        return 0;
    // 511 characters and the closing NUL fill the 512-byte buffer of the real call.
    folder = desktopFolder.substr(0, 511);
    return 1;
}

int32_t RecordingConduitManager::installCreator(uint32_t creator, int32_t conduitType)
{
    if (!step("CmInstallCreator " + creatorText(creator) + " " + std::to_string(conduitType)))
        return CONDUIT_ERROR;
    // Operator [] adds an empty entry for a new creator and leaves an existing one with its name,
    // title and priority.
    creators[creator];
    return 0;
}

int32_t RecordingConduitManager::setCreatorName(uint32_t creator, const std::string& name)
{
    // step() stands first so that the call is recorded even when the creator is unknown.
    if (!step("CmSetCreatorName " + creatorText(creator) + " " + name) || !creators.count(creator))
        return CONDUIT_ERROR;
    creators[creator].name = name;
    return 0;
}

int32_t RecordingConduitManager::setCreatorTitle(uint32_t creator, const std::string& title)
{
    if (!step("CmSetCreatorTitle " + creatorText(creator) + " " + title) || !creators.count(creator))
        return CONDUIT_ERROR;
    creators[creator].title = title;
    return 0;
}

int32_t RecordingConduitManager::setCreatorPriority(uint32_t creator, uint32_t priority)
{
    if (!step("CmSetCreatorPriority " + creatorText(creator) + " " + std::to_string(priority)) ||
        !creators.count(creator))
        return CONDUIT_ERROR;
    creators[creator].priority = int32_t(priority);
    return 0;
}

int32_t RecordingConduitManager::getCreatorTitle(uint32_t creator, std::string& title)
{
    const auto found = creators.find(creator);
    if (!step("CmGetCreatorTitle " + creatorText(creator)) || found == creators.end())
        return CONDUIT_ERROR;
    // Reached on success only, so a failing call leaves the caller's text as it was.
    title = found->second.title.substr(0, 63);
    return 0;
}

int32_t RecordingConduitManager::getCreatorPriority(uint32_t creator, int32_t& priority)
{
    const auto found = creators.find(creator);
    if (!step("CmGetCreatorPriority " + creatorText(creator)) || found == creators.end())
        return CONDUIT_ERROR;
    priority = found->second.priority;
    return 0;
}

int32_t RecordingConduitManager::setHotSyncStatus(int32_t status, uint32_t flags)
{
    return step("HsSetAppStatus " + std::to_string(status) + " " + std::to_string(flags)) ? 0 : CONDUIT_ERROR;
}

} // namespace testing

} // namespace platform
