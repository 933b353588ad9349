// Threads over the platform's kernel threads.
#include "foundation/system/Thread.h"

namespace foundation {

Thread::~Thread()
{
    if (handle_)
        platform::closeHandle(handle_);
}

bool Thread::start()
{
    if (!procedure_)
        return true;
    if (handle_) {
        // One object runs one thread at a time: while the first still runs
        // its owner must be able to join it. Once it has ended, the object
        // may be started again (a dialog thread that is opened anew).
        if (platform::waitForSingleObject(handle_, 0) != platform::WAIT_OBJECT_0)
            return true;
        platform::closeHandle(handle_);
        handle_ = nullptr;
        threadId_ = 0xFFFFFFFFu;
    }
    uint32_t id = 0;
    handle_ = platform::startThread(procedure_, argument_, &id);
    if (!handle_)
        return true;
    threadId_ = id;
    return false;
}

} // namespace foundation
