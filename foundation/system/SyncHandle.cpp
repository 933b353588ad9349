// Synchronisation objects over the platform's kernel objects.
#include "foundation/system/SyncHandle.h"

#include "platform/system/LastError.h"

#include <chrono>
#include <thread>
#include <vector>

namespace foundation {

namespace {

// Wraps one kernel object per SyncHandle and reduces wait results to plain answers. The create
// methods pass the new handle straight to take(), which learns from the last error whether the
// object existed and then swaps the handle in. An abandoned mutex counts as signalled because the
// waiter now owns it. waitMany() hands back the system's number instead, so its caller can tell
// the two cases apart.
bool signalled(uint32_t result)
{
    return result == platform::WAIT_OBJECT_0 || result == platform::WAIT_ABANDONED_0;
}

int32_t waitMany(const Storage<Handle>& handles, bool all, uint32_t ms)
{
    const uint32_t n = handles.count();
    if (n == 0)
        return -1;
    std::vector<Handle> list(n);
    for (uint32_t i = 0; i < n; ++i)
        list[i] = *handles.get(i);
    const uint32_t result = platform::waitForMultipleObjects(n, list.data(), all, ms);
    if (result == platform::WAIT_TIMEOUT || result == platform::WAIT_FAILED)
        return -1;
    // WAIT_OBJECT_0 is 0, so a plain signal on element 2 is returned as 2.
    return static_cast<int32_t>(result);
}

} // namespace

bool SyncHandle::take(Handle handle, bool* created)
{
    // Read before anything else, since another platform call, such as the one in close(), may
    // replace the last error. An existing object still yields a valid handle, so this is no
    // failure.
    const bool existed = platform::getLastError() == platform::ERROR_ALREADY_EXISTS;
    if (created)
        *created = handle && !existed;
    // A failed create leaves the handle already held in place.
    if (!handle)
        return false;
    close();
    handle_ = handle;
    return true;
}

bool SyncHandle::createMutex(const char* name, bool* created)
{
    // Created without ownership; the caller acquires it through wait().
    return take(platform::createMutex(false, name), created);
}

bool SyncHandle::createEvent(const char* name, bool* created)
{
    return take(platform::createEvent(true, false, name), created);
}

bool SyncHandle::createSemaphore(int32_t initialCount, const char* name, bool* created)
{
    return take(platform::createSemaphore(initialCount, 0x7FFFFFFF, name), created);
}

void SyncHandle::releaseMutex()
{
    if (handle_)
        platform::releaseMutex(handle_);
}

void SyncHandle::setEvent()
{
    if (handle_)
        platform::setEvent(handle_);
}

void SyncHandle::resetEvent()
{
    if (handle_)
        platform::resetEvent(handle_);
}

void SyncHandle::releaseSemaphore()
{
    if (handle_)
        platform::releaseSemaphore(handle_, 1, nullptr);
}

bool SyncHandle::wait(uint32_t ms)
{
    return handle_ && signalled(platform::waitForSingleObject(handle_, ms));
}

void SyncHandle::close()
{
    if (handle_)
        platform::closeHandle(handle_);
    handle_ = nullptr;
}

bool waitForHandle(Handle handle, uint32_t ms)
{
    return handle && signalled(platform::waitForSingleObject(handle, ms));
}

void sleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int32_t waitAny(const Storage<Handle>& handles, uint32_t ms) { return waitMany(handles, false, ms); }
int32_t waitAll(const Storage<Handle>& handles, uint32_t ms) { return waitMany(handles, true, ms); }

} // namespace foundation
