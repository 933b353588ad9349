/*
 * Plays the far end of the conduit pipe for tests. A thread takes messages from the inbound queue,
 * records the file messages, and can answer a log path request with a prepared log and close its
 * own side at the end of the list. The test thread reads the records under the lock that the
 * recording thread writes them under.
 */
#include "support/TestConduit.h"

#include "feedloom/app/Channels.h"
#include "feedloom/core/Url.h"
#include "foundation/pipe/PipeMessage.h"

#include <chrono>
#include <filesystem>

namespace feedloomtest {

using foundation::PipeFileMessage;
using foundation::PipeMessage;

TestConduit::TestConduit(Options options) : options_(std::move(options)) {}

TestConduit::~TestConduit()
{
    {
        // The lock is released before the join below, because run() needs it to finish; stopping_
        // keeps an end caused by the destructor out of the records.
        std::lock_guard<std::mutex> hold(lock_);
        stopping_ = true;
    }
    // Closing both queues ends the channel and the recording loop.
    channel_.stop();
    if (thread_.joinable())
        thread_.join();
}

void TestConduit::start()
{
    // The channel connects on its own thread; a channel that fails closes
    // the inbound queue, which ends the recording.
    if (!channel_.start(outbound_, inbound_, feedloom::CONDUIT_PIPE, false, false, options_.connectTimeoutMs))
        inbound_.close();
    // Started even when the channel failed: the closed inbound queue then ends run() at once, and
    // waitForEnd() still answers.
    thread_ = std::thread([this] { run(); });
}

void TestConduit::run()
{
    for (;;) {
        foundation::Storage<PipeMessage*> batch;
        const bool got = inbound_.takeAll(batch);
        for (uint32_t i = 0; i < batch.count(); ++i) {
            PipeMessage* message = *batch.get(i);
            if (message && message->kind == foundation::PIPE_MESSAGE_FILE) {
                auto* file = static_cast<PipeFileMessage*>(message);
                ConduitRecord r;
                r.command = file->command;
                r.fileKind = file->fileKind;
                r.valueA = file->valueA;
                r.valueB = file->valueB;
                r.fileTime = file->fileTime.value();
                r.path = feedloom::ansiBytes(file->path);
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    records_.push_back(r);
                    changed_.notify_all();
                }
                // The log is copied to the requested path before it is announced there. A copy
                // error is ignored, so the announcement goes out regardless.
                if (r.command == feedloom::CONDUIT_LOG_PATH && !options_.handheldLog.empty()) {
                    std::error_code ignored;
                    std::filesystem::copy_file(options_.handheldLog, r.path,
                        std::filesystem::copy_options::overwrite_existing, ignored);
                    auto* log = new PipeFileMessage;
                    log->command = 0;
                    log->fileKind = feedloom::CONDUIT_FILE_KIND_LOG;
                    log->path = file->path;
                    log->refreshFileInfo();
                    outbound_.post(log);
                }
                if (r.command == feedloom::CONDUIT_LIST_END && options_.closesItsSide)
                    outbound_.close();
            }
            delete message;
        }
        // Tested after the batch is handled, so messages handed over together with the close are
        // still recorded and deleted.
        if (!got)
            break;
    }
    // The end record and ended_ change under one lock, so a waiter that sees the end also finds
    // its record.
    std::lock_guard<std::mutex> hold(lock_);
    if (!stopping_) {
        ConduitRecord end;
        end.endOfStream = true;
        records_.push_back(end);
    }
    ended_ = true;
    changed_.notify_all();
}

bool TestConduit::waitForEnd(uint32_t ms)
{
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::milliseconds(ms), [this] { return ended_; });
}

std::vector<ConduitRecord> TestConduit::records()
{
    std::lock_guard<std::mutex> hold(lock_);
    return records_;
}

std::vector<int32_t> TestConduit::commands()
{
    // Takes no lock itself, since records() does and the mutex is not recursive; the end of the
    // stream shows as -1.
    std::vector<int32_t> out;
    for (const ConduitRecord& r : records())
        out.push_back(r.endOfStream ? -1 : r.command);
    return out;
}

bool TestConduit::connected()
{
    return channel_.isConnected();
}

} // namespace feedloomtest
