/*
 * Checks how usage logs are merged and uploaded: a log received from the device is added to the
 * local one, directly or through a message queue, and the local counters are posted to the hosts
 * they belong to. The tests write databases made by LogBuilder to the two paths the catalogue
 * gives, run a merge or an upload, and compare what is left on disk. The upload tests also look at
 * the requests that reached a local HTTP server and at the addresses the callback was asked about.
 */
#include "support/AppTestSupport.h"
#include "support/LogBuilder.h"
#include "support/TestHttpServer.h"

#include "feedloom/app/GazzelCatalogue.h"
#include "feedloom/app/UsageLog.h"
#include "feedloom/core/LogDatabase.h"
#include "feedloom/core/WebConnector.h"
#include "foundation/palm/PDBFile.h"
#include "foundation/resources/ResourceStrings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace feedloom;
using feedloomtest::ansi;
using feedloomtest::bytesOf;
using feedloomtest::HttpReply;
using feedloomtest::LogBuilder;

namespace {

class UsageLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        install_ = root_.path() + "/inst";
        std::filesystem::create_directories(install_);
        root_.setInstallFolder(install_);
        received_ = bytesOf(catalogue_.tempLogPath());
        local_ = bytesOf(catalogue_.logPath());
    }

    static void write(const std::string& path, const LogBuilder& log) { platformtest::writeText(path, log.bytes()); }
    static bool exists(const std::string& path) { return std::filesystem::exists(path); }

    // "url:name=counter>host" per item, in database order, with the host's address.
    static std::string contents(const std::string& path)
    {
        foundation::PDBFile* db = foundation::PDBFile::openFile(path.c_str(), 1, 0);
        if (!db)
            return "<none>";
        LogDatabase log(db, true);
        std::string out;
        for (auto it = log.items(); !it.atEnd(); it.next()) {
            std::unique_ptr<LogRecord> item(it.current());
            uint16_t at = 0;
            std::string host = "?";
            // An item holds its host's unique id, not its position, so the id is looked up first;
            // an id without a record leaves "?".
            if (db->findUniqueId(item->hostId(), &at)) {
                LogRecord h(log, at);
                host = bytesOf(h.url());
            }
            out += bytesOf(item->name()) + "=" + std::to_string(item->counter()) + ">" + host + " ";
        }
        return out;
    }

    // The caller owns the message until it posts it to a queue. Kind 1 is the one collection
    // merges; the queue test passes 2 to have a message ignored.
    static foundation::PipeFileMessage* newFileMessage(const std::string& path, int32_t fileKind = 1)
    {
        auto* m = new foundation::PipeFileMessage;
        m->fileKind = fileKind;
        m->path = ansi(path);
        return m;
    }
    bool merge(const std::string& path)
    {
        std::unique_ptr<foundation::PipeFileMessage> m(newFileMessage(path));
        return mergeDeviceLog(*m, catalogue_);
    }

    // Declared first, so the private root exists before the catalogue is constructed and is
    // destroyed after it.
    feedloomtest::AppRoot root_;
    std::string install_;
    std::string received_;
    std::string local_;
    GazzelCatalogue catalogue_;
};

TEST_F(UsageLogTest, MergesTheAnnouncedLogAndDeletesIt)
{
    write(received_, LogBuilder().host(1, "http://a.example/").item(2, "x", 1, 4).item(3, "y", 1, 1));
    ASSERT_TRUE(merge(received_));
    EXPECT_FALSE(exists(received_));
    EXPECT_EQ(contents(local_), "x=4>http://a.example/ y=1>http://a.example/ ");

    // A second log adds to the counters of the first.
    write(received_, LogBuilder().host(9, "http://a.example/").item(8, "x", 9, 2));
    // This log numbers the host 9 and the item 8 where the first had 1 and 2, so records are
    // matched by address and name: 4 + 2 gives 6, and y keeps its 1.
    ASSERT_TRUE(merge(received_));
    EXPECT_EQ(contents(local_), "x=6>http://a.example/ y=1>http://a.example/ ");
}

TEST_F(UsageLogTest, FilesThatAreNotTheAnnouncedLogStay)
{
    const LogBuilder good = LogBuilder().host(1, "http://a.example/").item(2, "x", 1, 4);
    const std::string elsewhere = root_.path() + "/other.ktl";
    write(elsewhere, good);
    // The content is valid here; the path alone, which is not the catalogue's temporary log path,
    // makes the merge refuse and leave the file.
    EXPECT_FALSE(merge(elsewhere));
    EXPECT_TRUE(exists(elsewhere));

    std::string wrongType = good.bytes();
    // The four-byte type field of a Palm database header is at offset 60; a replacement of equal
    // length leaves the rest of the file in place.
    wrongType.replace(60, 4, "BOOK");
    platformtest::writeText(received_, wrongType);
    EXPECT_FALSE(merge(received_));
    EXPECT_TRUE(exists(received_));
    EXPECT_FALSE(exists(local_));
}

TEST_F(UsageLogTest, FailedMergeKeepsTheLocalLogAndDropsTheReceivedOne)
{
    write(local_, LogBuilder().host(1, "http://a.example/").item(2, "x", 1, 4));
    const std::string before = platformtest::readText(local_);
    // Item z refers to host 99, which this log does not hold. The valid x comes before it, so the
    // test also shows that a merge failing partway leaves nothing in the local file.
    write(received_, LogBuilder().host(5, "http://b.example/").item(6, "x", 5, 1).item(7, "z", 99, 1));
    EXPECT_FALSE(merge(received_));
    EXPECT_FALSE(exists(received_));
    EXPECT_EQ(platformtest::readText(local_), before);
}

TEST_F(UsageLogTest, ReceivedLogStaysWhenTheLocalLogCannotBeOpenedOrWritten)
{
    const LogBuilder incoming = LogBuilder().host(1, "http://a.example/").item(2, "x", 1, 4);
    // A local log that is damaged is not made anew over its counters.
    platformtest::writeText(local_, std::string(90, '\x7f'));
    write(received_, incoming);
    // Here the fault lies with the local log, so the received one is kept and can be merged later,
    // unlike a received log that is itself faulty.
    EXPECT_FALSE(merge(received_));
    EXPECT_TRUE(exists(received_));
    EXPECT_EQ(platformtest::readText(local_), std::string(90, '\x7f'));

    // A write-back that fails.
    write(local_, LogBuilder().host(1, "http://a.example/"));
    const std::string before = platformtest::readText(local_);
    // The failure is set for this one merge, which reuses the received log the first half left
    // behind; -1 lifts it again, as the setting would otherwise reach later writes in the same
    // process.
    foundation::testing::failPdbWritesAfter(10);
    EXPECT_FALSE(merge(received_));
    foundation::testing::failPdbWritesAfter(-1);
    EXPECT_TRUE(exists(received_));
    EXPECT_EQ(platformtest::readText(local_), before);
}

TEST_F(UsageLogTest, CollectionMergesLogMessagesUntilTheQueueCloses)
{
    write(received_, LogBuilder().host(1, "http://a.example/").item(2, "x", 1, 4));
    int stops = 0;
    {
        // Messages that name no usage log are only destroyed.
        foundation::MessageQueue queue;
        queue.post(new foundation::PipeTextMessage);
        queue.post(newFileMessage(received_, 2));
        // Closing before collecting lets the call run on this thread: what was posted is still
        // handled, then the closed queue ends the wait long before the 60000 ms.
        queue.close();
        EXPECT_TRUE(collectDeviceLogs(queue, catalogue_, 60000, [&] { ++stops; }));
        EXPECT_TRUE(exists(received_));
        EXPECT_FALSE(exists(local_));
    }
    foundation::MessageQueue queue;
    queue.post(newFileMessage(received_));
    queue.close();
    EXPECT_TRUE(collectDeviceLogs(queue, catalogue_, 60000, [&] { ++stops; }));
    EXPECT_EQ(stops, 0);
    EXPECT_FALSE(exists(received_));
    EXPECT_EQ(contents(local_), "x=4>http://a.example/ ");

    // A side that never closes: the wait ends and the channel is stopped.
    foundation::MessageQueue open;
    EXPECT_TRUE(collectDeviceLogs(open, catalogue_, 20, [&] { ++stops; }));
    EXPECT_EQ(stops, 1);
}

class UsageLogUploadTest : public UsageLogTest {
protected:
    void SetUp() override
    {
        // The base fixture registers the installation folder and fills in the log paths the
        // uploads work on.
        UsageLogTest::SetUp();
        platform::RegistryKey key;
        platform::RegistryKey(platform::RegistryHive::CurrentUser).createKey(FEEDLOOM_KEY, key);
        // Both values return in the query string; the braces and the space of the id show the
        // escaping, as %7B0123%204567%7D.
        key.setString("Device type", "palm");
        key.setString("Random ID", "{0123 4567}");
        // Static, so the table outlives this function and stays valid until TearDown registers an
        // empty one.
        static const foundation::ResourceStringEntry strings[] = {{INTERFACE_STRING_LANGUAGE_CODE, "fr"}};
        foundation::registerStringTable(nullptr, strings, 1);
        server_.route("/good", HttpReply::html("ok"));
        server_.route("/bad", HttpReply::withStatus(500));
    }
    void TearDown() override { foundation::registerStringTable(nullptr, nullptr, 0); }

    // Uploads with the last argument false, the offline case; uploadOnline differs only in passing
    // true. The callback notes each address it is asked about and turns down those containing
    // "refused".
    bool upload()
    {
        return uploadUsageLog(catalogue_, web_, [&](const foundation::String& url) {
            asked_.push_back(bytesOf(url));
            return bytesOf(url).find("refused") == std::string::npos;
        }, false);
    }
    bool uploadOnline()
    {
        return uploadUsageLog(
            catalogue_, web_,
            [&](const foundation::String& url) {
                asked_.push_back(bytesOf(url));
                return bytesOf(url).find("refused") == std::string::npos;
            },
            true);
    }

    feedloomtest::TestHttpServer server_;
    WebConnector web_;
    // Addresses in the order they were asked about, gathered over all uploads of one test.
    std::vector<std::string> asked_;
};

TEST_F(UsageLogUploadTest, FailedHostKeepsOnlyItsItems)
{
    const std::string bad = server_.url("/bad");
    const std::string good = server_.url("/good");
    const std::string idle = server_.url("/idle");
    // The third host argument decides the form of the body: 0 gives the "<LOG AS=...>" lines
    // expected for /bad, 1 the "name=count&" pairs expected for /good.
    write(local_, LogBuilder()
                      .host(1, bad, 0)
                      .host(2, good, 1)
                      .host(3, idle, 1)
                      .item(10, "a", 1, 3)
                      .item(11, "b", 2, 5)
                      .item(12, "c b", 2, 1));
    // One failed host makes the result false, yet the hosts after it are still served. Delivered
    // items leave the log so that they are not counted twice, and "a" waits for the next upload.
    EXPECT_FALSE(uploadOnline());
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 2u);
    const std::string query = "?InstallationSource=UNKNOWN&DesktopRndID=%7B0123%204567%7D&DeviceType=palm"
                              "&DesktopType=PC&CurrentLg=fr&VersionMajor=4&VersionMinor=4&VersionBuild=4353";
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/bad" + query);
    EXPECT_EQ(requests[0].body, "<LOG AS=\"a\" COUNT=3>\r\n");
    EXPECT_EQ(requests[1].target, "/good" + query);
    EXPECT_EQ(requests[1].body, "b=5&c%20b=1&");
    EXPECT_EQ(contents(local_), "a=3>" + bad + " ");
    // The host without items was never asked about.
    EXPECT_EQ(asked_, (std::vector<std::string>{bad, good}));

    // Next time the host accepts: the log goes, and nobody is asked again.
    server_.route("/bad", HttpReply::html("ok"));
    catalogue_.settings().installationSource = ansi("cd rom");
    EXPECT_TRUE(uploadOnline());
    EXPECT_FALSE(exists(local_));
    ASSERT_EQ(server_.requests().size(), 3u);
    // The first 34 characters run just past the escaped source, enough to show that the changed
    // setting replaced UNKNOWN.
    EXPECT_EQ(server_.requests()[2].target.substr(0, 34), "/bad?InstallationSource=cd%20rom&D");
    EXPECT_EQ(asked_.size(), 2u);
}

TEST_F(UsageLogUploadTest, HostsThatMayNotReceiveGetNothing)
{
    const std::string refused = server_.url("/refused");
    const std::string good = server_.url("/good");
    write(local_, LogBuilder()
                      .host(1, "file:///etc/passwd", 1)
                      .host(2, refused, 1)
                      .host(3, good, 1)
                      .item(10, "a", 1, 1)
                      .item(11, "b", 2, 2)
                      .item(12, "c", 3, 3));
    // The file address is dropped without a question and the refused host after one. Neither
    // counts as a failure: the result is true and the log is deleted along with their items.
    EXPECT_TRUE(uploadOnline());
    const auto requests = server_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/good");
    EXPECT_EQ(requests[0].body, "c=3&");
    EXPECT_EQ(asked_, (std::vector<std::string>{refused, good}));
    EXPECT_FALSE(exists(local_));
}

TEST_F(UsageLogUploadTest, NothingIsSentOfflineOrWithoutItems)
{
    write(local_, LogBuilder().host(1, server_.url("/good"), 1).item(10, "a", 1, 1));
    // Being offline is not a failure either, but the log must stay for a later upload.
    EXPECT_TRUE(upload());
    EXPECT_TRUE(exists(local_));

    write(local_, LogBuilder().host(1, server_.url("/good"), 1).host(2, server_.url("/bad"), 0));
    // With hosts but no items there is nothing to deliver, so the log is removed without a
    // request.
    EXPECT_TRUE(uploadOnline());
    EXPECT_FALSE(exists(local_));
    EXPECT_EQ(server_.requestCount(), 0u);
}

} // namespace
