// Fuzz target of the extraction engine: the input is a template and a page
// separated by the first NUL byte; the first byte also picks the due flags
// and the page's encoding. Page requests are answered with the same page a
// bounded number of times, and the data documents are written.
#include "feedloom/pipeline/ExtractionEngine.h"
#include "fuzz/support/EngineSink.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstring>

using namespace feedloom;
using foundation::String;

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
    fuzzing::EngineSink sink;
    String empty;
    engine.run(&sink, empty, RunContext{0, 0, -1, -1, -1, -1}, String());
    for (int turns = 0; !sink.queued.empty() && turns < 8; ++turns) {
        FetchTask* task = sink.queued.front();
        sink.queued.pop_front();
        engine.releasePending(task->context.document);
        if (task->kind != FETCH_PAGE)
            continue;
        const bool wide = (flags & 8) != 0;
        String page;
        fuzzing::fillPage(page, pageBytes, pageSize, wide);
        engine.findAnchor(page, task->anchor);
        engine.clearCodes();
        engine.run(&sink, page, task->context, String::fromCString("http://127.0.0.1/dir/page.html"));
        fuzzing::check(page.byteLength() == fuzzing::pageByteLength(pageSize, wide));
    }
    fuzzing::releaseQueued(engine, sink);
    engine.writeData();
    fuzzing::check(engine.isFinished());
    return 0;
}
