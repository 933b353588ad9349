// The process-private domain and the wake-up common to both kinds.
#include "platform/kernel/Domain.h"

#include "platform/kernel/Futex.h"
#include "platform/kernel/SharedTable.h"

namespace platform::kernel {

void Domain::wakeSleepers() { futexWakeAll(seq_, shared_); }

PrivateDomain::PrivateDomain() : Domain(&seq_, &sleepers_, false) {}

PrivateDomain& PrivateDomain::instance()
{
    static auto* d = new PrivateDomain(); // never destroyed: threads may outlive static destructors
    return *d;
}

bool PrivateDomain::lock()
{
    mutex_.lock();
    return true;
}

void PrivateDomain::unlock()
{
    bool wake = pending_;
    pending_ = false;
    mutex_.unlock();
    if (!wake)
        return;
    if (std::atomic_ref<uint32_t>(sleepers_).load() != 0)
        wakeSleepers();
    SharedTable::forEachAttached([](SharedTable& t) { t.wakeIfBumped(); });
}

void PrivateDomain::changed()
{
    bumpSequence();
    pending_ = true;
    // Threads that wait for private and named objects at once sleep on a
    // table's word; they must hear of this change too.
    SharedTable::forEachAttached([](SharedTable& t) { t.bumpForPrivateChange(); });
}

} // namespace platform::kernel
