// The task runner. Tasks, their states and the running handles are kept in
// parallel lists; every run checks that they still agree before it trusts an
// index taken from one of them.
#include "feedloom/core/ThreadManager.h"

namespace feedloom {

using foundation::Thread;

Thread* ThreadManager::taskAt(uint32_t i) const
{
    // Null stands for an index past the list as well as for a stored null, and run and
    // startPending treat it as inconsistent lists.
    Thread* const* task = tasks_.get(i);
    return task ? *task : nullptr;
}

int32_t ThreadManager::stateAt(uint32_t i) const
{
    const int32_t* state = states_.get(i);
    return state ? *state : -1;
}

void ThreadManager::setState(uint32_t i, int32_t state)
{
    if (i < states_.count())
        *states_.at(i) = state;
}

void ThreadManager::addTask(Thread* task)
{
    if (!task) {
        setError(THREAD_MANAGER_ERROR_NULL_TASK);
        return;
    }
    // Compared before and after the appends, so that lists already out of step and an append that
    // failed are both recorded.
    const bool listsAgreed = tasks_.count() == states_.count();
    tasks_.append(task);
    states_.append(TASK_WAITING);
    if (!listsAgreed || tasks_.count() != states_.count())
        setError(THREAD_MANAGER_ERROR_UNKNOWN);
}

void ThreadManager::dropFinishedTasks()
{
    uint32_t i = 0;
    while (i < tasks_.count()) {
        if (stateAt(i) != TASK_FINISHED) {
            ++i;
            continue;
        }
        // The index stays where it is, since the next task has moved into this place.
        tasks_.removeAt(i);
        states_.removeAt(i);
        for (uint32_t r = 0; r < runningIndexes_.count(); ++r) {
            int32_t* index = runningIndexes_.at(r);
            // Running entries refer to tasks by position and must follow the removal: when task 1
            // goes, a running index of 3 becomes 2.
            if (*index > int32_t(i))
                --*index;
        }
    }
}

void ThreadManager::startPending()
{
    int32_t active = 0;
    for (uint32_t i = 0; i < tasks_.count(); ++i) {
        if (!taskAt(i)) {
            setError(THREAD_MANAGER_ERROR_UNKNOWN);
            return;
        }
        const int32_t state = stateAt(i);
        // A chosen task that could not start still takes one of the places. With 7 running and 1
        // chosen, one waiting task can be chosen.
        if (state == TASK_RUNNING || state == TASK_CHOSEN)
            ++active;
    }
    for (uint32_t i = 0; i < tasks_.count() && active < MAX_RUNNING; ++i) {
        if (stateAt(i) == TASK_WAITING) {
            setState(i, TASK_CHOSEN);
            ++active;
        }
    }
}

Thread* ThreadManager::fail(int32_t code)
{
    setError(code);
    lastRunEnd_ = RunEnd::Failed;
    return nullptr;
}

Thread* ThreadManager::run()
{
    // The task handed back last time may already be deleted, so it must leave the list before the
    // loop below can reach it; dropping it reads only its state.
    dropFinishedTasks();
    startPending();

    bool anyStartFailed = false;
    for (uint32_t i = 0; i < tasks_.count(); ++i) {
        Thread* task = taskAt(i);
        if (!task)
            return fail(THREAD_MANAGER_ERROR_UNKNOWN);
        if (stateAt(i) != TASK_CHOSEN)
            continue;
        const bool startFailed = task->start();
        if (startFailed) {
            anyStartFailed = true;
            continue;
        }
        // Handle and index are appended together, so one position serves both lists.
        const int32_t handleSlot = runningHandles_.append(task->handle());
        const int32_t indexSlot = runningIndexes_.append(int32_t(i));
        setState(i, TASK_RUNNING);
        // A list that could not grow leaves a running task untracked.
        if (handleSlot < 0 || indexSlot < 0 || runningHandles_.count() != runningIndexes_.count())
            return fail(THREAD_MANAGER_ERROR_UNKNOWN);
    }

    if (runningHandles_.count() == 0) {
        setWarning(THREAD_MANAGER_WARNING_NOTHING_TO_WAIT_FOR);
        lastRunEnd_ = anyStartFailed ? RunEnd::StartFailed : RunEnd::NothingLeft;
        return nullptr;
    }

    // This also waits for tasks started by earlier runs. The position answered is that of the
    // ended task's handle.
    const int32_t position = foundation::waitAny(runningHandles_, foundation::INFINITE);
    if (position < 0)
        return fail(THREAD_MANAGER_ERROR_WAIT);
    const int32_t* index = runningIndexes_.get(uint32_t(position));
    if (!index || *index < 0 || uint32_t(*index) >= tasks_.count())
        return fail(THREAD_MANAGER_ERROR_UNKNOWN);
    // Copied out because the pointer leads into runningIndexes_, whose entry is removed below.
    const uint32_t ended = uint32_t(*index);
    Thread* task = taskAt(ended);
    // The handle stays open: the Thread closes it when it is destroyed.
    setState(ended, TASK_FINISHED);
    // Both entries go at the same position, or later waits would be matched to the wrong tasks.
    runningHandles_.removeAt(uint32_t(position));
    runningIndexes_.removeAt(uint32_t(position));
    lastRunEnd_ = RunEnd::TaskEnded;
    return task;
}

} // namespace feedloom
