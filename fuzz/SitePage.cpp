// Fuzz target of the site download: the input after its first byte is a
// page, answered to every page request of a "download-site" run a bounded
// number of times; the first byte picks pictures, restrict-to, the tag
// filters and the page's encoding. The output document is written.
#include "feedloom/pipeline/ExtractionEngine.h"
#include "fuzz/support/EngineSink.h"
#include "fuzz/support/FuzzSupport.h"

#include <cstdint>
#include <cstdio>
#include <string>

using namespace feedloom;
using foundation::String;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t flags = data[0];
    const uint8_t* pageBytes = data + 1;
    const size_t pageSize = size - 1;

    std::string node = "<site action=\"download-site\" max-levels=\"3\"";
    if (flags & 1)
        node += " get-pics=\"yes\"";
    if (flags & 2)
        node += " html-filter=\"keep-tables\"";
    if (flags & 4)
        node += " html-filter=\"keep-font no-tables\"";
    node += "><url>http://127.0.0.1/dir/page.html</url>";
    if (flags & 8)
        node += "<restrict-to>http://127.0.0.1/dir/</restrict-to>";
    const std::string text = "<?xml version=\"1.0\"?><r>" + node + "</site></r>";
    const std::string& templatePath = fuzzing::scratchPath(".gazzel");
    FILE* f = std::fopen(templatePath.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);

    ExtractionEngine engine;
    engine.setQuiet();
    engine.setBudget(2000, 64);
    engine.loadTemplate(String::fromCString(templatePath.c_str()));
    const std::string radix = fuzzing::scratchPath(".out");
    engine.setRadix(String::fromCString(radix.c_str()));
    fuzzing::EngineSink sink;
    String empty;
    engine.run(&sink, empty, RunContext{0, 0, -1, -1, -1, -1}, String());
    for (int turns = 0; !sink.queued.empty() && turns < 8; ++turns) {
        FetchTask* task = sink.queued.front();
        sink.queued.pop_front();
        engine.releasePending(task->context.document);
        if (task->kind != FETCH_SITE_PAGE)
            continue;
        const bool wide = (flags & 16) != 0;
        String page;
        fuzzing::fillPage(page, pageBytes, pageSize, wide);
        engine.clearCodes();
        engine.processSitePage(&sink, page, *task, task->url, task->filterFlags);
        fuzzing::check(page.byteLength() == fuzzing::pageByteLength(pageSize, wide));
    }
    fuzzing::releaseQueued(engine, sink);
    engine.writeData();
    fuzzing::check(engine.isFinished());
    return 0;
}
