// The program's model: the subscriptions, the global settings of the
// configuration file, the installation folder with what lies under it, and
// the two queues through which other threads hand in subscription files to
// register and names to remove. The list and the settings are serialised by
// the program's catalogue lock; the queues have a lock of their own.
#pragma once

#include "feedloom/app/FeedloomConfiguration.h"
#include "feedloom/app/GazzelSubscription.h"
#include "feedloom/app/GlobalSettings.h"
#include "feedloom/core/CriticalSection.h"
#include "foundation/system/DateTime.h"
#include "foundation/core/ErrorState.h"
#include "foundation/text/String.h"

#include <cstdint>
#include <vector>

namespace feedloom {

// Every character an ASCII letter, a digit, "_" or "-" (an empty text passes).
bool isValidSubscriptionName(const foundation::String& name);

// HKCU key of the program and the values the catalogue reads.
inline constexpr const char* FEEDLOOM_KEY = "SOFTWARE\\Inkvale\\Feedloom";

enum : uint32_t {
    INTERFACE_STRING_UPDATE_CHECK_ADDRESS = 10150,
    INTERFACE_STRING_LANGUAGE_CODE = 10151,
};

class GazzelCatalogue final : public foundation::ErrorState {
public:
    GazzelCatalogue();
    GazzelCatalogue(const GazzelCatalogue&) = delete;
    GazzelCatalogue& operator=(const GazzelCatalogue&) = delete;

    // "Installation path" of the program's key, read once; empty (error
    // 117) when it is not registered.
    const foundation::String& installFolder();
    // Registers the running program's folder (which must be writable) and
    // path when no installation folder is registered, then creates the
    // "data" folder. False when the folder cannot be written.
    bool ensureInstallFolder();

    foundation::String configPath();
    foundation::String defaultConfigPath();
    foundation::String dataFolder();
    foundation::String logPath();
    foundation::String tempLogPath();

    // Remembers the path and loads it with merging and the global settings.
    bool loadConfig(const foundation::String& path);
    // Reads the file and merges its subscriptions (see merge); the settings
    // are read in place when asked. On failure the configuration's error
    // (116, 117, 118) and an unchanged list.
    bool load(const foundation::String& path, bool merge, bool withGlobals);
    // Writes everything to the configuration path (configPath when none is known).
    bool save();

    int32_t count() const { return int32_t(subscriptions_.size()); }
    GazzelSubscription* subscription(int32_t index) const;
    const SubscriptionList& subscriptions() const { return subscriptions_; }
    // The first subscription of that name (A-Z folded).
    bool findByName(const foundation::String& name, int32_t& index) const;
    // Takes a list read from a subscription's refreshed template: each one
    // replaces the known one of its name in place, keeping the user's
    // selections and the counts; new names are appended.
    void mergeFresh(SubscriptionList& fresh) { merge(fresh, true); }
    // Drops and destroys the subscription; its folder stays.
    void removeAt(int32_t index);

    // The latest write of any item's data file; 1970-01-01 when there is none.
    foundation::DateTime newestDataTime() const;

    // Any thread.
    void queueRegistration(const foundation::String& text);
    void queueRemoval(const foundation::String& name);
    bool hasQueued();
    // Removes the queued names, then registers the queued texts (each merged
    // and written to its subscription's folder). count receives the number
    // of removals and registrations; false when a registration failed.
    bool processQueues(int32_t& count);

    GlobalSettings& settings() { return settings_; }
    ProxySettings& proxy() { return settings_.proxy; }
    void setProxy(const ProxySettings& proxy);

    // Identity values for the usage-log upload and the update check; empty
    // when missing.
    foundation::String updateCheckAddress() const;
    foundation::String languageCode() const;
    foundation::String deviceType() const;
    foundation::String randomId() const;

private:
    // Takes the subscriptions of a freshly read list: invalid names are
    // dropped, new names appended, known names replace the old one in its
    // place (with merging, keeping the user's selections and the counts).
    // Answers where the first subscription of the list ended, null when it
    // was dropped.
    GazzelSubscription* merge(SubscriptionList& fresh, bool keepSettings);
    bool registerText(const foundation::String& text);
    void nameFromTitle(GazzelSubscription& subscription);
    foundation::String underInstallFolder(const char* name);

    foundation::String installFolder_;
    foundation::String configPath_;
    SubscriptionList subscriptions_;
    std::vector<foundation::String> registrations_;
    std::vector<foundation::String> removals_;
    CriticalSection queueLock_;
    GlobalSettings settings_;
};

} // namespace feedloom
