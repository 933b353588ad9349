// What the extraction engine's fuzz targets share: a request queue that
// keeps a bounded number of tasks for the target to answer, the page made
// from the input's bytes and the drain of what is left at the end.
#pragma once

#include "feedloom/pipeline/ExtractionEngine.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace fuzzing {

class EngineSink : public feedloom::RequestQueue {
public:
    feedloom::FetchTask* newFetchTask() override
    {
        if (tasks.size() >= 64)
            return nullptr;
        tasks.push_back(std::make_unique<feedloom::FetchTask>());
        return tasks.back().get();
    }
    void queueTask(feedloom::FetchTask* task) override { queued.push_back(task); }

    std::vector<std::unique_ptr<feedloom::FetchTask>> tasks;
    std::deque<feedloom::FetchTask*> queued;
};

// The page as wide text (an odd last byte dropped) or as single-byte 1252.
inline size_t pageByteLength(size_t size, bool wide) { return wide ? (size & ~size_t(1)) : size; }

inline void fillPage(foundation::String& page, const uint8_t* bytes, size_t size, bool wide)
{
    if (wide)
        page.assignRaw(bytes, uint32_t(pageByteLength(size, true)), foundation::KIND_UTF16,
                       foundation::CODE_PAGE_UTF16);
    else
        page.assignRaw(bytes, uint32_t(size), foundation::KIND_SINGLE_BYTE, 1252);
    page.selectAll();
}

// The tasks the target did not answer are released so the run can finish.
inline void releaseQueued(feedloom::ExtractionEngine& engine, EngineSink& sink)
{
    while (!sink.queued.empty()) {
        engine.releasePending(sink.queued.front()->context.document);
        sink.queued.pop_front();
    }
}

} // namespace fuzzing
