// The configuration file: a written catalogue is well-formed XML and reads
// back field by field; fixtures for what the reader accepts and refuses.
#include "feedloom/app/FeedloomConfiguration.h"
#include "support/AppTestSupport.h"
#include "support/KillTests.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>
#include <sys/stat.h>

namespace feedloom {
namespace {

using feedloomtest::ansi;
using feedloomtest::at;
using feedloomtest::bytesOf;

// The text of a fixture as the file loader would give it (8-bit, ANSI).
struct Parsed {
    bool ok = false;
    int32_t error = 0;
    SubscriptionList list;
    GlobalSettings settings;
};

Parsed parse(const std::string& xml, bool withSettings = true)
{
    Parsed p;
    FeedloomConfiguration configuration;
    p.ok = configuration.parse(ansi(xml), p.list, withSettings ? &p.settings : nullptr);
    p.error = configuration.errorCode;
    return p;
}

std::string utf16le(const std::string& ascii)
{
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

bool wellFormedUtf16(const std::string& path)
{
    const std::string utf8 = path + ".utf8";
    const std::string command = "iconv -f UTF-16 -t UTF-8 '" + path + "' > '" + utf8 + "' && xmllint --noout '" +
                                utf8 + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST(FeedloomConfiguration, WrittenFileIsWellFormedAndReadsBack)
{
    platformtest::TempRoot root;
    const std::string path = root / "config.xml";

    SubscriptionList list;
    auto s = std::make_unique<GazzelSubscription>();
    s->setTitle(ansi("Caf\xE9 \x80 Z\xFCrich \x9C"));
    s->setName(ansi("Z\xFCrich_\xC9t\xE9"));
    s->setXmlExtraction(ansi("http://127.0.0.1/a?x=1&y=\"2\""));
    s->setXslRendering(ansi("http://127.0.0.1/r.xsl"));
    s->setOneshot(true);
    s->setFileCount(7);
    s->setFileSize(123456);
    s->setTimePerFile(-1);
    const char* itemNames[] = {"Une_entr\xE9" "e", "advert_top", "plain"};
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_unique<GazzelItem>();
        item->setTitle(ansi(std::string("\xC0 la une ") + char('1' + i)));
        item->setName(ansi(itemNames[i]));
        item->setSelected(i == 0);
        item->setSelectedInBuild(i == 2);
        item->setFileCount(10 + i);
        if (i != 2) {
            item->setPeriodicity(ansi("1 day;7 hour,19 hour;2003/01/01"));
            item->setValidity(ansi("3 hour"));
        }
        s->addItem(std::move(item));
    }
    list.push_back(std::move(s));
    list.push_back(std::make_unique<GazzelSubscription>()); // everything empty

    GlobalSettings settings;
    settings.webWhenPdaSync.value = TriState::NO;
    settings.signalEnd = false;
    settings.installationSource = ansi("CD \xE9" "dition");
    settings.proxy.mode = PROXY_SERVER;
    settings.proxy.server = ansi("proxy.example:8080");
    settings.proxy.userName = ansi("j\xF6rg");
    settings.proxy.password = ansi("s3cr3tWord");
    settings.version.major = 4294967295u;
    settings.version.minor = 2147483648u;
    settings.version.rebuild = 4353;
    settings.version.nextTest = at("2003/1/5 7:30");

    FeedloomConfiguration writer;
    ASSERT_TRUE(writer.writeFile(ansi(path), list, &settings));
    const std::string bytes = platformtest::readText(path);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_TRUE(wellFormedUtf16(path));
    EXPECT_EQ(bytes.find(utf16le("s3cr3tWord")), std::string::npos);
    EXPECT_NE(bytes.find(utf16le("proxy.example:8080")), std::string::npos);
    // Subscription-level defaults are never written: each item carries its own.
    EXPECT_EQ(bytes.find(utf16le("<gazzel periodicity")), std::string::npos);

    SubscriptionList back;
    GlobalSettings read;
    FeedloomConfiguration reader;
    ASSERT_TRUE(reader.loadFile(ansi(path), back, &read));
    ASSERT_EQ(back.size(), 2u);
    GazzelSubscription& r = *back[0];
    EXPECT_EQ(bytesOf(r.title()), "Caf\xE9 \x80 Z\xFCrich \x9C");
    EXPECT_EQ(bytesOf(r.name()), "Z\xFCrich_\xC9t\xE9");
    EXPECT_EQ(bytesOf(r.xmlExtraction()), "http://127.0.0.1/a?x=1&y=\"2\"");
    EXPECT_EQ(bytesOf(r.xslRendering()), "http://127.0.0.1/r.xsl");
    EXPECT_TRUE(r.xmlProxy().isEmpty());
    EXPECT_TRUE(r.isOneshot());
    EXPECT_EQ(r.fileCount(), 7);
    EXPECT_EQ(r.fileSize(), 123456);
    EXPECT_EQ(r.timePerFile(), -1);
    ASSERT_EQ(r.itemCount(), 3);
    for (int i = 0; i < 3; ++i) {
        GazzelItem& item = *r.item(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(bytesOf(item.title()), std::string("\xC0 la une ") + char('1' + i));
        EXPECT_EQ(bytesOf(item.name()), itemNames[i]);
        EXPECT_EQ(item.isSelected(), i != 2); // the advertisement is selected
        EXPECT_EQ(item.isSelectedInBuild(), i == 2);
        EXPECT_EQ(item.fileCount(), 10 + i);
        EXPECT_EQ(item.number(), i);
        EXPECT_EQ(item.owner(), &r);
    }
    EXPECT_EQ(bytesOf(r.item(0)->periodicityText()), "1 day;7 hour,19 hour;2003/01/01");
    EXPECT_TRUE(r.item(0)->periodicity().isValid());
    EXPECT_EQ(bytesOf(r.item(1)->validityText()), "3 hour");
    EXPECT_TRUE(r.item(2)->periodicityText().isEmpty());
    // A gazzel without "validity" gives its items "1 hour".
    EXPECT_EQ(bytesOf(r.item(2)->validityText()), "1 hour");
    EXPECT_TRUE(back[1]->name().isEmpty());
    EXPECT_EQ(back[1]->itemCount(), 0);

    EXPECT_EQ(read.webWhenPdaSync.value, TriState::NO);
    EXPECT_FALSE(read.signalEnd);
    EXPECT_EQ(bytesOf(read.installationSource), "CD \xE9" "dition");
    EXPECT_EQ(read.proxy.mode, PROXY_SERVER);
    EXPECT_EQ(bytesOf(read.proxy.server), "proxy.example:8080");
    EXPECT_EQ(bytesOf(read.proxy.userName), "j\xF6rg");
    EXPECT_TRUE(read.proxy.password.isEmpty());
    EXPECT_EQ(read.version.major, 4294967295u);
    EXPECT_EQ(read.version.minor, 2147483648u);
    EXPECT_EQ(read.version.rebuild, 4353u);
    EXPECT_EQ(read.version.nextTest.value(), at("2003/1/5 7:30").value());
}

TEST(FeedloomConfiguration, ProxyWithoutServerWritesNoNames)
{
    platformtest::TempRoot root;
    for (int32_t mode : {PROXY_DIRECT, PROXY_SYSTEM}) {
        GlobalSettings settings;
        settings.proxy.mode = mode;
        settings.proxy.server = ansi("proxyhost");
        settings.proxy.userName = ansi("someuser");
        settings.proxy.password = ansi("pw");
        FeedloomConfiguration writer;
        ASSERT_TRUE(writer.writeFile(ansi(root / "c.xml"), SubscriptionList(), &settings));
        const std::string bytes = platformtest::readText(root / "c.xml");
        EXPECT_EQ(bytes.find(utf16le("proxyhost")), std::string::npos) << mode;
        EXPECT_EQ(bytes.find(utf16le("someuser")), std::string::npos) << mode;
        EXPECT_NE(bytes.find(utf16le(mode == PROXY_DIRECT ? "\"none\"" : "\"automatic\"")), std::string::npos);
        Parsed p = parse(bytesOf([&] {
            foundation::String text;
            text.loadFile(ansi(root / "c.xml"));
            text.convertToAnsi();
            return text;
        }()));
        EXPECT_EQ(p.settings.proxy.mode, mode);
    }
}

TEST(FeedloomConfiguration, ALoginInTheProxyAddressIsNeverStored)
{
    struct Case {
        const char* server;
        const char* userName;
        const char* stored;
        const char* readUser;
    } cases[] = {
        {"ann:s3cret@proxy.example:8080", "", "proxy.example:8080", "ann"},
        {"http://bob:s3cret@proxy.example:3128", "carl", "http://proxy.example:3128", "carl"},
    };
    for (const Case& c : cases) {
        platformtest::TempRoot root;
        const std::string path = root / "config.xml";
        GlobalSettings settings;
        settings.proxy.mode = PROXY_SERVER;
        settings.proxy.server = ansi(c.server);
        settings.proxy.userName = ansi(c.userName);
        FeedloomConfiguration writer;
        ASSERT_TRUE(writer.writeFile(ansi(path), SubscriptionList(), &settings)) << c.server;
        const std::string bytes = platformtest::readText(path);
        EXPECT_EQ(bytes.find(utf16le("s3cret")), std::string::npos) << c.server;
        EXPECT_NE(bytes.find(utf16le(std::string("name=\"") + c.stored + "\"")), std::string::npos) << c.server;
        // A file an earlier version wrote with the login in the address.
        platformtest::writeText(path, std::string("<feedloom-config><global><proxy mode=\"proxy\" name=\"") + c.server +
                                          "\" username=\"" + c.userName + "\"/></global></feedloom-config>");
        SubscriptionList list;
        GlobalSettings read;
        FeedloomConfiguration reader;
        ASSERT_TRUE(reader.loadFile(ansi(path), list, &read)) << c.server;
        EXPECT_EQ(bytesOf(read.proxy.server), c.stored) << c.server;
        EXPECT_EQ(bytesOf(read.proxy.userName), c.readUser) << c.server;
        EXPECT_TRUE(read.proxy.password.isEmpty()) << c.server;
    }
}

TEST(FeedloomConfiguration, ANewFileIsItsOwnersAloneAndAnOldOneKeepsItsMode)
{
    // It names the user's subscriptions and proxy: not for other users,
    // whatever the umask.
    platformtest::TempRoot root;
    const std::string path = root / "config.xml";
    const mode_t oldMask = umask(0);
    FeedloomConfiguration writer;
    const bool made = writer.writeFile(ansi(path), SubscriptionList(), nullptr);
    umask(oldMask);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    ASSERT_TRUE(writer.writeFile(ansi(path), SubscriptionList(), nullptr));
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(FeedloomConfiguration, WritersKilledAtRandomLeaveAWholeFileAndNoTemporaryOlderThanTheRun)
{
    platformtest::TempRoot root;
    const std::string path = root / "config.xml";
    constexpr int SUBSCRIPTIONS = 400;
    const auto temporaries = [&] { return platformtest::replaceTemporariesOf(root.path(), "config.xml"); };
    using platformtest::ageFile;
    // What kills of an earlier run left an hour ago.
    for (const char* name : {".config.xml.OlD001", ".config.xml.OlD002"}) {
        ASSERT_TRUE(platformtest::writeText(root / name, "<?xml half"));
        ageFile(root / name, 3600);
    }
    // Readable by others, as an older version made it: every write keeps
    // that mode, and none may leave a readable copy on the way.
    FeedloomConfiguration first;
    ASSERT_TRUE(first.writeFile(ansi(path), SubscriptionList(), nullptr));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const time_t runStart = time(nullptr) - 1;

    std::mt19937 random(91);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(platformtest::killAfterFirstWrite("feedloomapp_configwriter",
                                                      {path, std::to_string(SUBSCRIPTIONS)}, random));

        SubscriptionList back;
        FeedloomConfiguration reader;
        ASSERT_TRUE(reader.loadFile(ansi(path), back, nullptr));
        EXPECT_EQ(back.size(), size_t(SUBSCRIPTIONS));
        // Its own mode, or 0600 when the kill came between the rename and
        // the mode change: never more open than it was.
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE((st.st_mode & 0777) == 0644u || (st.st_mode & 0777) == 0600u) << std::oct << st.st_mode;
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        for (const std::string& t : temporaries()) {
            ASSERT_EQ(stat(t.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u) << t;
            EXPECT_GE(st.st_mtime, runStart) << t << " is older than the run";
        }
    }
    // What this run's kills left goes at the next write once it is old.
    for (const std::string& t : temporaries())
        ageFile(t, 120);
    FeedloomConfiguration last;
    ASSERT_TRUE(last.writeFile(ansi(path), SubscriptionList(), nullptr));
    EXPECT_EQ(temporaries(), std::vector<std::string>());
}

TEST(FeedloomConfiguration, FixturesTable)
{
    struct Case {
        const char* what;
        const char* xml;
        bool ok;
        int32_t error;
        size_t subscriptions;
    };
    const Case cases[] = {
        {"plain", "<feedloom-config><gazzel name=\"a\"/><gazzel name=\"b\"/></feedloom-config>", true, 0, 2},
        {"wrapped once", "<?xml version=\"1.0\"?><wrap><x/><feedloom-config><gazzel/></feedloom-config></wrap>", true,
         0, 1},
        {"wrapped twice", "<a><b><feedloom-config><gazzel/></feedloom-config></b></a>", false, 117, 0},
        {"no root", "<gazzel name=\"a\"/>", false, 117, 0},
        {"empty", "", false, 117, 0},
        {"bad mark-up", "<feedloom-config><gazzel/><=x></feedloom-config>", false, 116, 0},
        {"unclosed comment", "<feedloom-config><gazzel/><!-- open", false, 116, 0},
        {"upper case", "<FEEDLOOM-CONFIG><GAZZEL NAME=\"a\"/></FEEDLOOM-CONFIG>", true, 0, 1},
    };
    for (const Case& c : cases) {
        Parsed p = parse(c.xml);
        EXPECT_EQ(p.ok, c.ok) << c.what;
        EXPECT_EQ(p.error, c.error) << c.what;
        EXPECT_EQ(p.list.size(), c.subscriptions) << c.what;
    }
}

TEST(FeedloomConfiguration, NamesAndWordsIgnoreCase)
{
    Parsed p = parse("<Feedloom-Config><GAZZEL NAME=\"My News\" OneShot=\"YES\" File-Count=\"3\">"
                     "<TITLE>T</TITLE><GazzelItem Name=\"a b\" Selected=\"Yes\" SELECTED-IN-BUILD=\"yEs\"/>"
                     "<gazzelitem selected=\"y\" name=\"c\"/></GAZZEL></Feedloom-Config>");
    ASSERT_TRUE(p.ok);
    ASSERT_EQ(p.list.size(), 1u);
    GazzelSubscription& s = *p.list[0];
    EXPECT_EQ(bytesOf(s.name()), "My_News");
    EXPECT_EQ(bytesOf(s.title()), "T");
    EXPECT_TRUE(s.isOneshot());
    EXPECT_EQ(s.fileCount(), 3);
    ASSERT_EQ(s.itemCount(), 2);
    EXPECT_EQ(bytesOf(s.item(0)->name()), "a_b");
    EXPECT_TRUE(s.item(0)->isSelected());
    EXPECT_TRUE(s.item(0)->isSelectedInBuild());
    EXPECT_FALSE(s.item(1)->isSelected()); // only "yes" is yes
}

TEST(FeedloomConfiguration, DefaultRulesOfAGazzel)
{
    struct Case {
        const char* gazzelAttributes;
        const char* itemAttributes;
        const char* periodicity;
        const char* validity;
    };
    const Case cases[] = {
        {"", "", "", "1 hour"},                                // no "validity"
        {"validity=\"\"", "", "", ""},                         // an empty one
        {"validity=\"2 day\" periodicity=\"1 week\"", "", "1 week", "2 day"},
        {"validity=\"2 day\" periodicity=\"1 week\"", "validity=\"5 minute\" periodicity=\"1 day\"", "1 day",
         "5 minute"},
    };
    for (const Case& c : cases) {
        Parsed p = parse(std::string("<feedloom-config><gazzel ") + c.gazzelAttributes + "><gazzelitem " +
                         c.itemAttributes + "/></gazzel></feedloom-config>");
        ASSERT_TRUE(p.ok);
        const GazzelItem& item = *p.list[0]->item(0);
        EXPECT_EQ(bytesOf(item.periodicityText()), c.periodicity) << c.gazzelAttributes;
        EXPECT_EQ(bytesOf(item.validityText()), c.validity) << c.gazzelAttributes;
    }
}

TEST(FeedloomConfiguration, GlobalAndVersionElements)
{
    Parsed p = parse("<feedloom-config><global web-when-pda-sync=\"YES\" signal-end=\"no\" "
                     "installation-source=\"web\"><proxy mode=\"sideways\" name=\"h\" username=\"u\"/></global>"
                     "<version major=\"1\" minor=\"2\" rebuild=\"3\" url=\"http://127.0.0.1/old\">old</version>"
                     "<version major=\"5\" minor=\"6\" rebuild=\"7\" next-test=\"2004/2/3 4:05\" "
                     "url=\"http://127.0.0.1/new\">new</version></feedloom-config>");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.settings.webWhenPdaSync.value, TriState::YES);
    EXPECT_FALSE(p.settings.signalEnd);
    EXPECT_EQ(bytesOf(p.settings.installationSource), "web");
    EXPECT_EQ(p.settings.proxy.mode, PROXY_SYSTEM); // an unknown word: automatic
    EXPECT_EQ(bytesOf(p.settings.proxy.server), "h");
    // Of two "version" elements the last counts.
    EXPECT_EQ(p.settings.version.major, 5u);
    EXPECT_EQ(p.settings.version.minor, 6u);
    EXPECT_EQ(p.settings.version.rebuild, 7u);
    EXPECT_EQ(bytesOf(p.settings.version.text), "new");
    EXPECT_EQ(bytesOf(p.settings.version.url), "http://127.0.0.1/new");
    EXPECT_EQ(p.settings.version.nextTest.value(), at("2004/2/3 4:05").value());

    // Without settings to fill, both are passed over and nothing changes.
    Parsed untouched = parse("<feedloom-config><global signal-end=\"no\"/><version major=\"9\"/></feedloom-config>",
                             false);
    EXPECT_TRUE(untouched.ok);
    EXPECT_TRUE(untouched.settings.signalEnd);
    EXPECT_EQ(untouched.settings.version.major, 0u);
}

TEST(FeedloomConfiguration, LoadFileErrors)
{
    platformtest::TempRoot root;
    SubscriptionList list;
    FeedloomConfiguration missing;
    EXPECT_FALSE(missing.loadFile(ansi(root / "nothing.xml"), list, nullptr));
    EXPECT_EQ(missing.errorCode, CONFIG_ERROR_NOT_FOUND);

    // From an open file, read from its start whatever its position.
    platformtest::writeText(root / "s.gazzel", "<feedloom-config><gazzel name=\"x\"/></feedloom-config>");
    foundation::File file(ansi(root / "s.gazzel"), 41, 128);
    ASSERT_TRUE(file.isOpen());
    file.seek(10, foundation::FILE_BEGIN);
    FeedloomConfiguration fromFile;
    EXPECT_TRUE(fromFile.loadFile(file, list, nullptr));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(bytesOf(list[0]->name()), "x");

    // A failed write leaves the old file as it was.
    FeedloomConfiguration writer;
    EXPECT_FALSE(writer.writeFile(ansi(root / "no-such-folder/config.xml"), list, nullptr));
    EXPECT_NE(writer.errorCode, 0);
}

} // namespace
} // namespace feedloom
