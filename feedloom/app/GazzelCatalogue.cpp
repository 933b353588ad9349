/*
 * Keeps the subscription list and global settings in memory and moves them between the
 * configuration file, the registry and the queues filled by other threads. Loading a file and
 * registering a queued text both parse into a fresh list and hand it to merge, which settles for
 * each entry whether it is dropped, appended or matched with a known one. The file paths are built
 * from the installation folder, so they come out empty while that folder is unknown. The queue
 * methods take queueLock_ themselves, whereas the list and the settings are used here without a
 * lock of their own, so callers must serialise access to them.
 */
#include "feedloom/app/GazzelCatalogue.h"

#include "feedloom/app/Validity.h"
#include "feedloom/app/AnsiText.h"
#include "feedloom/app/ServerAddresses.h"
#include "feedloom/core/Url.h"
#include "foundation/files/FilePath.h"
#include "foundation/files/FileSystem.h"
#include "foundation/shell/RegistryString.h"
#include "foundation/resources/ResourceStrings.h"
#include "platform/system/FileFind.h"
#include "platform/system/Paths.h"
#include "platform/system/Random.h"
#include "platform/system/Registry.h"
#include "platform/system/ReplaceWriter.h"

#include <cstdio>

namespace feedloom {

using foundation::String;

namespace {

// The explicit ranges do not depend on the locale. A byte such as 0xE9 lies outside them and is
// refused, as are the dot and both slashes, which would change the path once the name becomes a
// folder.
bool isNameChar(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool sameNameNoCase(const std::string& a, const std::string& b)
{
    return equalsAsciiNoCase(a, b);
}

bool sameNameNoCase(const String& a, const String& b)
{
    return sameNameNoCase(ansiBytes(a), ansiBytes(b));
}

String registryValue(const char* name)
{
    String out;
    platform::RegistryKey key;
    // A key that cannot be opened leaves the text empty, so callers test for emptiness and get no
    // error code.
    if (platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key) == 0)
        foundation::readRegistryString(key, name, out);
    out.selectAll();
    return out;
}

String interfaceString(uint32_t id)
{
    String out;
    foundation::loadResourceString(nullptr, id, out);
    out.selectAll();
    return out;
}

} // namespace

bool isValidSubscriptionName(const String& name)
{
    for (unsigned char c : ansiBytes(name))
        if (!isNameChar(c))
            return false;
    return true;
}

GazzelCatalogue::GazzelCatalogue()
{
    settings_.version.major = PROGRAM_MAJOR;
    settings_.version.minor = PROGRAM_MINOR;
    settings_.version.rebuild = PROGRAM_REBUILD;
    settings_.version.nextTest = foundation::currentFileTime();
}

const String& GazzelCatalogue::installFolder()
{
    // Only a non-empty answer is kept: while the value is missing, each call reads the registry
    // again and so finds the folder once it has been registered.
    if (installFolder_.isEmpty())
        installFolder_ = registryValue("Installation path");
    if (installFolder_.isEmpty())
        setError(CONFIG_ERROR_NOT_FOUND);
    return installFolder_;
}

bool GazzelCatalogue::ensureInstallFolder()
{
    // Read directly and not through installFolder(), which would record CONFIG_ERROR_NOT_FOUND for
    // a case that the lines below can still settle.
    if (installFolder_.isEmpty())
        installFolder_ = registryValue("Installation path");
    if (installFolder_.isEmpty()) {
        std::optional<std::string> program = platform::specialFolder(platform::SpecialFolder::Program);
        if (!program)
            return false;
        std::string folder = *program;
        // The registered folder ends in a separator: "C:\Apps" has one added, "C:\Apps\" stays as
        // it is.
        if (folder.empty() || !platform::isPathSeparator(folder.back()))
            folder += platform::separatorOf(folder);
        platform::RegistryKey key;
        // The chain stops at the first failure. installFolder_ is filled only after both values
        // are stored, so a failure leaves it empty and the next call starts from the registry
        // again.
        if (platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(FEEDLOOM_KEY, key) != 0 ||
            key.setString("Installation path", folder) != 0 ||
            key.setString("Feedloom Exe", platform::osTextToAnsi(platform::executablePathOs())) != 0)
            return false;
        installFolder_ = ansiText(folder);
    }
    // The configuration is written into this folder: find out now whether
    // that can work, without touching what is there.
    platform::ReplaceWriter probe;
    if (!probe.begin(foundation::toPathArg(configPath())))
        return false;
    probe.abort();
    const String data = dataFolder();
    // The result is not looked at because the attributes below decide: a folder that already
    // exists is fine, a plain file named "data" is not.
    foundation::createDirectory(data);
    const uint32_t attributes = platform::getFileAttributes(foundation::toPathArg(data));
    // The invalid value must be ruled out before the bit test, since in Win32 it has all bits set
    // and would pass for a directory.
    return attributes != platform::INVALID_FILE_ATTRIBUTES && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY);
}

String GazzelCatalogue::underInstallFolder(const char* name)
{
    const String& folder = installFolder();
    // Callers recognise the unknown folder by the empty path; installFolder() has recorded the
    // error by then.
    if (folder.isEmpty())
        return String();
    return ansiText(platform::joinPath(ansiBytes(folder), name));
}

String GazzelCatalogue::configPath()
{
    return underInstallFolder("config.xml");
}

String GazzelCatalogue::defaultConfigPath()
{
    return underInstallFolder("default_config.xml");
}

String GazzelCatalogue::dataFolder()
{
    return underInstallFolder("data");
}

String GazzelCatalogue::logPath()
{
    return underInstallFolder("zevobook.ktl");
}

String GazzelCatalogue::tempLogPath()
{
    return underInstallFolder("zevobook_temp.ktl");
}

bool GazzelCatalogue::loadConfig(const String& path)
{
    // Remembered before loading, so save() writes to this path even when the load fails, for
    // instance because the file does not exist yet.
    configPath_.assignFrom(path);
    return load(path, true, true);
}

bool GazzelCatalogue::load(const String& path, bool merging, bool withGlobals)
{
    SubscriptionList fresh;
    FeedloomConfiguration configuration;
    // Parsing fills a separate list and merge is reached only after success, which is what leaves
    // subscriptions_ unchanged on failure.
    if (!configuration.loadFile(path, fresh, withGlobals ? &settings_ : nullptr)) {
        setError(configuration.errorCode);
        return false;
    }
    merge(fresh, merging);
    return true;
}

bool GazzelCatalogue::save()
{
    // Without an earlier loadConfig the standard path is adopted and kept. If the installation
    // folder is unknown the path stays empty, and the next save asks for it again.
    if (configPath_.isEmpty())
        configPath_ = configPath();
    FeedloomConfiguration configuration;
    if (!configuration.writeFile(configPath_, subscriptions_, &settings_)) {
        setError(configuration.errorCode);
        return false;
    }
    return true;
}

GazzelSubscription* GazzelCatalogue::subscription(int32_t index) const
{
    // The sign is tested before the cast to size_t, which would turn -1 into a huge position. The
    // catalogue keeps ownership: the pointer ends when merge replaces the entry or removeAt erases
    // it.
    return index >= 0 && index < count() ? subscriptions_[size_t(index)].get() : nullptr;
}

bool GazzelCatalogue::findByName(const String& name, int32_t& index) const
{
    const std::string wanted = ansiBytes(name);
    // The index is written only on a hit, so a caller's starting value survives a miss.
    for (size_t i = 0; i < subscriptions_.size(); ++i)
        if (sameNameNoCase(ansiBytes(subscriptions_[i]->name()), wanted)) {
            index = int32_t(i);
            return true;
        }
    return false;
}

void GazzelCatalogue::removeAt(int32_t index)
{
    if (index >= 0 && index < count())
        subscriptions_.erase(subscriptions_.begin() + index);
}

foundation::DateTime GazzelCatalogue::newestDataTime() const
{
    // An item without a data file reports the zero time, which is earlier than this starting value
    // and so cannot win. Each item costs a file lookup.
    foundation::DateTime newest = dateTimeFromUnixSeconds(0);
    for (const auto& subscription : subscriptions_)
        for (int32_t i = 0; i < subscription->itemCount(); ++i) {
            const foundation::DateTime written = subscription->item(i)->dataFileTime();
            if (written.compare(newest) > 0)
                newest = written;
        }
    return newest;
}

// With keepSettings a known subscription is replaced by the incoming object, which first takes
// over the user's state. Without it the known object stays untouched and the incoming one is
// discarded. The list passed in is empty afterwards in both cases.
GazzelSubscription* GazzelCatalogue::merge(SubscriptionList& fresh, bool keepSettings)
{
    GazzelSubscription* first = nullptr;
    for (size_t f = 0; f < fresh.size(); ++f) {
        std::unique_ptr<GazzelSubscription>& incoming = fresh[f];
        GazzelSubscription* landed = nullptr;
        int32_t index = -1;
        // Names become parts of file paths, so one like "..\x" is stopped here, before the entry
        // joins the list. An empty name is let through because registerText can still make one
        // from the title.
        if (!incoming->name().isEmpty() && !isValidSubscriptionName(incoming->name())) {
            incoming.reset();
        } else if (incoming->name().isEmpty() || !findByName(incoming->name(), index)) {
            // The back pointer gives the subscription its data folder; setting it also discards a
            // radix made without one.
            incoming->setCatalogue(this);
            subscriptions_.push_back(std::move(incoming));
            landed = subscriptions_.back().get();
        } else if (keepSettings) {
            GazzelSubscription& old = *subscriptions_[size_t(index)];
            for (int32_t i = 0; i < incoming->itemCount(); ++i) {
                GazzelItem& item = *incoming->item(i);
                for (int32_t j = 0; j < old.itemCount(); ++j) {
                    const GazzelItem& known = *old.item(j);
                    // Items are matched by name, not position, as the new list may order them
                    // differently. If "news" was selected and the new list holds "weather" and
                    // "news", "news" stays selected and "weather" keeps what parsing gave it.
                    if (sameNameNoCase(known.name(), item.name())) {
                        item.setSelected(known.isSelected());
                        item.setSelectedInBuild(known.isSelectedInBuild());
                        item.setFileCount(known.fileCount());
                        break;
                    }
                }
            }
            // Besides the name, only these three values are carried over at subscription level;
            // others, such as the tree handle or the failed flag, are those of the incoming
            // object.
            incoming->setFileCount(old.fileCount());
            incoming->setFileSize(old.fileSize());
            incoming->setTimePerFile(old.timePerFile());
            // Its folder and files carry the old spelling of the name.
            incoming->setName(old.name());
            incoming->setCatalogue(this);
            // The assignment destroys the old subscription with its items, so pointers to them end
            // here, while its position in the list stays the same.
            subscriptions_[size_t(index)] = std::move(incoming);
            landed = subscriptions_[size_t(index)].get();
        } else {
            incoming.reset();
            landed = subscriptions_[size_t(index)].get();
        }
        if (f == 0)
            first = landed;
    }
    fresh.clear();
    return first;
}

void GazzelCatalogue::queueRegistration(const String& text)
{
    CriticalSection::Held held(queueLock_);
    registrations_.push_back(text);
}

void GazzelCatalogue::queueRemoval(const String& name)
{
    CriticalSection::Held held(queueLock_);
    removals_.push_back(name);
}

bool GazzelCatalogue::hasQueued()
{
    CriticalSection::Held held(queueLock_);
    return !registrations_.empty() || !removals_.empty();
}

bool GazzelCatalogue::processQueues(int32_t& count)
{
    // Held until the method returns, so nothing can be queued between a loop and the clear() after
    // it and be lost unprocessed. Threads that want to queue wait meanwhile, file writing
    // included.
    CriticalSection::Held held(queueLock_);
    count = 0;
    // Removals go first: if "news" is queued for both, the old entry is dropped, the new one is
    // appended without its selections, and count becomes 2. An unknown name is skipped and is no
    // failure.
    for (const String& name : removals_) {
        int32_t index = -1;
        if (findByName(name, index)) {
            removeAt(index);
            ++count;
        }
    }
    removals_.clear();
    bool allRegistered = true;
    if (!registrations_.empty()) {
        foundation::createDirectory(dataFolder());
        for (const String& text : registrations_) {
            if (registerText(text))
                ++count;
            else
                allRegistered = false;
        }
        // Texts that failed leave the queue as well and are not tried again. With three texts of
        // which one does not parse, count grows by 2 and the answer is false.
        registrations_.clear();
    }
    return allRegistered;
}

bool GazzelCatalogue::registerText(const String& text)
{
    SubscriptionList fresh;
    FeedloomConfiguration configuration;
    // Null stands in for the settings, so a registered text is not given the global settings to
    // fill.
    if (!configuration.parse(text, fresh, nullptr) || fresh.empty())
        return false;
    // Must be asked before merge, which empties the list.
    const bool nameless = fresh.front()->name().isEmpty();
    GazzelSubscription* subscription = merge(fresh, true);
    if (!subscription)
        return false;
    // The new name has to be set before the folder and path below are made, as both are derived
    // from it.
    if (nameless)
        nameFromTitle(*subscription);
    subscription->createFolder();
    String bytes(text);
    bytes.selectAll();
    // The text is stored as it was delivered, so a name made from the title shows in the path but
    // not inside the file.
    return platform::replaceFileContents(foundation::toPathArg(subscription->gazzelPath()), bytes.data(),
                                         bytes.byteLength());
}

void GazzelCatalogue::nameFromTitle(GazzelSubscription& subscription)
{
    // The name becomes a folder and file name: only the characters of a
    // valid name are kept.
    std::string base = ansiBytes(subscription.title());
    // Bytes are replaced one for one: "Daily news!" becomes "Daily_news_".
    for (char& c : base)
        if (!isNameChar(static_cast<unsigned char>(c)))
            c = '_';
    std::string name = base;
    // The suffix is added to base, not to the last attempt, so retries do not pile up: if
    // "Daily_news_" is taken, a random 0x3F2A gives "Daily_news_3F2A". An empty title matches the
    // still nameless subscription itself and therefore ends as hex digits alone.
    for (int32_t index = -1; findByName(ansiText(name), index);) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", unsigned(platform::nextRandom()));
        name = base + hex;
    }
    subscription.setName(ansiText(name));
}

void GazzelCatalogue::setProxy(const ProxySettings& proxy)
{
    settings_.proxy.mode = proxy.mode;
    settings_.proxy.server = proxy.server;
    settings_.proxy.userName = proxy.userName;
    settings_.proxy.password = proxy.password;
}

String GazzelCatalogue::updateCheckAddress() const
{
    return serverAddress(ServerAddress::UpdateCheck);
}

String GazzelCatalogue::languageCode() const
{
    return interfaceString(INTERFACE_STRING_LANGUAGE_CODE);
}

String GazzelCatalogue::deviceType() const
{
    // Read from the registry on each call, unlike the installation folder, which is kept.
    return registryValue("Device type");
}

String GazzelCatalogue::randomId() const
{
    return registryValue("Random ID");
}

} // namespace feedloom
