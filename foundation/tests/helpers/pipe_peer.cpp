// The second process of the pipe tests. It inherits INKVALE_ROOT, acts as
// the command line says and reports on its standard output; its exit code
// is 0 when it saw what it expected.
#include "foundation/core/Endian.h"
#include "foundation/pipe/DuplexPipe.h"
#include "foundation/pipe/PipeChannel.h"
#include "foundation/tests/support/PipeTraffic.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

using namespace foundation;

namespace {

void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Why the helper gives up, for the test's log; the exit code is 2.
int complain(const std::string& why)
{
    std::fprintf(stderr, "%s\n", why.c_str());
    return 2;
}

uint32_t number(const char* text)
{
    return static_cast<uint32_t>(std::strtoul(text, nullptr, 10));
}

// Client channel: sends count messages of one seed, ends its stream and
// checks that it receives count messages of the other seed.
int exchange(const char* name, uint32_t count, uint32_t sendSeed, uint32_t expectSeed)
{
    MessageQueue out, in;
    PipeChannel channel;
    if (!channel.start(out, in, name, false, false, 20000))
        return complain("exchange: the channel thread did not start");
    pipetest::Traffic traffic(sendSeed);
    for (uint32_t i = 0; i < count; ++i)
        out.post(traffic.next());
    out.close();
    Storage<PipeMessage*> got;
    while (in.takeAll(got)) {
    }
    const uint32_t matched = pipetest::matching(got, expectSeed, count);
    say("received " + std::to_string(got.count()) + " matching " + std::to_string(matched));
    pipetest::destroyAll(got);
    channel.stop();
    return matched == count ? 0 : 1;
}

// The device hand-over's client: post, wait until taken, stop.
int sendOne(const char* name, const char* path)
{
    MessageQueue out, in;
    PipeChannel channel;
    if (!channel.start(out, in, name, false, false, 20000))
        return complain("send-one: the channel thread did not start");
    auto* m = new PipeFileMessage;
    m->path.assign(path, static_cast<uint32_t>(std::strlen(path)), CODE_PAGE_1252);
    out.post(m);
    const bool taken = out.waitUntilEmpty();
    channel.stop();
    say(taken ? "sent" : "closed");
    return taken ? 0 : 1;
}

[[noreturn]] void waitToBeKilled()
{
    for (;;)
        pause();
}

// A raw client that stops in the middle of a frame and waits to be killed.
int halfFrame(const char* name)
{
    DuplexPipe pipe;
    if (!pipe.connectClient(name, 20000))
        return complain(std::string("half-frame: cannot connect to ") + name + ": error "
                        + std::to_string(pipe.readingDirection().errorCode) + "/"
                        + std::to_string(pipe.writingDirection().errorCode));
    uint8_t frame[14] = {};
    writeU32LE(frame, 1000);
    if (pipe.write(frame, sizeof frame) != sizeof frame)
        return complain("half-frame: the server took no frame: error "
                        + std::to_string(pipe.writingDirection().errorCode));
    say("pid " + std::to_string(getpid()));
    waitToBeKilled();
}

} // namespace

int main(int argc, char** argv)
{
    const std::string cmd = argc > 1 ? argv[1] : "";
    if (cmd == "exchange" && argc == 6)
        return exchange(argv[2], number(argv[3]), number(argv[4]), number(argv[5]));
    if (cmd == "send-one" && argc == 4)
        return sendOne(argv[2], argv[3]);
    if (cmd == "half-frame" && argc == 3)
        return halfFrame(argv[2]);
    std::fprintf(stderr, "pipe_peer: unknown command line\n");
    return 3;
}
