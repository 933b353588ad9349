// The handshake of a duplex pipe. The server looks at the states rather
// than counting releases of "_changed": a client that starts reading at once
// may take its own direction's release before the server sees it.
#include "foundation/pipe/DuplexPipe.h"

#include <algorithm>
#include <chrono>
#include <string>

namespace foundation {

namespace {

constexpr uint32_t HANDSHAKE_STEP_MS = 10;
constexpr uint32_t CLIENT_GRACE_MS = 2000;

uint64_t nowMs()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

} // namespace

bool DuplexPipe::createServer(const char* name, uint32_t timeoutMs, uint32_t ringSize)
{
    close();
    if (!name)
        return false;
    const std::string base(name);
    if (!reading_.create((base + "R").c_str(), 1, timeoutMs, ringSize))
        return false;
    if (!writing_.create((base + "W").c_str(), 0, timeoutMs, ringSize)) {
        reading_.close();
        return false;
    }
    const uint64_t start = nowMs();
    uint64_t limit = timeoutMs;
    for (;;) {
        const bool readConnected = reading_.isConnected();
        const bool writeConnected = writing_.isConnected();
        if (readConnected && writeConnected)
            return true;
        const uint64_t elapsed = nowMs() - start;
        if (timeoutMs != INFINITE && elapsed >= limit) {
            // No client connects to what is about to close; one that
            // connected both halves since the look above is kept, and one
            // caught between its two opens gets more time (closing what it
            // is finishing could leave it taking itself for connected),
            // unless it has had its grace and so is taken for dead.
            const bool readKept = reading_.closeToOpeners();
            const bool writeKept = writing_.closeToOpeners();
            if (readKept && writeKept)
                return true;
            if ((readKept || writeKept) && elapsed < uint64_t(timeoutMs) + CLIENT_GRACE_MS) {
                reading_.openToOpeners();
                writing_.openToOpeners();
                limit = std::min<uint64_t>(elapsed + std::max<uint64_t>(timeoutMs, 200),
                                           uint64_t(timeoutMs) + CLIENT_GRACE_MS);
                continue;
            }
            close();
            return false;
        }
        uint64_t step = HANDSHAKE_STEP_MS;
        if (timeoutMs != INFINITE)
            step = std::min<uint64_t>(step, limit - elapsed);
        Handle both[2] = {reading_.changedHandle(), writing_.changedHandle()};
        platform::waitForMultipleObjects(2, both, false, static_cast<uint32_t>(step));
    }
}

bool DuplexPipe::connectClient(const char* name, uint32_t timeoutMs)
{
    close();
    if (!name)
        return false;
    const std::string base(name);
    const uint64_t start = nowMs();
    auto left = [&]() -> uint32_t {
        if (timeoutMs == INFINITE)
            return INFINITE;
        const uint64_t elapsed = nowMs() - start;
        return elapsed >= timeoutMs ? 0 : static_cast<uint32_t>(timeoutMs - elapsed);
    };
    for (;;) {
        if (!reading_.open((base + "W").c_str(), 0, left()))
            return false;
        if (writing_.open((base + "R").c_str(), 1, left()) && isConnected())
            return true;
        // The server gave up its try between the two opens (it makes the
        // name again at once when it waits for us), or another client holds
        // the second half: try again while there is time.
        const bool refused = writing_.errorCode == PIPE_ERROR_ROLE;
        close();
        if (refused || left() == 0)
            return false;
        sleepMs(std::min<uint32_t>(HANDSHAKE_STEP_MS, left()));
    }
}

void DuplexPipe::close()
{
    reading_.close();
    writing_.close();
}

void DuplexPipe::cancel()
{
    reading_.cancel();
    writing_.cancel();
}

bool DuplexPipe::readAsync(PipeRequest& request)
{
    request.isRead = 1;
    return reading_.readAsync(request);
}

bool DuplexPipe::writeAsync(PipeRequest& request)
{
    request.isRead = 0;
    return writing_.writeAsync(request);
}

bool DuplexPipe::waitRequest(PipeRequest& request, uint32_t ms)
{
    return (request.isRead ? reading_ : writing_).waitRequest(request, ms);
}

bool DuplexPipe::isRequestDone(PipeRequest& request)
{
    return (request.isRead ? reading_ : writing_).isRequestDone(request);
}

} // namespace foundation
