// The Palm desktop's libraries through which a program registers its
// HotSync conduit and restarts HotSync ("instaide.dll", "condmgr.dll",
// "hsapi.dll", loaded at run time there). None of them exists on this
// system, so they stand behind a provider that loads no library ("not
// installed") unless a test installs its own, such as the recording fake
// below.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform {

inline constexpr const char* PALM_INSTALLER_LIBRARY = "instaide.dll";
inline constexpr const char* PALM_CONDUIT_LIBRARY = "condmgr.dll";
inline constexpr const char* PALM_HOTSYNC_LIBRARY = "hsapi.dll";

// One call per library function, with the results those functions give.
class ConduitManagerProvider {
public:
    virtual ~ConduitManagerProvider() = default;
    // LoadLibrary of a bare name or of a folder's file; false when absent.
    virtual bool loadLibrary(const std::string& path) = 0;
    // GetProcAddress of a function of a library loaded before.
    virtual bool hasFunction(const std::string& function) = 0;
    // PltGetPath (kind, 512-byte buffer): non-zero with the folder set.
    virtual int32_t getPath(int16_t kind, std::string& folder) = 0;
    // The conduit manager's calls: 0 on success, a negative code otherwise.
    virtual int32_t installCreator(uint32_t creator, int32_t conduitType) = 0;
    virtual int32_t setCreatorName(uint32_t creator, const std::string& name) = 0;
    virtual int32_t setCreatorTitle(uint32_t creator, const std::string& title) = 0;
    virtual int32_t setCreatorPriority(uint32_t creator, uint32_t priority) = 0;
    // The title in a 64-byte buffer (63 characters at most).
    virtual int32_t getCreatorTitle(uint32_t creator, std::string& title) = 0;
    virtual int32_t getCreatorPriority(uint32_t creator, int32_t& priority) = 0;
    // HsSetAppStatus: 0 stops HotSync, 1 starts it again.
    virtual int32_t setHotSyncStatus(int32_t status, uint32_t flags) = 0;
};

// The provider in use: a test's, else one that loads no library.
std::shared_ptr<ConduitManagerProvider> conduitManagerProvider();

namespace testing {

// Null goes back to "not installed".
void installConduitManagerProvider(std::shared_ptr<ConduitManagerProvider> provider);

// A fake Palm desktop with every library and function present. Each call
// is recorded as one line ("load instaide.dll", "find PltGetPath",
// "PltGetPath 1", "CmInstallCreator ZEVO 1", "HsSetAppStatus 0 0" ...); a
// call fails when its number (from 1) is in failingSteps or its line is in
// failingLines: a load or a look-up answers false, a call its failure.
class RecordingConduitManager final : public ConduitManagerProvider {
public:
    struct Creator {
        std::string name;
        std::string title;
        int32_t priority = 0;
    };

    std::string desktopFolder = "C:\\Palm";
    std::set<int> failingSteps;
    std::set<std::string> failingLines;
    std::vector<std::string> calls;
    std::map<uint32_t, Creator> creators;

    bool loadLibrary(const std::string& path) override;
    bool hasFunction(const std::string& function) override;
    int32_t getPath(int16_t kind, std::string& folder) override;
    int32_t installCreator(uint32_t creator, int32_t conduitType) override;
    int32_t setCreatorName(uint32_t creator, const std::string& name) override;
    int32_t setCreatorTitle(uint32_t creator, const std::string& title) override;
    int32_t setCreatorPriority(uint32_t creator, uint32_t priority) override;
    int32_t getCreatorTitle(uint32_t creator, std::string& title) override;
    int32_t getCreatorPriority(uint32_t creator, int32_t& priority) override;
    int32_t setHotSyncStatus(int32_t status, uint32_t flags) override;

private:
    // Records the line; false when this step is to fail.
    bool step(const std::string& line);
};

} // namespace testing

} // namespace platform
