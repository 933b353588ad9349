// One request of an extraction template (a page to resume the walk on, an
// XML file to include, a picture to save) and the queue that takes it. The
// engine never reaches the network: it fills a task from its queue and
// hands it back; the scheduler runs it and answers with the stored context.
#pragma once

#include "feedloom/pipeline/RunContext.h"
#include "foundation/files/File.h"
#include "foundation/text/String.h"
#include "foundation/system/Thread.h"

#include <cstdint>
#include <string>

namespace feedloom {

class WebConnector;

enum : int32_t {
    FETCH_PAGE = 1,
    FETCH_INCLUDE = 2,
    FETCH_PICTURE = 3,
    FETCH_SITE_PAGE = 4,
};

class FetchTask : public foundation::Thread {
public:
    foundation::String url;      // absolute, without its anchor
    foundation::String finalUrl; // after redirects
    foundation::String saveAs;   // bare local file name of a picture
    foundation::String anchor;   // text after '#' of a page address
    std::string contentType;     // of the stored answer
    RunContext context;
    int32_t kind = 0;
    int32_t result = 0;
    int32_t levelsLeft = 0;
    int32_t filterFlags = 0;
    // Filled by the task's thread: the body, read after the thread ended.
    foundation::File target;
    WebConnector* connector = nullptr;
    // file: addresses may be fetched (a local subscription).
    bool localFiles = false;
    // Runs that could not start its thread.
    int32_t startAttempts = 0;
};

// What an engine needs of its scheduler.
class RequestQueue {
public:
    virtual ~RequestQueue() = default;
    // A new task owned by the queue; null when none can be had.
    virtual FetchTask* newFetchTask() = 0;
    // The filled task, to be run.
    virtual void queueTask(FetchTask* task) = 0;
};

} // namespace feedloom
