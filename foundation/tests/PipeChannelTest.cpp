// Pipe channels: both ends in this process, a raw pipe standing in for a
// peer that misbehaves, and a helper process for the exchanges that need two
// programs (a peer killed in the middle of a frame).
#include "foundation/core/Endian.h"
#include "foundation/pipe/DuplexPipe.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/system/SyncHandle.h"
#include "platform/system/LastError.h"
#include "platform/tests/support/Child.h"
#include "support/PipeTraffic.h"
#include "support/TestRoot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace foundation;

namespace {

using pipetest::destroyAll;

// Starts a PipeChannel between an outgoing and an incoming queue and checks what arrives, in what
// order, and how the queues close when a peer ends, fails or is killed. The other end is a second
// channel on its own thread, a raw DuplexPipe fed with hand-made bytes, or a helper process.
// Messages posted to one side's outgoing queue come out of the other side's incoming queue, and
// the tests read that queue until it closes. A frame is a little-endian length followed by that
// many bytes, and a length of zero ends the stream. Received messages are raw pointers that the
// test must destroy.
PipeFileMessage* fileMessage(const char* path, int32_t command)
{
    auto* m = new PipeFileMessage;
    m->command = command;
    m->path.assign(path, static_cast<uint32_t>(std::strlen(path)), CODE_PAGE_1252);
    return m;
}

// The cast is not checked, so the message must be known to be a file message. The byte length is
// passed on, so the text need not end in a zero.
std::string pathOf(PipeMessage* m)
{
    const String& p = static_cast<PipeFileMessage*>(m)->path;
    return std::string(reinterpret_cast<const char*>(p.data()), p.byteLength());
}

// Takes until the queue closes.
void takeUntilClosed(MessageQueue& q, Storage<PipeMessage*>& got)
{
    // Each call adds to what has been collected; false means that the queue is closed and has
    // nothing more to give.
    while (q.takeAll(got)) {
    }
}

// The encoder hands over a buffer that must go back through freeBytes, so the frame is copied into
// a vector that cleans up after itself.
std::vector<uint8_t> frameOf(PipeMessage& m)
{
    uint32_t n = 0;
    uint8_t* f = encodePipeFrame(m, n);
    std::vector<uint8_t> v(f, f + n);
    freeBytes(f);
    return v;
}

class PipeChannelTest : public ::testing::Test {
protected:
    foundationtest::TestRoot root;
    MessageQueue out, in;
    PipeChannel channel;
    Storage<PipeMessage*> got;

    void TearDown() override
    {
        // The channel stops before the collected messages are destroyed, also when a failed
        // assertion has left a test early with its threads still running.
        channel.stop();
        destroyAll(got);
    }

    // A raw client connected to this test's server channel.
    void connectRaw(DuplexPipe& raw, const char* name)
    {
        // The server starts first and must return without waiting for a client, since the client
        // connects from this same thread.
        ASSERT_TRUE(channel.start(out, in, name, true, false, 20000));
        ASSERT_TRUE(raw.connectClient(name, 20000));
    }
};

TEST_F(PipeChannelTest, AClientSendsTwoFileMessagesAndStopsAndTheServerSeesThemThenClosed)
{
    ASSERT_TRUE(channel.start(out, in, "handover", true, true, 20000));
    bool taken = false;
    std::thread client([&] {
        MessageQueue cout, cin;
        PipeChannel c;
        ASSERT_TRUE(c.start(cout, cin, "handover", false, false, 20000));
        cout.post(fileMessage("/books/one.prc", 0));
        cout.post(fileMessage("/books/two.prc", 0));
        // The result is stored and checked only after the join, so the two threads do not touch
        // the flag at the same time.
        taken = cout.waitUntilEmpty();
        c.stop();
    });
    takeUntilClosed(in, got);
    channel.stop();
    client.join();
    EXPECT_TRUE(taken);
    ASSERT_EQ(got.count(), 2u);
    EXPECT_EQ(pathOf(*got.get(0)), "/books/one.prc");
    EXPECT_EQ(pathOf(*got.get(1)), "/books/two.prc");
    EXPECT_TRUE(in.isClosed());
}

TEST_F(PipeChannelTest, BothSidesSendManyMessagesAtOnce)
{
    // Both rings fill while both threads send: neither may wait for the other.
    constexpr uint32_t count = 300;
    // The server waits for its client: one that does not gives up once its
    // own side is closed, and the client thread may start late.
    ASSERT_TRUE(channel.start(out, in, "busy", true, true, 20000));
    uint32_t clientMatched = 0;
    std::thread client([&] {
        MessageQueue cout, cin;
        PipeChannel c;
        ASSERT_TRUE(c.start(cout, cin, "busy", false, false, 20000));
        pipetest::Traffic t(2);
        for (uint32_t i = 0; i < count; ++i)
            cout.post(t.next());
        // Closing refuses new messages but lets the queued ones go out. Both sides must close,
        // because each one reads until the other has ended.
        cout.close();
        Storage<PipeMessage*> mine;
        takeUntilClosed(cin, mine);
        // Each side checks for the number its peer's traffic was made with: this client sends 2
        // and expects 1, the server the reverse.
        clientMatched = pipetest::matching(mine, 1, count);
        destroyAll(mine);
        c.stop();
    });
    pipetest::Traffic t(1);
    for (uint32_t i = 0; i < count; ++i)
        out.post(t.next());
    out.close();
    takeUntilClosed(in, got);
    client.join();
    EXPECT_EQ(pipetest::matching(got, 2, count), count);
    EXPECT_EQ(clientMatched, count);
}

TEST_F(PipeChannelTest, ConnectedChannelsLeftIdleAfterTrafficGiveTheProcessorUp)
{
    // Their threads watch for the next hand-over a moment after each one;
    // once nothing moves they must all be asleep.
    ASSERT_TRUE(channel.start(out, in, "idle", true, false, 20000));
    MessageQueue clientOut, clientIn;
    PipeChannel client;
    ASSERT_TRUE(client.start(clientOut, clientIn, "idle", false, false, 20000));
    constexpr uint32_t count = 500;
    pipetest::Traffic t(1);
    for (uint32_t i = 0; i < count; ++i)
        out.post(t.next());
    Storage<PipeMessage*> mine;
    // Stops at the count because the queue stays open here; reading until it closed would wait for
    // an end that comes only later.
    while (mine.count() < count && clientIn.takeAll(mine)) {
    }
    EXPECT_EQ(pipetest::matching(mine, 1, count), count);
    destroyAll(mine);

    constexpr uint32_t windowMs = 300;
    // On POSIX systems std::clock adds up the processor time of all the process's threads and does
    // not advance while they sleep, so spinning shows and the wait itself does not.
    const std::clock_t before = std::clock();
    sleepMs(windowMs);
    const double usedMs = double(std::clock() - before) * 1000.0 / CLOCKS_PER_SEC;
    // Six threads that kept spinning would use several times the window.
    EXPECT_LT(usedMs, windowMs * 0.25);
    // Both outgoing queues close before either stop, because a stop waits for the peer's end frame
    // and the two stops run one after the other on this thread.
    out.close();
    clientOut.close();
    channel.stop();
    client.stop();
}

TEST_F(PipeChannelTest, AnErrorEventLeftByAnEarlierClientDoesNotEndTheNextConnection)
{
    SyncHandle stale;
    // The event's name is the channel's name plus "_errevent"; if the two no longer match, the
    // test passes without testing anything.
    ASSERT_TRUE(stale.createEvent("stale_errevent", nullptr));
    stale.setEvent();
    ASSERT_TRUE(channel.start(out, in, "stale", true, false, 20000));
    std::thread client([&] {
        MessageQueue cout, cin;
        PipeChannel c;
        ASSERT_TRUE(c.start(cout, cin, "stale", false, false, 20000));
        cout.post(fileMessage("/books/after.prc", 0));
        cout.waitUntilEmpty();
        c.stop();
    });
    takeUntilClosed(in, got);
    channel.stop();
    client.join();
    ASSERT_EQ(got.count(), 1u);
    EXPECT_EQ(pathOf(*got.get(0)), "/books/after.prc");
}

TEST_F(PipeChannelTest, AServerWaitingForAClientThatNeverComesGivesUpWhenStopped)
{
    ASSERT_TRUE(channel.start(out, in, "nobody", true, true, 300));
    out.post(fileMessage("/a", 0));
    channel.stop();
    EXPECT_TRUE(in.isClosedAndEmpty());
    EXPECT_TRUE(out.isClosed());
    // A closed queue refuses the message at once and does not keep it for a later connection.
    EXPECT_FALSE(out.post(fileMessage("/b", 0)));
}

TEST_F(PipeChannelTest, AClientWithoutServerGivesUpAndClosesBothQueues)
{
    ASSERT_TRUE(channel.start(out, in, "noserver", false, false, 200));
    out.post(fileMessage("/a", 0));
    // Waits until the client has given up; false then means that the queue closed without a
    // message.
    EXPECT_FALSE(in.takeAll(got));
    EXPECT_TRUE(out.isClosed());
    // The message was never sent, so the wait must report failure, although the queue is closed.
    EXPECT_FALSE(out.waitUntilEmpty());
}

TEST_F(PipeChannelTest, ALengthZeroEndsReceivingWhileThePeerKeepsItsPipeOpen)
{
    DuplexPipe raw;
    connectRaw(raw, "ending");
    PipeTextMessage m;
    m.text.assign("hello", 5, CODE_PAGE_1252);
    std::vector<uint8_t> bytes = frameOf(m);
    // Four zero bytes are a frame length of 0, which ends the stream although the pipe stays open.
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    ASSERT_EQ(raw.write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    takeUntilClosed(in, got);
    ASSERT_EQ(got.count(), 1u);
    EXPECT_EQ(pipetest::bytesOf(**got.get(0)), pipetest::bytesOf(m));
    EXPECT_TRUE(raw.isConnected());
    // Our end frame reaches the peer when the user stops.
    channel.stop();
    // Filled with nines, so that the zeros checked below must have come through the pipe.
    uint8_t end[4] = {9, 9, 9, 9};
    EXPECT_EQ(raw.read(end, 4), 4);
    EXPECT_EQ(readU32LE(end), 0u);
}

namespace {

// A text message whose serialised body is exactly bodyBytes long.
PipeTextMessage* textOfBody(uint32_t bodyBytes)
{
    auto* m = new PipeTextMessage;
    uint32_t empty = 0;
    m->serialize(nullptr, empty);
    // An empty message is measured first and the text fills the rest, one byte per character in
    // this code page. The size asked for must be at least that of an empty message, or the
    // subtraction wraps round.
    std::string text(bodyBytes - empty, 'x');
    m->text.assign(text.data(), uint32_t(text.size()), CODE_PAGE_1252);
    uint32_t n = 0;
    m->serialize(nullptr, n);
    // Measured again, because the tests of the exact limit rely on this length.
    EXPECT_EQ(n, bodyBytes);
    return m;
}

} // namespace

TEST_F(PipeChannelTest, AMessageTooLongForAFrameIsRefusedAndTheChannelGoesOn)
{
    ASSERT_TRUE(channel.start(out, in, "oversize", true, true, 20000));
    bool refused = false, taken = false;
    uint32_t error = 0;
    std::thread client([&] {
        MessageQueue cout, cin;
        PipeChannel c;
        ASSERT_TRUE(c.start(cout, cin, "oversize", false, false, 20000));
        cout.post(fileMessage("/books/before.prc", 0));
        // Cleared first, so that the code read after the refused post must come from that post; it
        // is read before later posts can change it.
        platform::setLastError(0);
        refused = !cout.post(textOfBody(PIPE_FRAME_BODY_LIMIT + 1));
        error = platform::getLastError();
        cout.post(textOfBody(PIPE_FRAME_BODY_LIMIT)); // the longest a frame carries
        cout.post(fileMessage("/books/after.prc", 0));
        taken = cout.waitUntilEmpty();
        c.stop();
    });
    takeUntilClosed(in, got);
    channel.stop();
    client.join();
    EXPECT_TRUE(refused);
    EXPECT_EQ(error, uint32_t(platform::ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(taken);
    ASSERT_EQ(got.count(), 3u);
    EXPECT_EQ(pathOf(*got.get(0)), "/books/before.prc");
    ASSERT_EQ((*got.get(1))->kind, PIPE_MESSAGE_TEXT);
    uint32_t longest = 0;
    (*got.get(1))->serialize(nullptr, longest);
    EXPECT_EQ(longest, PIPE_FRAME_BODY_LIMIT);
    EXPECT_EQ(pathOf(*got.get(2)), "/books/after.prc");
}

TEST_F(PipeChannelTest, AMessageOfAnotherKindIsSkipped)
{
    DuplexPipe raw;
    connectRaw(raw, "skip");
    // The length 12 counts the bytes after itself. The reader has to step over exactly those to
    // find the next frame, so a wrong skip would lose the file message too.
    std::vector<uint8_t> bytes = {12, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    // This message is only encoded, not posted, so it stays with the test and the unique_ptr
    // deletes it.
    std::unique_ptr<PipeFileMessage> m(fileMessage("/kept.prc", 2));
    std::vector<uint8_t> frame = frameOf(*m);
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    ASSERT_EQ(raw.write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    takeUntilClosed(in, got);
    ASSERT_EQ(got.count(), 1u);
    EXPECT_EQ(pathOf(*got.get(0)), "/kept.prc");
}

struct BadFrame {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::vector<uint8_t> bytes;
};

class PipeChannelBadFrameTest : public PipeChannelTest, public ::testing::WithParamInterface<BadFrame> {};

TEST_P(PipeChannelBadFrameTest, FailsTheChannelAfterWhatCameBefore)
{
    DuplexPipe raw;
    connectRaw(raw, "bad");
    PipeTextMessage first;
    first.text.assign("first", 5, CODE_PAGE_1252);
    std::vector<uint8_t> bytes = frameOf(first);
    bytes.insert(bytes.end(), GetParam().bytes.begin(), GetParam().bytes.end());
    ASSERT_EQ(raw.write(bytes.data(), int32_t(bytes.size())), int32_t(bytes.size()));
    takeUntilClosed(in, got);
    ASSERT_EQ(got.count(), 1u); // delivered before the failure
    // A bad frame also closes the sending side, whereas a proper end frame leaves it open.
    EXPECT_TRUE(out.isClosed());
    EXPECT_FALSE(out.post(fileMessage("/late", 0)));
}

// Lengths are little-endian: 0, 0, 0x20, 0 is 0x200000 or 2097152 bytes, and 1, 0, 0x10, 0 is
// 1048577. No body follows these two, so the length alone must cause the failure. The other two
// have correct frame lengths, 22 and 20, and fail on the string inside.
INSTANTIATE_TEST_SUITE_P(
    Frames, PipeChannelBadFrameTest,
    ::testing::Values(BadFrame{"TwoMiB", {0, 0, 0x20, 0}},
                      BadFrame{"JustOverOneMiB", {1, 0, 0x10, 0}},
                      // a text message whose string ends two bytes early
                      BadFrame{"BytesLeftOver", {22, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0xE4, 0, 0,
                                                 0, 1, 'a', 'b'}},
                      BadFrame{"StringPastTheBody", {20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 4, 0xE4,
                                                     0, 0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// The bytes of frames come in pieces of any size, several frames in one
// piece or one frame over several, one longer than the channel's first
// receiving buffer; every message arrives whole and in order.
TEST_F(PipeChannelTest, FramesCutAnywhereArriveWholeAndInOrder)
{
    DuplexPipe raw;
    connectRaw(raw, "pieces");
    std::vector<uint8_t> stream;
    std::vector<std::string> sent;
    for (const uint32_t length : {5u, 1u, 300000u, 17u, 70000u, 2u}) {
        // Each path repeats a letter of its own, "aaaaa", then "b", so that mixed or swapped
        // frames show in the comparison.
        sent.push_back(std::string(length, char('a' + sent.size())));
        PipeFileMessage m;
        m.path.assign(sent.back().data(), length, CODE_PAGE_1252);
        const std::vector<uint8_t> frame = frameOf(m);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    stream.insert(stream.end(), 4, 0); // the end frame
    std::thread writer([&] {
        size_t at = 0;
        // The first two pieces, 3 bytes and 1, split the first frame's length field itself.
        for (const size_t piece : {3u, 1u, 40u, 9u, 100000u, 1u, 250000u, 4u})
            if (at < stream.size()) {
                const size_t n = std::min(piece, stream.size() - at);
                EXPECT_EQ(raw.write(stream.data() + at, int32_t(n)), int32_t(n));
                at += n;
                sleepMs(2); // so that the reader finds the pieces apart
            }
        // The pieces add up to 350058 bytes but the paths alone to 370025, so a remainder is left
        // that includes the end frame.
        EXPECT_EQ(raw.write(stream.data() + at, int32_t(stream.size() - at)), int32_t(stream.size() - at));
    });
    takeUntilClosed(in, got);
    writer.join();
    ASSERT_EQ(got.count(), sent.size());
    for (uint32_t i = 0; i < got.count(); ++i)
        EXPECT_EQ(pathOf(*got.get(i)), sent[i]) << i;
    EXPECT_FALSE(out.isClosed()); // the stream ended well: our side may still send
}

TEST_F(PipeChannelTest, StopGivesUpOnAConnectedPeerThatNeverAnswers)
{
    DuplexPipe raw;
    ASSERT_TRUE(channel.start(out, in, "silent", true, false, 1000));
    ASSERT_TRUE(raw.connectClient("silent", 20000));
    out.post(fileMessage("/a", 0));
    // Shows that the connection worked and the message was taken, so the stop below waits on a
    // connected peer and not on a missing one.
    ASSERT_TRUE(out.waitUntilEmpty());
    channel.stop(); // the peer never sends its end frame
    EXPECT_FALSE(channel.isRunning());
    EXPECT_TRUE(in.isClosed());
}

TEST_F(PipeChannelTest, ThousandMessagesBothWaysBetweenTwoProcesses)
{
    constexpr uint32_t count = 1000;
    ASSERT_TRUE(channel.start(out, in, "twoproc", true, false, 20000));
    // The child sends traffic 22 and expects 11, the mirror image of this side.
    platformtest::Child child("foundation_pipe_peer", {"exchange", "twoproc", std::to_string(count), "22", "11"});
    ASSERT_TRUE(child.started());
    pipetest::Traffic t(11);
    for (uint32_t i = 0; i < count; ++i)
        out.post(t.next());
    out.close();
    takeUntilClosed(in, got);
    EXPECT_EQ(pipetest::matching(got, 22, count), count);
    // The text repeats the count, so it must change along with the constant.
    EXPECT_EQ(child.readLine(), "received 1000 matching 1000");
    EXPECT_EQ(child.finish(), 0);
}

TEST_F(PipeChannelTest, AClientKilledMidFrameClosesTheQueuesAndTheNextClientConnects)
{
    ASSERT_TRUE(channel.start(out, in, "killed", true, false, 20000));
    {
        platformtest::Child child("foundation_pipe_peer", {"half-frame", "killed"});
        ASSERT_TRUE(child.started());
        const std::string line = child.readLine();
        // A search from position 0 backwards can match only at the start, so this tests for the
        // prefix that substr(4) then drops.
        ASSERT_EQ(line.rfind("pid ", 0), 0u) << line;
        ASSERT_EQ(::kill(std::stoi(line.substr(4)), SIGKILL), 0);
        // The incomplete frame must not be delivered; the broken connection closes both queues
        // instead.
        EXPECT_FALSE(in.takeAll(got));
        EXPECT_TRUE(out.isClosed());
        child.finish();
    }
    channel.stop();
    // Uses the same name and the same queues, which the lost connection had closed, so a new start
    // has to make them usable again.
    ASSERT_TRUE(channel.start(out, in, "killed", true, true, 20000));
    platformtest::Child next("foundation_pipe_peer", {"send-one", "killed", "/books/next.prc"});
    ASSERT_TRUE(next.started());
    ASSERT_TRUE(in.takeAll(got));
    ASSERT_EQ(got.count(), 1u);
    EXPECT_EQ(pathOf(*got.get(0)), "/books/next.prc");
    takeUntilClosed(in, got);
    channel.stop();
    EXPECT_EQ(next.readLine(), "sent");
    EXPECT_EQ(next.finish(), 0);
}

} // namespace
