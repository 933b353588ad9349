// The one way the programs start a thread: a procedure and its argument (or
// the Thread object itself, for objects that extend Thread). The owner joins
// by waiting on the handle; destroying the object does not wait.
#pragma once

#include "platform/Kernel.h"

#include <cstdint>

namespace foundation {

using ThreadProcedure = uint32_t (*)(void* argument);

class Thread {
public:
    Thread() = default;
    Thread(ThreadProcedure procedure, void* argument) : procedure_(procedure), argument_(argument) {}
    virtual ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // The thread's argument becomes this object.
    void initWithSelf(ThreadProcedure procedure)
    {
        procedure_ = procedure;
        argument_ = this;
    }

    // Starts the procedure at once. TRUE ON FAILURE: no procedure, the
    // previous thread of this object still running, or no thread could be
    // made; false when it runs. A thread that has ended gives up its handle.
    bool start();

    platform::Handle handle() const { return handle_; }
    // 0xFFFFFFFF until started.
    uint32_t threadId() const { return threadId_; }

private:
    platform::Handle handle_ = nullptr;
    uint32_t threadId_ = 0xFFFFFFFFu;
    ThreadProcedure procedure_ = nullptr;
    void* argument_ = nullptr;
};

} // namespace foundation
