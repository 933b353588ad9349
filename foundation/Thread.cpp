// Threads over the platform's kernel threads.
#include "foundation/Thread.h"

namespace foundation {

Thread::~Thread()
{
    if (handle_)
        platform::closeHandle(handle_);
}

bool Thread::start()
{
    // A second start would lose the first thread's handle, so its owner
    // could never join it.
    if (!procedure_ || handle_)
        return true;
    uint32_t id = 0;
    handle_ = platform::startThread(procedure_, argument_, &id);
    if (!handle_)
        return true;
    threadId_ = id;
    return false;
}

} // namespace foundation
