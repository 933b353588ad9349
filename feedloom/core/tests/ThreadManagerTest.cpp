// The task runner with real threads: each task's procedure waits on an event
// that the test sets, so which task ends first is the test's choice and
// every run's answer is known beforehand.
#include "feedloom/core/CriticalSection.h"
#include "feedloom/core/ThreadManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace feedloom {
namespace {

using foundation::SyncHandle;
using foundation::Thread;

// A task that runs until its gate opens. Built without a procedure it cannot
// be started, until allowStart gives it one.
class GatedTask final : public Thread {
public:
    explicit GatedTask(bool startable = true)
    {
        gate.createEvent(nullptr, nullptr);
        if (startable)
            allowStart();
    }
    void allowStart() { initWithSelf(&body); }
    void release() { gate.setEvent(); }

    SyncHandle gate;
    std::atomic<int> runs{0};

private:
    static uint32_t body(void* self)
    {
        auto* task = static_cast<GatedTask*>(self);
        ++task->runs;
        task->gate.wait(foundation::INFINITE);
        return 0;
    }
};

// Owns the tasks; at the end every gate is opened and every started thread
// joined before the tasks go.
struct Tasks {
    explicit Tasks(int n, bool startable = true)
    {
        for (int i = 0; i < n; ++i)
            list.push_back(std::make_unique<GatedTask>(startable));
    }
    ~Tasks()
    {
        for (auto& t : list) {
            t->release();
            if (t->handle())
                foundation::waitForHandle(t->handle(), foundation::INFINITE);
        }
    }
    GatedTask* operator[](size_t i) const { return list[i].get(); }
    std::vector<std::unique_ptr<GatedTask>> list;
};

// Opens the policy's hands for tests: tasks held back from starting, states
// set from outside, a null task slipped into the list.
class ProbeManager final : public ThreadManager {
public:
    void startPending() override
    {
        ThreadManager::startPending();
        for (uint32_t i : heldBack)
            if (stateAt(i) == TASK_CHOSEN)
                setState(i, TASK_WAITING);
    }
    void markFinished(uint32_t i) { setState(i, TASK_FINISHED); }
    void appendNullTask()
    {
        tasks_.append(nullptr);
        states_.append(TASK_WAITING);
    }
    std::set<uint32_t> heldBack;
};

std::vector<int32_t> states(const ThreadManager& m)
{
    std::vector<int32_t> out;
    for (uint32_t i = 0; i < m.taskCount(); ++i)
        out.push_back(m.stateAt(i));
    return out;
}

TEST(ThreadManager, TwelveTasksStartNineInListOrder)
{
    Tasks tasks(12);
    ThreadManager manager;
    for (auto& t : tasks.list)
        manager.addTask(t.get());
    EXPECT_EQ(states(manager), std::vector<int32_t>(12, TASK_WAITING));

    tasks[4]->release();
    EXPECT_EQ(manager.run(), tasks[4]);
    EXPECT_EQ(manager.lastRunEnd(), RunEnd::TaskEnded);
    EXPECT_EQ(states(manager), (std::vector<int32_t>{2, 2, 2, 2, 3, 2, 2, 2, 2, 1, 1, 1}));
    EXPECT_EQ(manager.runningCount(), 8u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(tasks[i]->handle() != nullptr, i < 9) << i;

    // The finished task is dropped and the tenth starts in its place.
    tasks[9]->release();
    EXPECT_EQ(manager.run(), tasks[9]);
    EXPECT_EQ(manager.taskCount(), 11u);
    EXPECT_EQ(manager.taskAt(8), tasks[9]);
    EXPECT_EQ(states(manager), (std::vector<int32_t>{2, 2, 2, 2, 2, 2, 2, 2, 3, 1, 1}));

    tasks[0]->release();
    EXPECT_EQ(manager.run(), tasks[0]);
    EXPECT_NE(tasks[10]->handle(), nullptr);
    EXPECT_EQ(tasks[11]->handle(), nullptr);

    // Everything released: each run hands back one more task, then nothing.
    for (auto& t : tasks.list)
        t->release();
    std::set<Thread*> returned{tasks[4], tasks[9], tasks[0]};
    while (Thread* t = manager.run())
        EXPECT_TRUE(returned.insert(t).second);
    EXPECT_EQ(returned.size(), 12u);
    EXPECT_EQ(manager.lastRunEnd(), RunEnd::NothingLeft);
    EXPECT_EQ(manager.warningCode, THREAD_MANAGER_WARNING_NOTHING_TO_WAIT_FOR);
    EXPECT_EQ(manager.errorCode, 0);
    EXPECT_EQ(manager.taskCount(), 0u);
    for (auto& t : tasks.list)
        EXPECT_EQ(t->runs.load(), 1);
}

TEST(ThreadManager, NineRealHandlesEndInTheOrderReleased)
{
    Tasks tasks(9);
    ThreadManager manager;
    for (auto& t : tasks.list)
        manager.addTask(t.get());
    for (int i : {8, 3, 0, 7, 1, 5, 2, 6, 4}) {
        SCOPED_TRACE(i);
        tasks[i]->release();
        Thread* ended = manager.run();
        ASSERT_EQ(ended, tasks[i]);
        // Handed back with its handle open: the Thread closes it itself.
        EXPECT_TRUE(foundation::waitForHandle(ended->handle(), 0));
    }
    EXPECT_EQ(manager.run(), nullptr);
    EXPECT_EQ(manager.lastRunEnd(), RunEnd::NothingLeft);
    EXPECT_EQ(manager.errorCode, 0);
}

TEST(ThreadManager, EmptyListAndNullTask)
{
    ThreadManager manager;
    EXPECT_EQ(manager.run(), nullptr);
    EXPECT_EQ(manager.warningCode, THREAD_MANAGER_WARNING_NOTHING_TO_WAIT_FOR);
    EXPECT_EQ(manager.lastRunEnd(), RunEnd::NothingLeft);
    EXPECT_EQ(manager.errorCode, 0);

    manager.addTask(nullptr);
    EXPECT_EQ(manager.errorCode, THREAD_MANAGER_ERROR_NULL_TASK);
    EXPECT_EQ(manager.taskCount(), 0u);

    // A null task found in the list stops the run with error 51.
    ProbeManager probe;
    probe.appendNullTask();
    EXPECT_EQ(probe.run(), nullptr);
    EXPECT_EQ(probe.errorCode, THREAD_MANAGER_ERROR_UNKNOWN);
    EXPECT_EQ(probe.lastRunEnd(), RunEnd::Failed);
}

TEST(ThreadManager, TaskThatCannotStartIsTriedAgain)
{
    Tasks tasks(2, false);
    GatedTask* failing = tasks[0];
    GatedTask* good = tasks[1];
    good->allowStart();
    ThreadManager manager;
    manager.addTask(failing);
    manager.addTask(good);
    failing->release();
    good->release();

    EXPECT_EQ(manager.run(), good);
    EXPECT_EQ(manager.lastRunEnd(), RunEnd::TaskEnded);
    EXPECT_EQ(manager.stateAt(0), TASK_CHOSEN);

    // Only the task that cannot start is left: the caller learns that from
    // the end of the run, not only from the warning.
    EXPECT_EQ(manager.run(), nullptr);
    EXPECT_EQ(manager.lastRunEnd(), RunEnd::StartFailed);
    EXPECT_EQ(manager.warningCode, THREAD_MANAGER_WARNING_NOTHING_TO_WAIT_FOR);
    EXPECT_EQ(states(manager), std::vector<int32_t>{TASK_CHOSEN});
    EXPECT_EQ(manager.runningCount(), 0u);

    failing->allowStart();
    EXPECT_EQ(manager.run(), failing);
    EXPECT_EQ(failing->runs.load(), 1);
    EXPECT_EQ(manager.run(), nullptr);
    EXPECT_EQ(manager.lastRunEnd(), RunEnd::NothingLeft);
}

TEST(ThreadManager, FinishedNeighboursAreDroppedTogether)
{
    Tasks tasks(5);
    ProbeManager manager;
    manager.heldBack = {0, 1};
    for (auto& t : tasks.list)
        manager.addTask(t.get());
    tasks[4]->release();
    EXPECT_EQ(manager.run(), tasks[4]);
    EXPECT_EQ(states(manager), (std::vector<int32_t>{1, 1, 2, 2, 3}));

    // Two finished neighbours before the running tasks, one after: all three
    // go, and the running tasks' indexes follow them down.
    manager.markFinished(0);
    manager.markFinished(1);
    tasks[3]->release();
    EXPECT_EQ(manager.run(), tasks[3]);
    EXPECT_EQ(manager.taskCount(), 2u);
    EXPECT_EQ(manager.taskAt(0), tasks[2]);
    EXPECT_EQ(states(manager), (std::vector<int32_t>{2, 3}));
    tasks[2]->release();
    EXPECT_EQ(manager.run(), tasks[2]);
    EXPECT_EQ(manager.run(), nullptr);
    EXPECT_EQ(manager.taskCount(), 0u);
    EXPECT_EQ(manager.errorCode, 0);
}

TEST(CriticalSection, OwnerEntersAgainOthersWait)
{
    CriticalSection cs;
    cs.enter();
    cs.enter();
    std::atomic<bool> entered{false};
    std::thread other([&] {
        cs.enter();
        entered = true;
        cs.leave();
    });
    cs.leave();
    EXPECT_FALSE(entered.load()); // still held once
    cs.leave();
    other.join();
    EXPECT_TRUE(entered.load());
}

} // namespace
} // namespace feedloom
