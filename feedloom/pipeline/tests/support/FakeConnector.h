// A connector that answers from fixtures instead of the network, records
// the order of the downloads and how many ran at once, and can hold each
// download until enough of them are in flight.
#pragma once

#include "feedloom/core/WebConnector.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace feedloomtest {

class FakeConnector : public feedloom::WebConnector {
public:
    struct Answer {
        std::string body;
        int32_t result = 0;
        std::string finalUrl = {};  // empty: the address asked for
        bool unreadable = false;    // the body file cannot be read back
        std::string contentType = {};
    };

    int32_t download(feedloom::UrlRef& urlRef, foundation::File& file, foundation::String& resolvedUrl, int32_t mode,
                     int32_t* idOut, const int32_t* timeoutMs) override;

    // Addresses without an answer give 107.
    std::map<std::string, Answer> answers;
    // Each download waits until this many are in flight, or until
    // expected downloads have started.
    int holdUntil = 0;
    int expected = 0;
    // A scratch folder for unreadable bodies.
    std::string folder;

    std::vector<std::string> order() const;
    int maxInFlight() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> order_;
    int inFlight_ = 0;
    int maxInFlight_ = 0;
    int started_ = 0;
};

} // namespace feedloomtest
