// Fuzz target of the extraction engine: the input is a template and a page
// separated by the first NUL byte; the first byte also picks the due flags
// and the page's encoding. Page requests are answered with the same page a
// bounded number of times, and the data documents are written.
#include "feedloom/pipeline/ExtractionEngine.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

using namespace feedloom;
using foundation::String;

namespace {

class Sink : public RequestQueue {
public:
    FetchTask* newFetchTask() override
    {
        if (tasks.size() >= 64)
            return nullptr;
        tasks.push_back(std::make_unique<FetchTask>());
        return tasks.back().get();
    }
    void queueTask(FetchTask* task) override { queued.push_back(task); }

    std::vector<std::unique_ptr<FetchTask>> tasks;
    std::deque<FetchTask*> queued;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzing::ScratchInput scratch;
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const uint8_t* body = data + 1;
    const size_t rest = size - 1;
    const uint8_t* split = static_cast<const uint8_t*>(std::memchr(body, 0, rest));
    const size_t templateSize = split ? size_t(split - body) : rest;
    const uint8_t* pageBytes = split ? split + 1 : body + rest;
    const size_t pageSize = split ? rest - templateSize - 1 : 0;

    const std::string& templatePath = fuzzing::scratchPath(".gazzel");
    FILE* f = std::fopen(templatePath.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(body, 1, templateSize, f);
    std::fclose(f);

    ExtractionEngine engine;
    engine.setQuiet();
    // Like the turns and tasks below, the run's passes are kept small: a
    // set node that never fails would otherwise spend the default budget.
    engine.setBudget(2000, 64);
    engine.loadTemplate(String::fromCString(templatePath.c_str()));
    if (flags & 1) {
        std::string radix = fuzzing::scratchPath(".out");
        engine.setRadix(String::fromCString(radix.c_str()));
    }
    engine.setDueFlags({uint8_t(flags >> 1 & 1), uint8_t(flags >> 2 & 1), 1, 0});
    Sink sink;
    String empty;
    engine.run(&sink, empty, RunContext{0, 0, -1, -1, -1, -1}, String());
    for (int turns = 0; !sink.queued.empty() && turns < 8; ++turns) {
        FetchTask* task = sink.queued.front();
        sink.queued.pop_front();
        engine.releasePending(task->context.document);
        if (task->kind != FETCH_PAGE)
            continue;
        String page;
        if (flags & 8)
            page.assignRaw(pageBytes, uint32_t(pageSize & ~size_t(1)), foundation::KIND_UTF16,
                           foundation::CODE_PAGE_UTF16);
        else
            page.assignRaw(pageBytes, uint32_t(pageSize), foundation::KIND_SINGLE_BYTE, 1252);
        page.selectAll();
        engine.findAnchor(page, task->anchor);
        engine.clearCodes();
        engine.run(&sink, page, task->context, String::fromCString("http://127.0.0.1/dir/page.html"));
        fuzzing::check(page.byteLength() == (flags & 8 ? (pageSize & ~size_t(1)) : pageSize));
    }
    while (!sink.queued.empty()) {
        engine.releasePending(sink.queued.front()->context.document);
        sink.queued.pop_front();
    }
    engine.writeData();
    fuzzing::check(engine.isFinished());
    return 0;
}
