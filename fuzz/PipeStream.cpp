// The byte stream between two pipe channel ends comes from another
// process: the input is written as it stands by a raw client into a
// channel server's pipe, up to and with its end frame (a zero length).
// The server must deliver exactly the messages of the frames before the
// first bad one, close its inbound queue, send its own messages and end
// frame, and come to a stop; a stream that breaks off must end the
// channel once the client goes.
#include "foundation/core/Endian.h"
#include "foundation/pipe/DuplexPipe.h"
#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/pipe/PipeFrame.h"
#include "platform/Kernel.h"

#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace foundation;

namespace {

constexpr uint32_t kWaitMs = 20000; // far past any step of the channel: a hang

struct Root {
    Root() { setenv("INKVALE_ROOT", fuzzing::lastingFolder("root").c_str(), 1); }
};

// Frames of the input up to its end frame: how many messages they carry
// and whether the stream is whole (ends with the end frame, no bad frame).
struct Plan {
    size_t bytes = 0; // what is written
    uint32_t messages = 0;
    bool ended = false;
    bool bad = false;
};

Plan planOf(const uint8_t* data, size_t size)
{
    Plan plan;
    size_t at = 0;
    while (at + PIPE_FRAME_LENGTH_BYTES <= size) {
        const uint32_t length = readU32LE(data + at);
        at += PIPE_FRAME_LENGTH_BYTES;
        if (length == 0) {
            plan.ended = true;
            break;
        }
        if (length > PIPE_FRAME_BODY_LIMIT || length > size - at) {
            at = size;
            plan.bad = length > PIPE_FRAME_BODY_LIMIT;
            break;
        }
        PipeMessage* message = nullptr;
        const PipeFrameBody got = decodePipeFrame(data + at, length, message);
        delete message;
        at += length;
        if (got == PipeFrameBody::Bad) {
            plan.bad = true;
            break;
        }
        if (got == PipeFrameBody::Message)
            ++plan.messages;
    }
    plan.bytes = std::min(at, size);
    return plan;
}

// Takes what the queue delivers until it is closed and empty.
uint32_t drain(MessageQueue& queue)
{
    uint32_t count = 0;
    for (;;) {
        Storage<PipeMessage*> got;
        bool finished = false;
        queue.takeNow(got, finished);
        for (uint32_t i = 0; i < got.count(); ++i)
            delete *got.get(i);
        count += got.count();
        if (finished)
            return count;
        fuzzing::check(platform::waitForSingleObject(queue.readyHandle(), kWaitMs) == platform::WAIT_OBJECT_0);
    }
}

// Reads the server's frames up to its end frame; false when the pipe fails.
bool readServerStream(DuplexPipe& client)
{
    for (int frames = 0; frames < 16; ++frames) {
        uint8_t lengthBytes[PIPE_FRAME_LENGTH_BYTES];
        if (client.read(lengthBytes, PIPE_FRAME_LENGTH_BYTES) != int32_t(PIPE_FRAME_LENGTH_BYTES))
            return false;
        const uint32_t length = readU32LE(lengthBytes);
        if (length == 0)
            return true;
        fuzzing::check(length <= PIPE_FRAME_BODY_LIMIT);
        std::vector<uint8_t> body(length);
        if (client.read(body.data(), int32_t(length)) != int32_t(length))
            return false;
        PipeMessage* message = nullptr;
        fuzzing::check(decodePipeFrame(body.data(), length, message) == PipeFrameBody::Message);
        delete message;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Root root;
    // Below the ring's size, so the raw writes never wait for the reader.
    if (size > PIPE_CHANNEL_RING_BYTES / 2)
        return 0;
    const Plan plan = planOf(data, size);
    static int serial = 0;
    const std::string name = "fuzzstream" + std::to_string(++serial % 4);

    MessageQueue outbound, inbound;
    PipeChannel channel;
    fuzzing::check(channel.start(outbound, inbound, name.c_str(), true, false, 2000));
    auto* reply = new PipeTextMessage;
    reply->text = String::fromCString("from the server");
    outbound.post(reply);
    outbound.close();

    DuplexPipe client;
    fuzzing::check(client.connectClient(name.c_str(), kWaitMs));
    // The ring takes it all at once; only a server that already gave up
    // on a bad frame may refuse the rest.
    if (plan.bytes > 0) {
        const int32_t written = client.write(data, int32_t(plan.bytes));
        fuzzing::check(plan.bad || written == int32_t(plan.bytes));
    }
    if (plan.ended && !plan.bad) {
        // A whole stream: every message arrives, then the server's own.
        fuzzing::check(drain(inbound) == plan.messages);
        fuzzing::check(readServerStream(client));
        client.close();
    } else {
        // Broken off or bad: the channel ends, at the latest when the
        // client goes, with no more than the good frames delivered.
        if (!plan.bad)
            client.close();
        fuzzing::check(drain(inbound) <= plan.messages);
        client.close();
    }
    channel.stop();
    return 0;
}
