// Threads: start with a procedure and an argument, the waitable handle, the
// exit code and joining.
#include "platform/Kernel.h"
#include "platform/system/LastError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <pthread.h>
#include <thread>

using namespace platform;

namespace {

uint32_t returnArgument(void* arg) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg)); }

struct Gate {
    Handle go = createEvent(true, false, nullptr);
    std::atomic<uint32_t> seenId {0};
    ~Gate() { closeHandle(go); }
};

uint32_t waitAtGate(void* arg)
{
    auto* g = static_cast<Gate*>(arg);
    g->seenId = currentThreadId();
    waitForSingleObject(g->go, INFINITE);
    return 7;
}

TEST(KernelThread, RunsProcedureWithArgumentAndReportsExitCode)
{
    uint32_t id = 0;
    Handle t = startThread(returnArgument, reinterpret_cast<void*>(uintptr_t(41)), &id);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, currentThreadId());
    EXPECT_EQ(waitForSingleObject(t, 10000), WAIT_OBJECT_0);
    uint32_t code = 0;
    ASSERT_TRUE(getExitCodeThread(t, &code));
    EXPECT_EQ(code, 41u);
    // A thread that has ended stays signalled.
    EXPECT_EQ(waitForSingleObject(t, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(closeHandle(t));
}

TEST(KernelThread, IsStillActiveUntilItReturnsThenJoins)
{
    Gate gate;
    uint32_t id = 0;
    Handle t = startThread(waitAtGate, &gate, &id);
    ASSERT_NE(t, nullptr);
    uint32_t code = 0;
    ASSERT_TRUE(getExitCodeThread(t, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(waitForSingleObject(t, 20), WAIT_TIMEOUT);
    setEvent(gate.go);
    ASSERT_TRUE(joinThread(t, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(gate.seenId.load(), id);
    closeHandle(t);
}

// Per-thread data a library keeps under a pthread key (as Qt does for a
// thread that called it) is destroyed after the C++ thread-locals. Its
// destructor holds on until the joiner is seen to return, or a while: a
// handle signalled too early lets the joiner past it.
std::atomic<bool> g_joinerReturned {false};
std::atomic<bool> g_libraryDataDestroyed {false};

void destroyLibraryData(void*)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    while (!g_joinerReturned && std::chrono::steady_clock::now() < until)
        std::this_thread::yield();
    g_libraryDataDestroyed = true;
}

uint32_t keepLibraryData(void* key)
{
    static int data;
    pthread_setspecific(*static_cast<pthread_key_t*>(key), &data);
    return 0;
}

TEST(KernelThread, TheHandleIsSignalledOnlyOnceThePerThreadDataOfLibrariesIsGone)
{
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key, destroyLibraryData), 0);
    Handle t = startThread(keepLibraryData, &key, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(joinThread(t, nullptr));
    const bool destroyed = g_libraryDataDestroyed;
    g_joinerReturned = true;
    EXPECT_TRUE(destroyed);
    closeHandle(t);
    pthread_key_delete(key);
}

TEST(KernelThread, RefusesMissingProcedureAndClosedHandles)
{
    EXPECT_EQ(startThread(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);

    Handle t = startThread(returnArgument, nullptr, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(joinThread(t, nullptr));
    EXPECT_TRUE(closeHandle(t));
    EXPECT_FALSE(closeHandle(t));
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(waitForSingleObject(t, 0), WAIT_FAILED);
    EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
    uint32_t code = 0;
    EXPECT_FALSE(getExitCodeThread(t, &code));
}

} // namespace
