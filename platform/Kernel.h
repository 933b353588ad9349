// Kernel objects for the callers above the platform layer: threads,
// mutexes, events, semaphores, waits, shared memory and critical sections.
#pragma once

#include "platform/kernel/CriticalSection.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileMapping.h"
#include "platform/kernel/Handle.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Semaphore.h"
#include "platform/kernel/Thread.h"
#include "platform/kernel/Wait.h"
