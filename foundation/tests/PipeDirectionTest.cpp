// One direction of the shared-memory pipe, both ends in this process (the
// ends on different threads where one of them must block), and a duplex
// pipe's handshake.
#include "foundation/core/Endian.h"
#include "foundation/pipe/DuplexPipe.h"
#include "foundation/pipe/PipeDirection.h"
#include "platform/Kernel.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace foundation;

namespace {

// The values step by 7 and wrap at 256, so bytes(3, 9) is 9, 16, 23. Because 7 is odd, no value
// repeats within 256 bytes, and a lost, doubled or shifted byte shows up in a comparison.
std::vector<uint8_t> bytes(uint32_t n, uint8_t seed)
{
    std::vector<uint8_t> v(n);
    for (uint32_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// The raw header of a live direction, as a foreign process would see it.
class RawHeader {
public:
    // Both members stay null when a step fails, so a test must assert ok() before it calls
    // field(), setField() or state(), which use the view unchecked.
    explicit RawHeader(const char* name)
    {
        mapping_ = platform::openFileMapping(platform::FILE_MAP_WRITE, name);
        view_ = mapping_ ? static_cast<uint8_t*>(platform::mapViewOfFile(mapping_, platform::FILE_MAP_WRITE, 0, 0))
                         : nullptr;
    }
    // The view goes before the handle it was made from. Each has its own check because the
    // constructor may have got the mapping but no view.
    ~RawHeader()
    {
        if (view_)
            platform::unmapViewOfFile(view_);
        if (mapping_)
            platform::closeHandle(mapping_);
    }
    bool ok() const { return view_ != nullptr; }
    // Offsets used by these tests: 0 holds the role number given to create, 8 the read index, 12
    // the write index and 16 the ring size, all as little-endian 32-bit values.
    uint32_t field(uint32_t offset) const { return readU32LE(view_ + offset); }
    void setField(uint32_t offset, uint32_t value) { writeU32LE(view_ + offset, value); }
    // The state is a single byte at offset 4: 1 after create, 2 once an opener has connected.
    uint8_t state() const { return view_[4]; }

private:
    platform::Handle mapping_ = nullptr;
    uint8_t* view_ = nullptr;
};

class PipeDirectionTest : public ::testing::Test {
protected:
    foundationtest::TestRoot root;
};

TEST_F(PipeDirectionTest, CreatorWritesTheHeaderAndAnOpenerConnects)
{
    PipeDirection creator, opener;
    // The arguments are the name, the role number, the time to wait in milliseconds and the ring
    // size. The 7 is an arbitrary role, chosen so that it can be recognised in the raw header.
    ASSERT_TRUE(creator.create("dir", 7, 0, 64));
    {
        RawHeader raw("dir");
        ASSERT_TRUE(raw.ok());
        EXPECT_EQ(raw.field(0), 7u);
        EXPECT_EQ(raw.state(), 1);
        EXPECT_EQ(raw.field(8), 0u);
        EXPECT_EQ(raw.field(12), 0u);
        EXPECT_EQ(raw.field(16), 64u);
        // Creating a direction does not connect it. The creator learns of its opener through the
        // shared state byte, which open moves from 1 to 2.
        EXPECT_FALSE(creator.isConnected());
        ASSERT_TRUE(opener.open("dir", 7, 0));
        EXPECT_EQ(raw.state(), 2);
    }
    EXPECT_TRUE(creator.isCreator());
    EXPECT_FALSE(opener.isCreator());
    EXPECT_TRUE(creator.isConnected());
    EXPECT_TRUE(opener.isConnected());
    // One byte of the ring is never filled, so an empty ring of 64 offers 63.
    EXPECT_EQ(creator.freeSpace(), 63u);
    EXPECT_EQ(opener.available(), 0u);
}

TEST_F(PipeDirectionTest, AnEightByteRingHoldsSevenBytesAndAWriterOfTenWaits)
{
    PipeDirection writer, reader;
    ASSERT_TRUE(writer.create("eight", 1, 0, 8));
    ASSERT_TRUE(reader.open("eight", 1, 0));
    const std::vector<uint8_t> seven = bytes(7, 1);
    EXPECT_EQ(writer.write(seven.data(), 7), 7);
    EXPECT_EQ(writer.freeSpace(), 0u);
    EXPECT_EQ(reader.available(), 7u);
    std::vector<uint8_t> got(7);
    EXPECT_EQ(reader.read(got.data(), 7), 7);
    EXPECT_EQ(got, seven);

    const std::vector<uint8_t> ten = bytes(10, 50);
    // Atomic because the writer thread sets it while this thread looks at it before the join.
    std::atomic<bool> written{false};
    std::thread t([&] {
        EXPECT_EQ(writer.write(ten.data(), 10), 10);
        written = true;
    });
    // Waits until the writer has filled the ring with the first seven of its ten bytes. Only then
    // does the check below show a writer that is really held up.
    while (reader.available() < 7)
        sleepMs(1);
    EXPECT_FALSE(written.load()); // three bytes cannot fit yet
    got.assign(10, 0);
    // A single read has to collect more than the ring can hold: it takes the seven bytes, which
    // makes room for the last three, and returns only when it has all ten.
    EXPECT_EQ(reader.read(got.data(), 10), 10);
    t.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(got, ten);
    EXPECT_EQ(reader.available(), 0u);
    // A count of zero gives 0 at once, even though the ring is empty and a longer read would
    // block.
    EXPECT_EQ(writer.read(got.data(), 0), 0);
}

TEST_F(PipeDirectionTest, AWrongRoleGives122AndTheCreatorKeepsWaiting)
{
    PipeDirection creator, wrong, right;
    ASSERT_TRUE(creator.create("roles", 1, 0, 32));
    // The creator stored role 1 and this opener asks for 0. The refusal must leave the state byte
    // alone, otherwise the correct opener below could no longer connect.
    EXPECT_FALSE(wrong.open("roles", 0, 0));
    EXPECT_EQ(wrong.errorCode, PIPE_ERROR_ROLE);
    EXPECT_FALSE(creator.isConnected());
    ASSERT_TRUE(right.open("roles", 1, 0));
    EXPECT_TRUE(creator.isConnected());
    // A second opener of a connected direction is refused without a number.
    PipeDirection third;
    EXPECT_FALSE(third.open("roles", 1, 0));
    // An errorCode of 0 lets a caller tell a direction that is already taken from a role mismatch.
    EXPECT_EQ(third.errorCode, 0);
}

TEST_F(PipeDirectionTest, ASecondCreatorWaitsUntilTheFirstMappingIsGone)
{
    PipeDirection first, second;
    ASSERT_TRUE(first.create("twice", 1, 0, 32));
    // The first creator still holds the name for the whole 100 ms, so this wait runs out. That is
    // reported without an error number, unlike a wrong role.
    EXPECT_FALSE(second.create("twice", 1, 100, 32));
    EXPECT_EQ(second.errorCode, 0);
    std::thread closer([&] {
        sleepMs(60);
        first.close();
    });
    // The wait starts while the first creator is still open and ends soon after the other thread
    // closes it. The 20000 ms are only an upper limit that keeps a slow machine from failing the
    // test.
    EXPECT_TRUE(second.create("twice", 1, 20000, 32));
    closer.join();
}

TEST_F(PipeDirectionTest, OpenWithoutCreatorAndBadArgumentsFail)
{
    PipeDirection d;
    EXPECT_FALSE(d.open("nobody", 1, 60));
    // A ring of one byte could carry nothing, since one byte has to stay unused.
    EXPECT_FALSE(d.create("tiny", 1, 0, 1));
    EXPECT_FALSE(d.create("", 1, 0, 64));
    EXPECT_FALSE(d.create(nullptr, 1, 0, 64));
    uint8_t b[4] = {};
    // This object never connected, because every call above failed. Reading from it must return 0
    // with an error number and must not block.
    EXPECT_EQ(d.read(b, 4), 0);
    EXPECT_EQ(d.errorCode, PIPE_ERROR_NOT_CONNECTED);
    // A name held by another kind of object fails at once.
    platform::Handle event = platform::createEvent(true, false, "taken");
    // Named kernel objects of different kinds share one set of names, so this event blocks a
    // mapping called "taken".
    ASSERT_NE(event, nullptr);
    // With INFINITE, a create that took this for a busy mapping and waited for it to go away would
    // hang the test.
    EXPECT_FALSE(d.create("taken", 1, INFINITE, 64));
    platform::closeHandle(event);
}

TEST_F(PipeDirectionTest, ReadsBeforeTheOpenerAndWritesAfterACloseFail)
{
    PipeDirection creator, opener;
    ASSERT_TRUE(creator.create("early", 1, 0, 32));
    uint8_t b[4] = {1, 2, 3, 4};
    // A write before the opener arrives fails at once. It neither waits nor leaves bytes in the
    // ring for later.
    EXPECT_EQ(creator.write(b, 4), 0);
    EXPECT_EQ(creator.errorCode, PIPE_ERROR_NOT_CONNECTED);
    ASSERT_TRUE(opener.open("early", 1, 0));
    EXPECT_EQ(creator.write(b, 4), 4);
    opener.close();
    // The ring still has 27 free bytes here (31 usable, 4 written), so the 0 comes from the closed
    // peer and not from a lack of room.
    EXPECT_EQ(creator.write(b, 4), 0);
    EXPECT_FALSE(creator.isConnected());
}

TEST_F(PipeDirectionTest, ClosingOneSideEndsTheOthersBlockedRead)
{
    PipeDirection writer, reader;
    ASSERT_TRUE(writer.create("closing", 1, 0, 32));
    ASSERT_TRUE(reader.open("closing", 1, 0));
    const std::vector<uint8_t> three = bytes(3, 9);
    ASSERT_EQ(writer.write(three.data(), 3), 3);
    std::vector<uint8_t> got(10);
    // Starts at -1 so that a read that never stored its result cannot pass for one. Plain int is
    // enough because it is looked at only after the join.
    int32_t n = -1;
    std::thread t([&] { n = reader.read(got.data(), 10); });
    // An empty ring means that the reader has taken the three bytes and is waiting for seven more.
    // Closing earlier would not test a read interrupted halfway.
    while (reader.available() != 0)
        sleepMs(1);
    writer.close();
    t.join();
    // An interrupted read returns the bytes it did get and sets the error number as well, so a
    // caller has to compare the count with what it asked for.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(reader.errorCode, PIPE_ERROR_NOT_CONNECTED);
    EXPECT_TRUE(std::equal(three.begin(), three.end(), got.begin()));
}

TEST_F(PipeDirectionTest, BytesWrittenBeforeTheWriterClosedAreStillRead)
{
    PipeDirection writer, reader;
    ASSERT_TRUE(writer.create("left", 1, 0, 32));
    ASSERT_TRUE(reader.open("left", 1, 0));
    const std::vector<uint8_t> five = bytes(5, 3);
    ASSERT_EQ(writer.write(five.data(), 5), 5);
    writer.close();
    std::vector<uint8_t> got(5);
    // The writer's close must not throw away what is in the ring. The read gets its full count, so
    // no error is set yet.
    EXPECT_EQ(reader.read(got.data(), 5), 5);
    EXPECT_EQ(got, five);
    EXPECT_EQ(reader.errorCode, 0);
    // Only now, with the ring drained, does the reader find out that the writer has gone.
    EXPECT_EQ(reader.read(got.data(), 1), 0);
    EXPECT_EQ(reader.errorCode, PIPE_ERROR_NOT_CONNECTED);
}

TEST_F(PipeDirectionTest, ReadSomeAnswersWhatIsThereAndWaitsOnlyForTheFirstByte)
{
    PipeDirection creator, opener;
    ASSERT_TRUE(creator.create("some", 1, 0, 64));
    ASSERT_TRUE(opener.open("some", 1, 0));
    const std::vector<uint8_t> sent = bytes(5, 3);
    ASSERT_EQ(creator.write(sent.data(), 5), 5);
    std::vector<uint8_t> got(100);
    // With room for 100 and five bytes present, readSome returns 5, where read would block for the
    // other 95.
    ASSERT_EQ(opener.readSome(got.data(), 100), 5);
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), got.begin()));
    // Blocked on an empty ring until the next bytes come.
    std::thread writer([&] {
        // The pause gives readSome time to block first. If it has not, the expected count is still
        // 3, so the test does not depend on the timing.
        sleepMs(30);
        EXPECT_EQ(creator.write(sent.data(), 3), 3);
    });
    EXPECT_EQ(opener.readSome(got.data(), 100), 3);
    writer.join();
    // Nothing more to come: none, and the connection's end said.
    creator.close();
    EXPECT_EQ(opener.readSome(got.data(), 100), 0);
    EXPECT_EQ(opener.errorCode, PIPE_ERROR_NOT_CONNECTED);
}

TEST_F(PipeDirectionTest, CancelEndsABlockedReadOfThisEnd)
{
    PipeDirection writer, reader;
    ASSERT_TRUE(writer.create("cancel", 1, 0, 32));
    ASSERT_TRUE(reader.open("cancel", 1, 0));
    uint8_t b[8];
    int32_t n = -1;
    std::thread t([&] { n = reader.read(b, 8); });
    // Nothing makes this wait for the thread to enter its read, so cancel may come first. It must
    // end a read that starts after it just as it ends one already waiting.
    reader.cancel();
    t.join();
    EXPECT_EQ(n, 0);
    EXPECT_EQ(reader.errorCode, PIPE_ERROR_NOT_CONNECTED);
}

TEST_F(PipeDirectionTest, AsyncRequestsCompleteAndCloseJoinsThem)
{
    PipeDirection writer, reader;
    ASSERT_TRUE(writer.create("async", 1, 0, 16));
    ASSERT_TRUE(reader.open("async", 1, 0));
    uint8_t in[40] = {};
    PipeRequest r;
    r.buffer = in;
    r.count = 40;
    // The async calls return false when the request was started.
    ASSERT_FALSE(reader.readAsync(r));
    // A time-out of 0 only asks. Nothing has been written, so the request must still be pending.
    EXPECT_FALSE(reader.waitRequest(r, 0));
    const std::vector<uint8_t> data = bytes(40, 77); // more than the ring holds
    PipeRequest w;
    // PipeRequest has one non-const buffer pointer for both reads and writes, hence the cast.
    w.buffer = const_cast<uint8_t*>(data.data());
    w.count = 40;
    ASSERT_FALSE(writer.writeAsync(w));
    ASSERT_TRUE(reader.waitRequest(r, 20000));
    ASSERT_TRUE(writer.waitRequest(w, 20000));
    // The ring of 16 holds 15 bytes, so 40 bytes need at least three fills (15, 15 and 10), with
    // the two requests running side by side.
    EXPECT_EQ(r.result, 40);
    EXPECT_EQ(w.result, 40);
    EXPECT_EQ(std::memcmp(in, data.data(), 40), 0);
    EXPECT_TRUE(reader.isRequestDone(r));

    // A read still waiting when its direction closes is joined by close.
    ASSERT_FALSE(reader.readAsync(r));
    // The request and its buffer live on this stack frame. Since close joins the request, nothing
    // writes to them after it returns.
    reader.close();
    EXPECT_TRUE(reader.waitRequest(r, 0));
    EXPECT_EQ(r.result, 0);
    // The two queries differ: waitRequest is true because the request has ended, while
    // isRequestDone stays false because it ended with 0 of its 40 bytes.
    EXPECT_FALSE(reader.isRequestDone(r));
}

// The kernel task ids of this process's threads.
std::set<std::string> threadIds()
{
    std::set<std::string> ids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(e.path().filename().string());
    return ids;
}

// Other threads come and go too (an ended thread's task may outlive its
// join for a moment): what counts is one that was there for every request.
TEST_F(PipeDirectionTest, AllAsyncRequestsOfOneKindRunOnOneThread)
{
    PipeDirection writer, reader;
    ASSERT_TRUE(writer.create("lasting", 1, 0, 64));
    ASSERT_TRUE(reader.open("lasting", 1, 0));
    // Taken before the first request, so that the test's own thread and others already running are
    // not mistaken for a request thread.
    const std::set<std::string> before = threadIds();
    std::set<std::string> always;
    PipeRequest r, w;
    for (uint8_t i = 0; i < 40; ++i) {
        uint8_t in[3] = {}, out[3] = {i, uint8_t(i + 1), uint8_t(i + 2)};
        r.buffer = in;
        r.count = 3;
        ASSERT_FALSE(reader.readAsync(r));
        // The read waits for bytes, so its thread is alive now.
        std::set<std::string> now = threadIds();
        // Round 0 collects the threads that are new since the snapshot, and each later round drops
        // those no longer there. What remains was present in all 40 rounds.
        if (i == 0) {
            for (const std::string& id : now)
                if (!before.count(id))
                    always.insert(id);
        } else {
            std::erase_if(always, [&](const std::string& id) { return !now.count(id); });
        }
        w.buffer = out;
        w.count = 3;
        ASSERT_FALSE(writer.writeAsync(w));
        // Both requests must end within the round, because their buffers are local to it.
        ASSERT_TRUE(reader.waitRequest(r, 20000));
        ASSERT_TRUE(writer.waitRequest(w, 20000));
        ASSERT_EQ(r.result, 3);
        ASSERT_EQ(w.result, 3);
        ASSERT_EQ(std::memcmp(in, out, 3), 0) << int(i);
    }
    // If each read had a thread of its own, the one seen in round 0 would be gone in later rounds
    // and the set would end up empty.
    EXPECT_FALSE(always.empty());
}

// One overwrite of a header field. The name becomes part of the test's name, so it may hold only
// letters, digits and underscores.
struct ForgedCase {
    const char* name;
    uint32_t offset;
    uint32_t value;
};

class ForgedHeaderTest : public PipeDirectionTest, public ::testing::WithParamInterface<ForgedCase> {};

TEST_P(ForgedHeaderTest, AConnectedEndRefusesAHeaderThatLies)
{
    const ForgedCase c = GetParam();
    PipeDirection writer, reader;
    ASSERT_TRUE(writer.create("forged", 1, 0, 64));
    ASSERT_TRUE(reader.open("forged", 1, 0));
    RawHeader raw("forged");
    ASSERT_TRUE(raw.ok());
    // The header is changed after both ends have connected, so the checks made by open cannot
    // catch it. Each end has to check the shared fields again when it uses them.
    raw.setField(c.offset, c.value);
    uint8_t b[4] = {1, 2, 3, 4};
    // The ring is empty, so a read that trusted the header could block here for good. Returning 0
    // shows that the header is checked before any waiting.
    EXPECT_EQ(reader.read(b, 4), 0);
    EXPECT_EQ(reader.errorCode, PIPE_ERROR_NOT_CONNECTED);
    EXPECT_EQ(writer.write(b, 4), 0);
    EXPECT_EQ(writer.errorCode, PIPE_ERROR_NOT_CONNECTED);
    EXPECT_FALSE(reader.isConnected());
    EXPECT_EQ(reader.available(), 0u);
}

// Valid indexes in a ring of 64 are 0 to 63, so 64 is the first bad one. In the shrunk case both
// indexes are 0 and would suit a ring of 8 as well. An end can notice it only by comparing with
// the size it connected with.
INSTANTIATE_TEST_SUITE_P(Fields, ForgedHeaderTest,
                         ::testing::Values(ForgedCase{"ReadIndexPastTheRing", 8, 64},
                                           ForgedCase{"WriteIndexFarPastTheRing", 12, 0x7FFFFFF0},
                                           ForgedCase{"RingGrown", 16, 1 << 20},
                                           ForgedCase{"RingShrunk", 16, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipeDirectionTest, AnOpenerRefusesARingLargerThanTheMapping)
{
    // The ring was created with 64 bytes, so 65 is the smallest lie upwards. The values 0 and 1
    // are refused too, as such a ring could not hold a byte.
    for (uint32_t ring : {65u, 4096u, 0x7FFFFFFFu, 0u, 1u}) {
        PipeDirection creator, opener;
        // Each round uses the same name without waiting, which works because both ends of the
        // previous round were destroyed when it ended.
        ASSERT_TRUE(creator.create("large", 1, 0, 64));
        {
            RawHeader raw("large");
            ASSERT_TRUE(raw.ok());
            raw.setField(16, ring);
        }
        EXPECT_FALSE(opener.open("large", 1, 0)) << ring;
        EXPECT_EQ(opener.errorCode, PIPE_ERROR_NOT_CONNECTED) << ring;
    }
}

TEST_F(PipeDirectionTest, DuplexServerAndClientTalkBothWays)
{
    DuplexPipe server, client;
    bool created = false;
    // createServer blocks until a client arrives, so it needs a thread of its own while this one
    // connects.
    std::thread t([&] { created = server.createServer("duplex", 20000, 64); });
    ASSERT_TRUE(client.connectClient("duplex", 20000));
    t.join();
    ASSERT_TRUE(created);
    EXPECT_TRUE(server.isConnected());
    EXPECT_TRUE(client.isConnected());
    const std::vector<uint8_t> up = bytes(300, 1), down = bytes(200, 2);
    std::vector<uint8_t> gotUp(300), gotDown(200);
    // 300 bytes do not fit in a ring of 64, so writing and reading must overlap. Done one after
    // the other on one thread, the write would never return.
    std::thread writer([&] { EXPECT_EQ(client.write(up.data(), 300), 300); });
    EXPECT_EQ(server.read(gotUp.data(), 300), 300);
    writer.join();
    PipeRequest r;
    r.buffer = gotDown.data();
    r.count = 200;
    // The read is started before the write for the same reason: it empties the ring while this
    // thread is blocked in write.
    ASSERT_FALSE(client.readAsync(r));
    EXPECT_EQ(server.write(down.data(), 200), 200);
    ASSERT_TRUE(client.waitRequest(r, 20000));
    EXPECT_TRUE(client.isRequestDone(r));
    EXPECT_EQ(gotUp, up);
    EXPECT_EQ(gotDown, down);
    client.close();
    EXPECT_FALSE(server.isConnected());
}

TEST_F(PipeDirectionTest, DuplexWithoutPeerGivesUp)
{
    DuplexPipe server, client;
    EXPECT_FALSE(server.createServer("alone", 50, 64));
    EXPECT_FALSE(client.connectClient("alone", 50));
    // Nothing of the server is left: a new server gets the name at once.
    EXPECT_FALSE(server.createServer("alone", 0, 64));
    // The probe takes the server's name with an R added and does not wait, so it succeeds only if
    // the attempts above left no mapping under that name.
    PipeDirection probe;
    EXPECT_TRUE(probe.create("aloneR", 1, 0, 64));
}

} // namespace

// A server that gives up and tries again in short steps, as a channel
// waiting for its client does: a client arriving while one try ends must
// still connect to the next one within its own time-out.
TEST_F(PipeDirectionTest, AClientConnectsToAServerThatKeepsRetrying)
{
    // The fault looked for depends on when the client arrives within a 3 ms try, so many rounds
    // are run to hit different moments.
    for (int round = 0; round < 40; ++round) {
        DuplexPipe server, client;
        // One flag ends the retries on success. The other ends them when the client has given up,
        // without which the join below could wait for ever.
        std::atomic<bool> connected{false}, clientDone{false};
        std::thread t([&] {
            while (!connected.load() && !clientDone.load())
                connected.store(server.createServer("retrying", 3, 64));
        });
        const bool ok = client.connectClient("retrying", 20000);
        clientDone.store(true);
        t.join();
        ASSERT_TRUE(ok) << "round " << round;
        // Both ends must agree: a server try that runs out just as the client connects must not
        // leave the client with a connection nobody serves.
        ASSERT_TRUE(connected.load()) << "round " << round;
        EXPECT_TRUE(client.isConnected());
        EXPECT_TRUE(server.isConnected());
    }
}
