// The process-private domain and the wake-up common to both kinds.
#include "platform/kernel/Domain.h"

#include "platform/kernel/Futex.h"
#include "platform/kernel/SharedTable.h"

namespace platform::kernel {

void Domain::wakeSleepers() { futexWakeAll(seq_, shared_); }

void Domain::wakeWord(uint32_t* word) { futexWakeAll(word, shared_); }

void Domain::noteObject(ObjectState* object)
{
    if (!object)
        return;
    std::atomic_ref<uint32_t>(object->seq).fetch_add(1, std::memory_order_release);
    if (std::atomic_ref<uint32_t>(object->sleepers).load() == 0)
        return;
    for (uint32_t i = 0; i < notedCount_; i++)
        if (noted_[i] == &object->seq)
            return;
    if (notedCount_ < kNoted)
        noted_[notedCount_++] = &object->seq;
    else
        wakeWord(&object->seq); // more objects than the list holds: wake now, under the lock
}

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
    bool wasPending = pending_;
    unlockAndWake(pending_, [this] { mutex_.unlock(); });
    if (wasPending)
        SharedTable::forEachAttached([](SharedTable& t) { t.wakeIfBumped(); });
}

void PrivateDomain::changed(ObjectState* object)
{
    bumpSequence();
    noteObject(object);
    pending_ = true;
    // Threads that wait for private and named objects at once sleep on a
    // table's word; they must hear of this change too.
    SharedTable::forEachAttached([](SharedTable& t) { t.bumpForPrivateChange(); });
}

} // namespace platform::kernel
