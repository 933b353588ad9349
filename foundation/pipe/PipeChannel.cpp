// The channel thread. The frames of the pending messages, and then the end
// frame, are written in asynchronous writes, and what arrives is read
// asynchronously and cut into frames, so the thread itself never blocks on
// the pipe: with both sides sending at once and both rings full, blocking
// writes on both channel threads would wait on each other for ever.
#include "foundation/pipe/PipeChannel.h"

#include "foundation/core/Endian.h"
#include "foundation/core/Memory.h"
#include "foundation/system/Thread.h"
#include "foundation/pipe/DuplexPipe.h"
#include "foundation/pipe/PipeFrame.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

namespace foundation {

namespace {

uint64_t nowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void destroyFrom(Storage<PipeMessage*>& list, uint32_t first)
{
    for (uint32_t i = first; i < list.count(); ++i)
        delete *list.get(i);
    list.reset(0);
}

} // namespace

struct PipeChannel::Record final : Thread {
    Record(MessageQueue& out, MessageQueue& in, const char* pipeName, bool isServer, bool wait, uint32_t ms)
        : inbound(&in), outbound(&out), name(pipeName), server(isServer), waitForClient(wait), timeoutMs(ms)
    {
        initWithSelf(&Record::threadProc);
    }

    static uint32_t threadProc(void* self)
    {
        static_cast<Record*>(self)->run();
        return 0;
    }

    void run();
    bool connect(SyncHandle& clientCreated, SyncHandle& errEvent);
    void takeOutbound();
    void exchange(SyncHandle& errEvent);

    MessageQueue* inbound;
    MessageQueue* outbound;
    std::string name;
    bool server;
    bool waitForClient;
    uint32_t timeoutMs;

    DuplexPipe pipe;
    Storage<PipeMessage*> sendList;
    uint32_t sendNext = 0;
    bool sendFinished = false;
    std::atomic<uint32_t> progress{0};
    std::atomic<bool> connected{false};
};

void PipeChannel::Record::takeOutbound()
{
    if (!outbound->hasWork())
        return;
    bool finished = false;
    outbound->takeNow(sendList, finished);
    if (finished)
        sendFinished = true;
}

bool PipeChannel::Record::connect(SyncHandle& clientCreated, SyncHandle& errEvent)
{
    if (!server) {
        clientCreated.setEvent();
        if (pipe.connectClient(name.c_str(), timeoutMs))
            return true;
        errEvent.setEvent();
        return false;
    }
    // The user stopping the channel (both queues closed) ends the waits at
    // once; closing only the outbound side keeps the tries of a server that
    // waits for its client.
    if (waitForClient) {
        for (uint64_t waited = 0; waited < timeoutMs && !inbound->isClosed(); waited += PIPE_CHANNEL_STEP_MS)
            if (clientCreated.wait(static_cast<uint32_t>(std::min<uint64_t>(PIPE_CHANNEL_STEP_MS, timeoutMs - waited))))
                break;
        clientCreated.resetEvent();
    }
    uint64_t tried = 0;
    for (;;) {
        if (inbound->isClosed())
            return false;
        progress.fetch_add(1);
        const uint64_t began = nowMs();
        if (pipe.createServer(name.c_str(), PIPE_CHANNEL_STEP_MS, PIPE_CHANNEL_RING_BYTES))
            return true;
        // A try that failed at once (the name held by another kind of
        // object) still takes its step, so the loop never spins.
        const uint64_t spent = nowMs() - began;
        if (spent < PIPE_CHANNEL_STEP_MS)
            sleepMs(static_cast<uint32_t>(PIPE_CHANNEL_STEP_MS - spent));
        tried += PIPE_CHANNEL_STEP_MS;
        takeOutbound();
        if (sendFinished && (!waitForClient || tried >= timeoutMs))
            return false;
    }
}

namespace {

// Frames of pending messages go out together, up to about this many bytes
// in one write: a hand-over between threads costs far more than the copy.
constexpr uint32_t SEND_BATCH_BYTES = 64u << 10;
// The receiving buffer's size to begin with; it grows to hold a whole frame.
constexpr uint32_t RECEIVE_BUFFER_BYTES = 64u << 10;

// A block from allocateBytes that keeps its bytes when it grows.
struct Bytes {
    ~Bytes() { freeBytes(data); }
    bool reserve(uint32_t n)
    {
        if (n <= capacity)
            return true;
        const uint32_t grown = std::max(n, capacity + capacity / 2);
        uint8_t* fresh = allocateBytes(grown);
        if (!fresh)
            return false;
        if (used)
            std::memcpy(fresh, data, used);
        freeBytes(data);
        data = fresh;
        capacity = grown;
        return true;
    }
    uint8_t* data = nullptr;
    uint32_t capacity = 0;
    uint32_t used = 0;
};

} // namespace

void PipeChannel::Record::exchange(SyncHandle& errEvent)
{
    PipeRequest readRequest, writeRequest;
    uint8_t endFrame[PIPE_FRAME_LENGTH_BYTES] = {};
    // The batch in flight and the next one, made while the first is written.
    Bytes batches[2], received;
    // Reads land in one of these while the bytes of the last one are cut
    // into frames.
    Bytes landings[2];
    uint32_t landing = 0;
    Bytes* writing = &batches[0];
    Bytes* next = &batches[1];
    bool readInFlight = false;
    bool writeInFlight = false, writingEnd = false, endStarted = false, endSent = false;
    bool receiveFinished = false, deliveredClosed = false, failed = false;
    Storage<PipeMessage*> delivered;

    auto start = [&](PipeRequest& request, uint8_t* buffer, uint32_t n) {
        request.buffer = buffer;
        request.count = static_cast<int32_t>(n);
        request.result = 0;
        return !(&request == &readRequest ? pipe.readAsync(request) : pipe.writeAsync(request));
    };
    auto startWrite = [&](uint8_t* buffer, uint32_t n) { return writeInFlight = start(writeRequest, buffer, n); };
    // Whatever has arrived, up to the room left; at least one byte.
    auto startRead = [&] {
        readRequest.partial = 1;
        Bytes& into = landings[landing];
        return readInFlight = start(readRequest, into.data, into.capacity);
    };
    // The frames of the pending messages, from sendNext on, into a batch.
    auto encodeBatch = [&](Bytes& batch) {
        batch.used = 0;
        while (sendNext < sendList.count() && batch.used < SEND_BATCH_BYTES) {
            PipeMessage* message = *sendList.get(sendNext);
            *sendList.at(sendNext) = nullptr;
            ++sendNext;
            uint32_t frameBytes = 0;
            uint8_t* frame = message ? encodePipeFrame(*message, frameBytes) : nullptr;
            delete message;
            const bool kept = frame && batch.reserve(batch.used + frameBytes);
            if (kept) {
                std::memcpy(batch.data + batch.used, frame, frameBytes);
                batch.used += frameBytes;
            }
            freeBytes(frame);
            if (!kept)
                return false;
        }
        return true;
    };
    // Whether the frames received so far end with the end frame: only then
    // is no further read started. The lengths alone are read here.
    auto endReceived = [&] {
        uint32_t at = 0;
        while (received.used - at >= PIPE_FRAME_LENGTH_BYTES) {
            const uint32_t bodyLength = readU32LE(received.data + at);
            if (bodyLength == 0)
                return true;
            if (bodyLength > PIPE_FRAME_BODY_LIMIT || received.used - at - PIPE_FRAME_LENGTH_BYTES < bodyLength)
                return false;
            at += PIPE_FRAME_LENGTH_BYTES + bodyLength;
        }
        return false;
    };
    // Every whole frame received: a length, then its body; a length 0 ends
    // the stream. A frame cut short waits for the rest.
    auto takeFrames = [&] {
        uint32_t at = 0;
        while (!receiveFinished && received.used - at >= PIPE_FRAME_LENGTH_BYTES) {
            const uint32_t bodyLength = readU32LE(received.data + at);
            if (bodyLength == 0) {
                receiveFinished = true;
                break;
            }
            if (bodyLength > PIPE_FRAME_BODY_LIMIT)
                return false;
            const uint32_t frameBytes = PIPE_FRAME_LENGTH_BYTES + bodyLength;
            if (received.used - at < frameBytes)
                break;
            PipeMessage* message = nullptr;
            if (decodePipeFrame(received.data + at + PIPE_FRAME_LENGTH_BYTES, bodyLength, message)
                == PipeFrameBody::Bad)
                return false;
            if (message && delivered.append(message) < 0)
                delete message;
            at += frameBytes;
        }
        std::memmove(received.data, received.data + at, received.used - at);
        received.used -= at;
        return true;
    };

    failed = !received.reserve(RECEIVE_BUFFER_BYTES) || !landings[0].reserve(RECEIVE_BUFFER_BYTES)
             || !landings[1].reserve(RECEIVE_BUFFER_BYTES) || !startRead();
    bool busy = false;
    while (!failed) {
        // While data flows a transfer is watched a moment before the sleep.
        const std::atomic<bool>* watched[2] = {};
        uint32_t nWatched = 0;
        if (readInFlight)
            watched[nWatched++] = &readRequest.finished;
        if (writeInFlight)
            watched[nWatched++] = &writeRequest.finished;
        if (!busy || nWatched == 0 || !pipeSpinFor(*watched[0], watched[1])) {
            Handle events[4] = {readRequest.done.handle(), writeRequest.done.handle(), outbound->readyHandle(),
                                errEvent.handle()};
            platform::waitForMultipleObjects(errEvent.handle() ? 4 : 3, events, false, PIPE_CHANNEL_STEP_MS);
        }
        busy = false;
        if (errEvent.wait(0)) {
            failed = true;
            break;
        }
        takeOutbound();

        // Sending: one batch of frames in flight at a time, then the end
        // frame once.
        if (writeInFlight && writeRequest.done.wait(0)) {
            writeInFlight = false;
            busy = true;
            progress.fetch_add(1);
            if (writeRequest.result != writeRequest.count) {
                failed = true;
                break;
            }
            if (writingEnd)
                endSent = true;
        }
        if (!writeInFlight) {
            if (next->used == 0 && sendNext < sendList.count() && !encodeBatch(*next)) {
                failed = true;
                break;
            }
            if (next->used > 0) {
                std::swap(writing, next);
                next->used = 0;
                if (!startWrite(writing->data, writing->used)) {
                    failed = true;
                    break;
                }
            } else {
                sendList.reset(0);
                sendNext = 0;
                writeRequest.done.resetEvent();
                if (sendFinished && !endStarted) {
                    endStarted = writingEnd = true;
                    if (!startWrite(endFrame, PIPE_FRAME_LENGTH_BYTES)) {
                        failed = true;
                        break;
                    }
                }
            }
        }

        if (writeInFlight && !writingEnd && next->used == 0 && sendNext < sendList.count() && !encodeBatch(*next)) {
            failed = true;
            break;
        }

        // Receiving: what arrived, cut into frames.
        if (readInFlight && readRequest.done.wait(0)) {
            readInFlight = false;
            busy = true;
            progress.fetch_add(1);
            if (readRequest.result <= 0) {
                failed = true;
                break;
            }
            const uint32_t got = static_cast<uint32_t>(readRequest.result);
            if (!received.reserve(received.used + got)) {
                failed = true;
                break;
            }
            std::memcpy(received.data + received.used, landings[landing].data, got);
            received.used += got;
            // The next read runs while these bytes are cut into frames.
            landing ^= 1;
            if (endReceived())
                readRequest.done.resetEvent();
            else if (!startRead()) {
                failed = true;
                break;
            }
            if (!takeFrames()) {
                failed = true;
                break;
            }
        }

        // Delivering.
        if (delivered.count() > 0)
            inbound->postAll(delivered);
        if (receiveFinished && !deliveredClosed) {
            inbound->close();
            deliveredClosed = true;
        }
        if (deliveredClosed && endSent)
            break;
    }
    if (delivered.count() > 0)
        inbound->postAll(delivered);
    if (failed) {
        // Outbound first: a user who sees the inbound closed finds both so.
        outbound->discardAndClose();
        inbound->close();
    }
    // The transfers are joined before their buffers go.
    pipe.close();
}

void PipeChannel::Record::run()
{
    SyncHandle errEvent, clientCreated;
    errEvent.createEvent((name + "_errevent").c_str(), nullptr);
    clientCreated.createEvent((name + "_clientcreated").c_str(), nullptr);
    if (connect(clientCreated, errEvent)) {
        // Each side clears it before its loop: a client that failed before
        // this connection is not about it.
        errEvent.resetEvent();
        connected.store(true);
        exchange(errEvent);
    } else {
        outbound->discardAndClose();
        inbound->close();
        pipe.close();
    }
    destroyFrom(sendList, sendNext);
    sendNext = 0;
}

bool PipeChannel::start(MessageQueue& outbound, MessageQueue& inbound, const char* pipeName, bool server,
                        bool waitForClient, uint32_t timeoutMs)
{
    stop();
    if (!pipeName || !*pipeName)
        return false;
    outbound.reset();
    inbound.reset();
    record_ = new (std::nothrow) Record(outbound, inbound, pipeName, server, waitForClient, timeoutMs);
    if (!record_)
        return false;
    if (record_->start()) {
        delete record_;
        record_ = nullptr;
        return false;
    }
    return true;
}

bool PipeChannel::isConnected() const
{
    return record_ && record_->connected.load();
}

void PipeChannel::stop()
{
    if (!record_)
        return;
    record_->inbound->discardAndClose();
    record_->outbound->discardAndClose();
    // The thread finishes its work with the peer; one that is connected but
    // sees nothing move for the stall limit is made to give up.
    const uint64_t stallLimit = std::clamp<uint64_t>(record_->timeoutMs, 1000, 30000);
    auto progress = [this] { return record_->progress.load() + record_->pipe.bytesMoved(); };
    uint64_t seen = progress();
    uint64_t still = nowMs();
    bool cancelled = false;
    while (!waitForHandle(record_->handle(), 50)) {
        const uint64_t now = progress();
        if (now != seen) {
            seen = now;
            still = nowMs();
        } else if (!cancelled && record_->connected.load() && nowMs() - still >= stallLimit) {
            record_->pipe.cancel();
            cancelled = true;
        }
    }
    delete record_;
    record_ = nullptr;
}

} // namespace foundation
