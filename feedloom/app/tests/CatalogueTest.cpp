// The catalogue under a private root and program folder: the installation
// folder, loading and merging, saving, and the registration and removal queues.
#include "feedloom/app/GazzelCatalogue.h"
#include "foundation/resources/ResourceStrings.h"
#include "platform/system/Paths.h"
#include "platform/system/Random.h"
#include "support/AppTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::at;
using feedloomtest::bytesOf;

// Checks the catalogue against real files and registry values below a private root. A test writes
// a configuration text, loads it into a GazzelCatalogue, and then looks at the subscriptions,
// their items and the files written; saving is checked by loading into a second catalogue. Queued
// registrations and removals take effect when processQueues runs, which reports the number carried
// out and whether any failed. The program folder, the string table and the random seed are set for
// the process, so tests that depend on them set them first.
std::string installPath()
{
    platform::RegistryKey key;
    platform::RegistryKey(platform::RegistryHive::CurrentUser).openKey(FEEDLOOM_KEY, key);
    // The marker stands for a value that is not in the registry and cannot be taken for a real
    // path.
    return key.queryString("Installation path").value_or("<none>");
}

// Puts a chosen folder in the place of the program's own for the life of the object. The
// destructor passes nullopt to end that, so a failed ASSERT that leaves the test early does not
// carry the folder into the next test.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& folder) { platform::testing::setProgramFolder(folder); }
    ~ProgramFolder() { platform::testing::setProgramFolder(std::nullopt); }
};

// Asking for the folder reports what is registered and leaves the registry as it is;
// ensureInstallFolder is the step that falls back to the program's folder, registers it and
// creates "data". As long as nothing is registered, the paths derived from the folder are empty.
TEST(GazzelCatalogue, InstallFolderFromTheRegistryOrTheProgram)
{
    feedloomtest::AppRoot root;
    const std::string program = root / "program";
    std::filesystem::create_directories(program);
    ProgramFolder programFolder(program);
    {
        GazzelCatalogue catalogue;
        EXPECT_TRUE(catalogue.installFolder().isEmpty());
        EXPECT_EQ(catalogue.errorCode, CONFIG_ERROR_NOT_FOUND);
        EXPECT_TRUE(catalogue.configPath().isEmpty());
        EXPECT_TRUE(catalogue.dataFolder().isEmpty());
    }
    {
        GazzelCatalogue catalogue;
        ASSERT_TRUE(catalogue.ensureInstallFolder());
        // The fallback is registered with a trailing separator, which the program folder was given
        // without.
        EXPECT_EQ(installPath(), program + "/");
        EXPECT_TRUE(std::filesystem::is_directory(program + "/data"));
        EXPECT_EQ(bytesOf(catalogue.configPath()), program + "/config.xml");
    }
    // With and without its trailing separator the folder gives the same paths.
    for (const std::string& registered : {program, program + "/"}) {
        // The same folder is registered as "program" and as "program/"; both must lead to
        // "program/config.xml", with neither a missing nor a doubled separator.
        root.setInstallFolder(registered);
        GazzelCatalogue catalogue;
        EXPECT_TRUE(catalogue.ensureInstallFolder());
        EXPECT_EQ(installPath(), registered); // a registered folder is kept
        EXPECT_EQ(bytesOf(catalogue.configPath()), program + "/config.xml");
        EXPECT_EQ(bytesOf(catalogue.defaultConfigPath()), program + "/default_config.xml");
        EXPECT_EQ(bytesOf(catalogue.dataFolder()), program + "/data");
        EXPECT_EQ(bytesOf(catalogue.logPath()), program + "/zevobook.ktl");
        EXPECT_EQ(bytesOf(catalogue.tempLogPath()), program + "/zevobook_temp.ktl");
    }
    // A folder where the configuration cannot be written is refused.
    platformtest::writeText(root / "not-a-folder", "x");
    // The registered path is a plain file, so no config.xml can be created below it and the check
    // for writing fails.
    root.setInstallFolder(root / "not-a-folder");
    GazzelCatalogue unwritable;
    EXPECT_FALSE(unwritable.ensureInstallFolder());
}

// The root itself is registered as the installation folder, so config.xml and data/ lie directly
// below root(). The data folder is created here because the tests of this fixture do not call
// ensureInstallFolder.
class CatalogueFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = std::make_unique<feedloomtest::AppRoot>();
        root_->setInstallFolder(root_->path());
        std::filesystem::create_directories(root() / "data");
    }
    const platformtest::TempRoot& root() const { return *root_; }
    // Writes the text and returns its path, so a call can stand as an argument of load: the file
    // is complete before load starts.
    foundation::String file(const std::string& name, const std::string& xml)
    {
        platformtest::writeText(root() / name, xml);
        return ansi(root() / name);
    }

    std::unique_ptr<feedloomtest::AppRoot> root_;
};

// Five subscriptions are written but four can be loaded, as the dot in "news.daily" is not
// allowed. The version 4.5.6 and signal-end "no" differ from what a new catalogue starts with,
// which shows whether the settings were taken from the file. "advert_top" carries no selection of
// its own.
constexpr const char* CONFIG =
    "<feedloom-config>"
    "<gazzel name=\"news\" file-count=\"4\" file-size=\"5000\" time-per-file=\"250\"><title>News</title>"
    "<gazzelitem name=\"front\" selected=\"yes\" selected-in-build=\"yes\" file-count=\"9\"/>"
    "<gazzelitem name=\"sport\" selected=\"no\" file-count=\"2\"/>"
    "<gazzelitem name=\"advert_top\"/></gazzel>"
    "<gazzel name=\"weather\"><title>Weather</title><gazzelitem name=\"today\" selected=\"yes\"/></gazzel>"
    "<gazzel name=\"news.daily\"/><gazzel name=\"news_daily\"/><gazzel name=\"news-daily\"/>"
    "<global signal-end=\"no\"/><version major=\"4\" minor=\"5\" rebuild=\"6\"/>"
    "</feedloom-config>";

TEST_F(CatalogueFixture, LoadDropsBadNamesAndReadsTheSettings)
{
    GazzelCatalogue catalogue;
    ASSERT_TRUE(catalogue.loadConfig(file("config.xml", CONFIG)));
    ASSERT_EQ(catalogue.count(), 4);
    const char* names[] = {"news", "weather", "news_daily", "news-daily"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bytesOf(catalogue.subscription(i)->name()), names[i]);
        // Every loaded subscription points back to the catalogue that holds it.
        EXPECT_EQ(catalogue.subscription(i)->catalogue(), &catalogue);
    }
    EXPECT_FALSE(catalogue.settings().signalEnd);
    EXPECT_EQ(catalogue.settings().version.minor, 5u);
    int32_t index = -1;
    // Names are found without regard to case: "WEATHER" gives index 1, the place of "weather".
    EXPECT_TRUE(catalogue.findByName(ansi("WEATHER"), index));
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(catalogue.findByName(ansi("news.daily"), index));

    // A failing load keeps the list and takes over the error.
    EXPECT_FALSE(catalogue.load(ansi(root() / "missing.xml"), true, true));
    EXPECT_EQ(catalogue.errorCode, CONFIG_ERROR_NOT_FOUND);
    EXPECT_FALSE(catalogue.load(file("bad.xml", "<feedloom-config><=x>"), true, true));
    EXPECT_EQ(catalogue.errorCode, CONFIG_ERROR_INVALID);
    EXPECT_EQ(catalogue.count(), 4);
}

TEST_F(CatalogueFixture, MergingKeepsTheUsersChoicesAndThePlace)
{
    GazzelCatalogue catalogue;
    ASSERT_TRUE(catalogue.loadConfig(file("config.xml", CONFIG)));
    // A new version of the template: items in another order, one new, and
    // the name spelt differently.
    const std::string fresh = "<feedloom-config><gazzel name=\"NEWS\" file-count=\"1\"><title>News 2</title>"
                              "<gazzelitem name=\"SPORT\" selected=\"yes\"/>"
                              "<gazzelitem name=\"front\"/><gazzelitem name=\"advert_top\"/>"
                              "<gazzelitem name=\"culture\" selected=\"yes\" file-count=\"3\"/></gazzel>"
                              "</feedloom-config>";
    // The round without merging comes first because it must change nothing; the merging round then
    // still starts from the original subscription.
    for (bool merging : {false, true}) {
        ASSERT_TRUE(catalogue.load(file("fresh.xml", fresh), merging, false));
        // "NEWS" matches "news", so the template is not added as a fifth subscription in either
        // round.
        ASSERT_EQ(catalogue.count(), 4) << merging;
        GazzelSubscription& news = *catalogue.subscription(0);
        if (!merging) {
            EXPECT_EQ(bytesOf(news.title()), "News"); // the old one stays
            continue;
        }
        EXPECT_EQ(bytesOf(news.title()), "News 2");
        EXPECT_EQ(bytesOf(news.name()), "news");
        // Counts, sizes and times were measured on the user's side, so they stay: 4 files,
        // although the template says 1.
        EXPECT_EQ(news.fileCount(), 4);
        EXPECT_EQ(news.fileSize(), 5000);
        EXPECT_EQ(news.timePerFile(), 250);
        // The items now stand in the template's order, and the user's state follows them by name,
        // not by place: "SPORT" moved from index 1 to 0 and stays unselected although the template
        // says "yes".
        ASSERT_EQ(news.itemCount(), 4);
        EXPECT_FALSE(news.item(0)->isSelected()); // sport, as the user had it
        EXPECT_EQ(news.item(0)->fileCount(), 2);
        EXPECT_TRUE(news.item(1)->isSelected()); // front
        EXPECT_TRUE(news.item(1)->isSelectedInBuild());
        EXPECT_EQ(news.item(1)->fileCount(), 9);
        // Neither text marks this item as selected, yet it is after the merge.
        EXPECT_TRUE(news.item(2)->isSelected()); // the advertisement
        EXPECT_TRUE(news.item(3)->isSelected()); // new: as the template says
        EXPECT_EQ(news.item(3)->fileCount(), 3);
        EXPECT_EQ(news.catalogue(), &catalogue);
    }
}

TEST_F(CatalogueFixture, SaveWritesTheConfigurationPath)
{
    {
        GazzelCatalogue catalogue;
        // The last argument decides whether the global settings are read too; with false,
        // signal-end and the version in the file are passed over.
        ASSERT_TRUE(catalogue.load(file("default_config.xml", CONFIG), false, false));
        // Set to show that the password does not come back through the saved file, as the empty
        // one at the end confirms.
        catalogue.proxy().password = ansi("secret");
        ASSERT_TRUE(catalogue.save()); // no path known yet: config.xml
    }
    GazzelCatalogue again;
    ASSERT_TRUE(again.loadConfig(again.configPath()));
    EXPECT_EQ(again.count(), 4);
    EXPECT_TRUE(again.settings().signalEnd); // the defaults' settings were not loaded
    // The saved version is the program's own 4.4.4353, not the 4.5.6 of the text that was loaded.
    EXPECT_EQ(again.settings().version.major, 4u);
    EXPECT_EQ(again.settings().version.rebuild, 4353u);
    EXPECT_TRUE(again.proxy().password.isEmpty());
}

TEST_F(CatalogueFixture, RemovingDestroysTheSubscriptionButKeepsItsFolder)
{
    GazzelCatalogue catalogue;
    ASSERT_TRUE(catalogue.loadConfig(file("config.xml", CONFIG)));
    std::filesystem::create_directories(root() / "data/weather");
    // Later subscriptions move up by one: "news_daily" goes from index 2 to 1, so an index kept
    // from before the removal no longer fits.
    catalogue.removeAt(1);
    EXPECT_EQ(catalogue.count(), 3);
    EXPECT_EQ(bytesOf(catalogue.subscription(1)->name()), "news_daily");
    EXPECT_TRUE(std::filesystem::is_directory(root() / "data/weather"));
}

TEST_F(CatalogueFixture, NewestDataTime)
{
    GazzelCatalogue catalogue;
    ASSERT_TRUE(catalogue.loadConfig(file("config.xml", CONFIG)));
    // Without any data file the result is the start of 1970 and not an error.
    EXPECT_EQ(catalogue.newestDataTime().value(), at("1970/1/1").value());
    // The number in the file name is the item's index. "news" has items 0 to 2, so news.data1.xml
    // counts and news.data7.xml below does not, although it is the newest file; the weather file
    // of 6:08 wins over 6:07.
    feedloomtest::writeFileAt(root() / "data/news/news.data1.xml", "<a/>", at("2003/4/5 6:07"));
    feedloomtest::writeFileAt(root() / "data/weather/weather.data0.xml", "<a/>", at("2003/4/5 6:08"));
    feedloomtest::writeFileAt(root() / "data/news/news.data7.xml", "<a/>", at("2009/1/1")); // no such item
    EXPECT_EQ(catalogue.newestDataTime().value(), at("2003/4/5 6:08").value());
}

// One pass over both queues: a text that fails does not stop the others, but it makes the result
// false. Of five registrations three succeed and of two removals one finds its name, which gives
// the count of 4. The list goes from 4 to 5: one removed, two added, one merged in place.
TEST_F(CatalogueFixture, QueuedRegistrationsAndRemovals)
{
    GazzelCatalogue catalogue;
    ASSERT_TRUE(catalogue.loadConfig(file("config.xml", CONFIG)));
    EXPECT_FALSE(catalogue.hasQueued());
    int32_t count = -1;
    // Empty queues are a success, and the count is written as 0 over the starting -1.
    EXPECT_TRUE(catalogue.processQueues(count));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(catalogue.count(), 4);

    // A fixed seed makes the platform's random numbers repeat from run to run.
    platform::seedRandom(7);
    // Without a name attribute the name is made from the title. The two dots, the backslash and
    // the blank each become an underscore, so the title turns into "___News_1" and cannot lead out
    // of the data folder.
    const std::string nameless = "<feedloom-config><gazzel><title>..\\News 1</title>"
                                 "<gazzelitem name=\"a\"/></gazzel></feedloom-config>";
    const std::string named = "<feedloom-config><gazzel name=\"Weather\"><title>W2</title>"
                              "<gazzelitem name=\"today\"/></gazzel></feedloom-config>";
    // Queued from other threads, as the pipe listener does.
    std::thread first([&] { catalogue.queueRegistration(ansi(nameless)); });
    std::thread second([&] { catalogue.queueRemoval(ansi("NEWS_DAILY")); });
    // Both threads are joined before anything more is queued, so the first nameless text is
    // certain to lie ahead of the second.
    first.join();
    second.join();
    catalogue.queueRegistration(ansi(nameless)); // the same title again
    catalogue.queueRegistration(ansi(named));
    // The first text below is malformed, and the second is well formed but has a name with a dot;
    // these are the two that fail.
    catalogue.queueRegistration(ansi("<feedloom-config><=x></feedloom-config>"));
    catalogue.queueRegistration(ansi("<feedloom-config><gazzel name=\"a.b\"/></feedloom-config>"));
    // A removal that matches no subscription is not counted.
    catalogue.queueRemoval(ansi("nobody"));
    EXPECT_TRUE(catalogue.hasQueued());

    EXPECT_FALSE(catalogue.processQueues(count)); // two texts failed
    EXPECT_EQ(count, 4); // one removal, three registrations
    EXPECT_FALSE(catalogue.hasQueued());

    ASSERT_EQ(catalogue.count(), 5);
    EXPECT_EQ(bytesOf(catalogue.subscription(0)->name()), "news");
    // The known name was merged in its place, under its old spelling.
    EXPECT_EQ(bytesOf(catalogue.subscription(1)->name()), "weather");
    EXPECT_EQ(bytesOf(catalogue.subscription(1)->title()), "W2");
    // The new text does not mark "today" as selected; the user's choice from the configuration is
    // kept by the merge.
    EXPECT_TRUE(catalogue.subscription(1)->item(0)->isSelected());
    EXPECT_EQ(bytesOf(catalogue.subscription(2)->name()), "news-daily");
    EXPECT_EQ(bytesOf(catalogue.subscription(3)->name()), "___News_1");
    const std::string second_name = bytesOf(catalogue.subscription(4)->name());
    // The name was taken, so a suffix follows its nine characters. The size is asserted first
    // because an empty suffix would pass the digit check below.
    ASSERT_GT(second_name.size(), 9u);
    EXPECT_EQ(second_name.substr(0, 9), "___News_1");
    EXPECT_EQ(second_name.find_first_not_of("0123456789ABCDEF", 9), std::string::npos) << second_name;

    // Each file is written as it came, into the subscription's folder.
    EXPECT_EQ(platformtest::readText(root() / "data/___News_1/___News_1.gazzel"), nameless);
    EXPECT_EQ(platformtest::readText(root() / ("data/" + second_name + "/" + second_name + ".gazzel")), nameless);
    // The path uses the catalogue's spelling "weather", although the text says "Weather".
    EXPECT_EQ(platformtest::readText(root() / "data/weather/weather.gazzel"), named);
}

TEST_F(CatalogueFixture, ANamelessRegistrationNamesTheNewSubscriptionOnly)
{
    GazzelCatalogue catalogue;
    // An existing subscription without a name is loaded as it is; the registration must not give
    // its new name to this one.
    ASSERT_TRUE(catalogue.loadConfig(file("config.xml", "<feedloom-config><gazzel><title>Old</title></gazzel>"
                                                        "</feedloom-config>")));
    // A file that came as UTF-16 is written back in UTF-16, without a byte-order mark.
    const std::string text = "<feedloom-config><gazzel><title>Fresh</title></gazzel></feedloom-config>";
    std::string utf16;
    // Each ASCII byte followed by a zero byte is its UTF-16 form with the low byte first: "F"
    // becomes 46 00.
    for (char c : text)
        utf16 += std::string{c, '\0'};
    foundation::String wide;
    // The length passed is that of the byte string, twice the number of characters.
    wide.assignRaw(utf16.data(), uint32_t(utf16.size()), foundation::KIND_UTF16, foundation::CODE_PAGE_UTF16);
    catalogue.queueRegistration(wide);
    int32_t count = 0;
    EXPECT_TRUE(catalogue.processQueues(count));
    EXPECT_EQ(count, 1);
    ASSERT_EQ(catalogue.count(), 2);
    EXPECT_TRUE(catalogue.subscription(0)->name().isEmpty());
    EXPECT_EQ(bytesOf(catalogue.subscription(1)->name()), "Fresh");
    EXPECT_EQ(platformtest::readText(root() / "data/Fresh/Fresh.gazzel"), utf16);
}

TEST(GazzelCatalogue, IdentityValues)
{
    feedloomtest::AppRoot root;
    // An empty table makes the address empty at first, whatever an earlier test in the process
    // registered.
    foundation::registerStringTable(nullptr, nullptr, 0);
    GazzelCatalogue catalogue;
    EXPECT_TRUE(catalogue.deviceType().isEmpty());
    EXPECT_TRUE(catalogue.randomId().isEmpty());
    EXPECT_TRUE(catalogue.updateCheckAddress().isEmpty());

    platform::RegistryKey key;
    ASSERT_EQ(platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(FEEDLOOM_KEY, key), 0);
    // The values are set after the catalogue has already answered with empty ones; the same object
    // must then give the new values, so it may not hold on to the first answers.
    key.setString("Device type", "palm");
    key.setString("Random ID", "{0123-4567}");
    static const foundation::ResourceStringEntry strings[] = {
        {INTERFACE_STRING_UPDATE_CHECK_ADDRESS, "http://127.0.0.1/check"},
        {INTERFACE_STRING_LANGUAGE_CODE, "fr"},
    };
    foundation::registerStringTable(nullptr, strings, 2);
    EXPECT_EQ(bytesOf(catalogue.deviceType()), "palm");
    EXPECT_EQ(bytesOf(catalogue.randomId()), "{0123-4567}");
    EXPECT_EQ(bytesOf(catalogue.updateCheckAddress()), "http://127.0.0.1/check");
    EXPECT_EQ(bytesOf(catalogue.languageCode()), "fr");
    // Takes the table out again so that later tests do not find these strings.
    foundation::registerStringTable(nullptr, nullptr, 0);
    // The version the catalogue starts with.
    EXPECT_EQ(catalogue.settings().version.major, 4u);
    EXPECT_EQ(catalogue.settings().version.minor, 4u);
    EXPECT_EQ(catalogue.settings().version.rebuild, 4353u);
    EXPECT_EQ(catalogue.proxy().mode, PROXY_SYSTEM);
    EXPECT_EQ(catalogue.settings().webWhenPdaSync.value, TriState::UNKNOWN);
}

// The name becomes both a folder and a file name below data/, so separators, dots, blanks and
// letters beyond ASCII are refused. The empty name passes, because a subscription may come without
// one. In the last row the escape ends before "r", which is no hexadecimal digit, so it makes the
// single byte FC.
TEST(IsValidSubscriptionName, Table)
{
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"", true}, {"news", true}, {"News_1-b", true}, {"news.daily", false},
        {"my news", false}, {"..", false}, {"a/b", false}, {"Z\xFCrich", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidSubscriptionName(ansi(c.name)), c.valid) << c.name;
}

} // namespace
} // namespace feedloom
