// The ring of one pipe direction. Both ends release and wait on the one
// "_changed" semaphore, so a side can take back its own release while the
// peer is between giving the lock back and waiting: every wait on it is
// bounded and followed by a fresh look under the lock. Every header field is
// checked against what this end knows each time it is read, since the other
// process writes the same bytes.
#include "foundation/pipe/PipeDirection.h"

#include "foundation/core/Endian.h"
#include "platform/system/LastError.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace foundation {

namespace {

constexpr uint32_t OFFSET_ROLE = 0;
constexpr uint32_t OFFSET_STATE = 4;
constexpr uint32_t OFFSET_READ = 8;
constexpr uint32_t OFFSET_WRITE = 12;
constexpr uint32_t OFFSET_RING = 16;

constexpr uint8_t STATE_WAITING = 1;
constexpr uint8_t STATE_CONNECTED = 2;
// A creator that gives up or closes: no opener connects to it any more.
constexpr uint8_t STATE_CLOSING = 3;

constexpr uint32_t CREATE_RETRY_MS = 37;
constexpr uint32_t OPEN_RETRY_MS = 29;
// Bounds of one wait on "_changed" or "_lock": short right after a move (a
// lost wake-up costs at most this), longer while the peer is idle.
constexpr uint32_t FIRST_WAIT_MS = 2;
constexpr uint32_t LONGEST_WAIT_MS = 50;
constexpr uint32_t LOCK_WAITS_WITHOUT_PEER = 20;
// Tries of "_lock" before a wait in its queue, a few pauses apart.
constexpr int LOCK_TRIES = 32;
constexpr int LOCK_TRY_PAUSES = 16;
// How long a thread that just handed over or finished work watches for the
// next before it sleeps.
constexpr auto HAND_OVER_SPIN = std::chrono::microseconds(60);
constexpr int PAUSES_PER_CLOCK_LOOK = 32;

using platform::WAIT_OBJECT_0;

void closeKernelHandle(Handle& handle)
{
    if (handle)
        platform::closeHandle(handle);
    handle = nullptr;
}

uint32_t stepOf(uint32_t timeoutMs, uint32_t waited, uint32_t step)
{
    if (timeoutMs == INFINITE)
        return step;
    return waited >= timeoutMs ? 0 : std::min(step, timeoutMs - waited);
}

// A moment's pause in a spin, which lets the other hardware thread of the
// core run.
inline void cpuRelax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    __asm__ __volatile__("yield");
#endif
}

} // namespace

struct PipeDirection::ObjectNames {
    explicit ObjectNames(const char* name)
        : mapping(name), changed(mapping + "_changed"), lock(mapping + "_lock"), creator(mapping + "_creator"),
          opener(mapping + "_opener")
    {
    }
    std::string mapping, changed, lock, creator, opener;
};

struct PipeDirection::Header {
    int32_t role;
    uint8_t state;
    uint32_t readIndex;
    uint32_t writeIndex;
    uint32_t ringSize;
};

bool pipeSpinFor(const std::atomic<bool>& flag, const std::atomic<bool>* other)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point until = Clock::now() + HAND_OVER_SPIN;
    do {
        for (int i = 0; i < PAUSES_PER_CLOCK_LOOK; ++i) {
            if (flag.load(std::memory_order_acquire) || (other && other->load(std::memory_order_acquire)))
                return true;
            cpuRelax();
        }
    } while (Clock::now() < until);
    return false;
}

AsyncTransfer::AsyncTransfer(PipeDirection* direction_, bool isRead_) : isRead(isRead_), direction(direction_)
{
    wake_.createEvent(nullptr, nullptr);
    idle_.createEvent(nullptr, nullptr);
    idle_.setEvent();
    initWithSelf(asyncTransferProc);
}

AsyncTransfer::~AsyncTransfer()
{
    quit();
}

void AsyncTransfer::post(PipeRequest* request)
{
    idle_.wait(INFINITE);
    idle_.resetEvent();
    request->done.resetEvent();
    request->finished.store(false);
    slotLock_.enter();
    request_ = request;
    event_ = request->done.handle();
    wake_.setEvent();
    posted_.store(true, std::memory_order_release);
    slotLock_.leave();
}

void AsyncTransfer::quit()
{
    if (!handle())
        return;
    slotLock_.enter();
    quitAsked_ = true;
    wake_.setEvent();
    posted_.store(true, std::memory_order_release);
    slotLock_.leave();
    waitForHandle(handle(), INFINITE);
}

uint32_t asyncTransferProc(void* argument)
{
    auto* t = static_cast<AsyncTransfer*>(argument);
    bool justDone = false;
    for (;;) {
        // Right after a request the next one often follows at once.
        if (!justDone || !pipeSpinFor(t->posted_))
            t->wake_.wait(INFINITE);
        t->slotLock_.enter();
        PipeRequest* r = t->request_;
        const Handle event = t->event_;
        const bool quitting = t->quitAsked_;
        t->request_ = nullptr;
        t->event_ = nullptr;
        t->wake_.resetEvent();
        t->posted_.store(false);
        t->slotLock_.leave();
        justDone = r != nullptr;
        if (r) {
            PipeDirection* d = t->direction;
            r->result = !t->isRead  ? d->write(r->buffer, r->count)
                        : r->partial ? d->readSome(r->buffer, r->count)
                                     : d->read(r->buffer, r->count);
            // The request is the caller's again once done is set, so it is
            // set first and the next post waits for idle.
            r->finished.store(true, std::memory_order_release);
            if (event)
                platform::setEvent(event);
            t->idle_.setEvent();
        }
        if (quitting)
            return 0;
    }
}

PipeDirection::~PipeDirection()
{
    close();
    joinTransfers(); // also threads started while nothing was connected
}

void PipeDirection::fail(int32_t code)
{
    // The two transfer threads of one end may fail at the same moment.
    errorLock_.enter();
    setError(code);
    errorLock_.leave();
}

void PipeDirection::releaseAll()
{
    closeKernelHandle(ownAlive_);
    peerName_.clear();
    if (view_)
        platform::unmapViewOfFile(view_);
    view_ = nullptr;
    closeKernelHandle(mapping_);
    closeKernelHandle(changed_);
    closeKernelHandle(lock_);
    ringSize_ = 0;
    mappingSize_ = 0;
}

bool PipeDirection::create(const char* name, int32_t role, uint32_t timeoutMs, uint32_t ringSize)
{
    close();
    if (!name || !*name || ringSize < 2 || ringSize > 0x7FFFFFFFu - PIPE_HEADER_BYTES)
        return false;
    cancelled_.store(false);
    broken_.store(false);
    peerGone_.store(false);
    const ObjectNames names(name);
    uint32_t waited = 0;
    for (;;) {
        // The semaphores and this end's event come before the mapping, so an
        // opener that finds the mapping only opens them. Any of them (or the
        // last opener's event) already there means the name is still in use.
        bool taken = false;
        auto make = [&](Handle h) {
            if (h && platform::getLastError() == platform::ERROR_ALREADY_EXISTS)
                taken = true;
            return h;
        };
        changed_ = make(platform::createSemaphore(0, 0x7FFFFFFF, names.changed.c_str()));
        lock_ = make(platform::createSemaphore(0, 0x7FFFFFFF, names.lock.c_str()));
        ownAlive_ = make(platform::createEvent(true, false, names.creator.c_str()));
        if (Handle opener = platform::openEvent(names.opener.c_str())) {
            taken = true;
            platform::closeHandle(opener);
        }
        if (changed_ && lock_ && ownAlive_ && !taken)
            mapping_ = make(platform::createFileMapping(uint64_t(ringSize) + PIPE_HEADER_BYTES, names.mapping.c_str()));
        if (mapping_ && !taken)
            break;
        const bool failed = !taken;
        releaseAll();
        if (failed)
            return false;
        const uint32_t step = stepOf(timeoutMs, waited, CREATE_RETRY_MS);
        if (step == 0)
            return false;
        sleepMs(step);
        waited += step;
    }
    view_ = static_cast<uint8_t*>(platform::mapViewOfFile(mapping_, platform::FILE_MAP_WRITE, 0, 0));
    if (!view_) {
        releaseAll();
        return false;
    }
    mappingSize_ = uint64_t(ringSize) + PIPE_HEADER_BYTES;
    ringSize_ = ringSize;
    peerName_ = names.opener;
    writeU32LE(view_ + OFFSET_ROLE, static_cast<uint32_t>(role));
    view_[OFFSET_STATE] = STATE_WAITING;
    view_[5] = view_[6] = view_[7] = 0;
    writeU32LE(view_ + OFFSET_READ, 0);
    writeU32LE(view_ + OFFSET_WRITE, 0);
    writeU32LE(view_ + OFFSET_RING, ringSize);
    creator_ = 1;
    platform::releaseSemaphore(lock_, 1, nullptr);
    return true;
}

bool PipeDirection::open(const char* name, int32_t role, uint32_t timeoutMs)
{
    close();
    if (!name || !*name)
        return false;
    cancelled_.store(false);
    broken_.store(false);
    peerGone_.store(false);
    creator_ = 0;
    const ObjectNames names(name);
    uint32_t waited = 0;
    for (;;) {
        if ((mapping_ = platform::openFileMapping(platform::FILE_MAP_WRITE, names.mapping.c_str()))) {
            const Attempt attempt = connectTo(names, role);
            if (attempt == Attempt::Connected)
                return true;
            releaseAll();
            if (attempt == Attempt::Refused)
                return false;
            // The creator went away while we looked (a server that gives up
            // a try and makes the name again, or one that died): the next
            // one may come within our time.
        }
        const uint32_t step = stepOf(timeoutMs, waited, OPEN_RETRY_MS);
        if (step == 0)
            return false;
        sleepMs(step);
        waited += step;
    }
}

PipeDirection::Attempt PipeDirection::connectTo(const ObjectNames& names, int32_t role)
{
    peerGone_.store(false); // about an earlier try's creator
    mappingSize_ = platform::fileMappingSize(mapping_);
    view_ = static_cast<uint8_t*>(platform::mapViewOfFile(mapping_, platform::FILE_MAP_WRITE, 0, 0));
    if (!view_ || mappingSize_ < PIPE_HEADER_BYTES + 2)
        return Attempt::Refused;
    changed_ = platform::openSemaphore(names.changed.c_str());
    lock_ = platform::openSemaphore(names.lock.c_str());
    peerName_ = names.creator;
    if (!changed_ || !lock_ || !peerAlive())
        return Attempt::CreatorGone;
    if (!takeLock(true))
        return broken_.load() || cancelled_.load() ? Attempt::Refused : Attempt::CreatorGone;
    Attempt attempt = Attempt::Refused;
    const int32_t headerRole = static_cast<int32_t>(readU32LE(view_ + OFFSET_ROLE));
    const uint8_t state = view_[OFFSET_STATE];
    if (state == STATE_WAITING && headerRole == role) {
        const uint32_t ring = readU32LE(view_ + OFFSET_RING);
        if (ring < 2 || uint64_t(ring) + PIPE_HEADER_BYTES > mappingSize_ || readU32LE(view_ + OFFSET_READ) >= ring
            || readU32LE(view_ + OFFSET_WRITE) >= ring) {
            fail(PIPE_ERROR_NOT_CONNECTED);
        } else {
            // Made under the lock before the state says 2, so the creator
            // finds it whenever it sees the connection.
            ownAlive_ = platform::createEvent(true, false, names.opener.c_str());
            if (ownAlive_ && platform::getLastError() != platform::ERROR_ALREADY_EXISTS) {
                ringSize_ = ring;
                platform::releaseSemaphore(changed_, 1, nullptr);
                view_[OFFSET_STATE] = STATE_CONNECTED;
                attempt = Attempt::Connected;
            }
        }
    } else if (state == STATE_WAITING) {
        fail(PIPE_ERROR_ROLE);
    } else if (state == STATE_CLOSING || !peerAlive()) {
        attempt = Attempt::CreatorGone; // closing, or connected once and then its creator died
    }
    giveLock();
    return attempt; // connected, or another opener holds the direction
}

void PipeDirection::close()
{
    if (!view_ && !mapping_ && !changed_ && !lock_ && !ownAlive_)
        return;
    markClosed();
    releaseAll();
}

bool PipeDirection::closeToOpeners()
{
    if (!view_ || !creator_ || broken_.load() || !takeLock(false))
        return false;
    const bool connected = view_[OFFSET_STATE] == STATE_CONNECTED;
    if (!connected)
        view_[OFFSET_STATE] = STATE_CLOSING;
    giveLock();
    return connected;
}

void PipeDirection::openToOpeners()
{
    if (!view_ || !creator_ || broken_.load() || !takeLock(false))
        return;
    if (view_[OFFSET_STATE] == STATE_CLOSING)
        view_[OFFSET_STATE] = STATE_WAITING;
    giveLock();
}

void PipeDirection::markClosed()
{
    if (view_) {
        if (!broken_.load() && takeLock(false)) {
            view_[OFFSET_STATE] = creator_ ? STATE_CLOSING : STATE_WAITING;
            giveLock();
        }
        // Our own blocked transfers stop too.
        cancelled_.store(true);
        if (changed_) {
            platform::releaseSemaphore(changed_, 1, nullptr);
            platform::releaseSemaphore(changed_, 1, nullptr);
        }
    }
    joinTransfers();
}

bool PipeDirection::peerAlive() const
{
    Handle h = platform::openEvent(peerName_.c_str());
    if (!h)
        return false;
    platform::closeHandle(h);
    return true;
}

PipeDirection::Wake PipeDirection::waitWithPeer(Handle handle, uint32_t ms, bool watchPeer)
{
    const uint32_t r = platform::waitForSingleObject(handle, ms);
    if (r == WAIT_OBJECT_0)
        return Wake::Signalled;
    if (r != platform::WAIT_TIMEOUT) {
        broken_.store(true); // a handle that no longer works
        return Wake::PeerGone;
    }
    if (!watchPeer)
        return Wake::TimedOut;
    if (peerGone_.load() || !peerAlive()) {
        peerGone_.store(true);
        return Wake::PeerGone;
    }
    return Wake::TimedOut;
}

bool PipeDirection::takeLock(bool honourCancel)
{
    if (!lock_)
        return false;
    uint32_t waitsWithoutPeer = 0;
    for (;;) {
        if (broken_.load() || (honourCancel && cancelled_.load()))
            return false;
        // The lock is held only for a copy: a few quick tries first keep
        // this end out of the semaphore's queue, whose hand-over to the
        // oldest waiter would make every busy transfer sleep and wake.
        for (int i = 0; i < LOCK_TRIES; ++i) {
            if (platform::waitForSingleObject(lock_, 0) == WAIT_OBJECT_0)
                return true;
            for (int k = 0; k < LOCK_TRY_PAUSES; ++k)
                cpuRelax();
        }
        // Before the opener has connected its event means nothing yet.
        const bool watchPeer = !creator_ || (view_ && view_[OFFSET_STATE] == STATE_CONNECTED);
        const Wake w = waitWithPeer(lock_, LONGEST_WAIT_MS, watchPeer);
        if (w == Wake::Signalled)
            return true;
        // A peer that died holding the lock never gives it back; this end's
        // own threads hold it only for a copy.
        if (w == Wake::PeerGone && ++waitsWithoutPeer >= LOCK_WAITS_WITHOUT_PEER)
            return false;
    }
}

void PipeDirection::giveLock()
{
    platform::releaseSemaphore(lock_, 1, nullptr);
}

bool PipeDirection::readHeader(Header& h)
{
    uint8_t copy[PIPE_HEADER_BYTES];
    std::memcpy(copy, view_, sizeof copy); // one read of what the other process may change
    h.role = static_cast<int32_t>(readU32LE(copy + OFFSET_ROLE));
    h.state = copy[OFFSET_STATE];
    h.readIndex = readU32LE(copy + OFFSET_READ);
    h.writeIndex = readU32LE(copy + OFFSET_WRITE);
    h.ringSize = readU32LE(copy + OFFSET_RING);
    if (h.ringSize != ringSize_ || h.readIndex >= ringSize_ || h.writeIndex >= ringSize_) {
        broken_.store(true);
        return false;
    }
    return true;
}

namespace {

// The ring indices are also looked at without the lock, as a hint, so they
// are stored and loaded whole.
uint32_t asLittleEndian(uint32_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        return v;
    else
        return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

void storeIndex(uint8_t* at, uint32_t value)
{
    value = asLittleEndian(value);
    std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(at)).store(value, std::memory_order_relaxed);
}

bool peerMovedSoon(uint8_t* at, uint32_t seen)
{
    // A busy peer on another processor moves within the spin; on a loaded
    // machine it may need our processor, which the yields give it.
    constexpr int SPINS = 64;
    constexpr int YIELDS = 32;
    std::atomic_ref<uint32_t> index(*reinterpret_cast<uint32_t*>(at));
    const uint32_t mine = asLittleEndian(seen);
    for (int i = 0; i < SPINS + YIELDS; ++i) {
        if (index.load(std::memory_order_relaxed) != mine)
            return true;
        if (i < SPINS)
            cpuRelax();
        else
            std::this_thread::yield();
    }
    return false;
}

uint32_t bytesBuffered(uint32_t readIndex, uint32_t writeIndex, uint32_t ringSize)
{
    return writeIndex >= readIndex ? writeIndex - readIndex : ringSize - readIndex + writeIndex;
}

} // namespace

uint32_t PipeDirection::available()
{
    if (!view_ || !takeLock(true))
        return 0;
    Header h;
    const bool ok = readHeader(h);
    giveLock();
    return ok ? bytesBuffered(h.readIndex, h.writeIndex, h.ringSize) : 0;
}

uint32_t PipeDirection::freeSpace()
{
    if (!view_ || !takeLock(true))
        return 0;
    Header h;
    const bool ok = readHeader(h);
    giveLock();
    return ok ? h.ringSize - 1 - bytesBuffered(h.readIndex, h.writeIndex, h.ringSize) : 0;
}

int32_t PipeDirection::transfer(uint8_t* buffer, int32_t n, bool writing, bool some)
{
    if (n <= 0 || !buffer)
        return 0;
    if (!view_) {
        fail(PIPE_ERROR_NOT_CONNECTED);
        return 0;
    }
    uint8_t* ring = view_ + PIPE_HEADER_BYTES;
    uint32_t done = 0;
    const uint32_t wanted = static_cast<uint32_t>(n);
    uint32_t waitMs = FIRST_WAIT_MS;
    for (;;) {
        if (!takeLock(true)) {
            fail(PIPE_ERROR_NOT_CONNECTED);
            return static_cast<int32_t>(done);
        }
        Header h;
        if (!readHeader(h)) {
            giveLock();
            fail(PIPE_ERROR_NOT_CONNECTED);
            return static_cast<int32_t>(done);
        }
        const uint32_t buffered = bytesBuffered(h.readIndex, h.writeIndex, h.ringSize);
        // A reader still takes what a closed (or killed) peer left in the ring.
        const bool connected = h.state == STATE_CONNECTED && !peerGone_.load();
        if (!connected && (writing || buffered == 0)) {
            giveLock();
            fail(PIPE_ERROR_NOT_CONNECTED);
            return static_cast<int32_t>(done);
        }
        const uint32_t room = writing ? h.ringSize - 1 - buffered : buffered;
        const uint32_t c = std::min(room, wanted - done);
        if (c > 0) {
            uint32_t& index = writing ? h.writeIndex : h.readIndex;
            const uint32_t first = std::min(c, h.ringSize - index);
            if (writing) {
                std::memcpy(ring + index, buffer + done, first);
                std::memcpy(ring, buffer + done + first, c - first);
            } else {
                std::memcpy(buffer + done, ring + index, first);
                std::memcpy(buffer + done + first, ring, c - first);
            }
            index += c;
            if (index >= h.ringSize)
                index -= h.ringSize;
            storeIndex(view_ + (writing ? OFFSET_WRITE : OFFSET_READ), index);
            // The peer waits only for a ring that was empty (its reader) or
            // full (its writer); a release it cannot need would only be
            // taken back by this end's own next wait.
            if (writing ? buffered == 0 : buffered == h.ringSize - 1)
                platform::releaseSemaphore(changed_, 1, nullptr);
            done += c;
            moved_.fetch_add(c, std::memory_order_relaxed);
            waitMs = FIRST_WAIT_MS;
        }
        const uint32_t peerIndex = writing ? h.readIndex : h.writeIndex;
        giveLock();
        if (done == wanted || (some && done > 0))
            return static_cast<int32_t>(done);
        // While both ends are busy the peer often moves within microseconds:
        // watching its index first spares most waits, and with them the
        // wake-ups that one end takes back from the other.
        if (!peerMovedSoon(view_ + (writing ? OFFSET_READ : OFFSET_WRITE), peerIndex))
            waitWithPeer(changed_, waitMs, true); // then a fresh look under the lock
        waitMs = std::min(waitMs * 2, LONGEST_WAIT_MS);
    }
}

bool PipeDirection::startTransfer(PipeRequest& request, bool isRead)
{
    AsyncTransfer*& slot = isRead ? readTransfer_ : writeTransfer_;
    if (!slot) {
        slot = new (std::nothrow) AsyncTransfer(this, isRead);
        if (!slot)
            return true;
        if (slot->start()) {
            delete slot;
            slot = nullptr;
            return true;
        }
    }
    slot->post(&request); // after the previous request of this kind
    return false;
}

void PipeDirection::joinTransfers()
{
    for (AsyncTransfer** slot : {&readTransfer_, &writeTransfer_}) {
        delete *slot; // quits and joins
        *slot = nullptr;
    }
}

bool PipeDirection::waitRequest(PipeRequest& request, uint32_t ms)
{
    return waitForHandle(request.done.handle(), ms);
}

bool PipeDirection::isRequestDone(PipeRequest& request)
{
    return view_ && waitForHandle(request.done.handle(), 0) && isConnected();
}

bool PipeDirection::isConnected()
{
    if (!view_ || broken_.load() || !takeLock(true))
        return false;
    Header h;
    const bool ok = readHeader(h) && h.state == STATE_CONNECTED;
    giveLock();
    return ok && !peerGone_.load();
}

} // namespace foundation
