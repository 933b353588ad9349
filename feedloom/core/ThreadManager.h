// Runs tasks (Thread objects) concurrently: a policy chooses which waiting
// tasks start, and each run waits until one running task ends and hands it
// back. The base policy keeps at most 9 tasks running; the extraction
// scheduler derives its own. Used by one thread; the tasks are seen only
// through their thread handles. The manager does not own the tasks: whoever
// added one deletes it after run has handed it back.
#pragma once

#include "foundation/core/ErrorState.h"
#include "foundation/containers/Storage.h"
#include "foundation/system/SyncHandle.h"
#include "foundation/system/Thread.h"

#include <cstdint>

namespace feedloom {

// Catalogue numbers the manager records.
enum : int32_t {
    THREAD_MANAGER_ERROR_UNKNOWN = 51,  // inconsistent lists or a null task
    THREAD_MANAGER_ERROR_NULL_TASK = 52,
    THREAD_MANAGER_ERROR_WAIT = 53,
    THREAD_MANAGER_WARNING_NOTHING_TO_WAIT_FOR = 22,
};

// Task states.
enum : int32_t {
    TASK_CHOSEN = 0,   // to be started by the next run
    TASK_WAITING = 1,
    TASK_RUNNING = 2,
    TASK_FINISHED = 3, // handed back; dropped by the next run
};

// How the last run ended.
enum class RunEnd {
    TaskEnded,   // a task was handed back
    NothingLeft, // nothing was running and no chosen task failed to start
    StartFailed, // nothing was running because chosen tasks could not start
    Failed,      // error 51 or 53
};

class ThreadManager : public foundation::ErrorState {
public:
    static constexpr int32_t MAX_RUNNING = 9;

    ThreadManager() = default;
    virtual ~ThreadManager() = default;
    ThreadManager(const ThreadManager&) = delete;
    ThreadManager& operator=(const ThreadManager&) = delete;

    // Appends a waiting task; a null task records error 52 and changes
    // nothing.
    void addTask(foundation::Thread* task);

    // Drops finished tasks, lets the policy choose, starts the chosen tasks
    // and waits without time-out until one running task ends; answers that
    // task (its handle stays with it), else null. A task that cannot start
    // stays chosen and is tried again by the next run.
    virtual foundation::Thread* run();
    // The scheduling policy: turns waiting tasks into chosen ones, never any
    // other change of state.
    virtual void startPending();

    RunEnd lastRunEnd() const { return lastRunEnd_; }
    uint32_t taskCount() const { return tasks_.count(); }
    foundation::Thread* taskAt(uint32_t i) const;
    // The state of task i, -1 past the list.
    int32_t stateAt(uint32_t i) const;
    uint32_t runningCount() const { return runningHandles_.count(); }

protected:
    void setState(uint32_t i, int32_t state);
    void dropFinishedTasks();

    foundation::Storage<foundation::Thread*> tasks_;
    foundation::Storage<int32_t> states_;
    foundation::Storage<foundation::Handle> runningHandles_;
    foundation::Storage<int32_t> runningIndexes_;

private:
    foundation::Thread* fail(int32_t code);
    RunEnd lastRunEnd_ = RunEnd::NothingLeft;
};

} // namespace feedloom
