// The program's side of the conduit exchange: which command each
// subscription is announced with, the bytes of one announcement, one whole
// update's exchange as the test conduit records it (with a handheld's log
// coming back and merged), a closed queue, and the wait for a conduit that
// never comes in handheld-sync mode.
#include "feedloom/app/Channels.h"
#include "feedloom/app/DueMatrix.h"
#include "feedloom/app/FeedloomApp.h"
#include "feedloom/app/Resources.h"
#include "feedloom/app/UsageLog.h"
#include "support/AppTestSupport.h"
#include "support/ConfiguredApp.h"
#include "support/LogBuilder.h"
#include "support/TestConduit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace feedloom {
namespace {

using feedloomtest::bytesOf;
using feedloomtest::ConduitRecord;
using foundation::PipeFileMessage;
using foundation::PipeMessage;
using Bytes = std::vector<uint8_t>;

constexpr const char* CONFIG =
    "<feedloom-config>"
    "<gazzel name=\"news\"><title>News</title><gazzelitem name=\"front\" selected=\"yes\"/></gazzel>"
    "<gazzel name=\"sport\"><title>Sport</title><gazzelitem name=\"goals\" selected=\"yes\"/></gazzel>"
    "<gazzel name=\"arts\"><title>Arts</title><gazzelitem name=\"stage\" selected=\"yes\"/></gazzel>"
    "</feedloom-config>";

// 2003-01-05 07:30 UTC as a file time.
const foundation::DateTime BOOK_TIME = foundation::DateTime::fromValue(0x01C2B48C41134C00ull);

class ConduitTest : public feedloomtest::ConfiguredAppTest {
protected:
    void SetUp() override
    {
        openApp(CONFIG);
        ASSERT_EQ(app->catalogue.count(), 3);
    }
    void TearDown() override
    {
        app->conduitChannel.stop();
        app.reset();
    }
    std::string book(int32_t i) { return bytesOf(app->catalogue.subscription(i)->prcPath()); }
    void writeBook(int32_t i, const std::string& bytes) { feedloomtest::writeFileAt(book(i), bytes, BOOK_TIME); }
    // What the list step queued, taken as the channel thread would.
    std::vector<std::unique_ptr<PipeFileMessage>> takeQueued()
    {
        foundation::Storage<PipeMessage*> taken;
        bool finished = false;
        app->conduitOutbound.takeNow(taken, finished);
        std::vector<std::unique_ptr<PipeFileMessage>> out;
        for (uint32_t i = 0; i < taken.count(); ++i)
            out.emplace_back(static_cast<PipeFileMessage*>(*taken.get(i)));
        return out;
    }
};

TEST_F(ConduitTest, TheListAnnouncesEachSubscriptionByWhetherItTakesPart)
{
    writeBook(1, "sport");
    struct Case {
        const char* name;
        bool online;
        std::vector<bool> due;
        std::vector<std::vector<bool>> rows;
        std::vector<int32_t> commands; // news (no book), sport (book), arts (no book)
    } cases[] = {
        {"online: every due one takes part", true, {true, true, false}, {{true}, {false}, {true}}, {6, 6, 1}},
        {"offline: only what stored data rebuilds", false, {true, true, false}, {{true}, {false}, {false}},
            {1, 6, 1}},
        {"offline with an item due keeps the book", false, {false, true, false}, {{false}, {true}, {false}},
            {1, 4, 1}},
        {"nothing due", true, {false, false, false}, {{false}, {false}, {false}}, {1, 4, 1}},
    };
    for (const Case& c : cases) {
        app->internetOpen = c.online;
        DueMatrix matrix;
        matrix.rows = c.rows;
        ASSERT_TRUE(app->sendConduitFileList(c.due, matrix)) << c.name;
        const auto queued = takeQueued();
        ASSERT_EQ(queued.size(), 5u) << c.name;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(queued[i]->command, c.commands[i]) << c.name << " " << i;
            EXPECT_EQ(bytesOf(queued[i]->path), book(int32_t(i))) << c.name;
            EXPECT_EQ(queued[i]->fileKind, 0) << c.name;
            // Only a book looked up and found carries its size and time.
            const bool found = queued[i]->command == 4;
            EXPECT_EQ(queued[i]->valueA, found ? 5 : 0) << c.name << " " << i;
            EXPECT_EQ(queued[i]->fileTime.value(), found ? BOOK_TIME.value() : 0u) << c.name << " " << i;
        }
        EXPECT_EQ(queued[3]->command, 3) << c.name;
        EXPECT_EQ(queued[3]->fileKind, 1) << c.name;
        EXPECT_EQ(bytesOf(queued[3]->path), install + "/zevobook_temp.ktl") << c.name;
        EXPECT_EQ(queued[4]->command, 7) << c.name;
        EXPECT_TRUE(queued[4]->path.isEmpty()) << c.name;
    }
}

TEST_F(ConduitTest, AKeptBookIsAnnouncedWithItsSizeAndWriteTime)
{
    writeBook(0, std::string(0x0102, 'x'));
    DueMatrix matrix;
    matrix.rows = {{false}, {false}, {false}};
    ASSERT_TRUE(app->sendConduitFileList({false, false, false}, matrix));
    const auto queued = takeQueued();
    ASSERT_FALSE(queued.empty());
    PipeFileMessage& m = *queued[0];
    uint32_t size = 0;
    m.serialize(nullptr, size);
    Bytes got(size);
    uint32_t at = 0;
    m.serialize(got.data(), at);
    const std::string path = book(0);
    Bytes expected = {
        1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,             // kind 1, command 4, file kind 0
        0x02, 0x01, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF,       // value A = the size, value B = -1
        0x00, 0x4C, 0x13, 0x41, 0x8C, 0xB4, 0xC2, 0x01, // write time, low word first
        0, 0, 0, uint8_t(path.size()), 0, 0, 0x04, 0xE4, 0, 0, 0, 1, // path: length, page 1252, single-byte
    };
    for (char c : path)
        expected.push_back(uint8_t(c));
    EXPECT_EQ(got, expected);
}

TEST_F(ConduitTest, OneUpdateAsTheConduitRecordsIt)
{
    const std::string handheldLog = root / "handheld.ktl";
    platformtest::writeText(handheldLog,
        feedloomtest::LogBuilder().host(1, "http://a.example/").item(2, "x", 1, 4).bytes());
    feedloomtest::TestConduit conduit({handheldLog, true, 60000});
    conduit.start();
    ASSERT_TRUE(app->conduitChannel.start(app->conduitOutbound, app->conduitInbound, CONDUIT_PIPE, true, false,
        CONDUIT_TIMEOUT_MS));

    app->internetOpen = true;
    writeBook(1, "sport");
    DueMatrix matrix;
    matrix.rows = {{true}, {false}, {false}};
    ASSERT_TRUE(app->sendConduitFileList({true, false, false}, matrix));
    // The news book is built; arts was asked for as not rebuilt but has no
    // book, so it goes as 1 whatever was asked.
    writeBook(0, "news!!");
    ASSERT_TRUE(app->sendPrcToConduit(*app->catalogue.subscription(0), CONDUIT_BOOK_BUILT));
    ASSERT_TRUE(app->sendPrcToConduit(*app->catalogue.subscription(2), CONDUIT_BOOK_KEPT));
    app->conduitOutbound.close();
    ASSERT_TRUE(collectDeviceLogs(app->conduitInbound, app->catalogue, 60000, [&] { app->conduitChannel.stop(); }));
    app->conduitChannel.stop();

    ASSERT_TRUE(conduit.waitForEnd());
    EXPECT_EQ(conduit.commands(), (std::vector<int32_t>{6, 4, 1, 3, 7, 2, 1, -1}));
    const std::vector<ConduitRecord> got = conduit.records();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].path, book(0));
    EXPECT_EQ(got[1].valueA, 5);
    EXPECT_EQ(got[1].fileTime, BOOK_TIME.value());
    EXPECT_EQ(got[3].fileKind, 1);
    EXPECT_EQ(got[3].path, install + "/zevobook_temp.ktl");
    EXPECT_EQ(got[5].path, book(0));
    EXPECT_EQ(got[5].valueA, 6);
    EXPECT_EQ(got[6].path, book(2));
    // The handheld's log came back and was merged into the local log.
    EXPECT_FALSE(std::filesystem::exists(install + "/zevobook_temp.ktl"));
    EXPECT_TRUE(std::filesystem::exists(install + "/zevobook.ktl"));
}

TEST_F(ConduitTest, AClosedQueueRefusesTheListAndTheBooks)
{
    app->conduitOutbound.close();
    DueMatrix matrix;
    matrix.rows = {{true}, {true}, {true}};
    EXPECT_FALSE(app->sendConduitFileList({true, true, true}, matrix));
    EXPECT_FALSE(app->sendPrcToConduit(*app->catalogue.subscription(0), CONDUIT_BOOK_BUILT));
}

TEST_F(ConduitTest, AConduitThatNeverClosesIsGivenUpWhenCollectionEnds)
{
    feedloomtest::TestConduit conduit({"", false, 60000});
    conduit.start();
    ASSERT_TRUE(app->conduitChannel.start(app->conduitOutbound, app->conduitInbound, CONDUIT_PIPE, true, false,
        CONDUIT_TIMEOUT_MS));
    DueMatrix matrix;
    matrix.rows = {{false}, {false}, {false}};
    ASSERT_TRUE(app->sendConduitFileList({false, false, false}, matrix));
    app->conduitOutbound.close();
    int stops = 0;
    EXPECT_TRUE(collectDeviceLogs(app->conduitInbound, app->catalogue, 1000, [&] {
        ++stops;
        app->conduitChannel.stop();
    }));
    EXPECT_EQ(stops, 1);
    ASSERT_TRUE(conduit.waitForEnd());
    EXPECT_EQ(conduit.commands(), (std::vector<int32_t>{1, 1, 1, 3, 7, -1}));
}

TEST_F(ConduitTest, InHandheldSyncModeWithoutAConduitTheListWaitsForTheChannelAndGoesOn)
{
    ASSERT_TRUE(app->conduitChannel.start(app->conduitOutbound, app->conduitInbound, CONDUIT_PIPE, true, true,
        CONDUIT_TIMEOUT_MS));
    DueMatrix matrix;
    matrix.rows = {{false}, {false}, {false}};
    const auto began = std::chrono::steady_clock::now();
    // The first list is taken at once; the next one waits until the
    // channel has spent its time waiting for the conduit and took the first.
    ASSERT_TRUE(app->sendConduitFileList({false, false, false}, matrix));
    ASSERT_TRUE(app->sendPrcToConduit(*app->catalogue.subscription(0), CONDUIT_BOOK_KEPT));
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_GE(waited, std::chrono::milliseconds(CONDUIT_TIMEOUT_MS - 500));
    app->conduitOutbound.close();
    // No conduit: the channel gives up and closes the inbound side.
    EXPECT_TRUE(collectDeviceLogs(app->conduitInbound, app->catalogue, 120000, nullptr));
    EXPECT_TRUE(app->conduitInbound.isClosed());
}

} // namespace
} // namespace feedloom
