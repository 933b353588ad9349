// Stands in for the outside sync conduit: the client of the conduit pipe.
// It records every message the program sends, in order, with the end of
// the program's stream as a last entry; when the program has announced
// where the handheld's usage log goes (command 3), it copies the given log
// there and sends a file-kind-1 message naming it. One that closes its
// side does so once the program's list has ended (command 7); one that
// never closes keeps its side open until it is destroyed.
#pragma once

#include "foundation/pipe/MessageQueue.h"
#include "foundation/pipe/PipeChannel.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace feedloomtest {

struct ConduitRecord {
    int32_t command = 0;
    int32_t fileKind = 0;
    int32_t valueA = 0;
    int32_t valueB = 0;
    uint64_t fileTime = 0;
    std::string path;
    bool endOfStream = false;
};

class TestConduit {
public:
    struct Options {
        // Copied to the announced log path and named in a message; none
        // when empty.
        std::string handheldLog;
        bool closesItsSide = true;
        uint32_t connectTimeoutMs = 60000;
    };
    explicit TestConduit(Options options);
    TestConduit() : TestConduit(Options{}) {}
    ~TestConduit();
    TestConduit(const TestConduit&) = delete;
    TestConduit& operator=(const TestConduit&) = delete;

    // Connects within the time-out on a thread of its own.
    void start();
    // Waits until the program's stream ended or the channel failed; false
    // when neither happened within ms.
    bool waitForEnd(uint32_t ms = 60000);
    std::vector<ConduitRecord> records();
    // The commands recorded so far, with -1 for the end of the stream.
    std::vector<int32_t> commands();
    bool connected();

private:
    void run();

    Options options_;
    foundation::MessageQueue outbound_, inbound_;
    foundation::PipeChannel channel_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<ConduitRecord> records_;
    bool ended_ = false;
    bool stopping_ = false;
};

} // namespace feedloomtest
