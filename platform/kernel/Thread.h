// Threads started with a procedure and an argument. The thread's handle is
// signalled once the thread has ended: its procedure returned and its
// per-thread data (its own and the libraries') is gone. The procedure's
// answer is the exit code.
#pragma once

#include "platform/kernel/Handle.h"

#include <cstdint>

namespace platform {

using ThreadProc = uint32_t (*)(void* argument);

// Starts the procedure at once on a new thread. Null with
// ERROR_INVALID_PARAMETER without a procedure, ERROR_NOT_ENOUGH_MEMORY when
// no thread can be made. threadId (optional) receives the new thread's id.
Handle startThread(ThreadProc procedure, void* argument, uint32_t* threadId);

// STILL_ACTIVE while the thread runs, then its procedure's answer.
bool getExitCodeThread(Handle thread, uint32_t* exitCode);

// Waits until the thread has ended; exitCode optional.
bool joinThread(Handle thread, uint32_t* exitCode);

uint32_t currentThreadId();

// Lowers the thread of that id (this process's, as currentThreadId gives it)
// to the lowest priority the system grants an unprivileged program: best
// effort, false when the system refused.
bool setThreadPriorityLowest(uint32_t threadId);

} // namespace platform
