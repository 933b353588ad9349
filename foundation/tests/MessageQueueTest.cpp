// The hand-over queue between a channel thread and its user.
#include "foundation/pipe/MessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace foundation;

namespace {

// A message that counts the live ones, to see who destroys what.
class Counted final : public PipeMessage {
public:
    // The id goes into command, which is what the tests compare to see the order of arrival. clone
    // comes through here too, so a copy counts as live.
    explicit Counted(int32_t id) : PipeMessage(PIPE_MESSAGE_TEXT) { command = id; ++live; }
    ~Counted() override { --live; }
    int32_t compare(PipeMessage&) override { return 0; }
    bool differs(PipeMessage&) override { return false; }
    int32_t order(PipeMessage&) override { return 0; }
    void copyFrom(PipeMessage& other) override { command = other.command; }
    PipeMessage* clone() override { return new Counted(command); }
    void serialize(uint8_t*, uint32_t& offset) override { offset += 8; }
    bool deserialize(const uint8_t*&, uint32_t&) override { return false; }
    // Atomic because messages are made on one thread and may be destroyed on another. It is shared
    // by the tests, so a message leaked in one upsets the counts of those after it.
    static inline std::atomic<int> live{0};
};

// Whoever takes messages owns them, and the list holds bare pointers, so each must be deleted by
// hand. The reset drops the stale pointers.
void destroyAll(Storage<PipeMessage*>& list)
{
    for (uint32_t i = 0; i < list.count(); ++i)
        delete *list.get(i);
    list.reset(0);
}

TEST(MessageQueueTest, PostedMessagesAreTakenInOrderAndTheQueueGoesIdle)
{
    MessageQueue q;
    EXPECT_TRUE(q.isIdle());
    EXPECT_FALSE(q.hasWork());
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(q.post(new Counted(i)));
    EXPECT_FALSE(q.isIdle());
    EXPECT_TRUE(q.hasWork());
    Storage<PipeMessage*> got;
    got.append(new Counted(0)); // taken messages go to the end
    EXPECT_TRUE(q.takeAll(got));
    ASSERT_EQ(got.count(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ((*got.get(i))->command, i);
    EXPECT_TRUE(q.isIdle());
    EXPECT_FALSE(q.hasWork());
    EXPECT_TRUE(q.waitUntilEmpty());
    destroyAll(got);
    EXPECT_EQ(Counted::live.load(), 0);
}

TEST(MessageQueueTest, ClosingKeepsWhatIsPendingForTheTaker)
{
    MessageQueue q;
    q.post(new Counted(1));
    q.close();
    EXPECT_TRUE(q.isClosed());
    EXPECT_TRUE(q.hasWork());
    EXPECT_FALSE(q.isClosedAndEmpty());
    // A closed queue answers false even with a message pending, so this wait on a single thread
    // does not hang.
    EXPECT_FALSE(q.waitUntilEmpty());
    EXPECT_FALSE(q.post(new Counted(2))); // refused and destroyed
    EXPECT_EQ(Counted::live.load(), 1);
    Storage<PipeMessage*> got;
    EXPECT_TRUE(q.takeAll(got));
    EXPECT_EQ(got.count(), 1u);
    EXPECT_TRUE(q.isClosedAndEmpty());
    EXPECT_FALSE(q.isIdle()); // a closed queue stays signalled
    EXPECT_FALSE(q.takeAll(got));
    destroyAll(got);
}

// takeNow does not wait: an open, empty queue gives false with finished false. The message left at
// closing is still handed over with finished false, and only the next call, finding nothing, sets
// it.
TEST(MessageQueueTest, TakeNowTellsWhenAClosedQueueIsFinished)
{
    MessageQueue q;
    Storage<PipeMessage*> got;
    bool finished = true;
    EXPECT_FALSE(q.takeNow(got, finished));
    EXPECT_FALSE(finished);
    q.post(new Counted(1));
    q.close();
    EXPECT_TRUE(q.takeNow(got, finished));
    EXPECT_FALSE(finished);
    EXPECT_FALSE(q.takeNow(got, finished));
    EXPECT_TRUE(finished);
    EXPECT_TRUE(q.isIdle()); // the taker cleared the event of the finished queue
    destroyAll(got);
}

TEST(MessageQueueTest, DiscardResetAndTheDestructorDestroyPendingMessages)
{
    {
        MessageQueue q;
        q.post(new Counted(1));
        q.post(new Counted(2));
        q.discardAndClose();
        EXPECT_EQ(Counted::live.load(), 0);
        EXPECT_TRUE(q.isClosedAndEmpty());
        q.reset();
        EXPECT_FALSE(q.isClosed());
        EXPECT_TRUE(q.isIdle());
        q.post(new Counted(3));
        q.reset();
        EXPECT_EQ(Counted::live.load(), 0);
        q.post(new Counted(4));
    }
    EXPECT_EQ(Counted::live.load(), 0);
}

TEST(MessageQueueTest, WaitUntilEmptyReturnsWhenTakenAndFailsWhenClosed)
{
    MessageQueue q;
    q.post(new Counted(1));
    Storage<PipeMessage*> got;
    // The taker may run before or after the wait begins; either way the queue ends up empty and
    // open, so the answer is true. The join must come before got is read on this thread.
    std::thread taker([&] { q.takeAll(got); });
    EXPECT_TRUE(q.waitUntilEmpty());
    taker.join();
    destroyAll(got);

    q.post(new Counted(2));
    // Discarding empties the queue as well, but the wait must still answer false, since the queue
    // was closed and not emptied by a taker.
    std::thread closer([&] { q.discardAndClose(); });
    EXPECT_FALSE(q.waitUntilEmpty());
    closer.join();
}

TEST(MessageQueueTest, TakeAllWaitsForAProducerOnAnotherThread)
{
    MessageQueue q;
    std::thread producer([&] {
        for (int i = 0; i < 100; ++i)
            q.post(new Counted(i));
        q.close();
    });
    Storage<PipeMessage*> got;
    // Each round may bring any number of messages, appended to got; the loop ends when the queue
    // is closed and empty.
    while (q.takeAll(got)) {
    }
    producer.join();
    ASSERT_EQ(got.count(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ((*got.get(i))->command, i);
    destroyAll(got);
}

} // namespace
