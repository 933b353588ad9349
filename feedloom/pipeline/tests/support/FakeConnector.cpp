/*
 * Stands in for a web connector: each call logs its address, waits at a gate shared by all
 * concurrent callers, then looks up its answer by exact address and fills the caller's file with
 * the fixture body. One mutex guards the order list and the counters. The answers and thresholds
 * are read outside or alongside it as plain fields, so they must be set before the first download
 * starts.
 */
#include "support/FakeConnector.h"

#include "feedloom/core/Url.h"

#include <algorithm>
#include <fstream>

namespace feedloomtest {

int32_t FakeConnector::download(feedloom::UrlRef& urlRef, foundation::File& file, foundation::String& resolvedUrl,
                                int32_t, int32_t*, const int32_t*)
{
    const std::string url = feedloom::ansiBytes(urlRef.reference);
    int position;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The place in the order list doubles as a unique number for the scratch file, so the
        // first call would write body0.
        position = int(order_.size());
        order_.push_back(url);
        ++inFlight_;
        ++started_;
        maxInFlight_ = std::max(maxInFlight_, inFlight_);
        changed_.notify_all();
        // Waiting frees the mutex, which lets other downloads enter and raise the counts. started_
        // never falls, so with holdUntil 2 and expected 3 a third download arriving alone still
        // passes.
        changed_.wait(lock, [&] { return inFlight_ >= holdUntil || started_ >= expected; });
    }
    Answer answer;
    const auto found = answers.find(url);
    if (found != answers.end())
        answer = found->second;
    else
        answer.result = feedloom::WEB_NOT_FOUND;
    feedloom::assignAnsi(resolvedUrl, answer.finalUrl.empty() ? url : answer.finalUrl);
    urlRef.contentType = answer.contentType;
    if (answer.result == feedloom::WEB_OK) {
        if (answer.unreadable) {
            const std::string path = folder + "/body" + std::to_string(position);
            std::ofstream(path, std::ios::binary) << answer.body;
            // Opened for writing only, so the download reports success but a later read of the
            // file fails.
            file.open(path.c_str(), foundation::FILE_ACCESS_WRITE | foundation::FILE_OPEN_EXISTING,
                      foundation::FILE_ATTRIBUTES_NONE);
        } else if (file.openTemporary()) {
            file.write(answer.body.data(), uint32_t(answer.body.size()));
            file.seek(0, foundation::FILE_BEGIN);
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    --inFlight_;
    return answer.result;
}

std::vector<std::string> FakeConnector::order() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return order_;
}

int FakeConnector::maxInFlight() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return maxInFlight_;
}

} // namespace feedloomtest
