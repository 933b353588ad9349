// A full-duplex pipe of two directions: the server creates the name + "R"
// (role 1), which it reads, and the name + "W" (role 0), which it writes;
// the client opens them the other way round.
#pragma once

#include "foundation/pipe/PipeDirection.h"

#include <cstdint>

namespace foundation {

class DuplexPipe {
public:
    DuplexPipe() = default;
    ~DuplexPipe() { close(); }
    DuplexPipe(const DuplexPipe&) = delete;
    DuplexPipe& operator=(const DuplexPipe&) = delete;

    // Creates both directions and waits up to timeoutMs for a client to
    // connect both (up to 2 s longer while a client has connected one); on
    // time-out closes them and fails.
    // The client retries within its time-out when it meets a server that
    // gives up a try or goes away while it connects.
    bool createServer(const char* name, uint32_t timeoutMs, uint32_t ringSize);
    bool connectClient(const char* name, uint32_t timeoutMs);
    void close();
    // From any thread: blocked transfers of this end give up.
    void cancel();

    int32_t read(uint8_t* buffer, int32_t n) { return reading_.read(buffer, n); }
    int32_t write(const uint8_t* buffer, int32_t n) { return writing_.write(buffer, n); }
    // TRUE ON FAILURE, as PipeDirection's.
    bool readAsync(PipeRequest& request);
    bool writeAsync(PipeRequest& request);
    bool waitRequest(PipeRequest& request, uint32_t ms);
    bool isRequestDone(PipeRequest& request);
    bool isConnected() { return reading_.isConnected() && writing_.isConnected(); }
    uint64_t bytesMoved() const { return reading_.bytesMoved() + writing_.bytesMoved(); }

    PipeDirection& readingDirection() { return reading_; }
    PipeDirection& writingDirection() { return writing_; }

private:
    PipeDirection reading_;
    PipeDirection writing_;
};

} // namespace foundation
